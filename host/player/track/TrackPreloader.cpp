/*
 * Hands loads from a worker thread to the caller through two slots: the worker fills inFlight, and
 * poll joins it once finished is set, moves the load into result and starts a waiting wish. Until
 * then the caller's side reads only the request's index and direction, which the worker leaves
 * alone. A waiting wish starts only when want, take or loadedAudio is called, since these run
 * poll.
 */
#include "TrackPreloader.h"

namespace QuorvaneHost {

TrackPreloader::TrackPreloader(Playlist& aPlaylist) : playlist(aPlaylist) {}

TrackPreloader::~TrackPreloader() {
    if (worker.joinable()) worker.join();
}

void TrackPreloader::startLoad(int index, int direction) {
    finished.store(false);
    inFlight = Load();
    inFlight.index = index;
    inFlight.direction = direction;
    worker = std::thread([this] {
        // A copy is passed because loadPlayable moves the index, while inFlight.index must keep
        // the request for matching: asked for 3 with 3 unplayable, index stays 3 and loadedIndex
        // becomes 4.
        int loadedIndex = inFlight.index;
        inFlight.found = playlist.loadPlayable(loadedIndex, inFlight.direction, inFlight.track);
        inFlight.loadedIndex = loadedIndex;
        finished.store(true);
    });
}

void TrackPreloader::poll() {
    if (worker.joinable()) {
        if (!finished.load()) return;
        worker.join();
        result = std::move(inFlight);
        inFlight = Load();
        hasResult = true;
    }
    if (!hasWish) return;
    if (hasResult && result.index == wishIndex && result.direction == wishDirection) return;
    hasWish = false;
    startLoad(wishIndex, wishDirection);
}

void TrackPreloader::want(int index, int direction) {
    const bool running = worker.joinable() && inFlight.index == index && inFlight.direction == direction;
    if (!running) {
        hasWish = true;
        wishIndex = index;
        wishDirection = direction;
    }
    poll();
}

bool TrackPreloader::take(int index, int direction, bool& found, int& loadedIndex, LoadedTrack& track) {
    poll();
    if (!hasResult || result.index != index || result.direction != direction) return false;
    hasResult = false;
    hasWish = false;
    found = result.found;
    loadedIndex = result.loadedIndex;
    track = std::move(result.track);
    result = Load();
    return true;
}

std::shared_ptr<StreamingAudio> TrackPreloader::loadedAudio(int index, int direction) {
    poll();
    if (!hasResult || !result.found || result.index != index || result.direction != direction) return nullptr;
    return result.track.audio;
}

}  // namespace QuorvaneHost
