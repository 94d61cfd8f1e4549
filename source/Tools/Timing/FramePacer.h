#ifndef FramePacer_h
#define FramePacer_h

#include <chrono>

namespace Orbel {

/// Decides when the next frame is due, from one clock only. Where presenting a frame waits for
/// the display's refresh (a swap interval the driver honours), the swap paces the frames and the
/// pacer lets each frame follow the last at once: a timer of our own beside it would beat against
/// the refresh and drop frames. Where swaps return at once (Xvfb, a driver without a swap
/// interval) the pacer keeps time itself on the steady clock, on the grid of the first frame, as
/// a display's refreshes are: a frame that ran late skips the missed refreshes instead of
/// rendering them in a burst.
///
/// Which of the two applies is learnt from the swaps themselves. With presentMayPace, a probe
/// draws kProbeFrames frames back to back and times each swap: the swaps pace when, in the
/// median, a swap waits a good part of a period and the frames come no faster than the display's
/// refresh. A long frame whose swap returns at once is drawing, not waiting. The decision is
/// checked again all the time: paced frames that start coming faster than the refresh go back
/// to the timer at once, and under the timer, swaps that start to wait bring a new probe (at
/// most every kProbeRetryInterval), so a probe misled by slow first frames is mended.
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    /// Frames measured before each decision.
    static constexpr int kProbeFrames = 9;
    /// Least time between two probes started from the timer.
    static constexpr std::chrono::seconds kProbeRetryInterval{5};

    explicit FramePacer(double framesPerSecond, bool presentMayPace = false);

    /// The first frame is due at once; a new probe begins where presents may pace.
    void restart(Clock::time_point now);
    bool isFrameDue(Clock::time_point now) const { return now >= nextFrameTime; }
    Clock::time_point getNextFrameTime() const { return nextFrameTime; }
    /// Call after a frame was presented (now: its end), with the time presenting it took.
    void frameDone(Clock::time_point now, Clock::duration presentTook = Clock::duration::zero());
    Clock::duration getFramePeriod() const { return framePeriod; }
    /// True while presenting is found to wait for the display's refresh.
    bool isPacedByPresent() const { return pacing == Pacing::byPresent; }
    /// True while the frames run back to back to learn who paces.
    bool isProbing() const { return pacing == Pacing::probing; }

private:
    enum class Pacing { probing, byPresent, byTimer };

    struct FrameSample {
        Clock::duration sinceLastFrame;
        Clock::duration presentTook;
    };

    void startProbe(Clock::time_point now);
    /// Decides from the last kProbeFrames samples, once they are all there.
    void decideFromSamples(Clock::time_point now);
    bool samplesShowPacingSwaps() const;
    Clock::duration medianOf(Clock::duration FrameSample::*field) const;
    void advanceOnTheGrid(Clock::time_point now);

    Clock::duration framePeriod;
    Clock::time_point nextFrameTime;
    Pacing pacing;
    const bool presentMayPace;
    Clock::time_point lastFrameEnd;
    Clock::time_point lastProbeStart;
    int sampleCount = 0;
    FrameSample samples[kProbeFrames];
};

}  // namespace Orbel

#endif
