#ifndef EGLOffscreenRenderView_h
#define EGLOffscreenRenderView_h

#include <EGL/egl.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "VisualRenderView.h"
#include "iTunesVisualAPI.h"

namespace Orbel {

/// The render view without any display: an OpenGL compatibility context on Mesa's surfaceless
/// EGL platform that draws into a framebuffer object of the host's size. After every frame the
/// pixels are read back (0xAARRGGBB words, bottom row first) and handed to the host's frame
/// sink. Frames come from the view's frame loop, paced by the steady clock, or one at a time
/// from the host (stepFrame), in which case they run on the host's thread. The host may give the
/// canvas a new size while the view runs (resizeCanvas).
///
/// Nothing here ends the process: every EGL or OpenGL failure is a log line and a false answer.
class EGLOffscreenRenderView : public VisualRenderView {
public:
    /// Largest canvas side accepted; Mesa's renderbuffers stop there too.
    static constexpr int32_t kMaximumCanvasSide = 16384;

    EGLOffscreenRenderView(int32_t width, int32_t height, QuorvaneFrameSinkProc frameSink, void* frameSinkUserData);
    ~EGLOffscreenRenderView() override;

    /// The canvas keeps the size the host gave; only the viewport is set anew by the next frame.
    void update() override;
    /// Reallocates the canvas at the new size with the context current on the calling thread;
    /// the next frame sets the viewport and tells the actors. False, with a log line, for a size
    /// no renderbuffer can hold or before setup.
    bool resizeCanvas(int32_t width, int32_t height) override;

    bool isOffscreen() const override { return true; }
    CanvasSize getCanvasPixelSize() const override;

protected:
    bool createDrawable() override;
    void destroyDrawable() override;
    bool canBeSteppedByHost() const override { return true; }
    void frameLoopThreadEnds() override;

    bool makeContextCurrent() override;
    void releaseContext() override;
    bool presentFrame() override;

private:
    bool createContext();
    bool allocateCanvas(int32_t newWidth, int32_t newHeight);
    bool createFramebuffer();
    void destroyFramebuffer();
    void destroyContext();

    std::atomic<int32_t> width;
    std::atomic<int32_t> height;
    std::atomic<bool> hasCanvas;
    const QuorvaneFrameSinkProc frameSink;
    void* const frameSinkUserData;

    // Guarded by the context lock.
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLContext eglContext = EGL_NO_CONTEXT;
    unsigned int framebuffer = 0;
    unsigned int colorRenderbuffer = 0;
    unsigned int depthStencilRenderbuffer = 0;
    std::vector<uint32_t> pixels;
};

}  // namespace Orbel

#endif
