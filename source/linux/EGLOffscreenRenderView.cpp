#include "EGLOffscreenRenderView.h"

#include <EGL/eglext.h>
#include <sys/mman.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "VisualErrorHandling.h"

namespace Orbel {

namespace {

/// Mesa's drivers link LLVM, whose library runs several hundred constructors as it loads. They
/// touch its code all over (some 37 MB of a 106 MB library, with the kernel's fault-around) and
/// never run again; what the shader compiler needs later is a fraction of that. Handing those
/// pages back right after the driver loaded keeps an export's memory to what it uses. Pages that
/// another process maps as well stay where they are, and a page needed again is read in again:
/// nothing changes but the memory held. Kernels before 5.4 refuse the advice, which changes
/// nothing either.
void releaseShaderCompilerStartUpPages() {
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) {
        return;
    }
    char line[4096];
    while (std::fgets(line, sizeof(line), maps)) {
        unsigned long start = 0;
        unsigned long end = 0;
        char permissions[5] = {0};
        int pathStart = 0;
        if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, permissions, &pathStart) != 3) {
            continue;
        }
        // Only the library's code (with its constants beside it): its writable data is in use.
        const bool code = permissions[0] == 'r' && permissions[1] == '-' && permissions[2] == 'x';
        if (code && std::strstr(line + pathStart, "/libLLVM") != nullptr) {
            madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT);
        }
    }
    std::fclose(maps);
}

/// The surfaceless display is one per process, shared by the views and kept initialised once
/// made: terminating it would pull it from under other views' contexts, and would unload Mesa's
/// driver, which then has to load again at the next show and leaves its own allocations behind.
class SurfacelessDisplay {
public:
    static EGLDisplay acquire() {
        std::lock_guard<std::mutex> guard(mutex);
        if (display == EGL_NO_DISPLAY && !initialise()) {
            return EGL_NO_DISPLAY;
        }
        ++users;
        return display;
    }

    static void release() {
        std::lock_guard<std::mutex> guard(mutex);
        if (users > 0) --users;
    }

private:
    static bool hasClientExtension(const char* name) {
        // GLU's parser of extension lists, the one the graphics layer uses too.
        const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        return extensions && gluCheckExtension(reinterpret_cast<const GLubyte*>(name),
                                               reinterpret_cast<const GLubyte*>(extensions)) == GL_TRUE;
    }

    static bool initialise() {
        if (!hasClientExtension("EGL_MESA_platform_surfaceless")) {
            QUORVANE_LOG_AT("Err: EGL offers no surfaceless platform (EGL_MESA_platform_surfaceless)");
            return false;
        }
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) {
            QUORVANE_LOG_AT("Err: eglGetPlatformDisplayEXT is missing");
            return false;
        }
        EGLDisplay candidate = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (candidate == EGL_NO_DISPLAY) {
            QUORVANE_LOG_AT("Err: no surfaceless EGL display (EGL error 0x%x)", eglGetError());
            return false;
        }
        EGLint major = 0;
        EGLint minor = 0;
        if (!eglInitialize(candidate, &major, &minor)) {
            QUORVANE_LOG_AT("Err: eglInitialize failed (EGL error 0x%x)", eglGetError());
            return false;
        }
        display = candidate;
        releaseShaderCompilerStartUpPages();
        return true;
    }

    static std::mutex mutex;
    static int users;
    static EGLDisplay display;
};

std::mutex SurfacelessDisplay::mutex;
int SurfacelessDisplay::users = 0;
EGLDisplay SurfacelessDisplay::display = EGL_NO_DISPLAY;

/// Restores the state a read-back changes, so that the next frame finds it as it left it.
class ReadBackStateGuard {
public:
    ReadBackStateGuard() {
        glGetIntegerv(GL_READ_BUFFER, &readBuffer);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    }
    ~ReadBackStateGuard() {
        glPopClientAttrib();
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
        glReadBuffer(static_cast<GLenum>(readBuffer));
    }
    ReadBackStateGuard(const ReadBackStateGuard&) = delete;
    ReadBackStateGuard& operator=(const ReadBackStateGuard&) = delete;

private:
    GLint readBuffer = GL_COLOR_ATTACHMENT0;
    GLint packBuffer = 0;
};

void setTightPackingForReadBack() {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

}  // namespace

EGLOffscreenRenderView::EGLOffscreenRenderView(int32_t aWidth, int32_t aHeight, QuorvaneFrameSinkProc aFrameSink,
                                               void* aFrameSinkUserData, QuorvaneFrameBandSinkProc aFrameBandSink)
    : width(aWidth),
      height(aHeight),
      hasCanvas(false),
      frameSink(aFrameSink),
      frameSinkUserData(aFrameSinkUserData),
      frameBandSink(aFrameBandSink) {}

EGLOffscreenRenderView::~EGLOffscreenRenderView() { cleanup(); }

namespace {

bool isAcceptableCanvas(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || width > EGLOffscreenRenderView::kMaximumCanvasSide ||
        height > EGLOffscreenRenderView::kMaximumCanvasSide) {
        QUORVANE_LOG_AT("Err: offscreen canvas of %d x %d pixels refused", width, height);
        return false;
    }
    return true;
}

}  // namespace

bool EGLOffscreenRenderView::createDrawable() {
    if (!isAcceptableCanvas(width, height)) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> context(getContextMutex());
    if (!createContext()) {
        destroyContext();
        return false;
    }
    bool framebufferReady = false;
    {
        ContextLock lock(*this);
        framebufferReady = lock.isLocked() && createFramebuffer();
        if (!framebufferReady && lock.isLocked()) {
            destroyFramebuffer();
        }
    }
    if (!framebufferReady) {
        destroyContext();
        return false;
    }
    hasCanvas = true;
    return true;
}

void EGLOffscreenRenderView::destroyDrawable() {
    std::lock_guard<std::recursive_mutex> context(getContextMutex());
    {
        ContextLock lock(*this);
        if (lock.isLocked()) {
            destroyFramebuffer();
        }
    }
    destroyContext();
    hasCanvas = false;
}

void EGLOffscreenRenderView::update() {
    // The size is the host's to choose (resizeCanvas); a frame may have changed the viewport,
    // and the next one sets it over the whole canvas again.
    noteCanvasChange();
}

bool EGLOffscreenRenderView::resizeCanvas(int32_t newWidth, int32_t newHeight) {
    if (!isAcceptableCanvas(newWidth, newHeight)) {
        return false;
    }
    ContextLock lock(*this);
    if (!lock.isLocked() || framebuffer == 0) {
        QUORVANE_LOG_AT("Err: the offscreen canvas cannot change its size before it is set up");
        return false;
    }
    if (newWidth == width && newHeight == height) {
        return true;
    }
    if (!allocateCanvas(newWidth, newHeight)) {
        // The old storage may be gone with the failed allocation: keep a canvas of the old size.
        allocateCanvas(width, height);
        return false;
    }
    width = newWidth;
    height = newHeight;
    noteCanvasChange();
    return true;
}

VisualRenderView::CanvasSize EGLOffscreenRenderView::getCanvasPixelSize() const {
    if (!hasCanvas) {
        return {0, 0};
    }
    return {static_cast<uint32_t>(width.load()), static_cast<uint32_t>(height.load())};
}

bool EGLOffscreenRenderView::makeContextCurrent() {
    if (eglContext == EGL_NO_CONTEXT) {
        return false;
    }
    if (!eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext)) {
        QUORVANE_LOG_AT("Err: eglMakeCurrent failed (EGL error 0x%x)", eglGetError());
        return false;
    }
    if (framebuffer != 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    }
    return true;
}

void EGLOffscreenRenderView::releaseContext() {
    if (eglDisplay != EGL_NO_DISPLAY) {
        eglMakeCurrent(eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

bool EGLOffscreenRenderView::presentFrame() {
    if (framebuffer == 0 || pixels.empty()) {
        return false;
    }
    // A frame may have left another framebuffer bound; ours holds the canvas.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const GLenum status = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        QUORVANE_LOG_AT("Err: the offscreen framebuffer is incomplete (status 0x%x)", status);
        return false;
    }
    ReadBackStateGuard restore;
    setTightPackingForReadBack();
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const int32_t rowsPerRead = rowsPerReadBack(width, height);
    for (int32_t firstRow = 0; firstRow < height; firstRow += rowsPerRead) {
        const int32_t rowCount = std::min(rowsPerRead, height - firstRow);
        glReadPixels(0, firstRow, width, rowCount, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        deliver(firstRow, rowCount);
    }
    return true;
}

int32_t EGLOffscreenRenderView::rowsPerReadBack(int32_t canvasWidth, int32_t canvasHeight) const {
    if (!frameBandSink) {
        return canvasHeight;
    }
    const auto rowBytes = static_cast<std::size_t>(canvasWidth) * sizeof(uint32_t);
    // An even number of rows keeps the row pairs of a 4:2:0 picture of an even height within
    // one band.
    const auto rows = static_cast<int32_t>(std::max<std::size_t>(2, kBandBytes / rowBytes) & ~std::size_t{1});
    return std::min(rows, canvasHeight);
}

void EGLOffscreenRenderView::deliver(int32_t firstRow, int32_t rowCount) {
    if (frameBandSink) {
        frameBandSink(frameSinkUserData, pixels.data(), width, height, firstRow, rowCount);
    } else if (frameSink) {
        frameSink(frameSinkUserData, pixels.data(), width, height);
    }
}

bool EGLOffscreenRenderView::createContext() {
    eglDisplay = SurfacelessDisplay::acquire();
    if (eglDisplay == EGL_NO_DISPLAY) {
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        QUORVANE_LOG_AT("Err: EGL cannot bind desktop OpenGL (EGL error 0x%x)", eglGetError());
        return false;
    }
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    if (!eglChooseConfig(eglDisplay, configAttributes, &config, 1, &configCount) || configCount < 1) {
        QUORVANE_LOG_AT("Err: no EGL configuration for desktop OpenGL (EGL error 0x%x)", eglGetError());
        return false;
    }
    // The framework draws with the fixed-function pipeline: only a compatibility profile has it.
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                        EGL_NONE};
    eglContext = eglCreateContext(eglDisplay, config, EGL_NO_CONTEXT, contextAttributes);
    if (eglContext == EGL_NO_CONTEXT) {
        QUORVANE_LOG_AT("Err: no OpenGL compatibility context (EGL error 0x%x)", eglGetError());
        return false;
    }
    return true;
}

bool EGLOffscreenRenderView::allocateCanvas(int32_t newWidth, int32_t newHeight) {
    GLint maximumSide = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maximumSide);
    if (newWidth > maximumSide || newHeight > maximumSide) {
        QUORVANE_LOG_AT("Err: offscreen canvas of %d x %d pixels exceeds the renderer's %d", newWidth, newHeight,
                        maximumSide);
        return false;
    }
    try {
        pixels.assign(static_cast<std::size_t>(newWidth) *
                          static_cast<std::size_t>(rowsPerReadBack(newWidth, newHeight)),
                      0);
    } catch (const std::bad_alloc&) {
        QUORVANE_LOG_AT("Err: no memory for the read-back of %d x %d pixels", newWidth, newHeight);
        return false;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, newWidth, newHeight);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencilRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, newWidth, newHeight);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        QUORVANE_LOG_AT("Err: the offscreen framebuffer is incomplete (status 0x%x)", status);
        return false;
    }
    glViewport(0, 0, newWidth, newHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return true;
}

bool EGLOffscreenRenderView::createFramebuffer() {
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &colorRenderbuffer);
    glGenRenderbuffers(1, &depthStencilRenderbuffer);
    if (framebuffer == 0 || colorRenderbuffer == 0 || depthStencilRenderbuffer == 0) {
        QUORVANE_LOG_AT("Err: the renderer has no framebuffer objects");
        return false;
    }
    // A name becomes a renderbuffer when it is first bound; only then can it be attached.
    for (const GLuint renderbuffer : {colorRenderbuffer, depthStencilRenderbuffer}) {
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderbuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencilRenderbuffer);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return allocateCanvas(width, height);
}

void EGLOffscreenRenderView::destroyFramebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (framebuffer != 0) {
        glDeleteFramebuffers(1, &framebuffer);
    }
    const GLuint renderbuffers[] = {colorRenderbuffer, depthStencilRenderbuffer};
    glDeleteRenderbuffers(2, renderbuffers);
    framebuffer = 0;
    colorRenderbuffer = 0;
    depthStencilRenderbuffer = 0;
    std::vector<uint32_t>().swap(pixels);
}

void EGLOffscreenRenderView::destroyContext() {
    if (eglDisplay == EGL_NO_DISPLAY) {
        return;
    }
    if (eglContext != EGL_NO_CONTEXT) {
        eglDestroyContext(eglDisplay, eglContext);
        eglContext = EGL_NO_CONTEXT;
    }
    framebuffer = 0;
    colorRenderbuffer = 0;
    depthStencilRenderbuffer = 0;
    std::vector<uint32_t>().swap(pixels);
    eglDisplay = EGL_NO_DISPLAY;
    SurfacelessDisplay::release();
}

void EGLOffscreenRenderView::frameLoopThreadEnds() { eglReleaseThread(); }

}  // namespace Orbel
