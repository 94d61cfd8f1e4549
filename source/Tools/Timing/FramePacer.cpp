#include "FramePacer.h"

#include <algorithm>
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

FramePacer::FramePacer(double framesPerSecond, bool aPresentMayPace)
    : framePeriod(periodOf(framesPerSecond)),
      nextFrameTime(),
      pacing(aPresentMayPace ? Pacing::probing : Pacing::byTimer),
      presentMayPace(aPresentMayPace),
      probeIntervals() {}

void FramePacer::restart(Clock::time_point now) {
    nextFrameTime = now;
    lastFrameEnd = now;
    probedFrames = 0;
    pacing = presentMayPace ? Pacing::probing : Pacing::byTimer;
}

void FramePacer::frameDone(Clock::time_point now) {
    if (pacing == Pacing::probing) {
        probeIntervals[probedFrames++] = now - lastFrameEnd;
        lastFrameEnd = now;
        if (probedFrames == kProbeFrames) decideFromProbe();
        if (pacing == Pacing::probing) {
            nextFrameTime = now;
            return;
        }
    }
    if (pacing == Pacing::byPresent) {
        nextFrameTime = now;
        return;
    }
    nextFrameTime += framePeriod;
    if (nextFrameTime <= now) {
        const auto missedPeriods = (now - nextFrameTime) / framePeriod + 1;
        nextFrameTime += missedPeriods * framePeriod;
    }
}

void FramePacer::decideFromProbe() {
    Clock::duration* const middle = probeIntervals + kProbeFrames / 2;
    std::nth_element(probeIntervals, middle, probeIntervals + kProbeFrames);
    pacing = *middle * 2 >= framePeriod ? Pacing::byPresent : Pacing::byTimer;
    if (pacing == Pacing::byTimer) {
        nextFrameTime = lastFrameEnd;  // the timer's grid starts here
    }
}

}  // namespace Orbel
