#ifndef VisualDownloadQueue_h
#define VisualDownloadQueue_h

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VisualHTTPClient.h"
#include "VisualItemIdentifier.h"

namespace Orbel {

class VisualObject;
class VisualObjectData;
class VisualString;

/// Fetches http and https resources in the background into the data of target objects and
/// calls their dataLoadDidEnd when a download is complete. One worker serves every download: the
/// render step starts it while requests wait, and it ends when nothing is left to do. It sleeps
/// in the HTTP client's wait (no polling) and wakes for new requests, stop requests and time-outs.
///
/// Limits (see Limits): the body size, the connect and total time of a transfer, the time
/// without new data, and the number of redirects. Status 300 and above, a short body or an
/// exceeded limit drops the download without completion.
class VisualDownloadQueue : private VisualHTTPClient::Receiver {
public:
    struct Limits {
        VisualHTTPClient::Limits transfer;
        /// A download that brings no new data for longer than this is dropped.
        uint32_t inactivityTimeoutInMS;
    };

    /// The update information is a few dozen bytes: 64 KiB is far beyond any honest answer.
    static constexpr uint64_t kMaximumBodyBytes = 64 * 1024;
    static constexpr uint32_t kConnectTimeoutInMS = 5000;
    static constexpr uint32_t kTotalTimeoutInMS = 15000;
    static constexpr uint32_t kInactivityTimeoutInMS = 4000;
    static constexpr uint32_t kMaximumRedirects = 3;
    /// How long dispose waits for the worker to stop.
    static constexpr uint32_t kShutdownWaitInMS = 3000;
    /// Longest accepted URL, in bytes.
    static constexpr std::size_t kMaximumURLLength = 2048;
    static const char* const kUserAgent;

    static Limits defaultLimits();
    /// Limits of downloads requested from now on (tests shorten them).
    static void setLimits(const Limits& limits);
    static Limits getLimits();

    static VisualDownloadQueue* getInstance();
    /// Stops the worker (at most kShutdownWaitInMS) and deletes the queue; running downloads
    /// end without completion.
    static void dispose();

    /// Queues a GET of the URL whose body goes into the target's data; false, and nothing
    /// queued, for anything but an absolute http or https URL without control characters of
    /// at most kMaximumURLLength bytes. The target must live until its download ends or is removed.
    static bool addToDownloadQueue(const VisualString& url, VisualObject* target,
                                   const VisualItemIdentifier& requestIdentifier);
    /// Asks the worker to stop the first download taken over with this request identifier;
    /// false when there is none (also for a request the worker has not taken over yet).
    static bool removeDownload(const VisualItemIdentifier& requestIdentifier);
    static bool removeDownloadForObject(const VisualItemIdentifier& objectIdentifier);
    /// Render thread: starts the worker when requests wait and none runs; answers whether it did.
    static bool startDownloadThreadIfNeeded();
    /// Whether the worker is running.
    static bool downloadIsInProgress();
    /// Waits up to the time (real time) for a running worker to end; true when none runs then.
    static bool waitForWorkerToEnd(uint32_t milliseconds);

    /// The worker's thread procedure; the payload is the queue.
    static int32_t processDownloadQueue(void* queue);
    /// The worker's last act: the flag drops only once the worker no longer touches the queue,
    /// so that a second worker never drives the same transfers.
    void setDownloadIsProcessingToFalse();

private:
    struct DownloadItem {
        VisualItemIdentifier itemIdentifier;
        std::string url;
        VisualObject* object = nullptr;
        VisualObjectData* objectData = nullptr;  // one reference held by the item
        uint64_t bytesLoaded = 0;
        std::chrono::steady_clock::time_point lastDataTime;
        VisualItemIdentifier requestIdentifier;
        bool transferIsRunning = false;
        bool streamIsClosed = false;  // the body arrived complete
        bool isActive = true;
    };

    VisualDownloadQueue();
    ~VisualDownloadQueue() override;
    VisualDownloadQueue(const VisualDownloadQueue&) = delete;
    VisualDownloadQueue& operator=(const VisualDownloadQueue&) = delete;

    bool runRound();
    void takeOverAddRequests();
    void applyStopRequests();
    void expireSilentItems(std::chrono::steady_clock::time_point now);
    void completeOrDropInactiveItems();
    uint32_t millisecondsUntilNextDeadline(std::chrono::steady_clock::time_point now) const;
    bool stopFirstItemMatching(bool (*matches)(const DownloadItem&, const VisualItemIdentifier&),
                               const VisualItemIdentifier& identifier);
    DownloadItem* findActiveItem(uint32_t transfer);
    bool waitForWorker(uint32_t milliseconds);
    static void releaseItemData(DownloadItem& item);

    // VisualHTTPClient::Receiver
    bool receiveBytes(uint32_t transfer, const void* bytes, std::size_t length) override;
    void transferEnded(uint32_t transfer, bool completed, int32_t httpStatus) override;

    static VisualDownloadQueue* theVisualDownloadQueue;

    std::vector<DownloadItem> downloadItems;
    std::vector<DownloadItem> addRequests;
    std::atomic<bool> addRequestsAreEmpty{true};
    std::vector<VisualItemIdentifier> stopRequests;
    std::atomic<bool> downloadIsProcessing{false};
    std::atomic<bool> stopProcessing{false};
    std::unique_ptr<VisualHTTPClient> client;
    Limits limits;
};

}  // namespace Orbel

#endif
