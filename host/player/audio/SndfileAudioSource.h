#ifndef QuorvaneHost_SndfileAudioSource_h
#define QuorvaneHost_SndfileAudioSource_h

#include <memory>
#include <vector>

#include "AudioSource.h"

struct sf_private_tag;

namespace QuorvaneHost {

/// WAV, FLAC, Ogg Vorbis and Opus, AIFF and the other formats of libsndfile, read piece by piece.
class SndfileAudioSource : public AudioSource {
public:
    /// Frames decoded before the target of a seek and dropped.
    static constexpr uint64_t kPrerollFrames = 4096;

    ~SndfileAudioSource() override;

    /// Opens the file; null with a reason when it holds no audio this player can play. A file whose
    /// header announces more audio than it holds opens with a warning: what is there plays.
    static std::unique_ptr<SndfileAudioSource> open(const std::string& path, std::string& error, std::string& warning);

    uint32_t getSampleRate() const override { return sampleRate; }
    uint64_t getFrameCount() const override { return frameCount; }
    uint64_t read(int16_t* out, uint64_t frameCount, std::string& error) override;
    bool seek(uint64_t frame, std::string& error) override;

private:
    SndfileAudioSource() = default;
    uint64_t measureLength();

    sf_private_tag* file = nullptr;
    int channels = 0;
    uint32_t sampleRate = 0;
    uint64_t frameCount = 0;
    std::vector<int16_t> chunk;
};

}  // namespace QuorvaneHost

#endif
