#ifndef OffscreenGraphics_h
#define OffscreenGraphics_h

#include <cstdint>
#include <vector>

#include "iTunesVisualAPI.h"

namespace Orbel {
class VisualGraphics;
}

namespace QuorvaneTest {

/// The graphics layer on an offscreen canvas, as the host's offscreen view record sets it up:
/// VisualGraphics gets the record, creates the render view (EGL surfaceless, a framebuffer of
/// the given size) and registers as canvas device; the context stays current on the calling
/// thread, with the viewport over the canvas, for the lifetime of the object. No display needed.
/// The destructor disposes of VisualGraphics.
class OffscreenGraphics {
public:
    OffscreenGraphics(int32_t width, int32_t height);
    ~OffscreenGraphics();
    OffscreenGraphics(const OffscreenGraphics&) = delete;
    OffscreenGraphics& operator=(const OffscreenGraphics&) = delete;

    /// False when the context could not be created or locked (the reason is logged).
    bool isReady() const { return ready; }
    Orbel::VisualGraphics& graphics() const { return *theGraphics; }

    /// The canvas as 0xAARRGGBB words, bottom row first.
    std::vector<uint32_t> readCanvas() const;
    /// One canvas pixel, counted from the bottom left corner.
    uint32_t pixelAt(int32_t x, int32_t y) const;
    /// The framebuffer the canvas lives in (to bind it back after binding another).
    uint32_t canvasFramebuffer() const { return framebuffer; }

    int32_t width() const { return canvasWidth; }
    int32_t height() const { return canvasHeight; }

private:
    const int32_t canvasWidth;
    const int32_t canvasHeight;
    QuorvaneHostView record;
    Orbel::VisualGraphics* theGraphics;
    bool locked = false;
    bool ready = false;
    uint32_t framebuffer = 0;
};

}  // namespace QuorvaneTest

#endif
