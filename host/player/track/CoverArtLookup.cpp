/*
 * Hands one wanted release id at a time to a worker thread and takes the fetched cover back
 * through a single result slot. beginTrack() tries the cache and then calls want(), which raises
 * the generation when the wish changes; run() compares that number during and after its fetch to
 * tell whether the answer still counts. takeCoverOfTrack() polls the slot and never waits for a
 * transfer.
 */
#include "CoverArtLookup.h"

#include "CoverArtArchive.h"

namespace QuorvaneHost {

CoverArtLookup::~CoverArtLookup() {
    {
        // Set under the mutex, so that the worker cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (worker.joinable()) worker.join();
}

void CoverArtLookup::beginTrack(LoadedTrack& track,
                                const std::vector<std::pair<std::string, std::string>>& runPreferences) {
    const bool wanted = CoverArtArchive::isWantedFor(track, runPreferences) &&
                        !CoverArtArchive::findCached(track.releaseId, track.cover);
    want(wanted ? track.releaseId : std::string());
}

void CoverArtLookup::want(const std::string& releaseId) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The release under way, or waiting, serves this track as well.
        if (!releaseId.empty() && releaseId == wantedRelease) return;
        // Cleared before the next test: a finished lookup leaves wantedRelease empty while its
        // untaken cover may still wait here.
        hasResult = false;
        if (releaseId.empty() && wantedRelease.empty()) return;
        wantedRelease = releaseId;
        ++generation;  // a transfer for another release ends
        hasRequest = !releaseId.empty();
        if (hasRequest && !worker.joinable()) worker = std::thread([this] { run(); });
    }
    changed.notify_all();
}

bool CoverArtLookup::takeCoverOfTrack(CoverImage& cover) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!hasResult) return false;
    hasResult = false;
    cover = std::move(result);
    result = CoverImage();
    return true;
}

void CoverArtLookup::run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || hasRequest; });
        if (stopping) return;
        hasRequest = false;
        const std::string releaseId = wantedRelease;
        const uint64_t asked = generation;
        // Released for the transfer, because the callback below locks the same non-recursive
        // mutex.
        lock.unlock();
        CoverImage cover;
        const CoverArtArchive::Result found = CoverArtArchive::fetch(releaseId, cover, [this, asked] {
            std::lock_guard<std::mutex> stopLock(mutex);
            return stopping || generation != asked;
        });
        lock.lock();
        // If want() asked for another release meanwhile, hasRequest is set again and the next wait
        // returns at once.
        if (stopping || generation != asked) continue;
        // Done: the next track of the release finds the cover in the cache, or asks again.
        wantedRelease.clear();
        if (found == CoverArtArchive::Result::kFound) {
            hasResult = true;
            result = std::move(cover);
        }
    }
}

}  // namespace QuorvaneHost
