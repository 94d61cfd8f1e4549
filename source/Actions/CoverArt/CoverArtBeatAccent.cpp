/*
 * Turns beats into a level by running a single phase animation whose starting phase is chosen to
 * match the level already reached. Both ways in, a beat and a settle, invert the level curve and
 * hand the phase found to one routine, which replaces the queued animation. The queue's callback
 * then writes phase and level back until the phase reaches 1.
 */
#include "CoverArtBeatAccent.h"

#include <algorithm>
#include <cmath>

#include "VisualAnimation.h"
#include "VisualAnimationQueue.h"

namespace Orbel {

namespace {

constexpr double kRiseShare =
    static_cast<double>(CoverArtBeatAccent::kRiseInMilliseconds) / CoverArtBeatAccent::kDurationInMilliseconds;

}  // namespace

// The queued animation holds a raw pointer to this object and must not outlive it.
CoverArtBeatAccent::~CoverArtBeatAccent() {
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(animationOwner, kCustomAnimatedProperty);
}

double CoverArtBeatAccent::levelAtPhase(double phase) {
    if (!(phase > 0.0) || phase >= 1.0) return 0.0;
    if (phase < kRiseShare) return std::sin(M_PI_2 * phase / kRiseShare);
    return std::cos(M_PI_2 * (phase - kRiseShare) / (1.0 - kRiseShare));
}

void CoverArtBeatAccent::strike() {
    if (running && phase < kRiseShare) return;
    // The rise starts where the level stands: the phase on the rising side with the same level.
    runFrom(kRiseShare * std::asin(std::clamp(level, 0.0, 1.0)) / M_PI_2);
}

void CoverArtBeatAccent::settle() {
    if (isAtRest()) return;
    // The phase on the settling side with the same level.
    runFrom(kRiseShare + (1.0 - kRiseShare) * std::acos(std::clamp(level, 0.0, 1.0)) / M_PI_2);
}

void CoverArtBeatAccent::runFrom(double startPhase) {
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(animationOwner, kCustomAnimatedProperty);
    phase = startPhase;
    running = true;
    VisualAnimation accent(kCustomAnimatedProperty);
    accent.setStartValue(startPhase, false);
    accent.setStopValue(1.0);
    accent.setDurationInMilliseconds(
        static_cast<uint32_t>(std::lround(kDurationInMilliseconds * (1.0 - startPhase))));
    accent.setAnimateCallbackFunctionPtr(animatePhase, this);
    VisualAnimationQueue::push(accent, animationOwner);
}

void CoverArtBeatAccent::animatePhase(double phase, void* accent) {
    if (!accent) return;
    auto* self = static_cast<CoverArtBeatAccent*>(accent);
    self->phase = phase;
    self->level = levelAtPhase(phase);
    if (phase >= 1.0) self->running = false;
}

}  // namespace Orbel
