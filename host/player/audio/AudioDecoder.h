#ifndef QuorvaneHost_AudioDecoder_h
#define QuorvaneHost_AudioDecoder_h

#include <memory>
#include <string>

#include "AudioSource.h"
#include "DecodedAudio.h"

namespace QuorvaneHost {

/// Opens audio files for decoding: MPEG audio (MP3) with libmpg123, Ogg Vorbis with libvorbisfile,
/// everything else (WAV, FLAC, Ogg Opus, AIFF, ...) with libsndfile. A file that cannot be opened,
/// holds no audio or has no length this player accepts is refused with a reason.
class AudioDecoder {
public:
    static constexpr double kMaximumDurationInSeconds = 2.0 * 3600.0;
    static constexpr int kMinimumSampleRate = 4000;
    static constexpr int kMaximumSampleRate = 384000;

    /// A source that decodes the file piece by piece; null with a reason. A warning tells of
    /// damage that still lets the file play (empty otherwise).
    static std::unique_ptr<AudioSource> openFile(const std::string& path, std::string& error, std::string& warning);
    /// Decodes a whole file into memory (short sounds only: tests, tools); stops at a decoding error.
    static bool decodeFile(const std::string& path, DecodedAudio& audio, std::string& error);

    static bool sampleRateIsUsable(long rate) { return rate >= kMinimumSampleRate && rate <= kMaximumSampleRate; }

private:
    static bool isMpegAudio(const std::string& path);
    static bool isOggVorbis(const std::string& path);
};

}  // namespace QuorvaneHost

#endif
