/*
 * Turns the milliseconds counted by a clock in VisualTiming into a value between a lower and an
 * upper bound. Callers set bounds and duration, may then place the pass at a present value, and
 * call update() repeatedly; a running step adds the stored offset to the clock's reading,
 * interpolates, and tells by its result whether the pass goes on or has ended. A pass that ends is
 * at once prepared for the next one, in the same or the opposite direction. The bounds are kept in
 * ascending order, so the direction alone says which of them is the start.
 */
#include "VisualTimeline.h"

#include <cstddef>
#include <cstdio>
#include <utility>

#include "VisualErrorHandling.h"
#include "VisualTiming.h"

namespace Orbel {

namespace {

// The longest name, kElapsedTimeDidExceedDuration, takes 29 characters and the terminator, so no
// name is cut off.
constexpr std::size_t kTimelineUpdateResultNameCapacity = 32;

}  // namespace

VisualTimeline::VisualTimeline() { VisualTiming::addDurationItemToDurationMap(timingIdentifier); }

// The identifier is deliberately absent from the copied members: the copy registers a fresh one,
// whose clock starts at zero. The offset is copied, so the first pass of the copy begins there.
VisualTimeline::VisualTimeline(const VisualTimeline& other)
    : durationInMilliseconds(other.durationInMilliseconds),
      minValue(other.minValue),
      maxValue(other.maxValue),
      distance(other.distance),
      repeatMode(other.repeatMode),
      movingDirection(other.movingDirection),
      interpolation(other.interpolation),
      elapsedMilliseconds(other.elapsedMilliseconds),
      offsetMilliseconds(other.offsetMilliseconds),
      currentValue(other.currentValue),
      isStopped(other.isStopped) {
    VisualTiming::addDurationItemToDurationMap(timingIdentifier);
}

VisualTimeline::~VisualTimeline() { VisualTiming::removeDurationItemFromDurationMap(timingIdentifier); }

VisualTimeline& VisualTimeline::operator=(const VisualTimeline& other) {
    if (this == &other) return *this;
    durationInMilliseconds = other.durationInMilliseconds;
    minValue = other.minValue;
    maxValue = other.maxValue;
    distance = other.distance;
    repeatMode = other.repeatMode;
    movingDirection = other.movingDirection;
    interpolation = other.interpolation;
    elapsedMilliseconds = other.elapsedMilliseconds;
    offsetMilliseconds = other.offsetMilliseconds;
    currentValue = other.currentValue;
    isStopped = other.isStopped;
    // The old item has to go before the identifier is replaced; afterwards its key would be lost
    // and the entry would stay in the map.
    VisualTiming::removeDurationItemFromDurationMap(timingIdentifier);
    timingIdentifier = VisualItemIdentifier();
    VisualTiming::addDurationItemToDurationMap(timingIdentifier);
    return *this;
}

uint32_t VisualTimeline::truncateToMilliseconds(double milliseconds) {
    constexpr double kRelativeSlack = 1e-9;
    // The negated comparison also catches NaN, for which a plain milliseconds <= 0.0 would be
    // false.
    if (!(milliseconds > 0.0)) return 0;
    double slackened = milliseconds * (1.0 + kRelativeSlack);
    // This check must precede the cast, since converting a double beyond the range of uint32_t is
    // undefined.
    if (slackened >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(slackened);
}

void VisualTimeline::setStartValue(double value) {
    if (movingDirection == kDescending) {
        maxValue = value;
    } else {
        minValue = value;
    }
    finishBoundChange();
}

void VisualTimeline::setStopValue(double value) {
    if (movingDirection == kDescending) {
        minValue = value;
    } else {
        maxValue = value;
    }
    finishBoundChange();
}

// Restores the order of the bounds after either setter, which lets start and stop be set one by
// one. From the default 0 to 1 ascending, a start of 5 gives 5 > 1, so the timeline turns to
// descending between 1 and 5; a stop of 10 then replaces the lower bound, 10 > 5 turns it back,
// and it ends ascending from 5 to 10.
void VisualTimeline::finishBoundChange() {
    // A start value beyond the stop value means the value has to run the other way.
    if (minValue > maxValue) {
        toggleMovingDirection();
        std::swap(minValue, maxValue);
    }
    // A position placed by setCurrentValue() belonged to the old bounds and is dropped, so bounds
    // must be set before the current value.
    offsetMilliseconds = 0;
    distance = maxValue - minValue;
    if (currentValue < minValue) currentValue = minValue;
    if (currentValue > maxValue) currentValue = maxValue;
}

void VisualTimeline::setDurationInMilliseconds(uint32_t duration) { durationInMilliseconds = duration; }

void VisualTimeline::setRepeatMode(RepeatMode mode) { repeatMode = mode; }

bool VisualTimeline::setCurrentValue(double value) {
    bool widened = false;
    if (value < minValue) {
        minValue = value;
        widened = true;
    }
    if (value > maxValue) {
        maxValue = value;
        widened = true;
    }
    if (widened) {
        double previousDistance = distance;
        distance = maxValue - minValue;
        // The same speed over a longer way: the duration grows with the distance. Bounds that
        // were one point had no speed to keep, and a duration of 0 would end the pass at once.
        if (previousDistance > 0.0) {
            durationInMilliseconds =
                truncateToMilliseconds(previousDistance / distance * static_cast<double>(durationInMilliseconds));
        }
    }
    double doneDistance = (movingDirection == kDescending) ? (maxValue - value) : (value - minValue);
    // The share of the way already done becomes the same share of the duration. With bounds 0 and
    // 1 and 3000 ms, a value of 0.25 gives 750 ms when ascending and 2250 ms when descending. A
    // duration set later does not rescale this offset.
    offsetMilliseconds = (distance > 0.0)
        ? truncateToMilliseconds(doneDistance / distance * static_cast<double>(durationInMilliseconds))
        : 0;
    currentValue = value;
    VisualTiming::resetTimestamp(timingIdentifier);
    return widened;
}

TimelineUpdateResult VisualTimeline::update() {
    if (isStopped) return kTimelineIsStopped;
    // Leaving here also keeps the division by the duration below from dividing by zero.
    if (durationInMilliseconds == 0) return kNoDurationTime;

    elapsedMilliseconds = VisualTiming::getElapsedMilliSecsSinceReset(timingIdentifier) + offsetMilliseconds;
    TimelineUpdateResult result = kTimelineUpdateOK;
    if (elapsedMilliseconds >= durationInMilliseconds) {
        result = kElapsedTimeDidExceedDuration;
    } else {
        double progress = static_cast<double>(elapsedMilliseconds) / static_cast<double>(durationInMilliseconds);
        double interpolated = 0.0;
        if (movingDirection == kAscending) {
            interpolated = interpolation.getValueAtPosition(progress);
        } else if (movingDirection == kDescending) {
            // Descending reads the same curve backwards: after 250 of 1000 ms the position is
            // 0.75, and it falls towards 0.
            interpolated = interpolation.getValueAtPosition(1.0 - progress);
        }
        currentValue = minValue + distance * interpolated;
        // Interpolation may reach the stop bound before the time is up, which ends the pass early.
        // Equal bounds make the distance 0, so the first step already ends here.
        bool hitStop = (movingDirection == kAscending && currentValue >= maxValue) ||
                       (movingDirection == kDescending && minValue >= currentValue);
        if (!hitStop) return kTimelineUpdateOK;
        result = kStopValueHit;
    }
    endPass();
    return result;
}

// The direction must turn before reset(), which picks the new start bound by it. A mirrored pass
// therefore continues from the bound it was heading for, while a repeated one jumps back to its
// start, and getCurrentValue() shows that bound as soon as update() returns.
void VisualTimeline::endPass() {
    if (repeatMode == kRepeatMirrored) toggleMovingDirection();
    reset();
}

void VisualTimeline::reset() {
    VisualTiming::resetTimestamp(timingIdentifier);
    elapsedMilliseconds = 0;
    offsetMilliseconds = 0;
    currentValue = (movingDirection == kDescending) ? maxValue : minValue;
}

// Unlike reset(), this keeps the offset and the current value, so a pass placed by
// setCurrentValue() starts from there. After stop() it likewise begins at the offset, not at the
// point where the timeline was halted.
void VisualTimeline::start() {
    isStopped = false;
    elapsedMilliseconds = 0;
    VisualTiming::resetTimestamp(timingIdentifier);
}

void VisualTimeline::stop() { isStopped = true; }

void VisualTimeline::toggleMovingDirection() {
    if (movingDirection == kAscending) {
        movingDirection = kDescending;
    } else if (movingDirection == kDescending) {
        movingDirection = kAscending;
    }
}

void VisualTimeline::setInterpolationType(InterpolationType type) { interpolation.setType(type); }

void VisualTimeline::convertTimelineUpdateResultToString(TimelineUpdateResult result, char* out) {
    const char* name = nullptr;
    switch (result) {
        case kTimelineUpdateOK: name = "kTimelineUpdateOK"; break;
        case kElapsedTimeDidExceedDuration: name = "kElapsedTimeDidExceedDuration"; break;
        case kStopValueHit: name = "kStopValueHit"; break;
        case kTimelineIsStopped: name = "kTimelineIsStopped"; break;
        case kNoDurationTime: name = "kNoDurationTime"; break;
    }
    if (!name) {
        QUORVANE_LOG_AT("unhandled TimelineUpdateResult %d", static_cast<int>(result));
        name = "unknownTimelineUpdateResult";
    }
    std::snprintf(out, kTimelineUpdateResultNameCapacity, "%s", name);
}

const char* convertMovingDirectionToString(MovingDirection direction) {
    switch (direction) {
        case kAscending: return "kAscending";
        case kDescending: return "kDescending";
    }
    return "unknownMovingDirection";
}

const char* convertRepeatModeToString(RepeatMode mode) {
    switch (mode) {
        case kRepeatFromStart: return "kRepeatFromStart";
        case kRepeatMirrored: return "kRepeatMirrored";
    }
    return "unknownRepeatMode";
}

}  // namespace Orbel
