/*
 * Draws, uploads textures and reads pixels through fixed-function OpenGL and GLU, behind a single
 * shared object. Context and canvas calls are passed on to VisualGraphicsCore; setupContext also
 * makes the object the current canvas device, and disposeContext withdraws it. The methods that
 * call OpenGL directly first check that the thread may do so, and then change or read the state of
 * the current context. Limits and extensions are gathered once, when first needed, and decide
 * between the alternative upload and convolution paths. Checked operations empty OpenGL's error
 * flags beforehand, so a reported error is their own.
 */
#include "VisualGraphics.h"

// Has to stand before the OpenGL headers: glext.h declares the functions it covers only when this
// is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "VisualCamera.h"
#include "VisualConvolutionFilter.h"
#include "VisualDiagnosticFont.h"
#include "VisualErrorHandling.h"
#include "VisualGraphicsCore.h"
#include "VisualPreferences.h"
#include "VisualRenderView.h"
#include "VisualString.h"
#include "VisualTextRenderer.h"

namespace Orbel {

// Stays null until getInstance makes the object, so isInitialized can ask without creating it.
VisualGraphics* VisualGraphics::theVisualGraphics = nullptr;

namespace {

constexpr GLenum kRectangleTarget = GL_TEXTURE_RECTANGLE_ARB;
/// Rows of zeros uploaded at a time when the unused part of a power-of-two texture is cleared.
constexpr std::size_t kZeroChunkPixels = 1u << 20;
/// glGetError keeps one flag per error kind; a handful of calls empties it.
constexpr int kMaximumPendingErrors = 16;
constexpr double kPi = 3.14159265358979323846;

// Pixels from the lower left corner of the viewport, as doFallbackActorShow sets up its
// projection.
constexpr GLdouble kFallbackTextOffsetX = 10.0;
constexpr GLdouble kFallbackTextOffsetY = 62.0;

/// OpenGL is called only with the render view's context current on the calling thread (inside a
/// frame, or under the context lock). Test builds check every call of this layer and end the
/// program loudly where that does not hold, naming the call and the thread: a driver other than
/// Mesa, or a host with a context of its own, would not forgive such a call.
/// Releases of what a lost context made, running on this thread (ReleaseWithoutContext).
thread_local int releasesWithoutContext = 0;

void requireCurrentContext(const char* call) {
#ifdef QUORVANE_CHECK_GL_CONTEXT
    // A thread passes when it holds the context lock or is inside an active ReleaseWithoutContext
    // scope. The counter is thread_local, so a scope on one thread excuses no other.
    if (VisualRenderView::hasContextLockOnThisThread() || releasesWithoutContext > 0) return;
    char threadName[16] = "";
    pthread_getname_np(pthread_self(), threadName, sizeof threadName);
    std::fprintf(stderr,
                 "Err: OpenGL call VisualGraphics::%s without a current context on thread %ld (\"%s\"): lock the "
                 "render view's context first (inside a frame it is locked)\n",
                 call, static_cast<long>(syscall(SYS_gettid)), threadName);
    // abort need not write out what is still buffered, so the message is flushed first.
    std::fflush(stderr);
    std::abort();
#else
    (void)call;
#endif
}

}  // namespace

// Counts instead of setting a flag, so that scopes can be nested. Whether this scope counted is
// kept in active, and the destructor takes back exactly that; it must run on the same thread,
// since the counter belongs to the thread.
VisualGraphics::ReleaseWithoutContext::ReleaseWithoutContext(bool contextIsGone) : active(contextIsGone) {
    if (active) ++releasesWithoutContext;
}

VisualGraphics::ReleaseWithoutContext::~ReleaseWithoutContext() {
    if (active) --releasesWithoutContext;
}

namespace {

GLenum textureTarget(bool useRectExtension) { return useRectExtension ? kRectangleTarget : GL_TEXTURE_2D; }

// The destination must have room for kRendererTextSize characters; a longer text is cut and still
// terminated. Without a context glGetString answers null, which becomes an empty text.
void copyRendererText(char* destination, GLenum name) {
    const GLubyte* text = glGetString(name);
    std::snprintf(destination, VisualGraphics::kRendererTextSize, "%s",
                  text ? reinterpret_cast<const char*>(text) : "");
}

GLint readInteger(GLenum name) {
    // Starts at 0 because OpenGL leaves the variable alone when it rejects the query; an unknown
    // limit then reads as 0.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

/// Errors left by earlier calls would otherwise be charged to the next checked operation.
void discardPendingErrors() {
    // The bound matters when no context is current: glGetError may then go on reporting an error,
    // and an open loop would not end.
    for (int count = 0; count < kMaximumPendingErrors && glGetError() != GL_NO_ERROR; ++count) {
    }
}

/// True when OpenGL reported no error since discardPendingErrors; logs the first one otherwise.
bool operationSucceeded(const char* operation) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return true;
    writeLogFormat("Err: %s failed: OpenGL error 0x%x (%s)", operation, error,
                   reinterpret_cast<const char*>(gluErrorString(error)));
    // Further flags may be set besides the one just logged; they are dropped so that they are not
    // charged to the next operation.
    discardPendingErrors();
    return false;
}

// A plain cast of a value above the range of GLint could turn negative; 4294967296 is cut to
// 2147483647 instead.
GLint toGLint(uint64_t value) {
    return static_cast<GLint>(std::min<uint64_t>(value, static_cast<uint64_t>(std::numeric_limits<GLint>::max())));
}

/// A double cut into 0..65535 (NaN gives 0): a pixel position as the conversions answer it.
uint16_t truncateToPixel(double value) {
    // Written as a negated comparison because any comparison with NaN is false, so NaN ends here
    // too and never reaches the cast. Otherwise the fraction is dropped: 12.9 gives 12.
    if (!(value > 0.0)) return 0;
    if (value >= 65535.0) return 65535;
    return static_cast<uint16_t>(value);
}

// Negative values and NaN give 0, 1.5 gives 1.
float clampUnit(float value) {
    if (!(value > 0.0f)) return 0.0f;
    return std::min(value, 1.0f);
}

// Both halves of the colour get the same cut values, and clearCanvasBackground later uses the
// premultiplied half.
RGBAColor backgroundColorFromPreferences() {
    const double red = clampUnit(VisualPreferences::getValue(VisualPreferences::kCanvasBackgroundColorRed));
    const double green = clampUnit(VisualPreferences::getValue(VisualPreferences::kCanvasBackgroundColorGreen));
    const double blue = clampUnit(VisualPreferences::getValue(VisualPreferences::kCanvasBackgroundColorBlue));
    const double alpha = clampUnit(VisualPreferences::getValue(VisualPreferences::kCanvasBackgroundColorAlpha));
    return makeRGBAColor(red, green, blue, alpha);
}

// Relies on the primitive constants being consecutive, from kGL_POINTS = 0 to kGL_POLYGON = 9.
bool isKnownPrimitive(int primitive) { return primitive >= kGL_POINTS && primitive <= kGL_POLYGON; }

// The source factor is GL_ONE because emitColor sends components already multiplied by the
// opacity; GL_SRC_ALPHA would apply it twice. Must be paired with endBlendMode and the same mode.
void beginBlendMode(BlendMode blendMode) {
    if (blendMode != kBlend) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void endBlendMode(BlendMode blendMode) {
    // Switches blending off rather than restoring what was set before. With kKeepBlendState
    // neither function touches the state.
    if (blendMode == kBlend) glDisable(GL_BLEND);
}

void emitColor(const RGBAColor& color) {
    // A white of which half the opacity is applied goes out as 0.5 in all four components, which
    // suits the blend function of beginBlendMode.
    glColor4d(color.rPremultiplied, color.gPremultiplied, color.bPremultiplied, color.aPremultiplied);
}

/// Writes zeros into a region of the bound 2D texture, a bounded number of rows at a time.
void clearTextureRegion(GLint x, GLint y, GLsizei width, GLsizei height) {
    // The strips beside a picture whose side is already a power of two have no width or height;
    // this also keeps the division below from dividing by 0.
    if (width <= 0 || height <= 0) return;
    // A region 2048 pixels wide is cleared 1048576 / 2048 = 512 rows at a time; one wider than
    // 1048576 pixels still gets one row per step.
    const GLsizei rowsPerChunk =
        static_cast<GLsizei>(std::max<std::size_t>(1, kZeroChunkPixels / static_cast<std::size_t>(width)));
    // No larger than the region needs: for 56 rows the buffer has 56 rows, even if a step could
    // take 512. Each pixel is one 32-bit zero, that is four zero bytes.
    const std::vector<uint32_t> zeros(static_cast<std::size_t>(width) * std::min(rowsPerChunk, height), 0);
    for (GLsizei row = 0; row < height; row += rowsPerChunk) {
        // The last step takes what is left: 1000 rows in steps of 512 are cleared as 512 and 488.
        const GLsizei rows = std::min(rowsPerChunk, height - row);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y + row, width, rows, GL_BGRA, GL_UNSIGNED_BYTE, zeros.data());
    }
}

/// The hardware convolution of the imaging subset, installed for one draw.
class ImagingConvolution {
public:
    explicit ImagingConvolution(const VisualConvolutionFilter& filter) {
        const int rows = filter.getNumberOfKernelValueRows();
        const int columns = filter.getNumberOfKernelValueColumns();
        // One value per kernel cell. OpenGL takes the width first, so columns are passed before
        // rows below.
        std::vector<float> kernel(static_cast<std::size_t>(rows) * columns);
        filter.copyKernelValues(kernel.data());
        glConvolutionFilter2D(GL_CONVOLUTION_2D, GL_LUMINANCE, columns, rows, GL_LUMINANCE, GL_FLOAT, kernel.data());
        // With a constant border the result keeps the size of the picture, where OpenGL's default
        // mode would shrink it; pixels beyond the edge count as transparent black.
        glConvolutionParameteri(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_MODE, GL_CONSTANT_BORDER);
        const GLfloat borderColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glConvolutionParameterfv(GL_CONVOLUTION_2D, GL_CONVOLUTION_BORDER_COLOR, borderColor);
        glEnable(GL_CONVOLUTION_2D);
        const float scale = filter.getPostConvolutionScaleFactor();
        const float bias = filter.getPostConvolutionBias();
        // OpenGL keeps a separate scale and bias for each channel; the filter has one of each,
        // which is applied to all four.
        for (GLenum name : {GL_POST_CONVOLUTION_RED_SCALE, GL_POST_CONVOLUTION_GREEN_SCALE,
                            GL_POST_CONVOLUTION_BLUE_SCALE, GL_POST_CONVOLUTION_ALPHA_SCALE}) {
            glPixelTransferf(name, scale);
        }
        for (GLenum name : {GL_POST_CONVOLUTION_RED_BIAS, GL_POST_CONVOLUTION_GREEN_BIAS,
                            GL_POST_CONVOLUTION_BLUE_BIAS, GL_POST_CONVOLUTION_ALPHA_BIAS}) {
            glPixelTransferf(name, bias);
        }
    }
    // Scale and bias stay set, but OpenGL applies them only while convolution is enabled, and the
    // next object sets its own. The destructor has to run after the draw call, so the object's
    // scope must enclose it.
    ~ImagingConvolution() { glDisable(GL_CONVOLUTION_2D); }
    // A copy would switch convolution off a second time, possibly in the middle of another draw.
    ImagingConvolution(const ImagingConvolution&) = delete;
    ImagingConvolution& operator=(const ImagingConvolution&) = delete;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Singleton and the platform half
// ---------------------------------------------------------------------------------------------

VisualGraphics* VisualGraphics::getInstance() {
    if (!theVisualGraphics) {
        theVisualGraphics = new VisualGraphics();
    }
    return theVisualGraphics;
}

void VisualGraphics::dispose() {
    if (!theVisualGraphics) return;
    // The context goes first, since cleaning it up still needs the core; then the core, then this
    // object. The pointer is cleared last, and a later getInstance starts afresh.
    theVisualGraphics->disposeContext();
    VisualGraphicsCore::dispose();
    delete theVisualGraphics;
    theVisualGraphics = nullptr;
}

bool VisualGraphics::isInitialized() { return theVisualGraphics != nullptr; }

VisualGraphics::VisualGraphics() : backgroundColor(backgroundColorFromPreferences()) {}

VisualGraphics::~VisualGraphics() {
    // Keeps the current canvas device from pointing at a deleted object. A device that something
    // else has set is left in place.
    if (&VisualCanvasDevice::getCurrent() == this) VisualCanvasDevice::setCurrent(nullptr);
}

void VisualGraphics::setPlatformView(const QuorvaneHostView* hostView) {
    VisualGraphicsCore::getInstance()->setPlatformView(hostView);
}

const QuorvaneHostView* VisualGraphics::getPlatformView() { return VisualGraphicsCore::getInstance()->getPlatformView(); }

void VisualGraphics::refreshCanvasRect() { VisualGraphicsCore::getInstance()->refreshCanvasRect(); }

PixelRect VisualGraphics::getCanvasRect() { return VisualGraphicsCore::getInstance()->getCanvasRect(); }

float VisualGraphics::getScreenScaleFactor() { return VisualGraphicsCore::getInstance()->getScreenScaleFactor(); }

// Becomes the current canvas device only once the core has a context; after a failure the previous
// device stays current.
bool VisualGraphics::setupContext() {
    if (!VisualGraphicsCore::getInstance()->setupContext()) return false;
    VisualCanvasDevice::setCurrent(this);
    return true;
}

void VisualGraphics::disposeContext() {
    // Withdrawn before the cleanup, so the device is no longer offered as current while its
    // context is taken down.
    if (&VisualCanvasDevice::getCurrent() == this) VisualCanvasDevice::setCurrent(nullptr);
    VisualGraphicsCore::getInstance()->cleanupContext();
}

bool VisualGraphics::startRendering() { return VisualGraphicsCore::getInstance()->startRendering(); }

void VisualGraphics::stopRendering() { VisualGraphicsCore::getInstance()->stopRendering(); }

void VisualGraphics::updateRenderView() { VisualGraphicsCore::getInstance()->updateRenderView(); }

int VisualGraphics::setCurrentContext() { return VisualGraphicsCore::getInstance()->setCurrentContext(); }

void VisualGraphics::finishGLDrawing() { VisualGraphicsCore::getInstance()->finishGLDrawing(); }

// ---------------------------------------------------------------------------------------------
// Canvas, viewport and projections
// ---------------------------------------------------------------------------------------------

uint64_t VisualGraphics::getCanvasPixelWidth() { return getCanvasRect().width; }

uint64_t VisualGraphics::getCanvasPixelHeight() { return getCanvasRect().height; }

void VisualGraphics::setCanvasViewport() {
    requireCurrentContext(__func__);
    // Takes the canvas size the core knows, so refreshCanvasRect has to come first when the window
    // has changed.
    const PixelRect canvas = getCanvasRect();
    glViewport(0, 0, toGLint(canvas.width), toGLint(canvas.height));
}

BottomLeftPositionedPixelRect VisualGraphics::getViewportRect() {
    requireCurrentContext(__func__);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    BottomLeftPositionedPixelRect rect;
    // OpenGL answers signed integers; a negative origin becomes 0 here, where a plain cast to
    // uint64_t would give a huge number.
    rect.pixelRect = {static_cast<uint64_t>(std::max(0, viewport[2])), static_cast<uint64_t>(std::max(0, viewport[3]))};
    rect.bottomLeftPixel = {static_cast<uint64_t>(std::max(0, viewport[0])),
                            static_cast<uint64_t>(std::max(0, viewport[1]))};
    return rect;
}

Pixel VisualGraphics::getViewportBottomLeftOrigin() { return getViewportRect().bottomLeftPixel; }

ViewportOrientationAndAspectRatio VisualGraphics::getViewportOrientationAndAspectRatio() {
    // Judged by the viewport set in OpenGL, not by the canvas, so it follows a viewport that
    // covers only part of the window.
    const PixelRect size = getViewportRect().pixelRect;
    return VisualCanvasDevice::getOrientationAndAspectRatio(size.width, size.height);
}

// Answers false without clearing when the bound framebuffer is incomplete. glClear obeys the
// scissor test, so with a clipping rectangle still in force only that part is cleared.
bool VisualGraphics::clearCanvasBackground() {
    requireCurrentContext(__func__);
    // Clearing an incomplete framebuffer is an error at best; the frame keeps what it has.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    glClearColor(static_cast<GLclampf>(backgroundColor.rPremultiplied),
                 static_cast<GLclampf>(backgroundColor.gPremultiplied),
                 static_cast<GLclampf>(backgroundColor.bPremultiplied),
                 static_cast<GLclampf>(backgroundColor.aPremultiplied));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
}

// The zoom multiplies the four sides and leaves the depth range alone: with -1 .. 1 and a zoom of
// 2, the range -2 .. 2 is shown and things look half as large.
void VisualGraphics::setOrthographicProjection(double left, double right, double bottom, double top, double nearPos,
                                               double farPos, double zoom) {
    requireCurrentContext(__func__);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left * zoom, right * zoom, bottom * zoom, top * zoom, nearPos, farPos);
    // Selects the model-view matrix again, because translateMatrix, rotateMatrix, scaleMatrix and
    // lookAt act on whichever matrix is selected.
    glMatrixMode(GL_MODELVIEW);
}

// Zooms the sides of the frustum at the near plane as the orthographic variant does. glFrustum
// requires nearPos and farPos to be positive and different; otherwise it sets an error and the
// projection remains the identity.
void VisualGraphics::setPerspectiveProjection(double left, double right, double bottom, double top, double nearPos,
                                              double farPos, double zoom) {
    requireCurrentContext(__func__);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(left * zoom, right * zoom, bottom * zoom, top * zoom, nearPos, farPos);
    glMatrixMode(GL_MODELVIEW);
}

void VisualGraphics::lookAt(const Point3D& eye, const Point3D& center, const Point3D& up) {
    requireCurrentContext(__func__);
    // gluLookAt multiplies onto the current matrix instead of replacing it, so the model-view
    // matrix should be reset before the camera is placed.
    gluLookAt(eye.x, eye.y, eye.z, center.x, center.y, center.z, up.x, up.y, up.z);
}

// ---------------------------------------------------------------------------------------------
// Matrices and states
// ---------------------------------------------------------------------------------------------

void VisualGraphics::setClippingRect(const BottomLeftPositionedPixelRect& clipRect) {
    requireCurrentContext(__func__);
    // The rectangle counts in window pixels, not relative to the viewport. It stays in force for
    // later draws and clears until disableClipping is called.
    glEnable(GL_SCISSOR_TEST);
    glScissor(toGLint(clipRect.bottomLeftPixel.x), toGLint(clipRect.bottomLeftPixel.y),
              toGLint(clipRect.pixelRect.width), toGLint(clipRect.pixelRect.height));
}

void VisualGraphics::disableClipping() {
    requireCurrentContext(__func__);
    glDisable(GL_SCISSOR_TEST);
}

void VisualGraphics::resetModelViewMatrix() {
    requireCurrentContext(__func__);
    // Selects the model-view matrix itself, so it works whichever matrix was selected before, and
    // leaves it selected.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(0.0, 0.0, 0.0);
}

void VisualGraphics::setPixelStorageParams() {
    requireCurrentContext(__func__);
    // A row length of 0 means that rows are as long as the width given with each transfer.
    // Alignment 4 adds nothing to pixels of four bytes, but a row of 5 pixels with 3 bytes each
    // takes 16 bytes instead of 15.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // There is no client storage on this platform; skips left by other code would shift rows.
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
}

void VisualGraphics::enableTexturing(bool useRectExtension) {
    requireCurrentContext(__func__);
    // Texturing is switched per target, so enabling, binding and disabling must be called with the
    // same useRectExtension.
    glEnable(textureTarget(useRectExtension));
}

void VisualGraphics::disableTexturing(bool useRectExtension) {
    requireCurrentContext(__func__);
    glDisable(textureTarget(useRectExtension));
}

void VisualGraphics::bindTexture(uint32_t textureName, bool useRectExtension) {
    requireCurrentContext(__func__);
    glBindTexture(textureTarget(useRectExtension), textureName);
}

void VisualGraphics::enableAlphaBlending() {
    requireCurrentContext(__func__);
    glEnable(GL_BLEND);
    // For colours not yet multiplied by their alpha; the kBlend mode of the draw methods uses
    // GL_ONE for the source instead. Remains set until it is changed or disabled.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void VisualGraphics::disableBlending() {
    requireCurrentContext(__func__);
    glDisable(GL_BLEND);
}

void VisualGraphics::setColor(const RGBAColor& color) {
    requireCurrentContext(__func__);
    // Sets OpenGL's current colour, which drawVertexChain uses for vertices that have no colour of
    // their own.
    emitColor(color);
}

void VisualGraphics::translateMatrix(double x, double y, double z) {
    requireCurrentContext(__func__);
    // Multiplies onto the selected matrix, like the rotation and scaling below; the transformation
    // called last is the first to act on a vertex.
    glTranslated(x, y, z);
}

void VisualGraphics::rotateMatrix(double angle, double x, double y, double z) {
    requireCurrentContext(__func__);
    // The angle is in degrees, and the axis runs from the origin through x, y, z.
    glRotated(angle, x, y, z);
}

void VisualGraphics::scaleMatrix(double x, double y, double z) {
    requireCurrentContext(__func__);
    glScaled(x, y, z);
}

void VisualGraphics::loadModelViewIdentityMatrix() {
    requireCurrentContext(__func__);
    // Does not select a matrix, unlike resetModelViewMatrix. It acts on the model-view matrix as
    // long as that is selected, as the projection methods leave it.
    glLoadIdentity();
}

void VisualGraphics::setLineWidth(double width) {
    requireCurrentContext(__func__);
    glLineWidth(static_cast<GLfloat>(width));
}

void VisualGraphics::enableDepthTest() {
    requireCurrentContext(__func__);
    glEnable(GL_DEPTH_TEST);
}

void VisualGraphics::disableDepthTest() {
    requireCurrentContext(__func__);
    glDisable(GL_DEPTH_TEST);
}

void VisualGraphics::enableCullFace() {
    requireCurrentContext(__func__);
    glEnable(GL_CULL_FACE);
}

void VisualGraphics::disableCullFace() {
    requireCurrentContext(__func__);
    glDisable(GL_CULL_FACE);
}

void VisualGraphics::cullFaceFront() {
    requireCurrentContext(__func__);
    // Only chooses which side is dropped; nothing is dropped until enableCullFace has been called.
    glCullFace(GL_FRONT);
}

void VisualGraphics::cullFaceBack() {
    requireCurrentContext(__func__);
    glCullFace(GL_BACK);
}

// Fetching the error also clears its flag, so a second call does not report the same one again.
// The text may be null when only the answer matters; otherwise it needs room for
// kOpenGLErrorTextSize characters.
bool VisualGraphics::getOpenGLError(char* text) {
    requireCurrentContext(__func__);
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return false;
    if (text) {
        const GLubyte* description = gluErrorString(error);
        std::snprintf(text, kOpenGLErrorTextSize, "%s",
                      description ? reinterpret_cast<const char*>(description) : "unknown OpenGL error");
    }
    return true;
}

int VisualGraphics::getCurrentColorBufferForPixelReadingOperations() {
    requireCurrentContext(__func__);
    // The answer is an OpenGL enumerator that setColorBufferForPixelReadingOperations takes back,
    // so a caller can save the buffer and restore it.
    return readInteger(GL_READ_BUFFER);
}

int VisualGraphics::getCurrentColorBufferForPixelDrawingOperations() {
    requireCurrentContext(__func__);
    return readInteger(GL_DRAW_BUFFER);
}

void VisualGraphics::setColorBufferForPixelReadingOperations(int colorBuffer) {
    requireCurrentContext(__func__);
    glReadBuffer(static_cast<GLenum>(colorBuffer));
}

void VisualGraphics::setColorBufferForPixelDrawingOperations(int colorBuffer) {
    requireCurrentContext(__func__);
    glDrawBuffer(static_cast<GLenum>(colorBuffer));
}

// ---------------------------------------------------------------------------------------------
// The capability record
// ---------------------------------------------------------------------------------------------

uint16_t VisualGraphics::packGLVersion(const char* versionText) {
    if (!versionText) return 0;
    uint16_t packed = 0;
    // Each digit takes four bits, starting at bit 8: "4.6.0" gives 4 << 8 | 6 << 4 | 0 = 0x460,
    // and "2.1 Mesa" gives 0x210. Versions packed like this can be compared as numbers.
    int shift = 8;
    for (const char* character = versionText; shift >= 0; ++character) {
        if (*character == '.') continue;
        // Ends at the first character that is neither a digit nor a dot, which includes the end of
        // the text. The loop condition ends it after the third digit.
        if (*character < '0' || *character > '9') break;
        packed = static_cast<uint16_t>(packed | ((*character - '0') << shift));
        shift -= 4;
    }
    return packed;
}

void VisualGraphics::gatherOpenGLCapabilities() {
    requireCurrentContext(__func__);
    copyRendererText(rendererName, GL_RENDERER);
    copyRendererText(rendererVendor, GL_VENDOR);
    copyRendererText(rendererVersion, GL_VERSION);
    // Packed from the copied text, which is empty without a context and then gives version 0.
    glVersion = packGLVersion(rendererVersion);

    maxTextureSize = readInteger(GL_MAX_TEXTURE_SIZE);
    maxTextureUnits = readInteger(GL_MAX_TEXTURE_UNITS);
    max3DTextureSize = readInteger(GL_MAX_3D_TEXTURE_SIZE);
    maxCubeMapTextureSize = readInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);

    const GLubyte* extensionText = glGetString(GL_EXTENSIONS);
    // Kept as a copy, so that isExtensionSupported needs no OpenGL call. It must be set before the
    // two queries below, which search it.
    extensions = extensionText ? reinterpret_cast<const char*>(extensionText) : "";
    textureRectangleSupported = isExtensionSupported("GL_EXT_texture_rectangle") ||
                                isExtensionSupported("GL_ARB_texture_rectangle");
    imagingSupported = isExtensionSupported("GL_ARB_imaging");
    // Asked only when the extension is there, since OpenGL would answer an unknown enumerator with
    // an error.
    maxRectangleTextureSize = textureRectangleSupported ? readInteger(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB) : 0;
    // Without a current context every answer is empty: try again when there is one.
    capabilitiesGathered = rendererVersion[0] != '\0';
}

void VisualGraphics::ensureCapabilities() {
    // Called by the methods that depend on a limit or an extension. Once the record is complete it
    // costs one test.
    if (!capabilitiesGathered) gatherOpenGLCapabilities();
}

bool VisualGraphics::isExtensionSupported(const char* name) const {
    if (!name || extensions.empty()) return false;
    // Compares whole names: a plain text search would find "GL_EXT_texture" inside
    // "GL_EXT_texture_rectangle". Before the capabilities are gathered the list is empty and every
    // name is answered with false.
    return gluCheckExtension(reinterpret_cast<const GLubyte*>(name),
                             reinterpret_cast<const GLubyte*>(extensions.c_str())) == GL_TRUE;
}

bool VisualGraphics::canUseTextureRectExtension() {
    ensureCapabilities();
    // Support by the renderer and the switch that turns the extension off are kept apart; both
    // must allow it.
    return textureRectangleSupported && !textureRectExtensionDisabled;
}

// ---------------------------------------------------------------------------------------------
// Coordinates
// ---------------------------------------------------------------------------------------------

double VisualGraphics::xPixelToCoord(double pixels, const VisualCamera& camera) {
    // Converts a distance, not a position, so the origin plays no part: with a canvas 800 pixels
    // wide and a camera width of 2.0, 400 pixels give 1.0. An empty canvas gives 0 instead of a
    // division by zero.
    const uint64_t canvasWidth = getCanvasPixelWidth();
    if (canvasWidth == 0) return 0.0;
    return pixels * camera.getCoordWidth() / static_cast<double>(canvasWidth);
}

double VisualGraphics::yPixelToCoord(double pixels, const VisualCamera& camera) {
    const uint64_t canvasHeight = getCanvasPixelHeight();
    if (canvasHeight == 0) return 0.0;
    return pixels * camera.getCoordHeight() / static_cast<double>(canvasHeight);
}

uint16_t VisualGraphics::xCoordToPixel(double x, const VisualCamera& camera) {
    const double width = camera.getCoordWidth();
    if (!(width > 0.0)) return 0;
    // Converts a position: half the width is added because coordinates count from the centre. With
    // a width of 2.0 and 800 pixels, -1 gives 0, 0 gives 400 and 1 gives 800, one past the last
    // pixel. Positions left of the canvas give 0.
    return truncateToPixel((x + width / 2.0) * static_cast<double>(getCanvasPixelWidth()) / width);
}

uint16_t VisualGraphics::yCoordToPixel(double y, const VisualCamera& camera) {
    const double height = camera.getCoordHeight();
    if (!(height > 0.0)) return 0;
    // Rows count from the bottom, since y points up and nothing is turned over here; glReadPixels
    // counts them the same way.
    return truncateToPixel((y + height / 2.0) * static_cast<double>(getCanvasPixelHeight()) / height);
}

bool VisualGraphics::getCoordsOfPixelPosition(double x, double y, double z, double* coordX, double* coordY,
                                              double* coordZ) {
    requireCurrentContext(__func__);
    if (!coordX || !coordY || !coordZ) return false;
    GLdouble modelView[16];
    GLdouble projection[16];
    GLint viewport[4] = {0, 0, 0, 0};
    // Works with the matrices and viewport set at the moment of the call, so the camera must have
    // been applied. The position is in window pixels counted from the bottom, with z as depth from
    // 0 (near) to 1 (far).
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Fails when the combined matrix cannot be inverted, for example after scaling by 0.
    return gluUnProject(x, y, z, modelView, projection, viewport, coordX, coordY, coordZ) == GL_TRUE;
}

bool VisualGraphics::getPixelsOfCoordPosition(double x, double y, double z, double* pixelX, double* pixelY,
                                              double* pixelZ) {
    requireCurrentContext(__func__);
    if (!pixelX || !pixelY || !pixelZ) return false;
    GLdouble modelView[16];
    GLdouble projection[16];
    GLint viewport[4] = {0, 0, 0, 0};
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The reverse of getCoordsOfPixelPosition: y counts from the bottom of the window, and pixelZ
    // is the depth value. It fails for a point whose projected w is 0.
    return gluProject(x, y, z, modelView, projection, viewport, pixelX, pixelY, pixelZ) == GL_TRUE;
}

Point3D VisualGraphics::getCirclePoint(unsigned index, unsigned count, double radius, const Point3D& center) {
    if (count == 0) return center;
    // Goes counterclockwise from the right: with 4 points and radius 1, index 0 gives (1, 0) and
    // index 1 gives (0, 1) relative to the centre. An index equal to count comes back to the first
    // point, which closes a circle.
    const double angle = 2.0 * kPi * static_cast<double>(index) / static_cast<double>(count);
    return {center.x + radius * std::cos(angle), center.y + radius * std::sin(angle), center.z};
}

// ---------------------------------------------------------------------------------------------
// Textures and pixels
// ---------------------------------------------------------------------------------------------

uint32_t VisualGraphics::getNextFreeTextureName() {
    requireCurrentContext(__func__);
    // Stays 0 if OpenGL hands out no name. A name alone has no image yet; the texture comes into
    // being when it is first bound.
    GLuint name = 0;
    glGenTextures(1, &name);
    return name;
}

void VisualGraphics::deleteTextures(unsigned short count, const uint32_t* names) {
    requireCurrentContext(__func__);
    if (count == 0 || !names) return;
    glDeleteTextures(count, names);
}

unsigned VisualGraphics::power2Ceiling(unsigned n) {
    constexpr unsigned kLargestPower = 1u << (std::numeric_limits<unsigned>::digits - 1);
    // Above the largest power of two (2147483648 with 32 bits) the shift below would run into 0
    // and the loop would never end. For other values 300 gives 512, 512 stays 512 and 0 gives 1.
    if (n > kLargestPower) return 0;
    unsigned power = 1;
    while (power < n) power <<= 1;
    return power;
}

// Checks picture, extension and size before OpenGL is touched, then hands over to the upload for
// the chosen target. The pixels are only read and stay with the caller.
bool VisualGraphics::copyARGBBitmapDataToTexture(uint32_t textureName, unsigned long width, unsigned long height,
                                                 bool useRectExtension, const uint32_t** pixels) {
    requireCurrentContext(__func__);
    if (!pixels || !*pixels || width == 0 || height == 0) {
        QUORVANE_LOG_AT("Err: no picture to upload (width: %lu height: %lu)", width, height);
        return false;
    }
    ensureCapabilities();
    if (useRectExtension && !textureRectangleSupported) {
        QUORVANE_LOG_AT("Err: the renderer offers no rectangle textures");
        return false;
    }
    // A negative limit counts as 0, so that it does not turn into a huge unsigned number that
    // everything fits into.
    const unsigned long largest =
        static_cast<unsigned long>(std::max(0, useRectExtension ? maxRectangleTextureSize : maxTextureSize));
    // Checked before rounding up, so that the power of two is taken of a size that fits.
    const bool fits = width <= largest && height <= largest &&
                      (useRectExtension || (power2Ceiling(static_cast<unsigned>(width)) <= largest &&
                                            power2Ceiling(static_cast<unsigned>(height)) <= largest));
    // The rounded size counts for 2D textures: with a maximum of 4096, a width of 4000 needs 4096
    // and fits, while 4100 is refused even before rounding.
    if (!fits) {
        QUORVANE_LOG_AT("Err: picture of %lu x %lu pixels needs a texture over the renderer's maximum of %lu",
                        width, height, largest);
        return false;
    }
    // Nothing is lost in these casts, since both sides are known to be within the renderer's
    // limit, which came from a GLint.
    const unsigned textureWidth = static_cast<unsigned>(width);
    const unsigned textureHeight = static_cast<unsigned>(height);
    // Has to precede the upload, whose last step takes any pending error for its own.
    discardPendingErrors();
    return useRectExtension ? uploadRectangleTexture(textureName, textureWidth, textureHeight, *pixels)
                            : uploadPowerOfTwoTexture(textureName, textureWidth, textureHeight, *pixels);
}

bool VisualGraphics::uploadRectangleTexture(uint32_t textureName, unsigned width, unsigned height,
                                            const uint32_t* pixels) {
    requireCurrentContext(__func__);
    glEnable(kRectangleTarget);
    glBindTexture(kRectangleTarget, textureName);
    setPixelStorageParams();
    // The texture is exactly as large as the picture, without rounding. The packed type reads each
    // 32-bit value as alpha, red, green, blue from the highest byte down, whatever the byte order
    // of the machine.
    glTexImage2D(kRectangleTarget, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    glDisable(kRectangleTarget);
    return operationSucceeded("rectangle texture upload");
}

bool VisualGraphics::uploadPowerOfTwoTexture(uint32_t textureName, unsigned width, unsigned height,
                                             const uint32_t* pixels) {
    requireCurrentContext(__func__);
    // A picture of 300 x 200 pixels gets a texture of 512 x 256. It lies at the origin, so it
    // covers only 300 / 512 and 200 / 256 of the coordinate range 0..1.
    const GLsizei textureWidth = static_cast<GLsizei>(power2Ceiling(width));
    const GLsizei textureHeight = static_cast<GLsizei>(power2Ceiling(height));
    // The texture environment belongs to the texture unit, not to the texture: what the upload
    // sets is given back, so that later draws that keep the caller's state find it unchanged.
    GLint previousEnvironmentMode = GL_MODULATE;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &previousEnvironmentMode);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textureName);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Needed for completeness too: OpenGL's default filter for shrinking expects mipmaps, and only
    // level 0 is uploaded here.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    setPixelStorageParams();
    // Only reserves the storage; its contents are undefined until the picture and the two cleared
    // strips have filled it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, textureWidth, textureHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA,
                    GL_UNSIGNED_BYTE, pixels);
    // The unused part must be transparent: linear filtering at the picture's edges reaches into it.
    clearTextureRegion(static_cast<GLint>(width), 0, textureWidth - static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height));
    // For 300 x 200 in 512 x 256, the strip above is 212 x 200 pixels at x = 300, and this one is
    // 512 x 56 at y = 200. It spans the full width, so it includes the corner.
    clearTextureRegion(0, static_cast<GLint>(height), textureWidth, textureHeight - static_cast<GLsizei>(height));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, previousEnvironmentMode);
    glDisable(GL_TEXTURE_2D);
    return operationSucceeded("texture upload");
}

bool VisualGraphics::getStringBitmapData(const VisualString& text, unsigned width, unsigned height,
                                         const char* fontName, double fontSize, double red, double green, double blue,
                                         const char* alignment, uint32_t** pixels) {
    // The caller provides the buffer; it has to hold width x height pixels, as none is allocated
    // here.
    if (!pixels || !*pixels) {
        QUORVANE_LOG_AT("Err: no buffer for the text bitmap");
        return false;
    }
    VisualTextRenderer* renderer = VisualTextRenderer::getInstance();
    if (!renderer) {
        QUORVANE_LOG_AT("Err: no text renderer");
        return false;
    }
    // Canvas pixels are device pixels here (scale 1), so the text is laid out at the bitmap's size.
    const VisualTextRenderer::Style style = {fontName, fontSize, red, green, blue,
                                             VisualTextRenderer::alignmentFromName(alignment)};
    // Only the text renderer is involved, so no current OpenGL context is asked for.
    return renderer->renderText(text.getUtf8Representation(), style, width, height, *pixels);
}

bool VisualGraphics::copyFramebufferToTexture(uint32_t textureName, bool useRectExtension,
                                              const BottomLeftPositionedPixelRect& rect) {
    requireCurrentContext(__func__);
    const GLenum target = textureTarget(useRectExtension);
    // The rectangle is relative to the viewport while OpenGL counts from the window's corner: with
    // a viewport at (100, 50), a rectangle at (10, 20) is read from (110, 70).
    const Pixel origin = getViewportBottomLeftOrigin();
    discardPendingErrors();
    glBindTexture(target, textureName);
    // A 2D texture would otherwise keep the default filter that expects mipmaps and could not be
    // drawn. Rectangle textures have no mipmaps and need no such change.
    if (!useRectExtension) {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    // Defines the texture's image anew in the size of the rectangle, so whatever it held before is
    // gone. The texture stays bound afterwards.
    glCopyTexImage2D(target, 0, GL_RGBA, toGLint(origin.x + rect.bottomLeftPixel.x),
                     toGLint(origin.y + rect.bottomLeftPixel.y), toGLint(rect.pixelRect.width),
                     toGLint(rect.pixelRect.height), 0);
    return operationSucceeded("copy of the framebuffer to a texture");
}

bool VisualGraphics::getPixelsOfCurrentTexture(bool useRectExtension, int format, int type, uint32_t** pixels) {
    requireCurrentContext(__func__);
    if (!pixels || !*pixels) return false;
    discardPendingErrors();
    // Copies the whole texture bound to the target, including the part that rounding up added: for
    // a picture of 300 x 200 in a 2D texture the buffer must hold 512 x 256 pixels. Rows are laid
    // out by the current pack parameters.
    glGetTexImage(textureTarget(useRectExtension), 0, static_cast<GLenum>(format), static_cast<GLenum>(type), *pixels);
    return operationSucceeded("texture read-back");
}

bool VisualGraphics::readPixels(double x, double y, unsigned long width, unsigned long height, uint32_t** pixels,
                                int format, int type, const VisualCamera& camera) {
    requireCurrentContext(__func__);
    if (!pixels || !*pixels || width == 0 || height == 0) return false;
    // The position is in coordinates and converted through the camera, while width and height are
    // pixels already. The buffer must hold that many pixels in the given format and type.
    const uint16_t pixelX = xCoordToPixel(x, camera);
    const uint16_t pixelY = yCoordToPixel(y, camera);
    // Leftover pack parameters would shift rows or spread them beyond the caller's buffer.
    setPixelStorageParams();
    discardPendingErrors();
    glReadPixels(pixelX, pixelY, toGLint(width), toGLint(height), static_cast<GLenum>(format),
                 static_cast<GLenum>(type), *pixels);
    return operationSucceeded("pixel read-back");
}

bool VisualGraphics::drawPixels(uint32_t** pixels, double x, double y, unsigned long width, unsigned long height,
                                int format, int type, const VisualConvolutionFilter* filter) {
    requireCurrentContext(__func__);
    if (!pixels || !*pixels || width == 0 || height == 0) return false;
    ensureCapabilities();
    // Without the imaging subset the filter is computed on the processor before drawing; with it,
    // OpenGL applies the filter during the draw below.
    if (filter && !imagingSupported) {
        uint32_t* filtered = nullptr;
        if (!filter->applyToPixelData(*pixels, static_cast<unsigned>(width), static_cast<unsigned>(height), format,
                                      type, &filtered, 1)) {
            QUORVANE_LOG_AT("Err: the convolution of %lu x %lu pixels failed", width, height);
            return false;
        }
        // The caller's block is freed and replaced by the filtered one. It must therefore come
        // from malloc, and afterwards the caller has to use and free the pointer found in *pixels,
        // not a copy taken earlier.
        std::free(*pixels);
        *pixels = filtered;
    }
    discardPendingErrors();
    // The position goes through the current matrices. If it falls outside the view volume, OpenGL
    // marks it invalid and draws nothing, without reporting an error.
    glRasterPos2d(x, y);
    setPixelStorageParams();
    if (filter && imagingSupported) {
        // Lives to the end of this block, so convolution is on for exactly this draw and off again
        // when the error is checked.
        ImagingConvolution convolution(*filter);
        glDrawPixels(toGLint(width), toGLint(height), static_cast<GLenum>(format), static_cast<GLenum>(type), *pixels);
    } else {
        glDrawPixels(toGLint(width), toGLint(height), static_cast<GLenum>(format), static_cast<GLenum>(type), *pixels);
    }
    return operationSucceeded("drawing pixels");
}

bool VisualGraphics::resample(int format, unsigned long widthIn, unsigned long heightIn, int typeIn,
                              const uint32_t* in, unsigned long widthOut, unsigned long heightOut, int typeOut,
                              uint32_t** out) {
    requireCurrentContext(__func__);
    if (!in || !out || !*out || widthIn == 0 || heightIn == 0 || widthOut == 0 || heightOut == 0) return false;
    // gluScaleImage reads and writes its buffers by the pixel storage parameters, so they have to
    // be in their plain state. The caller provides an output buffer that is large enough.
    setPixelStorageParams();
    const GLint result = gluScaleImage(static_cast<GLenum>(format), toGLint(widthIn), toGLint(heightIn),
                                       static_cast<GLenum>(typeIn), in, toGLint(widthOut), toGLint(heightOut),
                                       static_cast<GLenum>(typeOut), *out);
    // GLU answers its error code directly, so the pending OpenGL errors need not be looked at.
    if (result != 0) {
        QUORVANE_LOG_AT("Err: resampling failed (%s)", reinterpret_cast<const char*>(gluErrorString(result)));
        return false;
    }
    return true;
}

// Answers a new block of the clip's size, which the caller releases with free. The parts of the
// clip that lie outside the picture stay zero. Rows are taken in memory order, with the first row
// as the top.
uint32_t* VisualGraphics::clipPixelData(const uint32_t* pixels, const PixelRect& size,
                                        const TopLeftPositionedPixelRect& clip) {
    const uint64_t clipWidth = clip.pixelRect.width;
    const uint64_t clipHeight = clip.pixelRect.height;
    if (!pixels || size.width == 0 || size.height == 0 || clipWidth == 0 || clipHeight == 0) return nullptr;
    // Tests clipWidth * clipHeight * 4 against the largest size_t by dividing, because the product
    // itself could overflow and pass as a small number.
    if (clipWidth > std::numeric_limits<std::size_t>::max() / sizeof(uint32_t) / clipHeight) {
        QUORVANE_LOG_AT("Err: clip region of %llu x %llu pixels is too large",
                        static_cast<unsigned long long>(clipWidth), static_cast<unsigned long long>(clipHeight));
        return nullptr;
    }
    auto* clipped = static_cast<uint32_t*>(std::calloc(clipWidth * clipHeight, sizeof(uint32_t)));
    if (!clipped) {
        QUORVANE_LOG_AT("Err: no memory for a clip region of %llu x %llu pixels",
                        static_cast<unsigned long long>(clipWidth), static_cast<unsigned long long>(clipHeight));
        return nullptr;
    }
    const uint64_t firstRow = clip.topLeftPixel.y;
    const uint64_t firstColumn = clip.topLeftPixel.x;
    // A clip that lies wholly outside the picture is no error and gives a block of zeros. The test
    // also keeps the subtractions below from going under 0.
    if (firstRow >= size.height || firstColumn >= size.width) return clipped;
    const uint64_t rows = std::min(clipHeight, size.height - firstRow);
    // With a picture 100 pixels wide, a clip of 20 starting at column 90 copies 10 columns and
    // leaves the other 10 of each row zero.
    const uint64_t columns = std::min(clipWidth, size.width - firstColumn);
    for (uint64_t row = 0; row < rows; ++row) {
        // Steps by the picture's width in the source and by the clip's width in the target, since
        // their rows differ in length.
        const uint32_t* source = pixels + (firstRow + row) * size.width + firstColumn;
        std::memcpy(clipped + row * clipWidth, source, columns * sizeof(uint32_t));
    }
    return clipped;
}

// ---------------------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------------------

void VisualGraphics::drawTexture(uint32_t textureName, const std::vector<VisualVertex*>& vertices,
                                 bool useRectExtension, BlendMode blendMode) {
    // One chain is the simplest case of drawTextures, so both share the same state handling.
    drawTextures(textureName, {&vertices}, useRectExtension, blendMode);
}

void VisualGraphics::drawTextures(uint32_t textureName, const std::vector<const std::vector<VisualVertex*>*>& chains,
                                  bool useRectExtension, BlendMode blendMode) {
    requireCurrentContext(__func__);
    const GLenum target = textureTarget(useRectExtension);
    beginBlendMode(blendMode);
    glEnable(target);
    // Bound first: the wrap modes belong to the texture bound when they are set.
    glBindTexture(target, textureName);
    // These modes are stored in the texture itself, so they outlast this call.
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Modulation multiplies each texel by the vertex colour, which is how opacity and tint reach
    // the picture. With kKeepBlendState the caller's environment is used.
    if (blendMode == kBlend) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Nothing changes between the polygons: the renderer draws them as one batch.
    for (const std::vector<VisualVertex*>* vertices : chains) {
        if (!vertices) continue;
        // Each chain is the outline of one polygon, with its vertices in order; OpenGL draws
        // GL_POLYGON correctly only when it is convex. Null chains and null vertices are skipped.
        glBegin(GL_POLYGON);
        for (const VisualVertex* vertex : *vertices) {
            if (!vertex) continue;
            emitColor(vertex->vertexColor);
            glTexCoord2d(vertex->texCoordPosition.s, vertex->texCoordPosition.t);
            glVertex3d(vertex->vertexPosition.x, vertex->vertexPosition.y, vertex->vertexPosition.z);
        }
        glEnd();
    }
    // Texturing is switched off again, but the texture stays bound to the target.
    glDisable(target);
    endBlendMode(blendMode);
}

void VisualGraphics::drawVertexChain(const std::vector<VisualVertex*>& vertices, int primitive, BlendMode blendMode) {
    requireCurrentContext(__func__);
    // Tested before any state is changed, so the early return leaves blending as it was.
    if (!isKnownPrimitive(primitive)) {
        QUORVANE_LOG_AT("Err: unknown primitive %d", primitive);
        return;
    }
    beginBlendMode(blendMode);
    glBegin(static_cast<GLenum>(primitive));
    for (const VisualVertex* vertex : vertices) {
        if (!vertex) continue;
        // A vertex without a colour takes OpenGL's current one, that is the colour of the vertex
        // before it or the one last set with setColor.
        if (vertex->colorHasBeenSet()) emitColor(vertex->vertexColor);
        glVertex3d(vertex->vertexPosition.x, vertex->vertexPosition.y, vertex->vertexPosition.z);
    }
    glEnd();
    endBlendMode(blendMode);
}

void VisualGraphics::doFallbackActorShow(const char* actorName) {
    requireCurrentContext(__func__);
    char text[kLogLineBufferSize];
    // A long actor name is cut at the buffer's size, and the text is still terminated.
    std::snprintf(text, sizeof(text), "%s: unimplemented show() method in VisualActor implementation",
                  actorName ? actorName : "");
    const BottomLeftPositionedPixelRect viewport = getViewportRect();

    // Pixel units for the raster position, whatever camera the actor left behind.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    // Texturing, lighting or a depth test left on by the actor could tint or hide the text. The
    // attributes pushed just before bring these switches back at the end.
    glDisable(GL_TEXTURE_2D);
    glDisable(kRectangleTarget);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    // Both matrices are saved on their own stacks, because glPushAttrib does not include their
    // contents.
    glPushMatrix();
    glLoadIdentity();
    // A viewport without width or height counts as 1 pixel, since glOrtho rejects a range whose
    // ends are equal.
    glOrtho(0.0, static_cast<GLdouble>(std::max<uint64_t>(1, viewport.pixelRect.width)), 0.0,
            static_cast<GLdouble>(std::max<uint64_t>(1, viewport.pixelRect.height)), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glColor3d(1.0, 1.0, 0.0);  // the raster colour is latched by glRasterPos
    // Must come after the colour and the matrices: the position is transformed when it is set, and
    // later changes to them do not move or recolour it.
    glRasterPos2d(kFallbackTextOffsetX, kFallbackTextOffsetY);
    VisualDiagnosticFont::drawString(text);

    // The model-view matrix is still selected, so it is popped first; then the projection. Each
    // pop acts on the stack of the selected matrix, and the model-view matrix is selected again at
    // the end.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Restores the enable switches as well as the current colour and raster position, which belong
    // to the GL_CURRENT_BIT group.
    glPopAttrib();
}

}  // namespace Orbel

namespace Orbel {

// ---------------------------------------------------------------------------------------------
// NURBS registry
// ---------------------------------------------------------------------------------------------

VisualNurbs* VisualGraphics::createNurbsObject(const VisualItemIdentifier& identifier, uint8_t sKnotCount,
                                               const float* sKnots, uint8_t tKnotCount, const float* tKnots,
                                               uint16_t sStride, uint16_t tStride, uint16_t sOrder, uint16_t tOrder) {
    // Finds the slot of this identifier or makes an empty one; the registry owns the object in it.
    std::unique_ptr<VisualNurbs>& slot = nurbsObjects[identifier];
    // An object already registered under the identifier is destroyed here, so pointers to it that
    // were handed out earlier become invalid.
    slot = std::make_unique<VisualNurbs>(sKnotCount, sKnots, tKnotCount, tKnots, sStride, tStride, sOrder, tOrder);
    return slot.get();
}

// Answers null for an unknown identifier and does not add a slot for it. The pointer is only lent:
// it is valid until the object is deleted or replaced under the same identifier.
VisualNurbs* VisualGraphics::getNurbsObject(const VisualItemIdentifier& identifier) {
    auto found = nurbsObjects.find(identifier);
    return found == nurbsObjects.end() ? nullptr : found->second.get();
}

// Destroys the object along with its entry; an unknown identifier changes nothing.
void VisualGraphics::deleteNurbsObject(const VisualItemIdentifier& identifier) { nurbsObjects.erase(identifier); }

}  // namespace Orbel
