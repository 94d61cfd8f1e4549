#ifndef VisualRenderView_h
#define VisualRenderView_h

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

struct QuorvaneHostView;

namespace Orbel {

/// The OpenGL view the visualizer draws into and its display link: once per frame it locks the
/// context, makes it current, runs the frame procedure (the render step), presents the frame and
/// unlocks. The framework sees only this interface; the backends live in source/linux/ and are
/// chosen from the host's view record by createForHostView().
///
/// The lifecycle is the same for every backend and lives here: idle (nothing), ready (context
/// and drawable exist), running (frames are drawn, by the view's frame loop or, offscreen and
/// stepped by the host, by stepFrame()). The backends supply the context, the drawable and what
/// their frame loop does between frames.
///
/// Threads: setup, start, stop, update and cleanup come from the host's thread; frames run on the
/// view's own frame loop thread, or on the host's thread when the host steps them. Every use of
/// the context on any thread is bracketed by the context lock (lockContext/ContextLock).
class VisualRenderView {
public:
    /// Draws one frame into the current context. Defaults to VisualMainAction::renderAction().
    typedef void (*FrameProcedure)(void* userData);
    /// Receives a key press as one byte of UTF-8 (ASCII); answers whether it was consumed.
    /// Defaults to VisualMainAction::handleKeyPressEvent().
    typedef bool (*KeyPressProcedure)(void* userData, char key);

    struct CanvasSize {
        uint32_t width;
        uint32_t height;
    };

    /// Used when the display's refresh rate cannot be learnt, and by the offscreen timer.
    static constexpr double kDefaultFramesPerSecond = 60.0;

    /// Builds the backend the host's record asks for (window or offscreen); null, with a log
    /// line, for a record that is missing, too short, or names an unknown backend or bad sizes.
    static std::unique_ptr<VisualRenderView> createForHostView(const QuorvaneHostView* hostView);

    /// Whether the calling thread holds the context lock of a render view, its context current.
    static bool hasContextLockOnThisThread();

    /// Backends call cleanup() in their destructors: the hooks it needs are theirs.
    virtual ~VisualRenderView();
    VisualRenderView(const VisualRenderView&) = delete;
    VisualRenderView& operator=(const VisualRenderView&) = delete;

    /// Creates the context and its drawable; false (and a log line) when that is not possible.
    bool setup();
    /// Starts the frame loop; with host stepping it only allows stepFrame() from now on.
    bool start();
    /// Stops and joins the frame loop; the context stays, so that what was made with it can be
    /// deleted with it current. Nothing when not running.
    void stop();
    /// Stops the frame loop, then releases the context and drawable. A second call, or a call
    /// before setup, does nothing; a call from inside one of the view's own frames is refused.
    void cleanup();
    /// Lets the drawable follow the host's new geometry after a resize.
    virtual void update() = 0;
    /// Gives the canvas a new size chosen by the host; false where the drawable follows a
    /// window of the host's instead (the window view), or when the size is refused.
    virtual bool resizeCanvas(int32_t width, int32_t height);

    /// One frame: lock, make current, frame procedure, present, unlock. False when there is no
    /// context or the frame could not be presented.
    bool drawFrame();
    /// Offscreen with host stepping only: renders one frame on the calling thread and hands it
    /// to the host's frame sink before returning. False in any other mode.
    bool stepFrame();

    virtual bool isOffscreen() const = 0;
    /// The drawable's size in device pixels (0 x 0 before setup).
    virtual CanvasSize getCanvasPixelSize() const = 0;

    /// Answers true once after each change of the canvas size, so that the frame that asks sets
    /// the viewport anew and tells the actors (the render step asks at its start).
    bool takeCanvasChange();

    /// Frame rate of the frame loop; set before start(). A rate of 0 or less (the default) means
    /// the display's refresh rate for a window and kDefaultFramesPerSecond offscreen.
    void setFramesPerSecond(double framesPerSecond);
    double getFramesPerSecond() const;
    /// Offscreen only, before start(): frames are rendered only when the host calls stepFrame().
    /// False (nothing changes) for a window or once started.
    bool setSteppedByHost(bool steppedByHost);
    bool isSteppedByHost() const { return steppedByHost.load(); }

    /// Tells the desktop that the user is active, so that the screen saver and display sleep stay
    /// away while the visualizer fills the screen. Where there is no desktop it does nothing;
    /// it never fails.
    virtual void keepDisplayAwake();

    /// Replaces the frame procedure (null restores the render step).
    void setFrameProcedure(FrameProcedure procedure, void* userData);
    /// Replaces the key press procedure (null restores the main action's key handling).
    void setKeyPressProcedure(KeyPressProcedure procedure, void* userData);

    /// Takes the context lock and makes the context current on the calling thread; false (lock
    /// not held) when there is no context. Nestable on one thread.
    bool lockContext();
    /// Releases what lockContext() took; the outermost unlock releases the context from the thread.
    void unlockContext();

    /// Holds the context lock, with the context current, for the lifetime of the object.
    class ContextLock {
    public:
        explicit ContextLock(VisualRenderView& aView) : view(aView), locked(aView.lockContext()) {}
        ~ContextLock() {
            if (locked) view.unlockContext();
        }
        ContextLock(const ContextLock&) = delete;
        ContextLock& operator=(const ContextLock&) = delete;
        bool isLocked() const { return locked; }

    private:
        VisualRenderView& view;
        bool locked;
    };

protected:
    using Clock = std::chrono::steady_clock;

    VisualRenderView();

    /// Lifecycle hooks, called with the lifecycle lock held.
    /// Creates context and drawable; on failure the backend has released what it made.
    virtual bool createDrawable() = 0;
    /// Releases context and drawable; the frame loop has ended.
    virtual void destroyDrawable() = 0;
    /// Whether the backend can be stepped by the host instead of running a frame loop.
    virtual bool canBeSteppedByHost() const { return false; }
    /// The rate of the frame loop, given what the backend knows of its display.
    virtual double frameLoopRate() const { return effectiveFramesPerSecond(kDefaultFramesPerSecond); }
    /// True where presenting a frame may wait for the display's refresh, so that the loop can
    /// leave the pacing to it while it sees the swaps wait.
    virtual bool presentMayPaceFrames() const { return false; }

    /// Frame loop hooks, called on the frame loop thread.
    /// Work between frames (window events); the default has none.
    virtual void handleEventsBetweenFrames() {}
    /// Whether a frame can be drawn now (a hidden window cannot).
    virtual bool canDrawNow() const { return true; }
    /// Whether the loop must end for a reason of the backend's (a lost display connection).
    virtual bool frameLoopMustEnd() const { return false; }
    /// Waits until the deadline, or less when woken (wakeFrameLoop) or when the backend has
    /// events to handle. The default waits on a condition variable.
    virtual void waitBetweenFrames(Clock::time_point deadline);
    /// Interrupts waitBetweenFrames from another thread.
    virtual void wakeFrameLoop();
    /// The last thing the frame loop thread does.
    virtual void frameLoopThreadEnds() {}

    /// Context hooks, all called with the context lock held.
    virtual bool makeContextCurrent() = 0;
    virtual void releaseContext() = 0;
    /// Shows (window) or delivers (offscreen) the frame just drawn.
    virtual bool presentFrame() = 0;

    /// The lock behind lockContext(); backends hold it while they create or destroy the context.
    std::recursive_mutex& getContextMutex() { return contextMutex; }
    /// Hands a key to the key press procedure; called by backends outside the context lock.
    bool forwardKeyPress(char key);
    /// The rate the frame loop should run at, given what the backend knows of its display.
    double effectiveFramesPerSecond(double displayRefreshRate) const;
    /// Backends call this when the canvas size changes.
    void noteCanvasChange() { canvasChanged = true; }
    bool isRunning() const { return state.load() == State::running; }
    bool frameLoopStopRequested() const { return stopRequested.load(); }

private:
    enum class State { idle, ready, running };

    bool isInsideOwnFrame() const;
    /// drawFrame(), telling how long presenting the frame (the swap) took.
    bool drawTimedFrame(Clock::duration& presentTook);
    bool startFrameLoop();
    void stopFrameLoop();
    void runFrameLoop(double framesPerSecond, bool presentMayPace);
    void runFrameProcedure();

    std::mutex lifecycleMutex;  // setup, start, stop, cleanup
    std::atomic<State> state;
    std::atomic<bool> steppedByHost;
    std::atomic<bool> canvasChanged;

    std::recursive_mutex contextMutex;
    int contextLockDepth = 0;  // guarded by contextMutex
    FrameProcedure frameProcedure;  // guarded by contextMutex
    void* frameProcedureUserData = nullptr;
    std::atomic<std::thread::id> drawingThreadId;  // the thread inside drawFrame, if any

    std::thread frameLoopThread;
    std::atomic<std::thread::id> frameLoopThreadId;
    std::atomic<bool> stopRequested;
    std::mutex waitMutex;
    std::condition_variable waitWake;

    mutable std::mutex settingsMutex;
    KeyPressProcedure keyPressProcedure;
    void* keyPressUserData = nullptr;
    double requestedFramesPerSecond = 0.0;
};

}  // namespace Orbel

#endif
