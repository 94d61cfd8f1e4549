#include "VisualDelayedTask.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "VisualErrorHandling.h"
#include "VisualTiming.h"

namespace Orbel {

namespace {

// Time stamps are whole microseconds, but their difference in binary floating point can fall just
// short of the delay (2.0 s as 1.9999999...); a tenth of a microsecond of slack keeps it exact.
constexpr double kRepresentationSlackInMS = 1e-4;

/// The tasks that wait for the host's frames. Recursive: a task's function may start another.
struct SteppedTasks {
    std::recursive_mutex mutex;
    std::vector<VisualDelayedTask*> tasks;
};

SteppedTasks& steppedTasks() {
    static SteppedTasks registry;
    return registry;
}

void forgetSteppedTask(VisualDelayedTask* task) {
    SteppedTasks& registry = steppedTasks();
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    registry.tasks.erase(std::remove(registry.tasks.begin(), registry.tasks.end(), task), registry.tasks.end());
}

}  // namespace

VisualDelayedTask::VisualDelayedTask(DelayedTaskFuncPtr aTask, void* someUserData, uint32_t aDelayInMilliseconds,
                                     uint32_t aPollIntervalInMilliseconds)
    : task(aTask),
      userData(someUserData),
      delayInMilliseconds(aDelayInMilliseconds),
      pollIntervalInMilliseconds(aPollIntervalInMilliseconds > 0 ? aPollIntervalInMilliseconds : 1) {}

VisualDelayedTask::~VisualDelayedTask() {
    cancel();
    // Waits for a frame that is running this task's function.
    forgetSteppedTask(this);
    std::lock_guard<std::mutex> lock(threadMutex);
    // Only possible when the task's own function destroys it: the thread cannot join itself.
    if (waitingThread.joinable()) waitingThread.detach();
}

bool VisualDelayedTask::start() {
    std::lock_guard<std::mutex> lock(threadMutex);
    if (!task) {
        QUORVANE_LOG_AT("Err: delayed task without a function not started");
        return false;
    }
    if (state.load() != kNotStarted) {
        QUORVANE_LOG_AT("Err: delayed task started twice");
        return false;
    }
    startTime = VisualTiming::getCurrentTime();
    state = kWaiting;
    if (VisualTiming::isTimeSteppedByHost()) {
        SteppedTasks& registry = steppedTasks();
        std::lock_guard<std::recursive_mutex> registryLock(registry.mutex);
        registry.tasks.push_back(this);
        return true;
    }
    try {
        waitingThread = std::thread(&VisualDelayedTask::waitAndRun, this);
    } catch (const std::system_error& error) {
        state = kCancelled;
        QUORVANE_LOG_AT("Err: Unable to start the thread of a delayed task (%s)", error.what());
        return false;
    }
    return true;
}

bool VisualDelayedTask::cancel() {
    State expected = kWaiting;
    const bool stoppedWhileWaiting = state.compare_exchange_strong(expected, kCancelled);
    {
        // Taking the lock orders the state change before the waiting thread's next look at it,
        // so the wake-up cannot fall between its check and its wait.
        std::lock_guard<std::mutex> lock(wakeUpMutex);
    }
    wakeUp.notify_all();
    joinUnlessCalledByTheTask();
    return stoppedWhileWaiting;
}

void VisualDelayedTask::joinUnlessCalledByTheTask() {
    std::thread ending;
    {
        std::lock_guard<std::mutex> lock(threadMutex);
        if (!waitingThread.joinable() || waitingThread.get_id() == std::this_thread::get_id()) return;
        ending = std::move(waitingThread);
    }
    // Outside the lock: the task's function may itself call cancel() while we wait for it.
    ending.join();
}

bool VisualDelayedTask::isWaiting() const { return state.load() == kWaiting; }

bool VisualDelayedTask::hasRun() const { return state.load() == kRan; }

uint32_t VisualDelayedTask::getNumberOfChecks() const { return numberOfChecks.load(); }

double VisualDelayedTask::elapsedMilliseconds() const {
    return (VisualTiming::getCurrentTime() - startTime.load()) * 1000.0;
}

bool VisualDelayedTask::delayHasPassed() const {
    if (state.load() == kNotStarted) return false;
    return elapsedMilliseconds() + kRepresentationSlackInMS >= static_cast<double>(delayInMilliseconds);
}

bool VisualDelayedTask::checkDelay() {
    const double now = VisualTiming::getCurrentTime();
    if (now < startTime.load()) startTime = now;
    return delayHasPassed();
}

bool VisualDelayedTask::claimIfDue() {
    if (state.load() != kWaiting || !checkDelay()) return false;
    State expected = kWaiting;
    // Whoever changes the state first wins: a cancel that came in between keeps the task from
    // running, and once it runs a cancel can no longer claim to have stopped it.
    return state.compare_exchange_strong(expected, kRan);
}

void VisualDelayedTask::runDueTasks() {
    SteppedTasks& registry = steppedTasks();
    // Held while the functions run, so that no task is destroyed under its own function.
    std::lock_guard<std::recursive_mutex> lock(registry.mutex);
    std::vector<VisualDelayedTask*> due;
    for (VisualDelayedTask* task : registry.tasks)
        if (task->claimIfDue()) due.push_back(task);
    for (VisualDelayedTask* task : due) task->task(task->userData);
}

void VisualDelayedTask::waitAndRun() {
    while (state.load() == kWaiting) {
        const bool claimed = claimIfDue();
        numberOfChecks.fetch_add(1);
        if (claimed) {
            task(userData);
            return;
        }
        std::unique_lock<std::mutex> lock(wakeUpMutex);
        wakeUp.wait_for(lock, std::chrono::milliseconds(pollIntervalInMilliseconds),
                        [this] { return state.load() != kWaiting; });
    }
}

}  // namespace Orbel
