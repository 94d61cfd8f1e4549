#include "CoverFetcher.h"

#include "ArtworkLoader.h"

namespace QuorvaneHost {

CoverFetcher::CoverFetcher(Delivery aDelivery) : delivery(std::move(aDelivery)) {}

CoverFetcher::~CoverFetcher() { stop(); }

void CoverFetcher::fetch(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return;
    waitingUrl = url;
    hasWaitingUrl = true;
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
        wake.wait(lock, [this] { return stopping || hasWaitingUrl; });
        if (stopping) return;
        const std::string url = waitingUrl;
        hasWaitingUrl = false;
        cancelled = false;
        lock.unlock();
        CoverImage cover;
        std::string error;
        const bool loaded = ArtworkLoader::load(url, cover, error, ArtworkLoader::kMaximumBytes,
                                                ArtworkLoader::kDownloadTimeLimitInMS, &cancelled);
        const bool wasCancelled = cancelled.load();
        if (!wasCancelled) delivery(url, loaded ? cover : CoverImage(), loaded ? std::string() : error);
        lock.lock();
    }
}

}  // namespace QuorvaneHost
