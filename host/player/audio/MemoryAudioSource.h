#ifndef QuorvaneHost_MemoryAudioSource_h
#define QuorvaneHost_MemoryAudioSource_h

#include <memory>

#include "AudioSource.h"
#include "DecodedAudio.h"

namespace QuorvaneHost {

/// Audio that is already in memory (the synthesised demo, test sounds) read as a source.
class MemoryAudioSource : public AudioSource {
public:
    explicit MemoryAudioSource(std::shared_ptr<const DecodedAudio> audio);

    uint32_t getSampleRate() const override { return audio->sampleRate; }
    uint64_t getFrameCount() const override { return audio->frameCount(); }
    uint64_t read(int16_t* out, uint64_t frameCount, std::string& error) override;
    bool seek(uint64_t frame, std::string& error) override;

private:
    std::shared_ptr<const DecodedAudio> audio;
    uint64_t position = 0;
};

}  // namespace QuorvaneHost

#endif
