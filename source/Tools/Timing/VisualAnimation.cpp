/*
 * Runs one property of an asset from a start to a stop value, by speed or by fixed duration, in
 * one or more passes. Once configured, it is tied to its asset by preparePriorToAddingToAsset(),
 * which may move its starting point to the property's present value; start() then begins the first
 * pass or the wait before it, and update() carries on from there. Two pairs of ends live side by
 * side: theTimeline's bounds, which can widen, and startValue and stopValue, which decide where a
 * pass ends. Ready to die is the last state: start() does nothing in it.
 */
#include "VisualAnimation.h"

#include <algorithm>
#include <cmath>

#include "VisualAnimatedAsset.h"
#include "VisualAnimationQueue.h"
#include "VisualErrorHandling.h"
#include "VisualTiming.h"

namespace Orbel {

// A new animation counts as speed based, because setSpeed() sets that flag. The speed comes from
// the timeline's initial distance and duration.
VisualAnimation::VisualAnimation(AnimatedProperty property) : animatedProperty(property) {
    setSpeed(calcSpeed(theTimeline.getDistance(), theTimeline.getDurationInMilliseconds()));
}

VisualAnimation::VisualAnimation(const VisualAnimation& other)
    : VisualAnimationComponent(other), theTimeline(other.theTimeline) {
    copySettingsFrom(other);
}

VisualAnimation& VisualAnimation::operator=(const VisualAnimation& other) {
    if (this == &other) return *this;
    VisualAnimationComponent::operator=(other);
    theTimeline = other.theTimeline;
    copySettingsFrom(other);
    return *this;
}

// The time stamp of the start delay is held by VisualTiming under this identifier, outside the
// object, so it has to be removed along with it.
VisualAnimation::~VisualAnimation() { VisualTiming::removeDurationItemFromDurationMap(startDelayTimingIdentifier); }

// Serves both the copy constructor and the assignment, so a new setting has to be added here or
// copies lose it. User data and enclosingAsset are copied as pointers: both animations then act on
// the same objects. The state is copied too, so a copy of a running animation is running.
// parentCollection and startDelayTimingIdentifier are left out here.
void VisualAnimation::copySettingsFrom(const VisualAnimation& other) {
    animatedProperty = other.animatedProperty;
    remainingNumberOfRepeats = other.remainingNumberOfRepeats;
    animateCallback = other.animateCallback;
    animateCallbackUserData = other.animateCallbackUserData;
    additionalActionCallback = other.additionalActionCallback;
    additionalActionUserData = other.additionalActionUserData;
    startDelayInMilliseconds = other.startDelayInMilliseconds;
    animationState = other.animationState;
    enclosingAsset = other.enclosingAsset;
    speed = other.speed;
    startAtCurrentPropertyValue = other.startAtCurrentPropertyValue;
    startValue = other.startValue;
    startValueVisualStagePosition = other.startValueVisualStagePosition;
    stopValue = other.stopValue;
    stopValueVisualStagePosition = other.stopValueVisualStagePosition;
    isSpeedBased = other.isSpeedBased;
    callbackToNotifyBeforeDeath = other.callbackToNotifyBeforeDeath;
    callbackToNotifyBeforeDeathUserData = other.callbackToNotifyBeforeDeathUserData;
}

// The caller owns the new object.
VisualAnimation* VisualAnimation::clone() const { return new VisualAnimation(*this); }

// Configuration

void VisualAnimation::setStartValue(double value, bool startAtCurrentValue) {
    theTimeline.setStartValue(value);
    startValue = value;
    startAtCurrentPropertyValue = startAtCurrentValue;
    reapplySpeedIfSpeedBased();
}

// Stage positions do not enter the timeline, which runs on plain numbers. bindValueCallbackTo()
// hands them to the asset, so set them before the animation is added.
void VisualAnimation::setStartValue(const VisualStagePosition& position, bool startAtCurrentValue) {
    startValueVisualStagePosition = position;
    startAtCurrentPropertyValue = startAtCurrentValue;
    reapplySpeedIfSpeedBased();
}

void VisualAnimation::setStopValue(double value) {
    theTimeline.setStopValue(value);
    stopValue = value;
    reapplySpeedIfSpeedBased();
}

void VisualAnimation::setStopValue(const VisualStagePosition& position) {
    stopValueVisualStagePosition = position;
    reapplySpeedIfSpeedBased();
}

// Keeps the speed when an end moves, by working out a new duration: 0 to 1 at 0.001 per
// millisecond takes 1000 ms, and with the stop value at 2 it takes 2000 ms. The timeline must
// already have the new end, since setSpeed() reads its distance. An animation with a fixed
// duration is left alone.
void VisualAnimation::reapplySpeedIfSpeedBased() {
    if (isSpeedBased) setSpeed(speed);
}

void VisualAnimation::setCurrentValue(double value) {
    double keptSpeed = speed;
    if (theTimeline.setCurrentValue(value) && isSpeedBased) setSpeed(keptSpeed);
    double lowerEnd = std::min(startValue, stopValue);
    double upperEnd = std::max(startValue, stopValue);
    // A value outside the two ends becomes the new start value. With ends 0 and 1 on an ascending
    // timeline, 1.5 makes startValue 1.5, and the turn below sends the pass down to 1.
    if (value < lowerEnd || value > upperEnd) {
        startValue = value;
        startAtCurrentPropertyValue = true;
    } else if (!startAtCurrentPropertyValue) {
        return;
    }
    if (headsAwayFromStopValue()) turnTowardsStopValue();
}

// Standing exactly on the stop value does not count as heading away, so no turn follows then.
bool VisualAnimation::headsAwayFromStopValue() const {
    double current = theTimeline.getCurrentValue();
    MovingDirection direction = theTimeline.getMovingDirection();
    return (direction == kAscending && current > stopValue) || (direction == kDescending && current < stopValue);
}

void VisualAnimation::turnTowardsStopValue() {
    theTimeline.toggleMovingDirection();
    // The progress already done was measured from the other end; measure it again from this one,
    // or a pass that starts at the far bound would count as over before it began.
    theTimeline.setCurrentValue(theTimeline.getCurrentValue());
}

// Speed is in animation units per millisecond. The present value is read before the duration
// changes, because it has to be set again afterwards.
void VisualAnimation::setSpeed(double newSpeed) {
    double keptValue = theTimeline.getCurrentValue();
    theTimeline.setDurationInMilliseconds(calcDurationInMilliseconds(theTimeline.getDistance(), newSpeed));
    speed = newSpeed;
    // Rescales the part of the pass already done to the new duration.
    theTimeline.setCurrentValue(keptValue);
    isSpeedBased = 1;
}

void VisualAnimation::setDurationInMilliseconds(uint32_t durationInMilliseconds) {
    theTimeline.setDurationInMilliseconds(durationInMilliseconds);
    speed = calcSpeed(theTimeline.getDistance(), durationInMilliseconds);
    // From here on, moving an end keeps this duration instead of the speed.
    isSpeedBased = 0;
}

// The count is in passes, so a mirrored run there and back takes 2; -1 repeats without end. A mode
// that matches neither test leaves the timeline's repeat mode as it was, but the count is stored
// all the same.
void VisualAnimation::setLoopMode(LoopMode loopMode, int32_t numberOfLoops) {
    if ((loopMode & kMirroredRepeat) == kMirroredRepeat) {
        theTimeline.setRepeatMode(kRepeatMirrored);
    } else if ((loopMode & kRepeat) == kRepeat) {
        theTimeline.setRepeatMode(kRepeatFromStart);
    }
    remainingNumberOfRepeats = numberOfLoops;
}

void VisualAnimation::setInterpolationType(InterpolationType type) { theTimeline.setInterpolationType(type); }

void VisualAnimation::setStartDelayInMilliseconds(uint32_t delayInMilliseconds) {
    startDelayInMilliseconds = delayInMilliseconds;
}

// For size, location, opacity and rotation, bindValueCallbackTo() replaces this callback when the
// animation is prepared for an asset; for a custom or undefined property it stays.
void VisualAnimation::setAnimateCallbackFunctionPtr(VisualAnimationAnimateCallback callback, void* userData) {
    animateCallback = callback;
    animateCallbackUserData = userData;
}

void VisualAnimation::setCallbackToPerformAnyAdditionalAction(VisualAnimationComponentCallback callback,
                                                              void* userData) {
    additionalActionCallback = callback;
    additionalActionUserData = userData;
}

void VisualAnimation::setCallbackToNotifyBeforeDeath(VisualAnimationComponentCallback callback, void* userData) {
    callbackToNotifyBeforeDeath = callback;
    callbackToNotifyBeforeDeathUserData = userData;
}

void VisualAnimation::setParentCollection(VisualAnimationComponent* collection) { parentCollection = collection; }

// Accessors

double VisualAnimation::getCurrentValue() const { return theTimeline.getCurrentValue(); }
uint32_t VisualAnimation::getDurationInMilliseconds() const { return theTimeline.getDurationInMilliseconds(); }
MovingDirection VisualAnimation::getMovingDirection() const { return theTimeline.getMovingDirection(); }
RepeatMode VisualAnimation::getRepeatMode() const { return theTimeline.getRepeatMode(); }
AnimatedProperty VisualAnimation::getAnimatedProperty() const { return animatedProperty; }
VisualAnimatedAsset* VisualAnimation::getEnclosingAsset() const { return enclosingAsset; }
bool VisualAnimation::isRunning() const { return animationState == kAnimationRunning; }
bool VisualAnimation::isReadyToDie() const { return animationState == kAnimationReadyToDie; }

// A duration of 0 is taken as 1 ms, which avoids a division by zero.
double VisualAnimation::calcSpeed(double distance, uint32_t durationInMilliseconds) {
    return distance / static_cast<double>(durationInMilliseconds == 0 ? 1 : durationInMilliseconds);
}

double VisualAnimation::calcSpeed(double a, double b, uint32_t durationInMilliseconds) {
    return calcSpeed(std::fabs(a - b), durationInMilliseconds);
}

uint32_t VisualAnimation::calcDurationInMilliseconds(double distance, double speed) {
    // No speed means no way to get there over time: the pass ends at once instead of dividing by 0.
    if (!(speed > 0.0)) return 0;
    return VisualTimeline::truncateToMilliseconds(distance / speed);
}

// Binding to an asset

void VisualAnimation::preparePriorToAddingToAsset(VisualAnimatedAsset& asset) {
    // Animations already queued for this asset and property go first, or two of them would drive
    // the same property at once.
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(asset.getAnimationOwnerIdentifier(),
                                                                    animatedProperty);
    if (startAtCurrentPropertyValue) setCurrentTimelineValueToCurrentPropertyValue(asset, animatedProperty);
    bindValueCallbackTo(asset);
    // Both this pointer and the callback's user data are plain pointers to the asset, so the asset
    // has to outlive any call made through them.
    enclosingAsset = &asset;
}

// Starts the timeline where the property now stands. With ends 0 and 1 on an ascending timeline, a
// present value of 0.4 keeps startValue at 0 and the pass climbs on from 0.4. A present value of
// 1.5 lies beyond the stop value, so startValue becomes 1.5 and the timeline turns to descend to
// 1.
void VisualAnimation::setCurrentTimelineValueToCurrentPropertyValue(VisualAnimatedAsset& asset,
                                                                    AnimatedProperty property) {
    double keptSpeed = speed;
    // A location has no single number of its own, so the asset measures it against this
    // animation's two stage positions.
    double presentValue = (property == kLocationAnimatedProperty)
        ? asset.getCurrentAnimationValueForAnimatedLocation(startValueVisualStagePosition,
                                                            stopValueVisualStagePosition)
        : asset.getCurrentAnimationValueOfProperty(property);
    bool widened = theTimeline.setCurrentValue(presentValue);
    if (headsAwayFromStopValue()) {
        startValue = theTimeline.getCurrentValue();
        turnTowardsStopValue();
    }
    // Wider bounds mean a longer distance; the duration is worked out again so that the speed
    // stays the same.
    if (widened && isSpeedBased) setSpeed(keptSpeed);
}

void VisualAnimation::bindValueCallbackTo(VisualAnimatedAsset& asset) {
    void* assetUserData = static_cast<void*>(&asset);
    switch (animatedProperty) {
        case kSizeAnimatedProperty:
            setAnimateCallbackFunctionPtr(VisualAnimatedAsset::animateScaleFactor, assetUserData);
            break;
        case kLocationAnimatedProperty:
            asset.setStartValueVisualStagePosition(startValueVisualStagePosition);
            asset.setStopValueVisualStagePosition(stopValueVisualStagePosition);
            setAnimateCallbackFunctionPtr(VisualAnimatedAsset::animateLocation, assetUserData);
            break;
        case kOpacityAnimatedProperty:
            setAnimateCallbackFunctionPtr(VisualAnimatedAsset::animateOpacity, assetUserData);
            break;
        case kRotationAnimatedProperty:
            setAnimateCallbackFunctionPtr(VisualAnimatedAsset::animateRotation, assetUserData);
            break;
        case kUndefinedAnimatedProperty:
        case kCustomAnimatedProperty:
            break;  // the owner's own callback stays
    }
}

// Running

void VisualAnimation::start() {
    if (animationState == kAnimationReadyToDie) return;
    if (startDelayInMilliseconds != 0) {
        // The wait is counted from now; update() starts the animation once it is over.
        VisualTiming::resetTimestamp(startDelayTimingIdentifier);
        return;
    }
    // A count of 0 still plays one pass, and -1 is left as it is.
    if (remainingNumberOfRepeats == 0) remainingNumberOfRepeats = 1;
    theTimeline.start();
    animationState = kAnimationRunning;
    animate();
}

void VisualAnimation::update() {
    if (animationState == kAnimationRunning) {
        updatePass();
    } else if (animationState == kAnimationIdle && startDelayInMilliseconds != 0) {
        updateStartDelay();
    }
}

void VisualAnimation::updateStartDelay() {
    if (VisualTiming::getElapsedMilliSecsSinceReset(startDelayTimingIdentifier) <= startDelayInMilliseconds) return;
    // The delay must be cleared before start() is called, or start() would take its waiting branch
    // again and the animation would never run.
    startDelayInMilliseconds = 0;
    VisualTiming::resetTimestamp(startDelayTimingIdentifier);
    start();
}

void VisualAnimation::updatePass() {
    // The direction is read before the update, because a mirrored timeline may turn round inside
    // update(), and the end value belongs to the pass that was under way.
    MovingDirection passDirection = theTimeline.getMovingDirection();
    TimelineUpdateResult result = theTimeline.update();
    double endValue = endValueFor(passDirection);
    if (result == kTimelineUpdateOK) {
        double current = theTimeline.getCurrentValue();
        // The pass is measured against its own end, not the timeline's bound. In a pass from 1.5
        // down to 1 on a timeline that reaches down to 0, it is over as soon as the value is 1 or
        // less.
        bool reachedEnd = (passDirection == kAscending && current >= endValue) ||
                          (passDirection == kDescending && current <= endValue);
        if (!reachedEnd) return;
    }
    // The exact end value is applied, so a late update that has run past 1 to 1.03 still leaves
    // the property at 1.
    applyValue(endValue);
    if (remainingNumberOfRepeats != -1) {
        // The count includes the pass just finished: with 2, the first end lowers it to 1 and the
        // second end stops the animation.
        if (remainingNumberOfRepeats < 2) {
            stop();
            return;
        }
        --remainingNumberOfRepeats;
    }
    beginNextPass(passDirection, endValue);
}

// The start value can lie above or below the stop value, so the end follows from the direction:
// the larger of the two when ascending, the smaller when descending.
double VisualAnimation::endValueFor(MovingDirection direction) const {
    if (direction == kAscending) return std::max(startValue, stopValue);
    if (direction == kDescending) return std::min(startValue, stopValue);
    return 0.0;
}

void VisualAnimation::beginNextPass(MovingDirection passDirection, double endValue) {
    // A pass that began at the property's present value runs inside widened bounds and can end
    // at the stop value before the timeline reaches its bound; the timeline then has not ended
    // its pass (or has reset to a bound this animation never visits). Place the next pass here.
    if (theTimeline.getRepeatMode() == kRepeatMirrored) {
        // The timeline may already have turned by itself; a second toggle would send it back
        // towards the end it has just reached.
        if (theTimeline.getMovingDirection() == passDirection) theTimeline.toggleMovingDirection();
        theTimeline.setCurrentValue(endValue);
    } else {
        theTimeline.reset();
    }
}

void VisualAnimation::animate() {
    applyValue(theTimeline.getCurrentValue());
    if (additionalActionCallback) additionalActionCallback(this, additionalActionUserData);
}

void VisualAnimation::applyValue(double value) {
    if (animateCallback) animateCallback(value, animateCallbackUserData);
}

void VisualAnimation::stop() {
    // Stopping twice must not tell the collection twice that a member ended.
    if (animationState == kAnimationReadyToDie) return;
    // The state is set before the collection is told, so that a further stop() arriving from its
    // handler returns at once. The callback for the time before death is not called here but by
    // notifyBeforeDeath().
    animationState = kAnimationReadyToDie;
    if (parentCollection) parentCollection->handleOneCollectionItemAnimationDied();
}

// A single animation has no members whose end it could count, so such a call is only logged.
void VisualAnimation::handleOneCollectionItemAnimationDied() {
    QUORVANE_LOG_AT("Err: VisualAnimation is unable to handle collection animations");
}

// The lookup of a single animation can only find itself; any other identifier gives null.
VisualAnimationComponent* VisualAnimation::getVisualAnimation(const VisualItemIdentifier& identifier) {
    return (getIdentifier() == identifier) ? this : nullptr;
}

void VisualAnimation::notifyBeforeDeath() {
    if (callbackToNotifyBeforeDeath) callbackToNotifyBeforeDeath(this, callbackToNotifyBeforeDeathUserData);
}

// Without a default case, a value that is none of the named modes falls through to the text after
// the switch.
const char* convertLoopModeToString(LoopMode loopMode) {
    switch (loopMode) {
        case kNoLoop: return "kNoLoop";
        case kMirrored: return "kMirrored";
        case kRepeat: return "kRepeat";
        case kMirroredRepeat: return "kMirroredRepeat";
    }
    return "unknownLoopMode";
}

const char* convertAnimationStateToString(AnimationState state) {
    switch (state) {
        case kAnimationIdle: return "kAnimationIdle";
        case kAnimationRunning: return "kAnimationRunning";
        case kAnimationReadyToDie: return "kAnimationReadyToDie";
    }
    return "unknownAnimationState";
}

}  // namespace Orbel
