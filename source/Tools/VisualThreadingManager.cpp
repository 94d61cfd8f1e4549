#include "VisualThreadingManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <vector>

#include "VisualErrorHandling.h"
#include "VisualItemIdentifier.h"
#include "VisualTiming.h"

namespace Orbel {

// Ended workers leave their identifier's token here. It is shared with the workers, so a worker
// that outlives its manager (see abandonRemainingThreads) still has somewhere safe to report to.
struct VisualThreadingManager::TerminationQueue {
    std::mutex mutex;
    std::condition_variable changed;  // a worker ended, or shutdown began
    std::deque<uint32_t> endedTokens;
    std::atomic<bool> stopRequested{false};

    void push(uint32_t token) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            endedTokens.push_back(token);
        }
        changed.notify_all();
    }
    void requestStop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopRequested = true;
        }
        changed.notify_all();
    }
    bool pop(uint32_t& token) {
        std::lock_guard<std::mutex> lock(mutex);
        if (endedTokens.empty()) return false;
        token = endedTokens.front();
        endedTokens.pop_front();
        return true;
    }
};

struct VisualThreadingManager::ThreadItem {
    std::thread task;
    std::unique_ptr<VisualItemIdentifier> identifier;
    ThreadDidFinishCallback callback;
    /// Set by the worker as it ends, before it reports its token.
    std::shared_ptr<std::atomic<bool>> ended;
    /// Frames wait for the worker until this moment; none for a worker no frame depends on.
    bool resultIsAwaited;
    std::chrono::steady_clock::time_point awaitDeadline;
};

VisualThreadingManager* VisualThreadingManager::theVisualThreadingManager = nullptr;
std::shared_ptr<VisualThreadingManager> VisualThreadingManager::theManagerHolder;

namespace {

// The regions outlive every manager: a worker abandoned at shutdown may still enter one, and a
// region must never be destroyed while a thread holds it.
std::recursive_mutex theCriticalRegions[VisualThreadingManager::kNumberOfCriticalRegions];

std::mutex& managerSingletonMutex() {
    static std::mutex mutex;
    return mutex;
}

thread_local std::shared_ptr<std::atomic<bool>> currentWorkerStopFlag;

}  // namespace

VisualThreadingManager::VisualThreadingManager()
    : terminationQueue(std::make_shared<TerminationQueue>()), stopRequested(false) {}

VisualThreadingManager::~VisualThreadingManager() = default;

VisualThreadingManager* VisualThreadingManager::getInstance() { return acquire().get(); }

std::shared_ptr<VisualThreadingManager> VisualThreadingManager::acquire() {
    std::lock_guard<std::mutex> lock(managerSingletonMutex());
    if (!theManagerHolder) {
        theManagerHolder.reset(new VisualThreadingManager(), [](VisualThreadingManager* manager) { delete manager; });
        theVisualThreadingManager = theManagerHolder.get();
    }
    return theManagerHolder;
}

void VisualThreadingManager::dispose() {
    std::shared_ptr<VisualThreadingManager> manager;
    {
        std::lock_guard<std::mutex> lock(managerSingletonMutex());
        manager = theManagerHolder;
        if (!manager) return;
        manager->stopRequested = true;
        manager->terminationQueue->requestStop();
    }
    manager->waitForThreadsToEnd();
    manager->abandonRemainingThreads();
    {
        std::lock_guard<std::mutex> lock(managerSingletonMutex());
        if (theManagerHolder == manager) {
            theManagerHolder.reset();
            theVisualThreadingManager = nullptr;
        }
    }
    // The manager is deleted when the last operation still holding it (a frame's update() on the
    // render thread, a createThread from a host that cleans up without hiding) lets it go.
}

bool VisualThreadingManager::createThread(ThreadingFuncPtr procedure, void* payload, ThreadDidFinishCallback callback,
                                          uint32_t resultAwaitLimitInMS) {
    std::shared_ptr<VisualThreadingManager> manager = acquire();
    if (manager->stopRequested || !procedure) return false;
    return manager->startThread(procedure, payload, callback, resultAwaitLimitInMS);
}

bool VisualThreadingManager::startThread(ThreadingFuncPtr procedure, void* payload, ThreadDidFinishCallback callback,
                                         uint32_t resultAwaitLimitInMS) {
    auto identifier = std::make_unique<VisualItemIdentifier>();
    uint32_t token = identifier->getToken();
    std::shared_ptr<TerminationQueue> queue = terminationQueue;
    std::shared_ptr<std::atomic<bool>> stopFlag(queue, &queue->stopRequested);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const auto awaitDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(resultAwaitLimitInMS);
    // Hold the list while the thread starts: a worker that ends at once reports its token,
    // and the reaper must find the item that token belongs to.
    std::lock_guard<std::mutex> lock(threadItemsMutex);
    // Asked again under the lock: dispose() may have given up on the list since the first answer.
    if (stopRequested) return false;
    std::thread task;
    try {
        task = std::thread([procedure, payload, token, queue, stopFlag, ended]() {
            currentWorkerStopFlag = stopFlag;
            procedure(payload);
            currentWorkerStopFlag.reset();
            *ended = true;
            queue->push(token);
        });
    } catch (const std::system_error& error) {
        writeLogFormat("Err: Unable to start a worker thread (%s)", error.what());
        return false;
    }
    threadItems.push_back(
        ThreadItem{std::move(task), std::move(identifier), callback, ended, resultAwaitLimitInMS > 0, awaitDeadline});
    return true;
}

bool VisualThreadingManager::awaitResultsFramesDependOn(uint32_t maxWaitInMS) {
    return acquire()->awaitResults(std::chrono::steady_clock::now() + std::chrono::milliseconds(maxWaitInMS));
}

bool VisualThreadingManager::awaitResults(std::chrono::steady_clock::time_point waitEnd) {
    struct Awaited {
        std::shared_ptr<std::atomic<bool>> ended;
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<Awaited> awaited;
    {
        std::lock_guard<std::mutex> lock(threadItemsMutex);
        for (const ThreadItem& item : threadItems)
            if (item.resultIsAwaited) awaited.push_back({item.ended, item.awaitDeadline});
    }
    std::unique_lock<std::mutex> lock(terminationQueue->mutex);
    for (;;) {
        // The workers still worth waiting for, and the first moment one of them stops being so.
        const auto now = std::chrono::steady_clock::now();
        awaited.erase(std::remove_if(awaited.begin(), awaited.end(),
                                     [now](const Awaited& worker) { return *worker.ended || now >= worker.deadline; }),
                      awaited.end());
        if (awaited.empty() || terminationQueue->stopRequested) return true;
        if (now >= waitEnd) return false;
        auto wakeUp = waitEnd;
        for (const Awaited& worker : awaited) wakeUp = std::min(wakeUp, worker.deadline);
        terminationQueue->changed.wait_until(lock, wakeUp);
    }
}

void VisualThreadingManager::update() { acquire()->reapEndedThreads(true); }

void VisualThreadingManager::reapEndedThreads(bool runCallbacks) {
    uint32_t token = 0;
    while (terminationQueue->pop(token)) {
        ThreadDidFinishCallback callback = nullptr;
        {
            std::lock_guard<std::mutex> lock(threadItemsMutex);
            for (auto item = threadItems.begin(); item != threadItems.end(); ++item) {
                if (item->identifier->getToken() != token) continue;
                if (item->task.joinable()) item->task.join();
                callback = item->callback;
                threadItems.erase(item);
                break;
            }
        }
        // Outside the lock: a callback may start the next worker.
        if (runCallbacks && callback) callback();
    }
}

bool VisualThreadingManager::hasThreads() {
    std::lock_guard<std::mutex> lock(threadItemsMutex);
    return !threadItems.empty();
}

void VisualThreadingManager::waitForThreadsToEnd() {
    VisualItemIdentifier waitIdentifier;
    VisualTiming::update();
    VisualTiming::resetTimestamp(waitIdentifier);
    // A host that supplies the clock may not move it while it waits for us; the steady clock
    // bounds the wait all the same.
    const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownWaitInMS);
    while (true) {
        // Workers that end while we wait are joined at once, so the wait ends as soon as the last
        // one has gone; their callbacks belong to a render cycle that is over and are not run.
        reapEndedThreads(false);
        if (!hasThreads()) break;
        VisualTiming::update();
        if (VisualTiming::getElapsedMilliSecsSinceReset(waitIdentifier) >= kShutdownWaitInMS) break;
        if (std::chrono::steady_clock::now() >= realDeadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    VisualTiming::removeDurationItemFromDurationMap(waitIdentifier);
}

void VisualThreadingManager::abandonRemainingThreads() {
    // A thread cannot be killed safely: it may hold a lock or half-written data. A worker still
    // running was asked to stop and has run out of time; it is detached, keeps the shared
    // termination queue alive, and its callback is never run.
    std::lock_guard<std::mutex> lock(threadItemsMutex);
    for (auto& item : threadItems) {
        writeLogFormat("ERR: Worker thread did not stop within %u ms; it is left to finish on its own",
                       kShutdownWaitInMS);
        if (item.task.joinable()) item.task.detach();
    }
    threadItems.clear();
}

std::size_t VisualThreadingManager::getNumberOfCurrentlyRunningThreads() {
    std::shared_ptr<VisualThreadingManager> manager = acquire();
    std::lock_guard<std::mutex> lock(manager->threadItemsMutex);
    return manager->threadItems.size();
}

bool VisualThreadingManager::currentWorkerShouldStop() {
    return currentWorkerStopFlag && currentWorkerStopFlag->load();
}

std::recursive_mutex* VisualThreadingManager::getCriticalRegionID(VisualCriticalRegion region) {
    if (region < 0 || region >= kNumberOfCriticalRegions) return nullptr;
    return &theCriticalRegions[region];
}

void VisualThreadingManager::enterCriticalSection(VisualCriticalRegion region) {
    std::recursive_mutex* mutex = getCriticalRegionID(region);
    if (!mutex) {
        writeLogFormat("Err: Failure (%s) on MPEnterCriticalRegion", "invalid critical region");
        return;
    }
    mutex->lock();
}

void VisualThreadingManager::exitCriticalSection(VisualCriticalRegion region) {
    std::recursive_mutex* mutex = getCriticalRegionID(region);
    if (!mutex) {
        writeLogFormat("Err: Failure (%s) on MPExitCriticalRegion", "invalid critical region");
        return;
    }
    mutex->unlock();
}

}  // namespace Orbel
