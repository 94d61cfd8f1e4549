#ifndef QuorvaneHost_LoadedTrack_h
#define QuorvaneHost_LoadedTrack_h

#include <memory>
#include <string>

#include "CoverImage.h"
#include "StreamingAudio.h"
#include "TrackDescription.h"

namespace QuorvaneHost {

/// A track ready to play: its audio (decoding ahead on its own thread) and everything the player
/// tells about it.
struct LoadedTrack {
    std::string sourcePath;  // empty for the built-in demo
    TrackDescription description;
    std::shared_ptr<StreamingAudio> audio;
    CoverImage cover;        // may be empty: the track has no cover
    std::string lyrics;      // UTF-8, may be empty
    std::string releaseId;   // the MusicBrainz release id of the tags, may be empty
};

}  // namespace QuorvaneHost

#endif
