#ifndef QuorvaneHost_TrackLoader_h
#define QuorvaneHost_TrackLoader_h

#include <string>

#include "CoverImage.h"
#include "LoadedTrack.h"
#include "TrackTags.h"

namespace QuorvaneHost {

/// What the command line puts in place of what the files say (--cover, --lyrics, --title, ...).
struct TrackOverrides {
    CoverImage cover;  // empty: the file's own
    bool hasLyrics = false;
    std::string lyrics;
    bool hasTitle = false, hasArtist = false, hasAlbum = false;
    std::string title, artist, album;
};

/// Makes a LoadedTrack of an audio file: decoded audio, tags, the embedded cover or else a picture
/// beside the file, the embedded lyrics or else a .lrc/.txt file beside it, then the overrides.
/// A file whose audio cannot be played is refused with a reason; a bad picture or lyrics file
/// beside it only costs that part (the warning says why).
class TrackLoader {
public:
    static bool loadFile(const std::string& path, const TrackOverrides& overrides, LoadedTrack& track,
                         std::string& error, std::string& warnings);
    /// Puts the overrides into a track (also used for the demo).
    static void applyOverrides(const TrackOverrides& overrides, LoadedTrack& track);
    /// The cover of an audio file as the player finds it: the picture in its tags, else a picture
    /// beside it (CoverImage::findBesideAudioFile); a picture that is refused adds a warning line.
    static void findCover(const std::string& path, const TrackTags& tags, CoverImage& cover, std::string& warnings);
    /// The file name without folder and extension: the title of a track without tags.
    static std::string titleFromPath(const std::string& path);
};

}  // namespace QuorvaneHost

#endif
