#ifndef QuorvaneHost_Playlist_h
#define QuorvaneHost_Playlist_h

#include <atomic>
#include <string>
#include <vector>

#include "LoadedTrack.h"
#include "TrackLoader.h"

namespace QuorvaneHost {

/// The tracks the player was asked to play, in order: the demo (an empty path) and audio files.
/// Tracks are loaded when they are reached, so a long list starts at once; a file that cannot be
/// played is reported on standard error and skipped.
class Playlist {
public:
    Playlist(std::vector<std::string> paths, TrackOverrides overrides);

    int size() const { return static_cast<int>(paths.size()); }
    /// The entries of the built-in demo's tracks: texts no file name can be (a NUL first).
    static std::vector<std::string> demoEntries() { return {std::string(1, '\0') + "1", std::string(1, '\0') + "2"}; }

    /// Loads the first playable track at index or beyond it in the direction (+1 or -1); false
    /// when none is left that way. index is set to the track loaded.
    bool loadPlayable(int& index, int direction, LoadedTrack& track);
    /// How many files were skipped as unplayable so far.
    int getSkippedCount() const { return skippedCount.load(); }

private:
    std::vector<std::string> paths;
    TrackOverrides overrides;
    std::atomic<int> skippedCount{0};  // loads run on a thread of their own
};

}  // namespace QuorvaneHost

#endif
