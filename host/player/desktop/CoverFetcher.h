#ifndef QuorvaneHost_CoverFetcher_h
#define QuorvaneHost_CoverFetcher_h

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "CoverImage.h"

namespace QuorvaneHost {

/// Loads the covers a followed player names (ArtworkLoader), one at a time on a thread of its
/// own, so that a slow art server never holds back the bus and the play events on it. Only the
/// newest request counts: a new one cancels the download in progress and replaces any that
/// waits. The delivery runs on the fetcher's thread with the URL it was asked for, so that the
/// caller can tell a cover of an earlier track from the current one's.
class CoverFetcher {
public:
    /// cover is empty when error says why; a cancelled download is not delivered.
    using Delivery = std::function<void(const std::string& url, const CoverImage& cover, const std::string& error)>;

    explicit CoverFetcher(Delivery delivery);
    ~CoverFetcher();
    CoverFetcher(const CoverFetcher&) = delete;
    CoverFetcher& operator=(const CoverFetcher&) = delete;

    /// Loads the cover of the URL (starting the thread on first use).
    void fetch(const std::string& url);
    /// Cancels what is in progress and ends the thread; nothing is delivered afterwards.
    void stop();

private:
    void run();

    Delivery delivery;
    std::mutex mutex;  // guards the three below
    std::condition_variable wake;
    std::string waitingUrl;
    bool hasWaitingUrl = false;
    bool stopping = false;
    std::atomic<bool> cancelled{false};
    std::thread thread;
};

}  // namespace QuorvaneHost

#endif
