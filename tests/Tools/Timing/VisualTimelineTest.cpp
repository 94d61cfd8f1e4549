/*
 * Checks the timeline that turns elapsed clock time into a value between two bounds, without an
 * animation or queue around it. Each test configures a timeline, calls start(), moves the clock
 * with tick() and then calls update(), whose result says whether the pass is running, has ended,
 * is stopped or has no duration. The value changes only through update(), so it has to be called
 * before the value is read. By default a timeline runs from 0 to 1 in 3000 ms, and most expected
 * numbers rest on that.
 */
#include "VisualTimeline.h"

#include <gtest/gtest.h>

#include <cmath>

#include "LogCapture.h"
#include "TestClock.h"
#include "VisualTiming.h"

using namespace Orbel;
using QuorvaneTest::TestClock;

class VisualTimelineTest : public ::testing::Test {
protected:
    // The timing system is static, so its items are dropped here to keep one test's timers out of
    // the next.
    void TearDown() override { VisualTiming::dispose(); }
    TestClock clock{100.0};
};

TEST_F(VisualTimelineTest, AscendsLinearlyWithTheClock) {
    VisualTimeline timeline;
    timeline.start();
    clock.tick(1500);
    EXPECT_EQ(timeline.update(), kTimelineUpdateOK);
    EXPECT_DOUBLE_EQ(timeline.getCurrentValue(), 0.5);
    EXPECT_EQ(timeline.getMovingDirection(), kAscending);
}

TEST_F(VisualTimelineTest, SinusoidalCurveEasesTheValue) {
    VisualTimeline timeline;
    timeline.setInterpolationType(kSinusoidalInterpolation);
    timeline.start();
    clock.tick(750);
    timeline.update();
    // 750 of 3000 ms is a quarter of the pass, which the curve maps to 0.5 - 0.5 * cos(pi / 4),
    // about 0.146. A linear pass would give 0.25.
    EXPECT_NEAR(timeline.getCurrentValue(), 0.5 - 0.5 * std::cos(M_PI / 4.0), 1e-12);
}

TEST_F(VisualTimelineTest, AStartValueAboveTheStopValueDescends) {
    VisualTimeline timeline;
    timeline.setStartValue(1.0);
    timeline.setStopValue(0.0);
    // The bounds are kept sorted whichever way the pass runs; the direction alone tells that it
    // goes down.
    EXPECT_EQ(timeline.getMinValue(), 0.0);
    EXPECT_EQ(timeline.getMaxValue(), 1.0);
    EXPECT_EQ(timeline.getMovingDirection(), kDescending);
    timeline.start();
    clock.tick(30);
    EXPECT_EQ(timeline.update(), kTimelineUpdateOK);
    // 30 of 3000 ms lower the value by 0.01 to about 0.99, inside the range checked here.
    EXPECT_LT(timeline.getCurrentValue(), 1.0);
    EXPECT_GT(timeline.getCurrentValue(), 0.98);
}

TEST_F(VisualTimelineTest, EndOfPassRestartsPerRepeatMode) {
    struct Case {
        RepeatMode mode;
        MovingDirection directionAfter;
        double valueAfter;
    };
    for (const Case& c : {Case{kRepeatFromStart, kAscending, 0.0}, Case{kRepeatMirrored, kDescending, 1.0}}) {
        VisualTimeline timeline;
        timeline.setRepeatMode(c.mode);
        timeline.start();
        // Runs 200 ms past the end. The overshoot is dropped, and update() leaves the value at the
        // start of the next pass: 0.0 when restarting, 1.0 when mirrored.
        clock.tick(3200);
        EXPECT_EQ(timeline.update(), kElapsedTimeDidExceedDuration);
        EXPECT_EQ(timeline.getMovingDirection(), c.directionAfter);
        EXPECT_EQ(timeline.getCurrentValue(), c.valueAfter);
        // The pass restarted its clock: the next pass begins now.
        clock.tick(300);
        EXPECT_EQ(timeline.update(), kTimelineUpdateOK);
        // 300 ms are a tenth of the pass, giving 0.1 upwards or 0.9 downwards; the absolute
        // difference covers both. Carrying over the 200 ms would have given a sixth instead.
        EXPECT_NEAR(timeline.getCurrentValue(), std::fabs(c.valueAfter - 0.1), 1e-12);
    }
}

TEST_F(VisualTimelineTest, ZeroDurationNeverMovesTheValue) {
    VisualTimeline timeline;
    timeline.setDurationInMilliseconds(0);
    timeline.setCurrentValue(0.4);
    timeline.start();
    for (int frame = 0; frame < 3; ++frame) {
        clock.tick(33);
        // With no duration there is no fraction to compute, so update() reports that and leaves
        // the value alone rather than jumping to the stop value.
        EXPECT_EQ(timeline.update(), kNoDurationTime);
        EXPECT_EQ(timeline.getCurrentValue(), 0.4);
    }
}

TEST_F(VisualTimelineTest, CurrentValueInsideTheBoundsPlacesThePass) {
    VisualTimeline timeline;
    // Returns false because the value lies within the bounds and they stay as they are; a value
    // outside them gives true.
    EXPECT_FALSE(timeline.setCurrentValue(0.75));
    timeline.start();
    clock.tick(0);
    timeline.update();
    EXPECT_GE(timeline.getCurrentValue(), 0.75);
    // Starting at 0.75 leaves a quarter of 3000 ms, which is 750 ms. The pass still runs after 749
    // ms and ends on reaching the duration exactly, so start() must have kept the placement.
    clock.tick(749);
    EXPECT_EQ(timeline.update(), kTimelineUpdateOK);
    clock.tick(1);
    EXPECT_EQ(timeline.update(), kElapsedTimeDidExceedDuration);
}

TEST_F(VisualTimelineTest, CurrentValueOutsideTheBoundsWidensThemAndKeepsTheSpeed) {
    VisualTimeline timeline;
    EXPECT_TRUE(timeline.setCurrentValue(2.0));
    EXPECT_EQ(timeline.getMaxValue(), 2.0);
    EXPECT_EQ(timeline.getDistance(), 2.0);
    EXPECT_EQ(timeline.getDurationInMilliseconds(), 1500u);

    // Bounds that were one point had no speed: the duration is kept rather than lost.
    VisualTimeline point;
    point.setStopValue(0.0);
    point.setDurationInMilliseconds(1000);
    EXPECT_TRUE(point.setCurrentValue(0.5));
    EXPECT_EQ(point.getDurationInMilliseconds(), 1000u);
}

TEST_F(VisualTimelineTest, ACopyHasAClockOfItsOwn) {
    VisualTimeline original;
    original.start();
    clock.tick(1000);
    VisualTimeline copy(original);
    copy.start();
    clock.tick(500);
    original.update();
    copy.update();
    // The original has run for 1500 ms and the copy for 500. With a shared clock, copy.start()
    // would have reset the original too.
    EXPECT_DOUBLE_EQ(original.getCurrentValue(), 0.5);
    EXPECT_DOUBLE_EQ(copy.getCurrentValue(), 500.0 / 3000.0);

    VisualTimeline assigned;
    assigned = original;
    assigned.start();
    clock.tick(300);
    original.update();
    // Assignment needs the same separation as copying: the original goes on to 1800 of 3000 ms,
    // where a shared clock would have put it at 0.1.
    EXPECT_DOUBLE_EQ(original.getCurrentValue(), 0.6);
}

TEST_F(VisualTimelineTest, StopFreezesUntilStart) {
    VisualTimeline timeline;
    timeline.start();
    clock.tick(600);
    timeline.update();
    timeline.stop();
    clock.tick(600);
    EXPECT_EQ(timeline.update(), kTimelineIsStopped);
    EXPECT_DOUBLE_EQ(timeline.getCurrentValue(), 0.2);
    timeline.start();
    clock.tick(300);
    EXPECT_EQ(timeline.update(), kTimelineUpdateOK);
    // start() begins a new pass instead of resuming: 300 ms give 0.1, not 0.2 + 0.1.
    EXPECT_DOUBLE_EQ(timeline.getCurrentValue(), 0.1);
}

TEST_F(VisualTimelineTest, MillisecondsSurviveTheRoundTripThroughASpeed) {
    for (uint32_t duration = 1; duration <= 5000; ++duration) {
        double speed = 1.0 / duration;
        // The reciprocal of a rounded reciprocal can fall just below the whole number, so the
        // truncation has to tolerate that while still cutting 37.5 to 37.
        ASSERT_EQ(VisualTimeline::truncateToMilliseconds(1.0 / speed), duration);
    }
    EXPECT_EQ(VisualTimeline::truncateToMilliseconds(37.5), 37u);
    EXPECT_EQ(VisualTimeline::truncateToMilliseconds(-5.0), 0u);
    // Values out of range are clamped to 0 or UINT32_MAX; a plain cast of such a double to an
    // unsigned integer is undefined.
    EXPECT_EQ(VisualTimeline::truncateToMilliseconds(1e300), UINT32_MAX);
}

TEST_F(VisualTimelineTest, UpdateResultsHaveNames) {
    // The converter writes into the caller's buffer. The longest name used here takes 30
    // characters with its terminator.
    char name[32];
    VisualTimeline::convertTimelineUpdateResultToString(kElapsedTimeDidExceedDuration, name);
    EXPECT_STREQ(name, "kElapsedTimeDidExceedDuration");
    // Created after the first conversion, so the single line expected below belongs to the unknown
    // value.
    QuorvaneTest::LogCapture log;
    VisualTimeline::convertTimelineUpdateResultToString(static_cast<TimelineUpdateResult>(9), name);
    EXPECT_STREQ(name, "unknownTimelineUpdateResult");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests for a prefix. Only the head and tail of the line are matched,
    // which leaves the path and line number between them free to change.
    EXPECT_EQ(lines[0].rfind("unhandled TimelineUpdateResult 9 in file: ", 0), 0u);
    EXPECT_NE(lines[0].find("[convertTimelineUpdateResultToString])"), std::string::npos);
}
