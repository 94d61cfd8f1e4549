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
/// Which of the two applies is learnt from the first frames: with presentMayPace, they run back
/// to back, and when their median distance is at least half a period the swaps are pacing.
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    /// Frames measured before deciding who paces.
    static constexpr int kProbeFrames = 9;

    explicit FramePacer(double framesPerSecond, bool presentMayPace = false);

    /// The first frame is due at once; a new probe begins where presents may pace.
    void restart(Clock::time_point now);
    bool isFrameDue(Clock::time_point now) const { return now >= nextFrameTime; }
    Clock::time_point getNextFrameTime() const { return nextFrameTime; }
    /// Call after a frame was presented: moves the deadline to the next frame.
    void frameDone(Clock::time_point now);
    Clock::duration getFramePeriod() const { return framePeriod; }
    /// True once the probe found that presenting waits for the display's refresh.
    bool isPacedByPresent() const { return pacing == Pacing::byPresent; }

private:
    enum class Pacing { probing, byPresent, byTimer };

    void decideFromProbe();

    Clock::duration framePeriod;
    Clock::time_point nextFrameTime;
    Pacing pacing;
    const bool presentMayPace;
    Clock::time_point lastFrameEnd;
    int probedFrames = 0;
    Clock::duration probeIntervals[kProbeFrames];
};

}  // namespace Orbel

#endif
