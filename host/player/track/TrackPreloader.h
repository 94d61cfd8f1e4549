#ifndef QuorvaneHost_TrackPreloader_h
#define QuorvaneHost_TrackPreloader_h

#include <atomic>
#include <thread>

#include "LoadedTrack.h"
#include "Playlist.h"

namespace QuorvaneHost {

/// Loads tracks of the playlist on a thread of its own (opening a long MP3 scans the whole file,
/// reading a cover decodes a picture), so that the window, MPRIS and the pulses never wait for
/// a track change. One load runs at a time; the wish that comes while one runs starts after it.
/// The next track is asked for ahead of time, so the change to it finds it opened and decoding.
class TrackPreloader {
public:
    explicit TrackPreloader(Playlist& playlist);
    ~TrackPreloader();
    TrackPreloader(const TrackPreloader&) = delete;
    TrackPreloader& operator=(const TrackPreloader&) = delete;

    /// The first playable track at index or beyond it in the direction (+1 or -1) is wanted.
    void want(int index, int direction);
    /// When the load of that wish has finished: true, with found telling whether a track was
    /// loaded (then index is where and track is it). False while it is still loading.
    bool take(int index, int direction, bool& found, int& loadedIndex, LoadedTrack& track);
    /// The audio of the track that wish loaded, while it waits to be taken (null before, or when
    /// none was found).
    std::shared_ptr<StreamingAudio> loadedAudio(int index, int direction);

private:
    struct Load {
        int index = -1;
        int direction = +1;
        int loadedIndex = -1;
        bool found = false;
        LoadedTrack track;
    };

    void poll();
    void startLoad(int index, int direction);

    Playlist& playlist;
    std::thread worker;
    std::atomic<bool> finished{false};
    Load inFlight;       // written by the worker until finished
    bool hasResult = false;
    Load result;
    bool hasWish = false;
    int wishIndex = -1;
    int wishDirection = +1;
};

}  // namespace QuorvaneHost

#endif
