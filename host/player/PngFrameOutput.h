#ifndef QuorvaneHost_PngFrameOutput_h
#define QuorvaneHost_PngFrameOutput_h

#include <vector>

#include "FrameOutput.h"

namespace QuorvaneHost {

/// Frames as PNG files frame-000001.png, frame-000002.png, ... in a folder (made if missing).
/// Frame files of an earlier run in the folder are removed first, so that the folder holds exactly
/// this run's frames.
class PngFrameOutput : public FrameOutput {
public:
    explicit PngFrameOutput(std::string folder);

    bool open(uint32_t width, uint32_t height, int framesPerSecond, std::string& error) override;
    bool writeFrame(const uint32_t* pixels, std::string& error) override;
    void appendAudio(const int16_t*, uint64_t, uint32_t) override {}
    bool finish(std::string& error) override;
    std::string describe() const override;

    /// "frame-000001.png" for frame 1.
    static std::string frameFileName(uint64_t frameNumber);

private:
    std::string folder;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t framesWritten = 0;
    std::vector<uint8_t> rgb;
};

}  // namespace QuorvaneHost

#endif
