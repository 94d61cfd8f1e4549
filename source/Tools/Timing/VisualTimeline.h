#ifndef VisualTimeline_h
#define VisualTimeline_h

#include <cstdint>

#include "VisualInterpolation.h"
#include "VisualItemIdentifier.h"

namespace Orbel {

enum MovingDirection : int32_t {
    /// The value runs from the lower bound up to the upper bound.
    kAscending = 0,
    /// The value runs from the upper bound down to the lower bound.
    kDescending = 1
};

enum RepeatMode : int32_t {
    /// After a pass the timeline restarts in the same direction.
    kRepeatFromStart = 0,
    /// After a pass the direction is toggled (back and forth).
    kRepeatMirrored = 1
};

enum TimelineUpdateResult : int32_t {
    kTimelineUpdateOK = 0,
    kElapsedTimeDidExceedDuration = 1,
    kStopValueHit = 2,
    kTimelineIsStopped = 3,
    kNoDurationTime = 4
};

/// Turns elapsed clock time into a value moving between two bounds. The timeline has a clock of
/// its own in the timing service; it draws nothing and knows no property. Each pass ends with a
/// reset that restarts the clock; whether anything continues after a pass is the owner's choice.
class VisualTimeline {
public:
    VisualTimeline();
    /// Copies every setting; the copy gets a clock of its own, started at the moment of copying.
    VisualTimeline(const VisualTimeline& other);
    VisualTimeline& operator=(const VisualTimeline& other);
    ~VisualTimeline();

    /// The start bound: the lower one when ascending, the upper one when descending. A start
    /// value beyond the stop value turns the direction.
    void setStartValue(double value);
    void setStopValue(double value);
    double getMinValue() const { return minValue; }
    double getMaxValue() const { return maxValue; }
    double getDistance() const { return distance; }

    void setDurationInMilliseconds(uint32_t durationInMilliseconds);
    uint32_t getDurationInMilliseconds() const { return durationInMilliseconds; }

    void setRepeatMode(RepeatMode mode);
    RepeatMode getRepeatMode() const { return repeatMode; }

    /// Places the pass at the value (for instance an asset's present opacity); a value outside
    /// the bounds widens them and scales the duration so that the speed is kept. Answers whether
    /// the bounds were widened.
    bool setCurrentValue(double value);
    double getCurrentValue() const { return currentValue; }

    /// One step, against the timing service's time of the current frame.
    TimelineUpdateResult update();

    void reset();
    void start();
    void stop();

    void toggleMovingDirection();
    MovingDirection getMovingDirection() const { return movingDirection; }

    void setInterpolationType(InterpolationType type);

    /// Copies the result's name into out (at least 32 bytes); an unknown result is logged and
    /// named "unknownTimelineUpdateResult".
    static void convertTimelineUpdateResultToString(TimelineUpdateResult result, char* out);

    /// Milliseconds as a whole number, truncated, clamped to the 32-bit range (0 for NaN).
    /// Quotients such as 1 / (1 / 93) fall a hair short of the integer they stand for; a relative
    /// slack far below a millisecond keeps truncation from losing one.
    static uint32_t truncateToMilliseconds(double milliseconds);

private:
    void finishBoundChange();
    void endPass();

    uint32_t durationInMilliseconds = 3000;
    double minValue = 0.0;
    double maxValue = 1.0;
    double distance = 1.0;
    RepeatMode repeatMode = kRepeatFromStart;
    VisualItemIdentifier timingIdentifier;
    MovingDirection movingDirection = kAscending;
    VisualInterpolation interpolation;
    uint32_t elapsedMilliseconds = 0;
    uint32_t offsetMilliseconds = 0;
    double currentValue = 0.0;
    bool isStopped = false;
};

/// Names for diagnostics; values outside the enumerations answer a text beginning "unknown".
const char* convertMovingDirectionToString(MovingDirection direction);
const char* convertRepeatModeToString(RepeatMode mode);

}  // namespace Orbel

#endif
