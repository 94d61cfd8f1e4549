#ifndef QuorvaneHost_Mpg123AudioSource_h
#define QuorvaneHost_Mpg123AudioSource_h

#include <memory>

#include "AudioSource.h"

struct mpg123_handle_struct;

namespace QuorvaneHost {

/// MPEG audio (MP3, MP2) read piece by piece with libmpg123, which also makes mono stereo.
class Mpg123AudioSource : public AudioSource {
public:
    ~Mpg123AudioSource() override;

    /// Opens the file and scans its frames for the exact length and sample-exact seeking. A file
    /// whose Info tag announces more audio than its frames hold (cut short) opens with a
    /// warning: what is there plays.
    static std::unique_ptr<Mpg123AudioSource> open(const std::string& path, std::string& error,
                                                   std::string& warning);

    uint32_t getSampleRate() const override { return sampleRate; }
    uint64_t getFrameCount() const override { return frameCount; }
    uint64_t read(int16_t* out, uint64_t frameCount, std::string& error) override;
    bool seek(uint64_t frame, std::string& error) override;

private:
    Mpg123AudioSource() = default;

    mpg123_handle_struct* handle = nullptr;
    uint32_t sampleRate = 0;
    uint64_t frameCount = 0;
};

}  // namespace QuorvaneHost

#endif
