/*
 * Keeps one slot for the newest cover request and serves it on a thread that the first request
 * starts. The flag cancelled is raised by a new request or by stopping, and it both ends a running
 * download and holds back its delivery.
 */
#include "CoverFetcher.h"

#include "ArtworkLoader.h"

namespace QuorvaneHost {

CoverFetcher::CoverFetcher(Delivery aDelivery) : delivery(std::move(aDelivery)) {}

CoverFetcher::~CoverFetcher() { stop(); }

void CoverFetcher::fetch(const CoverSource& source) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return;
    waitingSource = source;
    hasWaitingSource = true;
    cancelled = true;  // what loads now is for an earlier track
    if (!thread.joinable()) thread = std::thread(&CoverFetcher::run, this);
    wake.notify_all();
}

void CoverFetcher::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        cancelled = true;
        wake.notify_all();
    }
    if (thread.joinable()) thread.join();
}

void CoverFetcher::run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || hasWaitingSource; });
        if (stopping) return;
        const CoverSource source = waitingSource;
        hasWaitingSource = false;
        // Reset while the mutex is held, so a request that arrives during the load raises it again
        // and is not lost.
        cancelled = false;
        // Loading and delivery run unlocked, so fetch() returns without waiting for them.
        lock.unlock();
        CoverImage cover;
        std::string releaseId, error;
        if (source.isAudioFile) {
            ArtworkLoader::loadOfAudioFile(source.url, cover, releaseId);
        } else if (!ArtworkLoader::load(source.url, cover, error, ArtworkLoader::kMaximumBytes,
                                        ArtworkLoader::kDownloadTimeLimitInMS, &cancelled)) {
            cover = CoverImage();
        }
        if (!cancelled.load()) delivery(source, cover, releaseId, error);
        lock.lock();
    }
}

}  // namespace QuorvaneHost
