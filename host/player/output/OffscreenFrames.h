#ifndef QUORVANE_HOST_OFFSCREEN_FRAMES_H
#define QUORVANE_HOST_OFFSCREEN_FRAMES_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FrameOutput.h"

namespace QuorvaneHost {

/// The frames an offscreen view hands over in bands while the plug-in draws, written straight
/// into an output as they come, so that the host keeps no copy of its own: one frame per draw,
/// of the canvas's size (another size is refused). A draw that delivers none writes the last
/// frame again (black before the first).
class OffscreenFrames {
public:
    /// kNotDrawn: the draw was given up (the run ends), and nothing was written for it.
    enum class Delivery { kDelivered, kFirstMissing, kMissing, kNotDrawn };

    /// How long a draw waits for a frame of a view on its own timer: the first (which may have
    /// shaders to compile) and the later ones.
    static constexpr std::chrono::milliseconds kFirstPatience{5000};
    static constexpr std::chrono::milliseconds kPatience{1000};

    /// Seconds of a steady clock, for the account of the read-back (tests give their own).
    using Clock = std::function<double()>;

    OffscreenFrames(int32_t width, int32_t height, std::chrono::milliseconds firstPatience = kFirstPatience,
                    std::chrono::milliseconds patience = kPatience, Clock clock = nullptr);

    /// The view's band sink; userData is this object.
    static void receiveBand(void* userData, const uint32_t* pixels, int32_t width, int32_t height, int32_t firstRow,
                            int32_t rowCount);

    /// Runs the draw ('Vdrw') and writes the frame it delivers into the output, or the last one
    /// again when it delivers none. A stepped view delivers during the draw; a view that renders
    /// on its own timer gets a moment, and once frames have gone missing a few times, waiting is
    /// given up. A draw that answers false was given up: nothing is written for it. False with
    /// the output's reason when it took no frame.
    bool drawAndWrite(const std::function<bool()>& draw, FrameOutput& output, Delivery& delivery, std::string& error);

    uint64_t missingCount() const { return missing; }

    /// The plug-in's read-back of the delivered frames, as the host sees it through the band
    /// sink: from the arrival of a frame's first band to the return of its last, less the host's
    /// own time in the sink. Before the first band the plug-in renders: its read-back of the first
    /// band waits for the renderer to finish, so that band's own read-back cannot be told apart
    /// and is counted as long as an average later band of the frame.
    double secondsReadingBack() const { return readBackSeconds; }

private:
    /// Under the lock: the frame in progress is over, written or not.
    void endDelivery(bool delivered);
    /// Under the lock: adds a delivered frame's read-back to the total.
    void accountReadBack(double drawStart);
    bool writeBlackFrame(FrameOutput& output, std::string& error) const;

    std::mutex mutex;
    std::condition_variable arrived;
    FrameOutput* output = nullptr;  // while a draw waits for its frame
    int32_t nextRow = -1;           // where the next band of the frame in progress starts; -1: none
    bool delivered = false;
    bool outputFailed = false;
    std::string outputError;
    bool anyFrameWritten = false;
    uint64_t draws = 0;
    uint64_t missing = 0;
    // The bands of the frame in progress: when the first arrived and the last returned, how
    // many came and the time the host spent in the sink for them.
    double firstBandArrived = 0.0;
    double lastBandReturned = 0.0;
    uint32_t bandCount = 0;
    double secondsInSink = 0.0;
    double readBackSeconds = 0.0;
    const int32_t width;
    const int32_t height;
    const std::chrono::milliseconds firstPatience;
    const std::chrono::milliseconds patience;
    const Clock clock;
};

}  // namespace QuorvaneHost

#endif
