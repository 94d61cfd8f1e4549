#ifndef VisualThreadingManager_h
#define VisualThreadingManager_h

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace Orbel {

class VisualItemIdentifier;

/// A worker's procedure: takes the payload (whose ownership passes to the worker) and answers a status.
typedef int32_t (*ThreadingFuncPtr)(void* payload);
/// Runs on the render thread when the worker that it was given with has ended.
typedef void (*ThreadDidFinishCallback)();

/// Starts worker threads, reaps them on the render thread, stops them on shutdown, and owns the
/// named critical regions that guard the system's shared data.
class VisualThreadingManager {
public:
    enum VisualCriticalRegion : int32_t {
        downloadQueueSingletonCriticalRegion = 0,
        downloadQueueAccessCriticalRegion,
        downloadQueueAddRequestCriticalRegion,
        downloadQueueStopRequestCriticalRegion,
        notificationQueueSingletonCriticalRegion,
        notificationQueueAccessCriticalRegion,
        inputNotificationQueueAccessCriticalRegion,
        timeStoreSingletonCriticalRegion,
        timeStoreAccessCriticalRegion,
        currentTimeAccessCriticalRegion,
        appProcAccessCriticalRegion,
        appCookieAccessCriticalRegion,
        appVersionAccessCriticalRegion,
        visualizerAPIVersionAccessCriticalRegion,
        trackPlayPositionAccessCriticalRegion,
        audioDataTimestampIDAccessCriticalRegion,
        audioMetaDataAccessCriticalRegion,
        audioMetaDataHistoryIndexAccessCriticalRegion,
        visualItemIdentifierAccessCriticalRegion,
        kNumberOfCriticalRegions
    };

    /// How long shutdown waits for workers to end before it gives up on them.
    static constexpr uint32_t kShutdownWaitInMS = 2000;

    /// The manager, created on first use. The pointer is good only until dispose(): the static
    /// operations below hold the manager for as long as they use it, and are what to call.
    static VisualThreadingManager* getInstance();
    /// Asks every worker to stop, waits up to kShutdownWaitInMS for them, then deletes the
    /// manager, once no other thread is inside one of the operations below any more.
    static void dispose();

    /// Starts procedure(payload) on a new worker; false (payload stays with the caller) when
    /// shutdown is under way or the thread cannot be started. A resultAwaitLimitInMS above 0
    /// says that a frame depends on what the worker posts: while the host steps the time, frames
    /// wait for the worker to end (awaitResultsFramesDependOn), but no longer than that many
    /// real milliseconds from its start: the worker's own time limit and a margin to end in.
    static bool createThread(ThreadingFuncPtr procedure, void* payload, ThreadDidFinishCallback callback,
                             uint32_t resultAwaitLimitInMS = 0);
    /// Reaps ended workers and runs their callbacks; called at the start of every render step.
    static void update();
    /// Waits up to maxWaitInMS real milliseconds for the workers whose results frames await to
    /// end (those whose await limit has passed, or all of them once shutdown has begun, are no
    /// longer waited for). Answers true when none is left to wait for: what they posted is in
    /// the notification queue for the next frame.
    static bool awaitResultsFramesDependOn(uint32_t maxWaitInMS);
    static std::size_t getNumberOfCurrentlyRunningThreads();

    static void enterCriticalSection(VisualCriticalRegion region);
    static void exitCriticalSection(VisualCriticalRegion region);
    /// The region's lock, or null for a value outside the enumeration.
    static std::recursive_mutex* getCriticalRegionID(VisualCriticalRegion region);

    /// True on a worker thread whose manager has been asked to stop; long workers poll it.
    static bool currentWorkerShouldStop();

private:
    struct TerminationQueue;
    struct ThreadItem;

    VisualThreadingManager();
    ~VisualThreadingManager();
    /// The manager, created on first use, held for as long as the caller keeps the pointer.
    static std::shared_ptr<VisualThreadingManager> acquire();
    VisualThreadingManager(const VisualThreadingManager&) = delete;
    VisualThreadingManager& operator=(const VisualThreadingManager&) = delete;

    bool startThread(ThreadingFuncPtr procedure, void* payload, ThreadDidFinishCallback callback,
                     uint32_t resultAwaitLimitInMS);
    bool awaitResults(std::chrono::steady_clock::time_point waitEnd);
    void reapEndedThreads(bool runCallbacks);
    bool hasThreads();
    void waitForThreadsToEnd();
    void abandonRemainingThreads();

    static VisualThreadingManager* theVisualThreadingManager;
    /// Owns theVisualThreadingManager; operations in flight hold copies, so that dispose()
    /// on one thread never deletes the manager under another.
    static std::shared_ptr<VisualThreadingManager> theManagerHolder;

    std::shared_ptr<TerminationQueue> terminationQueue;
    std::mutex threadItemsMutex;  // workers start from the render and host threads
    std::list<ThreadItem> threadItems;  // guarded by threadItemsMutex; no item is added once stopRequested
    std::atomic<bool> stopRequested;
};

}  // namespace Orbel

#endif
