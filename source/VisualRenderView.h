#ifndef VisualRenderView_h
#define VisualRenderView_h

#include <cstdint>
#include <memory>
#include <mutex>

struct QuorvaneHostView;

namespace Orbel {

/// The OpenGL view the visualizer draws into and its display link: once per frame it locks the
/// context, makes it current, runs the frame procedure (the render step), presents the frame and
/// unlocks. The framework sees only this interface; the backends live in source/linux/ and are
/// chosen from the host's view record by createForHostView().
///
/// Threads: setup, start, update and cleanup come from the host's thread; frames run on the
/// view's own display-link thread, or on the host's thread when the host steps them. Every use
/// of the context on any thread is bracketed by the context lock (lockContext/ContextLock).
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

    virtual ~VisualRenderView();
    VisualRenderView(const VisualRenderView&) = delete;
    VisualRenderView& operator=(const VisualRenderView&) = delete;

    /// Creates the context and its drawable; false (and a log line) when that is not possible.
    virtual bool setup() = 0;
    /// Starts the frame loop (the display link or the offscreen timer); with host stepping it
    /// only allows stepFrame() from now on.
    virtual bool start() = 0;
    /// Stops and joins the frame loop, then releases the context and drawable. A second call,
    /// or a call before setup, does nothing.
    virtual void cleanup() = 0;
    /// Lets the drawable follow the host's new geometry after a resize.
    virtual void update() = 0;

    /// One frame: lock, make current, frame procedure, present, unlock. False when there is no
    /// context or the frame could not be presented.
    bool drawFrame();
    /// Offscreen with host stepping only: renders one frame on the calling thread and hands it
    /// to the host's frame sink before returning. False in any other mode.
    virtual bool stepFrame();

    virtual bool isOffscreen() const = 0;
    /// The drawable's size in device pixels (0 x 0 before setup).
    virtual CanvasSize getCanvasPixelSize() const = 0;

    /// Frame rate of the frame loop; set before start(). A rate of 0 or less (the default) means
    /// the display's refresh rate for a window and kDefaultFramesPerSecond offscreen.
    void setFramesPerSecond(double framesPerSecond);
    double getFramesPerSecond() const;
    /// Offscreen only, before start(): frames are rendered only when the host calls stepFrame().
    /// False (nothing changes) for a window or once started.
    virtual bool setSteppedByHost(bool steppedByHost);
    virtual bool isSteppedByHost() const;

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
    VisualRenderView();

    /// Backend hooks, all called with the context lock held.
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

private:
    void runFrameProcedure();

    std::recursive_mutex contextMutex;
    int contextLockDepth = 0;  // guarded by contextMutex
    FrameProcedure frameProcedure;  // guarded by contextMutex
    void* frameProcedureUserData = nullptr;

    mutable std::mutex settingsMutex;
    KeyPressProcedure keyPressProcedure;
    void* keyPressUserData = nullptr;
    double requestedFramesPerSecond = 0.0;
};

}  // namespace Orbel

#endif
