#ifndef QuorvaneHost_DecodedAudio_h
#define QuorvaneHost_DecodedAudio_h

#include <cstdint>
#include <vector>

namespace QuorvaneHost {

/// A whole track in memory as 16-bit stereo: mono sources are doubled into both channels and
/// sources with more channels keep their first two (front left and right). Random access at any
/// play position is what the pulses, the seek keys and the sound output need.
struct DecodedAudio {
    static constexpr int kChannels = 2;

    uint32_t sampleRate = 0;
    std::vector<int16_t> samples;  // interleaved: left, right, left, right, ...

    uint64_t frameCount() const { return samples.size() / kChannels; }
    double durationInSeconds() const {
        return sampleRate == 0 ? 0.0 : static_cast<double>(frameCount()) / static_cast<double>(sampleRate);
    }
    uint32_t durationInMS() const {
        return sampleRate == 0 ? 0 : static_cast<uint32_t>(frameCount() * 1000 / sampleRate);
    }
    /// The sample as -1.0 ... +1.0; silence outside the track.
    float sampleAt(uint64_t frame, int channel) const {
        if (frame >= frameCount()) return 0.0f;
        return static_cast<float>(samples[frame * kChannels + static_cast<uint64_t>(channel)]) / 32768.0f;
    }
};

}  // namespace QuorvaneHost

#endif
