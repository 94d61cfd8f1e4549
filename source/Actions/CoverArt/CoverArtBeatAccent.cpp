#include "CoverArtBeatAccent.h"

#include <algorithm>
#include <cmath>

#include "VisualAnimation.h"
#include "VisualAnimationQueue.h"

namespace Orbel {

CoverArtBeatAccent::~CoverArtBeatAccent() {
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(animationOwner, kCustomAnimatedProperty);
}

void CoverArtBeatAccent::strike() {
    // A rise or settle under way ends here: the new rise takes over from the level it reached.
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(animationOwner, kCustomAnimatedProperty);
    const double from = std::clamp(level, 0.0, 1.0);
    VisualAnimation rise(kCustomAnimatedProperty);
    rise.setStartValue(from, false);
    rise.setStopValue(1.0);
    rise.setDurationInMilliseconds(
        static_cast<uint32_t>(std::lround(kRiseInMilliseconds * (1.0 - from))));
    rise.setInterpolationType(kSinusoidalInterpolation);
    rise.setAnimateCallbackFunctionPtr(animateLevel, this);
    rise.setCallbackToNotifyBeforeDeath(handleRiseDies, this);
    VisualAnimationQueue::push(rise, animationOwner);
}

void CoverArtBeatAccent::settle() {
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(animationOwner, kCustomAnimatedProperty);
    if (isAtRest()) return;
    startSettle(static_cast<uint32_t>(std::lround(kSettleInMilliseconds * std::min(level, 1.0))));
}

void CoverArtBeatAccent::startSettle(uint32_t durationInMilliseconds) {
    VisualAnimation fall(kCustomAnimatedProperty);
    fall.setStartValue(level, false);
    fall.setStopValue(0.0);
    fall.setDurationInMilliseconds(durationInMilliseconds);
    fall.setInterpolationType(kSinusoidalInterpolation);
    fall.setAnimateCallbackFunctionPtr(animateLevel, this);
    VisualAnimationQueue::push(fall, animationOwner);
}

void CoverArtBeatAccent::animateLevel(double value, void* accent) {
    if (accent) static_cast<CoverArtBeatAccent*>(accent)->level = std::clamp(value, 0.0, 1.0);
}

void CoverArtBeatAccent::handleRiseDies(VisualAnimationComponent*, void* accent) {
    if (!accent) return;
    auto* self = static_cast<CoverArtBeatAccent*>(accent);
    self->level = 1.0;
    self->startSettle(kSettleInMilliseconds);
}

}  // namespace Orbel
