#ifndef QuorvaneHost_VideoFrameOutput_h
#define QuorvaneHost_VideoFrameOutput_h

#include <sys/types.h>

#include <memory>
#include <vector>

#include "FrameOutput.h"
#include "FrameWorker.h"
#include "PrivateFolder.h"
#include "Yuv420Converter.h"

struct sf_private_tag;

namespace QuorvaneHost {

/// A video made by ffmpeg: frames become 4:2:0 pictures (Yuv420Converter) as they are handed
/// over, and a thread of their own (FrameWorker) writes them through a pipe into an encoder
/// (H.264 for .mp4, VP9 for .webm) that writes a picture-only file beside the output. The
/// render step waits only when the encoder is two frames behind; the sound of the run is
/// kept in a WAV file in a private folder in the cache (or output) folder, and at the end a
/// second ffmpeg run puts both into the output (AAC or Opus sound) without encoding the
/// pictures again.
class VideoFrameOutput : public FrameOutput {
public:
    explicit VideoFrameOutput(std::string outputPath);
    ~VideoFrameOutput() override;

    bool open(uint32_t width, uint32_t height, int framesPerSecond, std::string& error) override;
    void appendAudio(const int16_t* samples, uint64_t frameCount, uint32_t sampleRate) override;
    bool finish(std::string& error) override;
    std::string describe() const override;
    std::string describeTiming() const override;

    /// The encoder's command line for a picture of the size, without the output path.
    static std::vector<std::string> encoderArguments(uint32_t pictureWidth, uint32_t pictureHeight,
                                                     int framesPerSecond, bool webM);

private:
    bool isWebM() const;
    std::string picturesOnlyPath() const;
    bool startEncoder(std::string& error);
    /// Waits for ffmpeg; false with a reason unless it ended well.
    static bool waitForProcess(pid_t process, std::string& error);
    static bool runToEnd(const std::vector<std::string>& arguments, std::string& error);
    void closeAudio();
    /// Runs on the worker's thread.
    bool sendPicture(const std::vector<uint8_t>& picture, std::string& error);
    /// Closes the pipe and waits for the encoder; false with a reason unless it ended well.
    bool endEncoder(std::string& error);

    std::string outputPath;
    int framesPerSecond = 30;
    pid_t encoder = -1;
    int encoderInput = -1;
    std::unique_ptr<Yuv420Converter> converter;

    PrivateFolder temporaryFolder;
    sf_private_tag* audioFile = nullptr;
    uint32_t audioSampleRate = 0;  // the rate of the first track; later tracks are converted to it
    uint64_t audioFramesWritten = 0;
};

}  // namespace QuorvaneHost

#endif
