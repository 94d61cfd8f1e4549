#ifndef QuorvaneHost_CoverFetcher_h
#define QuorvaneHost_CoverFetcher_h

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "CoverImage.h"
#include "CoverSource.h"

namespace QuorvaneHost {

/// Loads the covers a followed player names (ArtworkLoader), one at a time on a thread of its
/// own, so that a slow art server or a slow disk never holds back the bus and the play events on
/// it: a picture's URL, or the local audio file whose tags or folder hold one (with the file's
/// release id). Only the newest request counts: a new one cancels the download in progress and
/// replaces any that waits. The delivery runs on the fetcher's thread with the source it was
/// asked for, so that the caller can tell a cover of an earlier track from the current one's.
class CoverFetcher {
public:
    /// cover is empty when error says why, or when an audio file holds none (releaseId, only of
    /// an audio file, may still name its release); a cancelled download is not delivered.
    using Delivery = std::function<void(const CoverSource& source, const CoverImage& cover,
                                        const std::string& releaseId, const std::string& error)>;

    explicit CoverFetcher(Delivery delivery);
    ~CoverFetcher();
    CoverFetcher(const CoverFetcher&) = delete;
    CoverFetcher& operator=(const CoverFetcher&) = delete;

    /// Loads the cover of the source (starting the thread on first use).
    void fetch(const CoverSource& source);
    /// Cancels what is in progress and ends the thread; nothing is delivered afterwards.
    void stop();

private:
    void run();

    Delivery delivery;
    std::mutex mutex;  // guards the three below
    std::condition_variable wake;
    CoverSource waitingSource;
    bool hasWaitingSource = false;
    bool stopping = false;
    std::atomic<bool> cancelled{false};
    std::thread thread;
};

}  // namespace QuorvaneHost

#endif
