#ifndef QuorvaneHost_FrameOutput_h
#define QuorvaneHost_FrameOutput_h

#include <cstdint>
#include <memory>
#include <string>

namespace QuorvaneHost {

/// Where a headless run puts its frames: PNG files in a folder or a video made by ffmpeg.
/// Frames come as the plug-in delivers them: 0xAARRGGBB words, bottom row first.
class FrameOutput {
public:
    virtual ~FrameOutput() = default;

    /// Makes the output for a path: a name ending in .mp4 or .webm is a video, anything else a
    /// folder of frames.
    static std::unique_ptr<FrameOutput> forPath(const std::string& path);
    static bool isVideoPath(const std::string& path);

    virtual bool open(uint32_t width, uint32_t height, int framesPerSecond, std::string& error) = 0;
    virtual bool writeFrame(const uint32_t* pixels, std::string& error) = 0;
    /// The sound that plays during the frames, appended in play order (16-bit stereo).
    virtual void appendAudio(const int16_t* samples, uint64_t frameCount, uint32_t sampleRate) = 0;
    /// Completes the output; false with a reason when it could not be completed.
    virtual bool finish(std::string& error) = 0;
    /// What to tell the user about where the frames went.
    virtual std::string describe() const = 0;
    /// Where the output's time went a frame, for a closing line; empty when it keeps no account.
    virtual std::string describeTiming() const { return {}; }
};

}  // namespace QuorvaneHost

#endif
