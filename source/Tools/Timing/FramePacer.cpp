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
      samples() {}

void FramePacer::restart(Clock::time_point now) {
    nextFrameTime = now;
    lastFrameEnd = now;
    sampleCount = 0;
    pacing = Pacing::byTimer;
    if (presentMayPace) startProbe(now);
}

void FramePacer::startProbe(Clock::time_point now) {
    pacing = Pacing::probing;
    lastProbeStart = now;
    sampleCount = 0;
    nextFrameTime = now;
}

void FramePacer::frameDone(Clock::time_point now, Clock::duration presentTook) {
    if (presentMayPace) {
        samples[sampleCount++] = {now - lastFrameEnd, presentTook};
        lastFrameEnd = now;
        if (sampleCount == kProbeFrames) decideFromSamples(now);
    }
    if (pacing == Pacing::byTimer) {
        advanceOnTheGrid(now);
    } else {
        nextFrameTime = now;  // the next swap waits for the refresh: no second clock
    }
}

void FramePacer::decideFromSamples(Clock::time_point now) {
    sampleCount = 0;
    const bool swapsPace = samplesShowPacingSwaps();
    switch (pacing) {
        case Pacing::probing:
        case Pacing::byPresent:
            if (swapsPace) {
                pacing = Pacing::byPresent;
            } else {
                pacing = Pacing::byTimer;
                nextFrameTime = now;  // the timer's grid starts here
            }
            break;
        case Pacing::byTimer:
            // Under the timer a swap that waits for the refresh waits half a period in the
            // median; one that only copies the frame does not.
            if (medianOf(&FrameSample::presentTook) * 4 >= framePeriod && now - lastProbeStart >= kProbeRetryInterval) {
                startProbe(now);
            }
            break;
    }
}

bool FramePacer::samplesShowPacingSwaps() const {
    // Back to back, a swap that waits for the refresh takes what the drawing left of the period,
    // and the frames come one period apart. Both must hold: a slow copy in a swap that returns
    // at once would otherwise pass for waiting.
    const bool swapsWait = medianOf(&FrameSample::presentTook) * 4 >= framePeriod;
    const bool noFasterThanTheDisplay = medianOf(&FrameSample::sinceLastFrame) * 10 >= framePeriod * 9;
    return swapsWait && noFasterThanTheDisplay;
}

FramePacer::Clock::duration FramePacer::medianOf(Clock::duration FrameSample::*field) const {
    Clock::duration values[kProbeFrames];
    for (int index = 0; index < kProbeFrames; ++index) values[index] = samples[index].*field;
    Clock::duration* const middle = values + kProbeFrames / 2;
    std::nth_element(values, middle, values + kProbeFrames);
    return *middle;
}

void FramePacer::advanceOnTheGrid(Clock::time_point now) {
    nextFrameTime += framePeriod;
    if (nextFrameTime <= now) {
        const auto missedPeriods = (now - nextFrameTime) / framePeriod + 1;
        nextFrameTime += missedPeriods * framePeriod;
    }
}

}  // namespace Orbel
