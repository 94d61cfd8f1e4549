#ifndef QuorvaneHost_FrameOutput_h
#define QuorvaneHost_FrameOutput_h

#include <cstdint>
#include <memory>
#include <string>

#include "FrameWorker.h"

namespace QuorvaneHost {

/// Where a headless run puts its frames: PNG files in a folder or a video.
/// Frames come as the plug-in delivers them: 0xAARRGGBB words, bottom row first, whole or in
/// bands of rows from the bottom up. Either way they go straight into a buffer of the output's
/// FrameWorker, in what it writes, and are written on the worker's thread.
class FrameOutput {
public:
    virtual ~FrameOutput() = default;

    /// Makes the output for a path: a name ending in .mp4 or .webm is a video, anything else a
    /// folder of frames.
    static std::unique_ptr<FrameOutput> forPath(const std::string& path);
    static bool isVideoPath(const std::string& path);

    virtual bool open(uint32_t width, uint32_t height, int framesPerSecond, std::string& error) = 0;

    /// A frame in bands: beginFrame (which waits while the writer is behind; false with its
    /// reason once it refused a frame), writeRows for each band from the bottom up, then
    /// endFrame, or cancelFrame to drop what was written of it.
    bool beginFrame(std::string& error) { return worker.beginFrame(error); }
    void writeRows(const uint32_t* pixels, uint32_t firstRow, uint32_t rowCount) {
        worker.fillRows(pixels, firstRow, rowCount);
    }
    void endFrame() { worker.endFrame(); }
    void cancelFrame() { worker.cancelFrame(); }
    /// The frame before once more; false when there was none yet.
    bool repeatFrame(std::string& error) { return worker.repeatLastFrame(error); }
    /// A whole frame of the canvas's size.
    bool writeFrame(const uint32_t* pixels, std::string& error) { return worker.submit(pixels, height, error); }

    /// The sound that plays during the frames, appended in play order (16-bit stereo).
    virtual void appendAudio(const int16_t* samples, uint64_t frameCount, uint32_t sampleRate) = 0;
    /// Completes the output; false with a reason when it could not be completed.
    virtual bool finish(std::string& error) = 0;
    /// What to tell the user about where the frames went.
    virtual std::string describe() const = 0;
    /// Where the output's time went a frame, for a closing line; empty when it keeps no account.
    virtual std::string describeTiming() const { return {}; }
    /// Seconds the render step spent handing frames over: filling buffers and waiting for them.
    double secondsHandingOver() const { return worker.secondsFilling() + worker.secondsWaitingForBuffers(); }

protected:
    uint32_t width = 0;
    uint32_t height = 0;
    // An output's destructor abandons it first: the thread must end before what it writes with.
    FrameWorker worker;
};

}  // namespace QuorvaneHost

#endif
