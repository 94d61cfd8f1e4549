#ifndef VisualAnimation_h
#define VisualAnimation_h

#include <cstdint>

#include "VisualAnimationComponent.h"
#include "VisualStagePosition.h"
#include "VisualTimeline.h"

namespace Orbel {

/// Bit set: kMirrored and kRepeat together run back and forth, kRepeat alone restarts from the
/// start value; the number of loops is given with the mode.
enum LoopMode : int32_t {
    kNoLoop = 0,
    kMirrored = 1,
    kRepeat = 2,
    kMirroredRepeat = 3
};

enum AnimationState : int32_t {
    /// Constructed, not yet started, or waiting out its start delay.
    kAnimationIdle = 0,
    kAnimationRunning = 1,
    /// Finished or stopped; the queue removes it. There is no way back.
    kAnimationReadyToDie = 2
};

/// Drives one property of an asset, or any value through a callback, from a start value to a
/// stop value along a timeline. Speeds are value units per millisecond. An animation is
/// speed-based until a duration is set: while speed-based, a change of the start or stop value
/// changes the duration, otherwise the duration stays and the speed follows.
class VisualAnimation : public VisualAnimationComponent {
public:
    explicit VisualAnimation(AnimatedProperty property);
    /// The copy gets its own timeline (with its own clock) and the same identifier; it is a member
    /// of no collection. Assignment keeps the membership of the animation assigned to.
    VisualAnimation(const VisualAnimation& other);
    VisualAnimation& operator=(const VisualAnimation& other);
    ~VisualAnimation() override;

    VisualAnimation* clone() const override;

    void setStartValue(double value, bool startAtCurrentPropertyValue);
    void setStartValue(const VisualStagePosition& position, bool startAtCurrentPropertyValue);
    void setStopValue(double value);
    void setStopValue(const VisualStagePosition& position);
    /// Places the pass at the value; a value beyond the start and stop values becomes the start.
    void setCurrentValue(double value);
    /// A speed of zero or less (or not a number) gives a duration of 0: the animation then
    /// ends at its first update with the end value.
    void setSpeed(double speed);
    void setDurationInMilliseconds(uint32_t durationInMilliseconds);
    /// numberOfLoops is the number of passes; -1 runs without end.
    void setLoopMode(LoopMode loopMode, int32_t numberOfLoops);
    void setInterpolationType(InterpolationType type);
    void setStartDelayInMilliseconds(uint32_t delayInMilliseconds);
    uint32_t getStartDelayInMilliseconds() const { return startDelayInMilliseconds; }
    void setAnimateCallbackFunctionPtr(VisualAnimationAnimateCallback callback, void* userData);

    double getSpeed() const { return speed; }
    double getStartValue() const { return startValue; }
    double getStopValue() const { return stopValue; }
    double getCurrentValue() const;
    uint32_t getDurationInMilliseconds() const;
    MovingDirection getMovingDirection() const;
    RepeatMode getRepeatMode() const;
    AnimationState getAnimationState() const { return animationState; }

    /// distance ÷ duration; a duration of 0 counts as 1.
    static double calcSpeed(double distance, uint32_t durationInMilliseconds);
    /// |a − b| ÷ duration; a duration of 0 counts as 1.
    static double calcSpeed(double a, double b, uint32_t durationInMilliseconds);
    /// distance ÷ speed, truncated; 0 for a speed of zero or less.
    static uint32_t calcDurationInMilliseconds(double distance, double speed);

    void animate() override;
    void update() override;
    bool isRunning() const override;
    bool isReadyToDie() const override;
    void start() override;
    void stop() override;
    AnimatedProperty getAnimatedProperty() const override;
    void preparePriorToAddingToAsset(VisualAnimatedAsset& asset) override;
    VisualAnimatedAsset* getEnclosingAsset() const override;
    void setParentCollection(VisualAnimationComponent* collection) override;
    void setCallbackToPerformAnyAdditionalAction(VisualAnimationComponentCallback callback, void* userData) override;
    void setCallbackToNotifyBeforeDeath(VisualAnimationComponentCallback callback, void* userData) override;
    void handleOneCollectionItemAnimationDied() override;
    VisualAnimationComponent* getVisualAnimation(const VisualItemIdentifier& identifier) override;
    void notifyBeforeDeath() override;

private:
    void copySettingsFrom(const VisualAnimation& other);
    void reapplySpeedIfSpeedBased();
    void setCurrentTimelineValueToCurrentPropertyValue(VisualAnimatedAsset& asset, AnimatedProperty property);
    void bindValueCallbackTo(VisualAnimatedAsset& asset);
    bool headsAwayFromStopValue() const;
    void turnTowardsStopValue();
    void updateStartDelay();
    void updatePass();
    double endValueFor(MovingDirection direction) const;
    void applyValue(double value);
    void beginNextPass(MovingDirection passDirection, double endValue);

    AnimatedProperty animatedProperty;
    VisualTimeline theTimeline;
    int32_t remainingNumberOfRepeats = 0;
    VisualAnimationAnimateCallback animateCallback = nullptr;
    void* animateCallbackUserData = nullptr;
    VisualAnimationComponentCallback additionalActionCallback = nullptr;
    void* additionalActionUserData = nullptr;
    uint32_t startDelayInMilliseconds = 0;
    AnimationState animationState = kAnimationIdle;
    /// The collection this animation is a member of, or null. Not copied: a copy belongs to no
    /// collection until one adopts it.
    VisualAnimationComponent* parentCollection = nullptr;
    VisualAnimatedAsset* enclosingAsset = nullptr;
    double speed = 0.0;
    bool startAtCurrentPropertyValue = true;
    double startValue = 0.0;
    VisualStagePosition startValueVisualStagePosition;
    double stopValue = 1.0;
    VisualStagePosition stopValueVisualStagePosition;
    uint32_t isSpeedBased = 0;
    VisualAnimationComponentCallback callbackToNotifyBeforeDeath = nullptr;
    void* callbackToNotifyBeforeDeathUserData = nullptr;
    /// The clock of the start delay. Copies share the animation's identifier, so each copy
    /// needs a clock of its own or one copy's start would restart the other's wait.
    VisualItemIdentifier startDelayTimingIdentifier;
};

/// Names for diagnostics; values outside the enumerations answer a text beginning "unknown".
const char* convertLoopModeToString(LoopMode loopMode);
const char* convertAnimationStateToString(AnimationState state);

}  // namespace Orbel

#endif
