/*
 * Checks animations frame by frame against a test clock, so each expected opacity, value or end
 * time follows from arithmetic. Most tests configure an animation, hand it to an asset or straight
 * to the queue, then call frame(), which moves the clock and lets the queue advance what it holds.
 * Results are read from the asset's fields, from a vector filled by a value callback, or from a
 * counter raised by the death callback. The queue and the timing system are static and shared by
 * the tests, so the fixture disposes of both after each one. A few tests drive an animation by
 * hand, without the queue.
 */
#include "VisualAnimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "TestAnimatedAsset.h"
#include "TestClock.h"
#include "VisualAnimationQueue.h"
#include "VisualTiming.h"

using namespace Orbel;
using QuorvaneTest::TestAnimatedAsset;
using QuorvaneTest::TestClock;

namespace {

// The void pointer must point to an int that outlives the animation, because the callback writes
// through it without a check. The tests use a local declared before the animation.
void countDeath(VisualAnimationComponent*, void* counter) { ++*static_cast<int*>(counter); }

// Appends each delivered value, so values.back() is the one from the latest frame that delivered
// any. The vector must outlive the animation, as with countDeath.
void recordValue(double value, void* values) { static_cast<std::vector<double>*>(values)->push_back(value); }

/// A stand-in collection: counts how often a member told it that it ended.
class CountingCollection : public VisualAnimationComponent {
public:
    explicit CountingCollection(int* diedMembers) : diedMembers(diedMembers) {}
    // The copy shares the counter pointer, so a clone's dead members would be counted in the same
    // int.
    CountingCollection* clone() const override { return new CountingCollection(*this); }
    void animate() override {}
    void update() override {}
    bool isRunning() const override { return true; }
    bool isReadyToDie() const override { return false; }
    void start() override {}
    void stop() override {}
    AnimatedProperty getAnimatedProperty() const override { return kUndefinedAnimatedProperty; }
    void preparePriorToAddingToAsset(VisualAnimatedAsset&) override {}
    VisualAnimatedAsset* getEnclosingAsset() const override { return nullptr; }
    void setParentCollection(VisualAnimationComponent*) override {}
    void setCallbackToPerformAnyAdditionalAction(VisualAnimationComponentCallback, void*) override {}
    void setCallbackToNotifyBeforeDeath(VisualAnimationComponentCallback, void*) override {}
    void handleOneCollectionItemAnimationDied() override { ++*diedMembers; }
    VisualAnimationComponent* getVisualAnimation(const VisualItemIdentifier& identifier) override {
        return getIdentifier() == identifier ? this : nullptr;
    }
    void notifyBeforeDeath() override {}

private:
    int* diedMembers;
};

}  // namespace

// Fixture for the queue-driven tests. The clock is a member, so it is destroyed only after
// TearDown has run, and both dispose calls happen while it still exists.
class VisualAnimationTest : public ::testing::Test {
protected:
    void TearDown() override {
        VisualAnimationQueue::dispose();
        VisualTiming::dispose();
    }
    /// One frame: the clock moves as a host message moves it, then the queue advances.
    void frame(double milliseconds = 10) {
        // The clock has to move first: the queue would otherwise work with the time of the
        // previous frame, and every expected value would be one frame late.
        clock.tick(milliseconds);
        VisualAnimationQueue::processAnimations();
    }
    // Looks up by owner and property, so it also answers true for a different animation of the
    // same property on that asset.
    bool isQueued(const TestAnimatedAsset& asset, AnimatedProperty property) {
        return VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(asset.identifier, property) != nullptr;
    }

    TestClock clock{500.0};
};

// The distance 0.6 - 0.15 = 0.45 at 0.001 per millisecond takes 450 ms, which is 45 frames of 10
// ms. No start value is set, so the fade has to take the asset's opacity as its start.
TEST_F(VisualAnimationTest, FadeFromPresentOpacityEndsExactlyAtTheStopValueInItsFrame) {
    TestAnimatedAsset asset;
    asset.opacity = 0.6;
    int deaths = 0;
    VisualAnimation fade(kOpacityAnimatedProperty);
    fade.setStopValue(0.15);
    fade.setSpeed(0.001);
    fade.setCallbackToNotifyBeforeDeath(countDeath, &deaths);
    asset.addAnimation(fade);
    // Adding the animation must not touch the opacity; the first change belongs to the first
    // frame.
    EXPECT_EQ(asset.opacity, 0.6);

    double previous = asset.opacity;
    // Covers the 44 frames before the end. Each must lower the opacity and stay above the stop
    // value with no death reported; at 200 ms the value is 0.6 - 200 * 0.001 = 0.4.
    for (int elapsed = 10; elapsed < 450; elapsed += 10) {
        frame();
        ASSERT_LT(asset.opacity, previous) << elapsed;
        ASSERT_GT(asset.opacity, 0.15) << elapsed;
        ASSERT_EQ(deaths, 0) << elapsed;
        previous = asset.opacity;
        if (elapsed == 200) {
            EXPECT_NEAR(asset.opacity, 0.4, 1e-12);
        }
    }
    frame();  // 450 ms
    // Compared exactly, not with a tolerance: the last frame has to deliver the stop value itself,
    // not an interpolated value with a rounding error. The death callback and the removal from the
    // queue fall in this same frame.
    EXPECT_EQ(asset.opacity, 0.15);
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(isQueued(asset, kOpacityAnimatedProperty));
}

TEST_F(VisualAnimationTest, ASecondFadeReplacesTheFirstWithoutItsDeathCallback) {
    TestAnimatedAsset asset;
    asset.opacity = 0.0;
    int firstDeaths = 0;
    int secondDeaths = 0;
    VisualAnimation fadeIn(kOpacityAnimatedProperty);
    fadeIn.setCallbackToNotifyBeforeDeath(countDeath, &firstDeaths);
    asset.addAnimation(fadeIn);
    // 300 ms of the default 3000 ms fade from 0 to 1 bring the opacity to 0.1, which is where the
    // fade-out begins.
    for (int i = 0; i < 30; ++i) frame();

    VisualAnimation fadeOut(kOpacityAnimatedProperty);
    fadeOut.setStopValue(0.0);
    fadeOut.setDurationInMilliseconds(100);
    fadeOut.setCallbackToNotifyBeforeDeath(countDeath, &secondDeaths);
    asset.addAnimation(fadeOut);
    VisualAnimationComponent* queued =
        VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(asset.identifier, kOpacityAnimatedProperty);
    ASSERT_NE(queued, nullptr);
    // The queue is asked by owner and property, so finding the second identifier shows that the
    // new fade took the first one's place.
    EXPECT_EQ(queued->getIdentifier(), fadeOut.getIdentifier());

    // The fade-out had no distance of its own until it took the present opacity: it keeps the
    // duration it was given.
    for (int i = 0; i < 5; ++i) frame();
    // Half of the 100 ms has passed, so half of the 0.1 is gone. The other five frames end the
    // fade at 0.0, and the first callback must still not have been called.
    EXPECT_NEAR(asset.opacity, 0.05, 1e-9);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(firstDeaths, 0);
    EXPECT_EQ(secondDeaths, 1);
    EXPECT_EQ(asset.opacity, 0.0);
}

TEST_F(VisualAnimationTest, StartDelayIsWaitedOutByEachCopyOnItsOwnClock) {
    // The fade applies its start value 0.0 when it starts; until then the opacity stays 0.5.
    TestAnimatedAsset first;
    TestAnimatedAsset second;
    first.opacity = second.opacity = 0.5;
    VisualAnimation fadeIn(kOpacityAnimatedProperty);
    fadeIn.setStartValue(0.0, false);
    fadeIn.setStartDelayInMilliseconds(500);
    first.addAnimation(fadeIn);
    for (int elapsed = 10; elapsed <= 200; elapsed += 10) frame();
    // The same animation, pushed later: its wait starts now, not when the first copy's ended.
    second.addAnimation(fadeIn);

    // The frame at exactly 500 ms still counts as waiting; the start value is applied only once
    // the delay has been exceeded, at 510 ms.
    for (int elapsed = 210; elapsed <= 500; elapsed += 10) {
        frame();
        ASSERT_EQ(first.opacity, 0.5) << elapsed;
    }
    frame();  // 510 ms: the first frame after the delay
    EXPECT_EQ(first.opacity, 0.0);
    frame();
    // The pass is timed from the frame that applied the start value, so one frame later only 10 of
    // the 3000 ms have passed. The delay itself is not part of the pass.
    EXPECT_NEAR(first.opacity, 10.0 / 3000.0, 1e-9);
    // The second copy was pushed at 200 ms, so it waits until 700 ms and applies its start value
    // at 710 ms. Sharing the first copy's wait would have started it at 510 ms.
    for (int elapsed = 530; elapsed <= 700; elapsed += 10) {
        frame();
        ASSERT_EQ(second.opacity, 0.5) << elapsed;
    }
    frame();  // 710 ms
    EXPECT_EQ(second.opacity, 0.0);
}

namespace {

// One row of the loop table. The times have to be ascending multiples of 10, because the test
// compares only the next entry with the current frame time; an entry that is skipped blocks those
// after it and fails the final count.
struct LoopCase {
    const char* name;
    LoopMode mode;
    // Counts single passes, not round trips: two mirrored passes of 100 ms end at 200 ms, back at
    // the start value. The rows that run without end use -1.
    int32_t loops;
    std::vector<std::pair<int, double>> valueAtMilliseconds;
    int endsAtMilliseconds;  // 0: still running after a second
    // Read only in the frame at endsAtMilliseconds, so it has no effect in rows where that is 0.
    double finalValue;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LoopCase. Failures then show the row's name instead of its raw bytes.
void PrintTo(const LoopCase& loop, std::ostream* out) { *out << loop.name; }

class VisualAnimationLoopTest : public VisualAnimationTest, public ::testing::WithParamInterface<LoopCase> {};

}  // namespace

// A custom animation from 0.0 to 1.0 over 100 ms; frames every 10 ms.
TEST_P(VisualAnimationLoopTest, RunsItsPasses) {
    const LoopCase& loop = GetParam();
    std::vector<double> values;
    int deaths = 0;
    VisualAnimation animation(kCustomAnimatedProperty);
    animation.setStartValue(0.0, false);
    animation.setStopValue(1.0);
    animation.setDurationInMilliseconds(100);
    animation.setLoopMode(loop.mode, loop.loops);
    animation.setAnimateCallbackFunctionPtr(recordValue, &values);
    animation.setCallbackToNotifyBeforeDeath(countDeath, &deaths);
    VisualItemIdentifier owner;
    // Pushed straight to the queue under a fresh owner, since a custom property reports through
    // its callback and needs no asset.
    VisualAnimationQueue::push(animation, owner);

    size_t nextCheck = 0;
    for (int elapsed = 10; elapsed <= 1000; elapsed += 10) {
        frame();
        if (nextCheck < loop.valueAtMilliseconds.size() && loop.valueAtMilliseconds[nextCheck].first == elapsed) {
            EXPECT_NEAR(values.back(), loop.valueAtMilliseconds[nextCheck].second, 1e-9) << elapsed;
            ++nextCheck;
        }
        // Checked in every frame up to 1000 ms, so it catches an early or late end and also a
        // second death call after the end.
        bool shouldHaveEnded = loop.endsAtMilliseconds != 0 && elapsed >= loop.endsAtMilliseconds;
        ASSERT_EQ(deaths, shouldHaveEnded ? 1 : 0) << elapsed;
        if (elapsed == loop.endsAtMilliseconds) {
            EXPECT_EQ(values.back(), loop.finalValue);
        }
    }
    // Shows that no listed time was passed over, which would otherwise leave its value unchecked.
    EXPECT_EQ(nextCheck, loop.valueAtMilliseconds.size());
}

// The expected values follow from the time within the current pass. For "backAndForthWithoutEnd",
// 130 ms is 30 ms into a falling pass, so 1 - 0.3 = 0.7, and 970 ms is 70 ms into the tenth pass,
// also falling, so 0.3. The row names become part of the test names, so they must be unique and
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    LoopModes, VisualAnimationLoopTest,
    ::testing::Values(
        LoopCase{"onePass", kNoLoop, 1, {{50, 0.5}, {90, 0.9}}, 100, 1.0},
        LoopCase{"threePassesFromTheStart", kNoLoop, 3, {{50, 0.5}, {150, 0.5}, {270, 0.7}}, 300, 1.0},
        LoopCase{"repeatWithoutEnd", kRepeat, -1, {{50, 0.5}, {150, 0.5}, {930, 0.3}}, 0, 0.0},
        LoopCase{"backAndForthWithoutEnd", kMirroredRepeat, -1, {{50, 0.5}, {130, 0.7}, {230, 0.3}, {970, 0.3}}, 0,
                 0.0},
        LoopCase{"backAndForthTwice", kMirroredRepeat, 2, {{30, 0.3}, {130, 0.7}}, 200, 0.0},
        // The mirrored bit alone does not change the repeat mode: the passes restart.
        LoopCase{"mirroredBitAlone", kMirrored, 2, {{30, 0.3}, {130, 0.3}}, 200, 1.0}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

TEST_F(VisualAnimationTest, LoopsOfAFadeFromThePresentOpacityRunBetweenItAndTheStopValue) {
    // The timeline's bounds are widened to the present opacity (0 to 0.6), but the passes run
    // between 0.6 and 0.15 and last 450 ms each.
    struct Case {
        LoopMode mode;
        int32_t loops;
        // Both modes give 0.375 here, 225 ms into the second pass: restarted it is 0.6 - 0.225,
        // mirrored it is 0.15 + 0.225. What tells the modes apart is the end time.
        double at675;  // in the second pass
        int endsAt;
    };
    for (const Case& c : {Case{kNoLoop, 2, 0.375, 900}, Case{kMirroredRepeat, -1, 0.375, 0}}) {
        TestAnimatedAsset asset;
        asset.opacity = 0.6;
        int deaths = 0;
        VisualAnimation fade(kOpacityAnimatedProperty);
        fade.setStopValue(0.15);
        fade.setSpeed(0.001);
        fade.setLoopMode(c.mode, c.loops);
        fade.setCallbackToNotifyBeforeDeath(countDeath, &deaths);
        asset.addAnimation(fade);
        double lowest = 1.0;
        for (int elapsed = 5; elapsed <= 1200; elapsed += 5) {
            // Steps of 5 ms are needed because 225 and 675 are not multiples of the default 10 ms
            // frame.
            frame(5);
            if (deaths == 0) lowest = std::min(lowest, asset.opacity);
            if (elapsed == 225) {
                EXPECT_NEAR(asset.opacity, 0.375, 1e-9);
            }
            if (elapsed == 675) {
                EXPECT_NEAR(asset.opacity, c.at675, 1e-9) << c.mode;
            }
            ASSERT_EQ(deaths, (c.endsAt != 0 && elapsed >= c.endsAt) ? 1 : 0) << c.mode << " at " << elapsed;
        }
        EXPECT_GE(lowest, 0.15) << c.mode;
        // The mirrored case never ends by itself. Left in the queue, it would keep a callback
        // argument pointing at this iteration's deaths after that variable is gone.
        VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(asset.identifier);
    }
}

TEST_F(VisualAnimationTest, DurationFollowsTheStopValueOnlyWhileSpeedBased) {
    VisualAnimation animation(kOpacityAnimatedProperty);
    EXPECT_DOUBLE_EQ(animation.getSpeed(), 1.0 / 3000.0);
    EXPECT_EQ(animation.getDurationInMilliseconds(), 3000u);
    animation.setStopValue(0.5);
    EXPECT_EQ(animation.getDurationInMilliseconds(), 1500u);
    // Giving a duration switches the animation away from speed-based timing, so the next stop
    // value leaves the 1000 ms alone. setSpeed switches back and recomputes: 0.25 / 0.001 = 250
    // ms, then (0.25 - 0.1) / 0.001 = 150 ms.
    animation.setDurationInMilliseconds(1000);
    animation.setStopValue(0.25);
    EXPECT_EQ(animation.getDurationInMilliseconds(), 1000u);
    animation.setSpeed(0.001);
    EXPECT_EQ(animation.getDurationInMilliseconds(), 250u);
    animation.setStartValue(0.1, false);
    EXPECT_EQ(animation.getDurationInMilliseconds(), 150u);

    // A duration given in whole milliseconds comes back whole after a trip through the speed.
    for (uint32_t duration : {93u, 99u, 211u, 2999u}) {
        VisualAnimation roundTrip(kOpacityAnimatedProperty);
        roundTrip.setDurationInMilliseconds(duration);
        // The speed is a rounded quotient, so dividing by it again can land just below the whole
        // number, and plain truncation would then lose a millisecond.
        roundTrip.setSpeed(roundTrip.getSpeed());
        EXPECT_EQ(roundTrip.getDurationInMilliseconds(), duration);
    }
}

TEST_F(VisualAnimationTest, ASpeedOfZeroOrLessEndsAtOnceAtTheStopValue) {
    // NaN is listed because it compares false with everything, so a test such as speed <= 0 does
    // not catch it.
    for (double speed : {0.0, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
        std::vector<double> values;
        int deaths = 0;
        VisualAnimation animation(kCustomAnimatedProperty);
        animation.setStartValue(0.2, false);
        animation.setStopValue(0.8);
        animation.setSpeed(speed);
        EXPECT_EQ(animation.getDurationInMilliseconds(), 0u) << speed;
        animation.setAnimateCallbackFunctionPtr(recordValue, &values);
        animation.setCallbackToNotifyBeforeDeath(countDeath, &deaths);
        VisualAnimationQueue::push(animation, VisualItemIdentifier());
        frame();
        EXPECT_EQ(deaths, 1) << speed;
        // Guards the next line, since back() on an empty vector is undefined.
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.back(), 0.8) << speed;
    }
    EXPECT_EQ(VisualAnimation::calcDurationInMilliseconds(1.0, 0.0), 0u);
}

TEST_F(VisualAnimationTest, WithoutAValueCallbackItRunsToItsEnd) {
    int deaths = 0;
    VisualAnimation animation(kCustomAnimatedProperty);
    animation.setDurationInMilliseconds(50);
    animation.setCallbackToNotifyBeforeDeath(countDeath, &deaths);
    VisualAnimationQueue::push(animation, VisualItemIdentifier());
    // The animation ends at 50 ms, in the fifth frame; the sixth shows that the death callback is
    // not called again.
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_EQ(deaths, 1);
}

TEST_F(VisualAnimationTest, ADurationBasedFadeFromThePresentOpacityDoesNotEndAtOnce) {
    TestAnimatedAsset asset;
    asset.opacity = 0.6;
    VisualAnimation fade(kOpacityAnimatedProperty);
    fade.setStopValue(0.15);
    fade.setDurationInMilliseconds(1000);
    asset.addAnimation(fade);
    frame();
    // One frame of 1000 ms moves the opacity by only 0.0045, to about 0.5955. A fade that ended at
    // once would already read 0.15.
    EXPECT_GT(asset.opacity, 0.5);
    EXPECT_TRUE(isQueued(asset, kOpacityAnimatedProperty));
    // The frame limit keeps the test from hanging if the fade never ends; 100 more frames cover
    // the 990 ms that remain.
    for (int i = 0; i < 100 && isQueued(asset, kOpacityAnimatedProperty); ++i) frame();
    EXPECT_EQ(asset.opacity, 0.15);
}

TEST_F(VisualAnimationTest, EachPropertyReachesItsAssetSetter) {
    struct Case {
        AnimatedProperty property;
        // A pointer to the asset's member, so one test body can read a different field for each
        // property.
        double TestAnimatedAsset::*field;
        double atHalf;
        double atEnd;
    };
    // The numeric value runs from 0 to 1 for all four properties. Rotation reaches the asset in
    // degrees, so 0.5 arrives as 180 and 1.0 as 360.
    for (const Case& c : {Case{kSizeAnimatedProperty, &TestAnimatedAsset::scaleFactor, 0.5, 1.0},
                          Case{kLocationAnimatedProperty, &TestAnimatedAsset::location, 0.5, 1.0},
                          Case{kOpacityAnimatedProperty, &TestAnimatedAsset::opacity, 0.5, 1.0},
                          Case{kRotationAnimatedProperty, &TestAnimatedAsset::rotationDegrees, 180.0, 360.0}}) {
        TestAnimatedAsset asset;
        asset.scaleFactor = asset.opacity = 0.0;
        VisualStagePosition stop;
        stop.marginLeft = 12.0;
        VisualAnimation animation(c.property);
        animation.setStartValue(0.0, false);
        animation.setStopValue(1.0);
        // The position is a second overload beside the numeric stop value and must not replace it:
        // location still runs from 0 to 1, and the asset receives the position as well.
        animation.setStopValue(stop);
        animation.setDurationInMilliseconds(100);
        asset.addAnimation(animation);
        frame(50);
        EXPECT_DOUBLE_EQ(asset.*c.field, c.atHalf) << convertAnimatedPropertyToString(c.property);
        frame(50);
        EXPECT_DOUBLE_EQ(asset.*c.field, c.atEnd) << convertAnimatedPropertyToString(c.property);
        if (c.property == kLocationAnimatedProperty) {
            EXPECT_EQ(asset.stopPosition, stop);
        }
    }
}

TEST_F(VisualAnimationTest, AMemberStoppedTwiceTellsItsCollectionOnce) {
    int diedMembers = 0;
    // Declared before the member that points to it, so it is destroyed after that member.
    CountingCollection collection(&diedMembers);
    VisualAnimation member(kCustomAnimatedProperty);
    member.setParentCollection(&collection);
    member.start();
    member.stop();
    member.stop();
    EXPECT_EQ(diedMembers, 1);
    EXPECT_TRUE(member.isReadyToDie());
    member.start();  // no way back from ready-to-die
    EXPECT_TRUE(member.isReadyToDie());

    // A copy belongs to no collection until one adopts it.
    VisualAnimation copy(kCustomAnimatedProperty);
    copy.setParentCollection(&collection);
    // The copy is taken from an animation that has a parent, yet stopping it leaves the counter at
    // 1, so copying must drop the parent pointer.
    VisualAnimation loose(copy);
    loose.stop();
    EXPECT_EQ(diedMembers, 1);
}

TEST_F(VisualAnimationTest, ACopyKeepsTheIdentifierAndRunsOnItsOwnTimeline) {
    std::vector<double> values;
    VisualAnimation original(kCustomAnimatedProperty);
    original.setStartValue(0.0, false);
    original.setDurationInMilliseconds(1000);
    original.setAnimateCallbackFunctionPtr(recordValue, &values);
    original.start();
    // Nothing is queued here, so this only moves the clock. The animations are updated by hand
    // below.
    frame(400);
    VisualAnimation copy(original);
    EXPECT_EQ(copy.getIdentifier(), original.getIdentifier());
    copy.start();
    clock.tick(100);
    original.update();
    copy.update();
    // The original has run for 400 + 100 of 1000 ms and the copy for 100. If they shared a timer
    // because they share an identifier, copy.start() would have reset the original and both would
    // read 0.1.
    EXPECT_NEAR(original.getCurrentValue(), 0.5, 1e-12);
    EXPECT_NEAR(copy.getCurrentValue(), 0.1, 1e-12);
}

TEST_F(VisualAnimationTest, EnumerationsHaveNames) {
    EXPECT_STREQ(convertLoopModeToString(kMirroredRepeat), "kMirroredRepeat");
    // The cast values lie outside the named enumerators; each converter has to answer them with a
    // fixed text instead of a null pointer.
    EXPECT_STREQ(convertLoopModeToString(static_cast<LoopMode>(8)), "unknownLoopMode");
    EXPECT_STREQ(convertAnimationStateToString(static_cast<AnimationState>(3)), "unknownAnimationState");
    EXPECT_STREQ(convertAnimatedPropertyToString(static_cast<AnimatedProperty>(6)), "unknownAnimatedProperty");
    EXPECT_STREQ(convertRepeatModeToString(static_cast<RepeatMode>(2)), "unknownRepeatMode");
    EXPECT_STREQ(convertMovingDirectionToString(static_cast<MovingDirection>(2)), "unknownMovingDirection");
    EXPECT_STREQ(convertInterpolationTypeToString(static_cast<InterpolationType>(2)), "unknownInterpolationType");
}
