/*
 * Moves a view between its states under one lifecycle lock and draws its frames, either from a
 * thread of its own or when the host steps it. Both ways of drawing meet in drawTimedFrame, which
 * holds the context lock while the frame procedure runs and the result is presented. The loop
 * thread takes its timing from a FramePacer and sleeps between frames until the next one is due or
 * a stop is requested. Stopping joins that thread with the lifecycle lock held, so code run by the
 * loop must not wait for that lock.
 */
#include "VisualRenderView.h"

#include <cmath>

#include "FramePacer.h"
#include "VisualErrorHandling.h"
#include "VisualMainAction.h"

namespace Orbel {

namespace {

constexpr double kMinimumFramesPerSecond = 1.0;
constexpr double kMaximumFramesPerSecond = 1000.0;

/// Context locks of render views the calling thread holds (outermost locks only).
thread_local int contextLocksHeldByThisThread = 0;

void runRenderStep(void*) { VisualMainAction::renderAction(); }

bool passKeyToMainAction(void*, char key) { return VisualMainAction::handleKeyPressEvent(key); }

}  // namespace

VisualRenderView::VisualRenderView()
    : state(State::idle),
      steppedByHost(false),
      canvasChanged(false),
      frameProcedure(runRenderStep),
      drawingThreadId(std::thread::id()),
      frameLoopThreadId(std::thread::id()),
      stopRequested(false),
      keyPressProcedure(passKeyToMainAction) {}

VisualRenderView::~VisualRenderView() = default;

bool VisualRenderView::hasContextLockOnThisThread() { return contextLocksHeldByThisThread > 0; }

bool VisualRenderView::setup() {
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
    if (state != State::idle) {
        return true;
    }
    if (!createDrawable()) {
        return false;
    }
    // Drops a size change noted while the drawable was being made, so takeCanvasChange reports
    // only later ones.
    canvasChanged = false;
    state = State::ready;
    return true;
}

bool VisualRenderView::start() {
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
    if (state == State::running) {
        return true;
    }
    if (state != State::ready) {
        QUORVANE_LOG_AT("Err: the render view was started before it was set up");
        return false;
    }
    // With host stepping no thread is made; the running state alone is what lets stepFrame draw.
    if (!steppedByHost && !startFrameLoop()) {
        return false;
    }
    state = State::running;
    return true;
}

void VisualRenderView::stop() {
    // Tested before the lock is taken: another thread may hold it while joining this one, and
    // waiting here would then block both for good.
    if (isInsideOwnFrame()) {
        QUORVANE_LOG_AT("Err: stop of the render view from inside its own frame refused");
        return;
    }
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
    if (state != State::running) {
        return;
    }
    stopFrameLoop();
    state = State::ready;
}

void VisualRenderView::cleanup() {
    if (isInsideOwnFrame()) {
        // The frame loop cannot join itself, and the frame that called us still uses the context.
        QUORVANE_LOG_AT("Err: cleanup of the render view from inside its own frame refused");
        return;
    }
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
    if (state == State::idle) {
        return;
    }
    // The loop has to end before the drawable goes, since a frame may still be using it. From the
    // ready state there is no thread to join and this returns at once.
    stopFrameLoop();
    destroyDrawable();
    state = State::idle;
}

bool VisualRenderView::resizeCanvas(int32_t, int32_t) { return false; }

bool VisualRenderView::isInsideOwnFrame() const {
    const std::thread::id self = std::this_thread::get_id();
    // The loop's id covers its event handling too, while the drawing id covers frames the host
    // draws on its own thread. A default id matches no running thread, so cleared fields never
    // match.
    return frameLoopThreadId.load() == self || drawingThreadId.load() == self;
}

bool VisualRenderView::drawFrame() {
    Clock::duration presentTook;
    return drawTimedFrame(presentTook);
}

bool VisualRenderView::drawTimedFrame(Clock::duration& presentTook) {
    presentTook = Clock::duration::zero();
    ContextLock lock(*this);
    if (!lock.isLocked()) {
        return false;
    }
    // The context lock is recursive, so a frame procedure can draw a nested frame. Keeping the
    // previous id lets the inner frame restore it instead of clearing it while the outer one is
    // still drawing.
    const std::thread::id outerDrawingThread = drawingThreadId.exchange(std::this_thread::get_id());
    runFrameProcedure();
    drawingThreadId = outerDrawingThread;
    const Clock::time_point presentStart = Clock::now();
    const bool presented = presentFrame();
    presentTook = Clock::now() - presentStart;
    return presented;
}

bool VisualRenderView::stepFrame() {
    if (!steppedByHost) {
        QUORVANE_LOG_AT("Err: the render view runs its own frame loop; the host cannot step it");
        return false;
    }
    if (state != State::running) {
        QUORVANE_LOG_AT("Err: the host stepped a frame of a render view that is not started");
        return false;
    }
    return drawFrame();
}

// Reading and clearing in one atomic step keeps a change noted in between from being lost.
bool VisualRenderView::takeCanvasChange() { return canvasChanged.exchange(false); }

void VisualRenderView::setFramesPerSecond(double framesPerSecond) {
    std::lock_guard<std::mutex> guard(settingsMutex);
    requestedFramesPerSecond = framesPerSecond;
}

double VisualRenderView::getFramesPerSecond() const {
    std::lock_guard<std::mutex> guard(settingsMutex);
    return requestedFramesPerSecond;
}

bool VisualRenderView::setSteppedByHost(bool stepped) {
    if (!canBeSteppedByHost()) {
        return false;
    }
    std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
    // start() chose between thread and stepping by this flag, so it may not change until stop().
    if (state == State::running) {
        return false;
    }
    steppedByHost = stepped;
    return true;
}

void VisualRenderView::keepDisplayAwake() {}

void VisualRenderView::setFrameProcedure(FrameProcedure procedure, void* userData) {
    // Waits for a frame in progress on another thread, so procedure and user data change together
    // between frames.
    std::lock_guard<std::recursive_mutex> guard(contextMutex);
    frameProcedure = procedure ? procedure : runRenderStep;
    frameProcedureUserData = procedure ? userData : nullptr;
}

void VisualRenderView::setKeyPressProcedure(KeyPressProcedure procedure, void* userData) {
    std::lock_guard<std::mutex> guard(settingsMutex);
    keyPressProcedure = procedure ? procedure : passKeyToMainAction;
    keyPressUserData = procedure ? userData : nullptr;
}

bool VisualRenderView::lockContext() {
    contextMutex.lock();
    // Only the outermost lock touches the context. Two nested calls take the depth from 0 to 2 but
    // make it current once and raise the thread's count to 1. After a failure the mutex is free
    // again, so unlockContext must not follow.
    if (contextLockDepth == 0) {
        if (!makeContextCurrent()) {
            contextMutex.unlock();
            return false;
        }
        ++contextLocksHeldByThisThread;
    }
    ++contextLockDepth;
    return true;
}

void VisualRenderView::unlockContext() {
    if (--contextLockDepth == 0) {
        // Released before the mutex, because an OpenGL context can be current on only one thread
        // at a time and the next owner will make it current there.
        releaseContext();
        --contextLocksHeldByThisThread;
    }
    contextMutex.unlock();
}

bool VisualRenderView::forwardKeyPress(char key) {
    KeyPressProcedure procedure;
    void* userData;
    {
        // Copied under the lock but called outside it, so that the procedure may itself use the
        // setters that take this non-recursive mutex.
        std::lock_guard<std::mutex> guard(settingsMutex);
        procedure = keyPressProcedure;
        userData = keyPressUserData;
    }
    return procedure(userData, key);
}

// A request of 0 with a 144 Hz display gives 144; a request of 2000 or 0.5 is logged and gives 60.
// NaN fails the first comparison and is treated like no request.
double VisualRenderView::effectiveFramesPerSecond(double displayRefreshRate) const {
    const double requested = getFramesPerSecond();
    if (requested > 0.0) {
        if (std::isfinite(requested) && requested >= kMinimumFramesPerSecond && requested <= kMaximumFramesPerSecond) {
            return requested;
        }
        writeLogFormat("Warn: a frame rate of %g per second is out of reach; the render view uses %g", requested,
                       kDefaultFramesPerSecond);
        return kDefaultFramesPerSecond;
    }
    if (std::isfinite(displayRefreshRate) && displayRefreshRate >= kMinimumFramesPerSecond &&
        displayRefreshRate <= kMaximumFramesPerSecond) {
        return displayRefreshRate;
    }
    return kDefaultFramesPerSecond;
}

void VisualRenderView::waitBetweenFrames(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(waitMutex);
    // The predicate looks only at the stop request, so any other wake-up goes back to waiting
    // until the deadline.
    waitWake.wait_until(lock, deadline, [this] { return stopRequested.load(); });
}

void VisualRenderView::wakeFrameLoop() {
    std::lock_guard<std::mutex> lock(waitMutex);
    waitWake.notify_all();
}

bool VisualRenderView::startFrameLoop() {
    // A rate the user asked for is kept by the timer; only the display's own rate may be left
    // to the swaps.
    const bool presentMayPace = presentMayPaceFrames() && getFramesPerSecond() <= 0.0;
    // Read once per start; a rate set later takes effect at the next start.
    const double framesPerSecond = frameLoopRate();
    // The last stop left this true, and the new thread would end at once if it were not cleared
    // before the launch.
    stopRequested = false;
    try {
        frameLoopThread = std::thread(&VisualRenderView::runFrameLoop, this, framesPerSecond, presentMayPace);
    } catch (const std::exception& exception) {
        QUORVANE_LOG_AT("Err: cannot start the render view's frame loop: %s", exception.what());
        return false;
    }
    return true;
}

void VisualRenderView::stopFrameLoop() {
    // False when the host steps the view or the loop was already joined. A loop that ended by
    // itself is still joinable and is joined here.
    if (!frameLoopThread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        // Set under the wait mutex, so the loop cannot test the flag, miss the change and then
        // fall asleep.
        stopRequested = true;
    }
    // Called after the block above has let go of the mutex, which the default wakeFrameLoop locks
    // again.
    wakeFrameLoop();
    frameLoopThread.join();
    // Cleared because the system may give the id of a finished thread to a new one.
    frameLoopThreadId = std::thread::id();
}

void VisualRenderView::runFrameLoop(double framesPerSecond, bool presentMayPace) {
    frameLoopThreadId = std::this_thread::get_id();
    // An exception that left the thread's function would end the whole process.
    try {
        FramePacer pacer(framesPerSecond, presentMayPace);
        pacer.restart(Clock::now());
        while (!stopRequested && !frameLoopMustEnd()) {
            handleEventsBetweenFrames();
            if (pacer.isFrameDue(Clock::now())) {
                if (canDrawNow()) {
                    Clock::duration presentTook;
                    drawTimedFrame(presentTook);
                    // A frame that could not be drawn or presented is reported to the pacer as
                    // well.
                    pacer.frameDone(Clock::now(), presentTook);
                } else {
                    // Nothing is presented while hidden: the probe must not learn from that.
                    pacer.restart(Clock::now() + pacer.getFramePeriod());
                }
                // Goes back to the stop test and the events before any waiting.
                continue;
            }
            waitBetweenFrames(pacer.getNextFrameTime());
        }
    } catch (const std::exception& exception) {
        QUORVANE_LOG_AT("Err: the render view's frame loop stopped: %s", exception.what());
    } catch (...) {
        QUORVANE_LOG_AT("Err: the render view's frame loop stopped");
    }
    frameLoopThreadEnds();
}

void VisualRenderView::runFrameProcedure() { frameProcedure(frameProcedureUserData); }

}  // namespace Orbel
