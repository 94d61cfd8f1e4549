#ifndef QuorvaneHost_PngFrameOutput_h
#define QuorvaneHost_PngFrameOutput_h

#include <vector>

#include "FrameOutput.h"
#include "FrameWorker.h"

namespace QuorvaneHost {

/// Frames as PNG files frame-000001.png, frame-000002.png, ... in a folder (made if missing).
/// Frame files of an earlier run in the folder are removed first, so that the folder holds exactly
/// this run's frames. The frames are compressed and written on a thread of their own (FrameWorker)
/// while the next one renders; the render step only turns them into RGB rows.
class PngFrameOutput : public FrameOutput {
public:
    explicit PngFrameOutput(std::string folder);
    ~PngFrameOutput() override;

    bool open(uint32_t width, uint32_t height, int framesPerSecond, std::string& error) override;
    void appendAudio(const int16_t*, uint64_t, uint32_t) override {}
    bool finish(std::string& error) override;
    std::string describe() const override;

    /// "frame-000001.png" for frame 1.
    static std::string frameFileName(uint64_t frameNumber);

private:
    /// Runs on the worker's thread.
    bool writeFrameFile(const std::vector<uint8_t>& rgb, uint64_t frameNumber, std::string& error);

    std::string folder;
};

}  // namespace QuorvaneHost

#endif
