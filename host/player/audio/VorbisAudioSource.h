#ifndef QuorvaneHost_VorbisAudioSource_h
#define QuorvaneHost_VorbisAudioSource_h

#include <memory>
#include <vector>

#include "AudioSource.h"

namespace QuorvaneHost {

/// Ogg Vorbis read piece by piece with libvorbisfile, whose seeks land on the exact sample with
/// the overlap of the block before (libsndfile's land some frames off near the end of a file).
class VorbisAudioSource : public AudioSource {
public:
    ~VorbisAudioSource() override;

    /// Opens the file; null when it is no Ogg Vorbis file (error says why). A file that ends
    /// before its stream's last page (cut short) opens with a warning: what is there plays.
    static std::unique_ptr<VorbisAudioSource> open(const std::string& path, std::string& error,
                                                   std::string& warning);

    uint32_t getSampleRate() const override { return sampleRate; }
    uint64_t getFrameCount() const override { return frameCount; }
    uint64_t read(int16_t* out, uint64_t frameCount, std::string& error) override;
    bool seek(uint64_t frame, std::string& error) override;

private:
    struct File;
    VorbisAudioSource();

    std::unique_ptr<File> file;
    uint32_t sampleRate = 0;
    uint64_t frameCount = 0;
    std::vector<int16_t> chunk;
};

}  // namespace QuorvaneHost

#endif
