/*
 * Walks a list of paths until one entry yields a track, so that unreadable files do not stop play.
 * Demo entries are generated by DemoTrack, the others go through TrackLoader; failures are printed
 * and counted.
 */
#include "Playlist.h"

#include <cstdio>

#include "DemoTrack.h"

namespace QuorvaneHost {

Playlist::Playlist(std::vector<std::string> somePaths, TrackOverrides someOverrides)
    : paths(std::move(somePaths)), overrides(std::move(someOverrides)) {}

// The index is both input and result: it stops at the entry that loaded, or just outside the list
// when none did. The direction must not be 0, or a failing entry would be tried forever.
bool Playlist::loadPlayable(int& index, int direction, LoadedTrack& track) {
    for (; index >= 0 && index < size(); index += direction) {
        const std::string& path = paths[static_cast<std::size_t>(index)];
        const std::vector<std::string> demo = demoEntries();
        if (path == demo[0] || path == demo[1]) {
            track = path == demo[0] ? DemoTrack::make() : DemoTrack::makeSecond();
            TrackLoader::applyOverrides(overrides, track);
            return true;
        }
        std::string error, warnings;
        const bool loaded = TrackLoader::loadFile(path, overrides, track, error, warnings);
        // Warnings first: they concern parts of a track that still plays.
        std::size_t begin = 0;
        while (begin < warnings.size()) {
            const std::size_t end = warnings.find('\n', begin);
            std::fprintf(stderr, "quorvane-player: %s: %s\n", path.c_str(),
                         warnings.substr(begin, end - begin).c_str());
            // The last warning may lack a line end; begin then jumps to the size and the loop
            // ends.
            begin = end == std::string::npos ? warnings.size() : end + 1;
        }
        if (loaded) return true;
        std::fprintf(stderr, "quorvane-player: %s: skipped: %s\n", path.c_str(), error.c_str());
        ++skippedCount;
    }
    return false;
}

}  // namespace QuorvaneHost
