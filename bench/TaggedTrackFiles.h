#ifndef QuorvaneBench_TaggedTrackFiles_h
#define QuorvaneBench_TaggedTrackFiles_h

// Short audio files with the tags a player reads: title, artist, album, composer, year, lyrics
// and an embedded cover, written with libsndfile (the audio) and TagLib (the tags). Used by the
// soak program for its playlist and by the fuzz seeds for the tag readers.

#include <cstdint>
#include <string>
#include <vector>

namespace QuorvaneBench {

enum class TrackKind {
    kWave,  // RIFF WAVE with an ID3v2 chunk (APIC, USLT)
    kFlac,  // FLAC with Vorbis comments and a picture block
    kAiff,  // AIFF with an ID3v2 chunk
    kMP3,   // an ID3v2 tag before silent MPEG-1 Layer III frames
};

struct TaggedTrack {
    std::string title;
    std::string artist;
    std::string album;
    std::string composer;
    unsigned int year = 0;
    std::string lyrics;              // UTF-8
    std::vector<uint8_t> cover;      // encoded JPEG or PNG; empty: none
    std::string coverMimeType;       // "image/jpeg" or "image/png"
    double seconds = 0.5;
    int sampleRate = 22050;
    double frequency = 440.0;
};

/// Writes the track; false with a reason when the audio or the tags cannot be written.
bool writeTaggedTrack(const std::string& path, TrackKind kind, const TaggedTrack& track, std::string& error);

/// The file name extension of the kind ("wav", "flac", "aiff", "mp3").
const char* extensionOf(TrackKind kind);

}  // namespace QuorvaneBench

#endif
