#ifndef EGLOffscreenRenderView_h
#define EGLOffscreenRenderView_h

#include <EGL/egl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "VisualRenderView.h"
#include "iTunesVisualAPI.h"

namespace Orbel {

/// The render view without any display: an OpenGL compatibility context on Mesa's surfaceless
/// EGL platform that draws into a framebuffer object of the host's size. After every frame the
/// pixels are read back (0xAARRGGBB words, bottom row first) and handed to the host's frame
/// sink. Frames come from a timer thread of the view, or one at a time from the host
/// (stepFrame), in which case they run on the host's thread.
///
/// Nothing here ends the process: every EGL or OpenGL failure is a log line and a false answer.
class EGLOffscreenRenderView : public VisualRenderView {
public:
    /// Largest canvas side accepted; Mesa's renderbuffers stop there too.
    static constexpr int32_t kMaximumCanvasSide = 16384;

    EGLOffscreenRenderView(int32_t width, int32_t height, QuorvaneFrameSinkProc frameSink, void* frameSinkUserData);
    ~EGLOffscreenRenderView() override;

    bool setup() override;
    bool start() override;
    void cleanup() override;
    void update() override;
    bool stepFrame() override;

    bool isOffscreen() const override { return true; }
    CanvasSize getCanvasPixelSize() const override;
    bool setSteppedByHost(bool steppedByHost) override;
    bool isSteppedByHost() const override { return steppedByHost.load(); }

protected:
    bool makeContextCurrent() override;
    void releaseContext() override;
    bool presentFrame() override;

private:
    enum class State { idle, ready, running };

    bool createContext();
    bool createFramebuffer();
    void destroyFramebuffer();
    void destroyContext();
    bool startTimer();
    void stopTimer();
    void runTimer(double framesPerSecond);

    const int32_t width;
    const int32_t height;
    const QuorvaneFrameSinkProc frameSink;
    void* const frameSinkUserData;

    std::mutex lifecycleMutex;  // setup, start and cleanup
    std::atomic<State> state;
    std::atomic<bool> steppedByHost;

    // Guarded by the context lock.
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLContext eglContext = EGL_NO_CONTEXT;
    unsigned int framebuffer = 0;
    unsigned int colorRenderbuffer = 0;
    unsigned int depthStencilRenderbuffer = 0;
    std::vector<uint32_t> pixels;

    std::thread timerThread;
    std::mutex timerMutex;
    std::condition_variable timerWake;
    bool timerStopRequested = false;  // guarded by timerMutex
    std::atomic<std::thread::id> timerThreadId{std::thread::id()};
};

}  // namespace Orbel

#endif
