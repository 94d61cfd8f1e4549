#ifndef QuorvaneHost_AudioDecoder_h
#define QuorvaneHost_AudioDecoder_h

#include <string>

#include "DecodedAudio.h"

namespace QuorvaneHost {

/// Decodes an audio file completely: MPEG audio (MP3) with libmpg123, everything else (WAV,
/// FLAC, Ogg Vorbis and Opus, AIFF, ...) with libsndfile. A file that cannot be opened, holds no
/// audio, is truncated or fails to decode is refused with a reason; nothing is half decoded.
class AudioDecoder {
public:
    /// Longer tracks are refused rather than filling the memory.
    static constexpr double kMaximumDurationInSeconds = 2.0 * 3600.0;
    static constexpr int kMinimumSampleRate = 4000;
    static constexpr int kMaximumSampleRate = 384000;

    static bool decodeFile(const std::string& path, DecodedAudio& audio, std::string& error);

private:
    static bool isMpegAudio(const std::string& path);
    static bool decodeWithSndfile(const std::string& path, DecodedAudio& audio, std::string& error);
    static bool decodeWithMpg123(const std::string& path, DecodedAudio& audio, std::string& error);
    /// Appends frames of any channel count as stereo.
    static void appendAsStereo(const int16_t* frames, std::size_t frameCount, int channels, DecodedAudio& audio);
};

}  // namespace QuorvaneHost

#endif
