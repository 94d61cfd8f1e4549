#ifndef FramePacer_h
#define FramePacer_h

#include <chrono>

namespace Orbel {

/// Decides when the next frame is due, at a fixed rate on the steady clock. Buffer swaps do not
/// pace frames under every X server (Xvfb swaps at once), so the display link keeps time itself.
/// Frames stay on the grid of the first one, as a display's refreshes do: a frame that ran late
/// makes the missed refreshes be skipped instead of rendered in a burst.
class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit FramePacer(double framesPerSecond);

    /// The first frame is due at once.
    void restart(Clock::time_point now);
    bool isFrameDue(Clock::time_point now) const { return now >= nextFrameTime; }
    Clock::time_point getNextFrameTime() const { return nextFrameTime; }
    /// Call after a frame ran: moves the deadline to the first refresh after now.
    void frameDone(Clock::time_point now);
    Clock::duration getFramePeriod() const { return framePeriod; }

private:
    Clock::duration framePeriod;
    Clock::time_point nextFrameTime;
};

}  // namespace Orbel

#endif
