#include "OffscreenGraphics.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "EGLOffscreenRenderView.h"
#include "VisualGraphics.h"
#include "VisualGraphicsCore.h"

namespace QuorvaneTest {

namespace {

/// Mesa unloads its driver when the last user of the EGL display goes, and LeakSanitizer then
/// takes the blocks the driver still held for leaks. One view kept for the life of the test
/// program keeps the display, and with it the driver, in place; the pointer keeps the view
/// reachable, so it is no leak itself.
__attribute__((used)) Orbel::EGLOffscreenRenderView* rendererKeeper = nullptr;

void keepRendererLoaded() {
    if (rendererKeeper) return;
    rendererKeeper = new Orbel::EGLOffscreenRenderView(1, 1, nullptr, nullptr);
    rendererKeeper->setup();
}

}  // namespace

OffscreenGraphics::OffscreenGraphics(int32_t width, int32_t height)
    : canvasWidth(width), canvasHeight(height), theGraphics(Orbel::VisualGraphics::getInstance()) {
    keepRendererLoaded();
    std::memset(&record, 0, sizeof(record));
    record.structSize = sizeof(record);
    record.backend = kQuorvaneHostViewOffscreen;
    record.offscreen.width = width;
    record.offscreen.height = height;
    theGraphics->setPlatformView(&record);
    if (!theGraphics->setupContext()) return;
    locked = Orbel::VisualGraphicsCore::getInstance()->lockContext();
    if (!locked) return;
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    framebuffer = static_cast<uint32_t>(binding);
    theGraphics->setCanvasViewport();
    ready = true;
}

OffscreenGraphics::~OffscreenGraphics() {
    if (locked) Orbel::VisualGraphicsCore::getInstance()->unlockContext();
    Orbel::VisualGraphics::dispose();
}

std::vector<uint32_t> OffscreenGraphics::readCanvas() const {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(canvasWidth) * static_cast<std::size_t>(canvasHeight));
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, canvasWidth, canvasHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    return pixels;
}

uint32_t OffscreenGraphics::pixelAt(int32_t x, int32_t y) const {
    uint32_t pixel = 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &pixel);
    return pixel;
}

}  // namespace QuorvaneTest
