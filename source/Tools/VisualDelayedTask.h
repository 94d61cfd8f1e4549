#ifndef VisualDelayedTask_h
#define VisualDelayedTask_h

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Orbel {

/// Runs a function once, after a delay measured on the plug-in's clock (VisualTiming), unless it
/// is cancelled first. A thread of its own compares the clock's current time stamp with the time
/// of start() at a short real interval; the clock itself advances only when the host's messages
/// refresh it, so the delay passes with the host's time, as every other duration in the plug-in.
///
/// While the host steps the time (VisualTiming::isTimeSteppedByHost() when the task starts), no
/// thread waits: the host's frames run the task, through runDueTasks(), in the first frame whose
/// time lies at least the delay after the start, so that it happens at the same point of the
/// host's time in every run.
///
/// The function runs on the task's thread (or the frame's) and should only hand work on (start
/// a worker, post a notification). The task must be cancelled (or destroyed) before the clock is
/// disposed.
class VisualDelayedTask {
public:
    typedef void (*DelayedTaskFuncPtr)(void* userData);

    /// How often the waiting thread looks at the clock, in real milliseconds.
    static constexpr uint32_t kDefaultPollIntervalInMS = 10;

    VisualDelayedTask(DelayedTaskFuncPtr task, void* userData, uint32_t delayInMilliseconds,
                      uint32_t pollIntervalInMilliseconds = kDefaultPollIntervalInMS);
    /// Cancels a task that is still waiting and joins its thread.
    ~VisualDelayedTask();
    VisualDelayedTask(const VisualDelayedTask&) = delete;
    VisualDelayedTask& operator=(const VisualDelayedTask&) = delete;

    /// Starts the wait from the clock's current time stamp. False, with a log line, when the task
    /// has no function, was started before, or its thread cannot be started.
    bool start();
    /// Stops the wait and joins the waiting thread (unless called by the task's own function).
    /// Answers true when the task was still waiting and so will never run; false when it had
    /// already run (or begun to), was cancelled before or was never started.
    bool cancel();

    bool isWaiting() const;
    /// True once the function has been called (it may still be running).
    bool hasRun() const;
    /// Whether the clock's current time stamp lies at least the delay after the start.
    bool delayHasPassed() const;
    /// How many times the waiting thread has looked at the clock; lets a caller know that the
    /// thread has seen a given time stamp.
    uint32_t getNumberOfChecks() const;

    /// Runs, on the calling thread, every task started while the host stepped the time whose
    /// delay has passed on the clock. Called by each frame the host asks for, before it is drawn.
    static void runDueTasks();

private:
    enum State : int32_t { kNotStarted, kWaiting, kRan, kCancelled };

    void waitAndRun();
    /// Called on the waiting thread: a clock that went back (a new time source) restarts the wait
    /// from its new time rather than leaving the task waiting for the old time to come back.
    bool checkDelay();
    /// Claims a due task for running; true when the caller is to run it.
    bool claimIfDue();
    double elapsedMilliseconds() const;
    void joinUnlessCalledByTheTask();

    const DelayedTaskFuncPtr task;
    void* const userData;
    const uint32_t delayInMilliseconds;
    const uint32_t pollIntervalInMilliseconds;

    std::atomic<State> state{kNotStarted};
    std::atomic<double> startTime{0.0};
    std::atomic<uint32_t> numberOfChecks{0};
    std::mutex wakeUpMutex;
    std::condition_variable wakeUp;
    std::mutex threadMutex;  // start, cancel and the destructor may come from different threads
    std::thread waitingThread;
};

}  // namespace Orbel

#endif
