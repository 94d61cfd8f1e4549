#ifndef QuorvaneHost_VideoFrameOutput_h
#define QuorvaneHost_VideoFrameOutput_h

#include <memory>
#include <vector>

#include "FrameOutput.h"
#include "FrameWorker.h"
#include "VideoEncoder.h"
#include "Yuv420Converter.h"

namespace QuorvaneHost {

/// A video made in the player's own process: frames become 4:2:0 pictures (Yuv420Converter) as
/// they are handed over, and a thread of their own (FrameWorker) encodes them (VideoEncoder:
/// H.264 for .mp4, VP9 for .webm) into the output while the sound (AAC or Opus) is encoded as
/// the player hands it over, both muxed as they come. The render step waits only when the
/// encoder is two frames behind. The video takes the output's name once it is whole.
class VideoFrameOutput : public FrameOutput {
public:
    explicit VideoFrameOutput(std::string outputPath);
    ~VideoFrameOutput() override;

    bool open(uint32_t width, uint32_t height, int framesPerSecond, std::string& error) override;
    void appendAudio(const int16_t* samples, uint64_t frameCount, uint32_t sampleRate) override;
    bool finish(std::string& error) override;
    std::string describe() const override;
    std::string describeTiming() const override;

private:
    bool isWebM() const;
    /// Ends the encoder and removes what it wrote.
    void discard();
    /// Sound at another rate than the first track's, converted to it.
    void convertRate(const int16_t* samples, uint64_t frameCount, uint32_t sampleRate);

    std::string outputPath;
    std::string partialPath;  // where the video grows until it is whole
    std::unique_ptr<Yuv420Converter> converter;
    std::unique_ptr<VideoEncoder> encoder;
    bool finished = false;

    uint32_t audioSampleRate = 0;  // the rate of the first track; later tracks are converted to it
    std::vector<int16_t> convertedAudio;
    std::string soundError;  // the first sound the encoder refused: the export fails with it
};

}  // namespace QuorvaneHost

#endif
