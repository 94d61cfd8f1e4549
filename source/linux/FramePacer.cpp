/*
 * Turns a frame rate into a fixed period and moves the deadline along multiples of it.
 */
#include "FramePacer.h"

#include <cmath>

namespace Orbel {

namespace {

constexpr double kFallbackFramesPerSecond = 60.0;

FramePacer::Clock::duration periodOf(double framesPerSecond) {
    if (!std::isfinite(framesPerSecond) || framesPerSecond < 1.0) {
        framesPerSecond = kFallbackFramesPerSecond;
    }
    return std::chrono::duration_cast<FramePacer::Clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond));
}

}  // namespace

FramePacer::FramePacer(double framesPerSecond) : framePeriod(periodOf(framesPerSecond)), nextFrameTime() {}

void FramePacer::restart(Clock::time_point now) { nextFrameTime = now; }

void FramePacer::frameDone(Clock::time_point now) {
    nextFrameTime += framePeriod;
    if (nextFrameTime <= now) {
        // With a 10 ms period and a deadline at 0, a frame done at 25 first gives 10, then adds 1
        // + 1 periods: 30, the first refresh after now.
        const auto missedPeriods = (now - nextFrameTime) / framePeriod + 1;
        nextFrameTime += missedPeriods * framePeriod;
    }
}

}  // namespace Orbel
