#ifndef EGLOffscreenRenderView_h
#define EGLOffscreenRenderView_h

#include <EGL/egl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "VisualRenderView.h"
#include "iTunesVisualAPI.h"

namespace Orbel {

/// The render view without any display: an OpenGL compatibility context on Mesa's surfaceless
/// EGL platform that draws into a framebuffer object of the host's size. After every frame the
/// pixels are read back (0xAARRGGBB words, bottom row first) and handed to the host's frame
/// sink, whole, or to its band sink a band of rows at a time, so that neither side holds a copy
/// of the whole frame. Frames come from the view's frame loop, paced by the steady clock, or one at a time
/// from the host (stepFrame), in which case they run on the host's thread. The host may give the
/// canvas a new size while the view runs (resizeCanvas).
///
/// Nothing here ends the process: every EGL or OpenGL failure is a log line and a false answer.
class EGLOffscreenRenderView : public VisualRenderView {
public:
    /// Largest canvas side accepted; Mesa's renderbuffers stop there too.
    static constexpr int32_t kMaximumCanvasSide = 16384;

    /// The read-back of a band sink's frame goes through a buffer of about this size, a few
    /// dozen rows of a wide canvas, instead of one of the whole frame (8 MB at 1920x1080).
    static constexpr std::size_t kBandBytes = 512 * 1024;

    EGLOffscreenRenderView(int32_t width, int32_t height, QuorvaneFrameSinkProc frameSink, void* frameSinkUserData,
                           QuorvaneFrameBandSinkProc frameBandSink = nullptr);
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
    /// Rows read back at a time: the whole canvas for a whole-frame sink, else a band.
    int32_t rowsPerReadBack(int32_t canvasWidth, int32_t canvasHeight) const;
    void deliver(int32_t firstRow, int32_t rowCount);
    bool createFramebuffer();
    void destroyFramebuffer();
    void destroyContext();

    std::atomic<int32_t> width;
    std::atomic<int32_t> height;
    std::atomic<bool> hasCanvas;
    const QuorvaneFrameSinkProc frameSink;
    void* const frameSinkUserData;
    const QuorvaneFrameBandSinkProc frameBandSink;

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
