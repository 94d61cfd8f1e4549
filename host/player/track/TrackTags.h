#ifndef QuorvaneHost_TrackTags_h
#define QuorvaneHost_TrackTags_h

#include <cstdint>
#include <string>
#include <vector>

namespace QuorvaneHost {

/// What an audio file's tags say about its track, read with TagLib: ID3v2 (MP3, WAV, AIFF),
/// Vorbis comments (Ogg, FLAC), RIFF INFO and the FLAC picture blocks. Everything is optional.
struct TrackTags {
    std::string title;  // UTF-8
    std::string artist;
    std::string album;
    std::string composer;
    uint16_t year = 0;
    std::string lyrics;                  // unsynchronised lyrics, UTF-8
    std::vector<uint8_t> coverBytes;     // the encoded front cover (else the first picture)
    std::string releaseId;               // the MusicBrainz release id, as the tag has it

    /// Reads the tags of the file; a file TagLib cannot read gives empty tags, not an error:
    /// its audio may still play.
    static TrackTags readFromFile(const std::string& path);
};

}  // namespace QuorvaneHost

#endif
