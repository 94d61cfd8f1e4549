/*
 * Moves HTTP downloads through a single worker thread, to which other threads only hand requests.
 * addToDownloadQueue fills addRequests, startDownloadThreadIfNeeded launches the worker, and each
 * runRound takes requests over into downloadItems, applies stops, lets the client deliver through
 * receiveBytes and transferEnded, then completes or drops whatever became inactive. Separate
 * critical regions guard the singleton, the items, the new requests and the stop requests; where
 * the items' region is nested with one of the last two, it is taken first. Clearing isActive ends
 * a download, and the same round then releases it.
 */
#include "VisualDownloadQueue.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "VisualCriticalSection.h"
#include "VisualErrorHandling.h"
#include "VisualNetwork.h"
#include "VisualObject.h"
#include "VisualObjectData.h"
#include "VisualString.h"
#include "VisualThreading.h"

namespace Orbel {

const char* const VisualDownloadQueue::kUserAgent = "Orbel Remote Access/1.0";

// Read and written only inside the singleton region; null before the first getInstance and again
// after dispose.
VisualDownloadQueue* VisualDownloadQueue::theVisualDownloadQueue = nullptr;

namespace {

using Clock = std::chrono::steady_clock;
using Region = VisualThreadingManager::VisualCriticalRegion;

// The worker wakes at least this often, so that a lost wake-up costs no more than this.
constexpr uint32_t kLongestWaitInMS = 1000;

// The worker's end is announced here; both live as long as the process, so the worker may
// still touch them after dispose has deleted the queue.
std::mutex& workerEndMutex() {
    static std::mutex mutex;
    return mutex;
}
std::condition_variable& workerEnded() {
    static std::condition_variable condition;
    return condition;
}

// Hands out a reference to the shared limits, so callers must hold limitsMutex while they use it.
VisualDownloadQueue::Limits& currentLimits() {
    static VisualDownloadQueue::Limits limits = VisualDownloadQueue::defaultLimits();
    return limits;
}
std::mutex& limitsMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

VisualDownloadQueue::Limits VisualDownloadQueue::defaultLimits() {
    // The inner braces fill the client's limits by position, so their order must match that
    // struct's fields. The inactivity time-out stays outside them because the queue enforces it
    // itself, in expireSilentItems.
    return Limits{{kMaximumBodyBytes, kConnectTimeoutInMS, kTotalTimeoutInMS, kMaximumRedirects},
                  kInactivityTimeoutInMS};
}

void VisualDownloadQueue::setLimits(const Limits& someLimits) {
    std::lock_guard<std::mutex> lock(limitsMutex());
    currentLimits() = someLimits;
}

VisualDownloadQueue::Limits VisualDownloadQueue::getLimits() {
    std::lock_guard<std::mutex> lock(limitsMutex());
    return currentLimits();
}

// The limits are read when the queue is created, so an existing queue keeps its own after
// setLimits. If there is no client, addToDownloadQueue refuses every request and no worker ever
// starts, which is why the worker's code uses client without a check.
VisualDownloadQueue::VisualDownloadQueue()
    : client(VisualHTTPClient::createPlatformClient(getLimits().transfer, kUserAgent)), limits(getLimits()) {}

VisualDownloadQueue::~VisualDownloadQueue() {
    // Only reached with no worker running: what is left never completes.
    for (auto& item : downloadItems) {
        if (item.transferIsRunning && client) client->cancel(item.itemIdentifier.getToken());
        releaseItemData(item);
    }
    // Requests not yet taken over have no transfer to cancel, only a data reference to give back.
    for (auto& item : addRequests) releaseItemData(item);
}

VisualDownloadQueue* VisualDownloadQueue::getInstance() {
    VisualCriticalSection singleton(VisualThreadingManager::downloadQueueSingletonCriticalRegion);
    if (!theVisualDownloadQueue) theVisualDownloadQueue = new VisualDownloadQueue();
    return theVisualDownloadQueue;
}

// Unhooks the queue inside the singleton region but waits outside it, so that other callers are
// not blocked for the length of the wait. A later getInstance builds a new queue.
void VisualDownloadQueue::dispose() {
    VisualDownloadQueue* queue = nullptr;
    {
        VisualCriticalSection singleton(VisualThreadingManager::downloadQueueSingletonCriticalRegion);
        queue = theVisualDownloadQueue;
        if (!queue) return;
        // No worker starts after this, and the running one drops every download.
        queue->stopProcessing = true;
        theVisualDownloadQueue = nullptr;
    }
    // The worker may be asleep for up to kLongestWaitInMS; waking it lets it notice stopProcessing
    // at once.
    if (queue->client) queue->client->wakeUp();
    if (!queue->waitForWorker(kShutdownWaitInMS)) {
        // The worker still stands on the queue: leaving it is safer than pulling it away.
        writeLogFormat("ERR: The download worker did not stop within %u ms; its queue is left behind",
                       kShutdownWaitInMS);
        return;
    }
    delete queue;
}

bool VisualDownloadQueue::waitForWorkerToEnd(uint32_t milliseconds) {
    VisualDownloadQueue* queue = nullptr;
    {
        VisualCriticalSection singleton(VisualThreadingManager::downloadQueueSingletonCriticalRegion);
        queue = theVisualDownloadQueue;
    }
    return !queue || queue->waitForWorker(milliseconds);
}

bool VisualDownloadQueue::waitForWorker(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(workerEndMutex());
    // The predicate is tested before sleeping and after each wake-up, so a worker that has already
    // ended, or never ran, gives true immediately, and a time-out gives false.
    return workerEnded().wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [this]() { return !downloadIsProcessing.load(); });
}

void VisualDownloadQueue::setDownloadIsProcessingToFalse() {
    {
        // The flag changes under the mutex the waiter holds while testing it; otherwise the change
        // could fall between its test and its sleep, and the notification would be missed.
        std::lock_guard<std::mutex> lock(workerEndMutex());
        downloadIsProcessing = false;
    }
    workerEnded().notify_all();
}

bool VisualDownloadQueue::addToDownloadQueue(const VisualString& url, VisualObject* target,
                                             const VisualItemIdentifier& requestIdentifier) {
    const char* urlText = url.getUtf8Representation();
    if (!target || !VisualNetwork::isAcceptableWebURL(urlText, kMaximumURLLength)) {
        writeLogFormat("Err: Download refused: not an http or https URL of at most %zu bytes without control "
                       "characters",
                       kMaximumURLLength);
        return false;
    }
    VisualDownloadQueue* queue = getInstance();
    // Checked before the item takes its data reference, so a refusal here has nothing to undo.
    if (!queue->client || queue->stopProcessing) return false;
    DownloadItem item;
    item.url = urlText;
    item.object = target;
    item.objectData = target->getVisualObjectData();
    // Set before the request becomes visible to the worker, whose releaseItemData clears it again;
    // the other way round, a quick failure could leave the flag set for good.
    item.objectData->setIsDownloading(true);
    item.requestIdentifier = requestIdentifier;
    {
        VisualCriticalSection addRequest(VisualThreadingManager::downloadQueueAddRequestCriticalRegion);
        queue->addRequests.push_back(std::move(item));
        // Changes together with the vector inside the region, so the render step can read this
        // flag alone without entering the region on every frame.
        queue->addRequestsAreEmpty = false;
    }
    // A running worker takes the request over at once; otherwise the next frame starts one.
    queue->client->wakeUp();
    return true;
}

// Only records the wish: the worker alone changes the items, and its next round applies the stop
// before the client delivers more bytes.
bool VisualDownloadQueue::stopFirstItemMatching(bool (*matches)(const DownloadItem&, const VisualItemIdentifier&),
                                                const VisualItemIdentifier& identifier) {
    VisualCriticalSection access(VisualThreadingManager::downloadQueueAccessCriticalRegion);
    auto found = std::find_if(downloadItems.begin(), downloadItems.end(),
                              [&](const DownloadItem& item) { return matches(item, identifier); });
    if (found == downloadItems.end()) return false;
    {
        VisualCriticalSection stopRequest(VisualThreadingManager::downloadQueueStopRequestCriticalRegion);
        // Keeps the item's own identifier rather than the caller's, so a later download that
        // reuses the same request identifier is not stopped by mistake.
        stopRequests.push_back(found->itemIdentifier);
    }
    if (client) client->wakeUp();
    return true;
}

bool VisualDownloadQueue::removeDownload(const VisualItemIdentifier& requestIdentifier) {
    return getInstance()->stopFirstItemMatching(
        [](const DownloadItem& item, const VisualItemIdentifier& wanted) { return item.requestIdentifier == wanted; },
        requestIdentifier);
}

// Compares with the identifier of the target's data, not with the request identifier.
bool VisualDownloadQueue::removeDownloadForObject(const VisualItemIdentifier& objectIdentifier) {
    return getInstance()->stopFirstItemMatching(
        [](const DownloadItem& item, const VisualItemIdentifier& wanted) {
            return item.objectData && item.objectData->getIdentifier() == wanted;
        },
        objectIdentifier);
}

bool VisualDownloadQueue::startDownloadThreadIfNeeded() {
    static std::atomic<bool> isStarting{false};
    // A second caller arriving during a start returns at once instead of waiting for the region.
    if (isStarting.exchange(true)) return false;
    bool started = false;
    {
        VisualCriticalSection singleton(VisualThreadingManager::downloadQueueSingletonCriticalRegion);
        VisualDownloadQueue* queue = theVisualDownloadQueue;
        if (queue && !queue->addRequestsAreEmpty && !queue->downloadIsProcessing && !queue->stopProcessing) {
            // Must be set before the thread exists: a worker with little to do could finish and
            // clear the flag before createThread returns, and setting it afterwards would leave it
            // true with no worker running.
            queue->downloadIsProcessing = true;
            started = VisualThreading::createThread(processDownloadQueue, queue);
            // Lets a later call try again and releases anyone waiting for the worker to end.
            if (!started) queue->setDownloadIsProcessingToFalse();
        }
    }
    isStarting = false;
    return started;
}

bool VisualDownloadQueue::downloadIsInProgress() {
    VisualCriticalSection singleton(VisualThreadingManager::downloadQueueSingletonCriticalRegion);
    return theVisualDownloadQueue && theVisualDownloadQueue->downloadIsProcessing;
}

int32_t VisualDownloadQueue::processDownloadQueue(void* payload) {
    auto* queue = static_cast<VisualDownloadQueue*>(payload);
    while (queue->runRound()) {
        const uint32_t wait = queue->millisecondsUntilNextDeadline(Clock::now());
        // Sleeps outside the access region, so stop requests can be recorded meanwhile.
        queue->client->wait(wait);
    }
    // A request added after the last round's check is not lost: addRequestsAreEmpty is then false,
    // and the next startDownloadThreadIfNeeded starts a new worker.
    queue->setDownloadIsProcessingToFalse();
    return 0;
}

// One pass of the worker; true means there is still work. The access region is held throughout,
// including the client's callbacks and dataLoadDidEnd, so the items cannot change under another
// thread's search.
bool VisualDownloadQueue::runRound() {
    VisualCriticalSection access(VisualThreadingManager::downloadQueueAccessCriticalRegion);
    takeOverAddRequests();
    applyStopRequests();
    if (stopProcessing) {
        for (auto& item : downloadItems) item.isActive = false;
    } else {
        client->perform(*this);
        // Runs after perform, so bytes that arrived in this round count before silence is judged.
        expireSilentItems(Clock::now());
    }
    completeOrDropInactiveItems();
    if (!downloadItems.empty()) return true;
    VisualCriticalSection addRequest(VisualThreadingManager::downloadQueueAddRequestCriticalRegion);
    return !addRequests.empty();
}

void VisualDownloadQueue::takeOverAddRequests() {
    std::vector<DownloadItem> taken;
    {
        VisualCriticalSection addRequest(VisualThreadingManager::downloadQueueAddRequestCriticalRegion);
        // Swapping keeps the region short: the client starts transfers without holding up
        // addToDownloadQueue.
        taken.swap(addRequests);
        addRequestsAreEmpty = true;
    }
    for (auto& item : taken) {
        // The inactivity time starts here, so time spent waiting for a worker does not count
        // against the download.
        item.lastDataTime = Clock::now();
        item.transferIsRunning = !stopProcessing && client->start(item.itemIdentifier.getToken(), item.url.c_str());
        if (!item.transferIsRunning) item.isActive = false;
        downloadItems.push_back(std::move(item));
    }
}

void VisualDownloadQueue::applyStopRequests() {
    VisualCriticalSection stopRequest(VisualThreadingManager::downloadQueueStopRequestCriticalRegion);
    for (const auto& identifier : stopRequests) {
        auto found = std::find_if(downloadItems.begin(), downloadItems.end(),
                                  [&](const DownloadItem& item) { return item.itemIdentifier == identifier; });
        // A download that ended before its stop request was applied is simply not found, and the
        // request is discarded.
        if (found != downloadItems.end()) found->isActive = false;
    }
    stopRequests.clear();
}

void VisualDownloadQueue::expireSilentItems(Clock::time_point now) {
    const auto limit = std::chrono::milliseconds(limits.inactivityTimeoutInMS);
    for (auto& item : downloadItems) {
        // Strictly longer than the limit: with 4000 ms, an item silent for exactly 4000 ms stays.
        if (item.isActive && now - item.lastDataTime > limit) {
            writeLogFormat("Warn: Download dropped after %u ms without data", limits.inactivityTimeoutInMS);
            item.isActive = false;
        }
    }
}

void VisualDownloadQueue::completeOrDropInactiveItems() {
    for (auto item = downloadItems.begin(); item != downloadItems.end();) {
        if (item->isActive) {
            ++item;
            continue;
        }
        if (item->transferIsRunning) client->cancel(item->itemIdentifier.getToken());
        // Completion needs a cleanly ended transfer and a buffer holding exactly the bytes
        // counted: chunks of 24 and 16 bytes must leave 40 in use. A transfer that stops after the
        // first 24 never sets streamIsClosed, and its data is freed.
        const bool complete = item->streamIsClosed && item->objectData->hasData() &&
                              item->objectData->getDataSizeUsed() == item->bytesLoaded;
        // The flag drops after the target is done with its bytes: until then it must stay.
        if (complete) {
            item->object->dataLoadDidEnd(item->requestIdentifier);
        } else {
            // Part of an answer is no answer: the target is left as it was before.
            item->objectData->freeData();
        }
        releaseItemData(*item);
        item = downloadItems.erase(item);
    }
}

// Gives the sleep until the earliest item may expire, capped at kLongestWaitInMS and never
// negative.
uint32_t VisualDownloadQueue::millisecondsUntilNextDeadline(Clock::time_point now) const {
    VisualCriticalSection access(VisualThreadingManager::downloadQueueAccessCriticalRegion);
    auto wait = std::chrono::milliseconds(kLongestWaitInMS);
    for (const auto& item : downloadItems) {
        if (!item.isActive) return 0;
        // The extra millisecond here passes the strict comparison in expireSilentItems, and the
        // one added below makes up for the truncating cast. With a 4000 ms limit and 3999.5 ms of
        // silence, 1.5 ms remain to 4001, cut to 1 and raised to 2, so the worker wakes at 4001.5
        // and the item expires.
        const auto deadline = item.lastDataTime + std::chrono::milliseconds(limits.inactivityTimeoutInMS + 1);
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                  std::chrono::milliseconds(1));
    }
    return static_cast<uint32_t>(std::max<int64_t>(wait.count(), 0));
}

VisualDownloadQueue::DownloadItem* VisualDownloadQueue::findActiveItem(uint32_t transfer) {
    for (auto& item : downloadItems)
        if (item.isActive && item.itemIdentifier.getToken() == transfer) return &item;
    return nullptr;
}

bool VisualDownloadQueue::receiveBytes(uint32_t transfer, const void* bytes, std::size_t length) {
    DownloadItem* item = findActiveItem(transfer);
    // Bytes for a stopped or unknown transfer are refused, as are bytes the target's data cannot
    // take.
    if (!item || !item->objectData->addData(bytes, length)) return false;
    // Counted only after addData succeeded, which keeps the total comparable with the buffer's
    // size at completion.
    item->bytesLoaded += length;
    item->lastDataTime = Clock::now();
    return true;
}

void VisualDownloadQueue::transferEnded(uint32_t transfer, bool completed, int32_t httpStatus) {
    if (!completed && httpStatus > 0) writeLogFormat("Warn: Download failed: the server answered status %d", httpStatus);
    // Searches inactive items too, unlike findActiveItem: a stopped item must also learn that its
    // transfer is over, or it would be cancelled again.
    for (auto& item : downloadItems) {
        if (item.itemIdentifier.getToken() != transfer) continue;
        item.transferIsRunning = false;
        // An item already stopped or expired cannot become complete, even if its body arrived in
        // full.
        item.streamIsClosed = completed && item.isActive;
        item.isActive = false;
        return;
    }
}

// Gives back the item's one reference and deletes the data if it was the last. The flag is cleared
// first because the data may be gone afterwards; the null pointer makes a second call do nothing.
void VisualDownloadQueue::releaseItemData(DownloadItem& item) {
    if (!item.objectData) return;
    item.objectData->setIsDownloading(false);
    if (item.objectData->release() == 0) delete item.objectData;
    item.objectData = nullptr;
}

}  // namespace Orbel
