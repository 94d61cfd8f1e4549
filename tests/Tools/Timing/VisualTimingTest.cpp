/*
 * Checks named timers that measure elapsed milliseconds against one time shared by the whole
 * timing system. That time moves only when update() reads the clock, which tick() brings about and
 * advanceMilliseconds() alone does not. Each name has a reset mark and a last-call mark, and a
 * query of either kind moves the last-call mark.
 */
#include "VisualTiming.h"

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TestClock.h"

using Orbel::VisualTiming;
using QuorvaneTest::TestClock;

class VisualTimingTest : public ::testing::Test {
protected:
    void TearDown() override { VisualTiming::dispose(); }
    TestClock clock{10.0};
};

TEST_F(VisualTimingTest, FirstQueryOfANewNameAnswersZero) {
    clock.tick(500);
    // The 500 ms before the first query do not count: the query itself creates the item and starts
    // it now, so the next one sees just the 40 ms after it.
    EXPECT_EQ(VisualTiming::getElapsedMilliSecsSinceReset("never seen"), 0u);
    clock.tick(40);
    EXPECT_EQ(VisualTiming::getElapsedMilliSecsSinceReset("never seen"), 40u);
}

TEST_F(VisualTimingTest, QueriesWithoutAnUpdateSeeTheSameTime) {
    VisualTiming::resetTimestamp("item");
    clock.advanceMilliseconds(300);  // no update: time has not moved for the system
    EXPECT_EQ(VisualTiming::getElapsedMilliSecsSinceReset("item"), 0u);
    clock.tick(0);
    EXPECT_EQ(VisualTiming::getElapsedMilliSecsSinceReset("item"), 300u);
    EXPECT_EQ(VisualTiming::getElapsedMilliSecsSinceReset("item"), 300u);
    // The queries just above set the last-call mark at this same time, so nothing has elapsed
    // since.
    EXPECT_EQ(VisualTiming::getElapsedMilliSecsSinceLastCall("item"), 0u);
}

TEST_F(VisualTimingTest, QueryingSinceResetAlsoRestartsSinceLastCall) {
    clock.setSeconds(10.0);
    clock.tick(0);
    VisualTiming::resetTimestamp("trackPlayStart");
    clock.setSeconds(10.25);
    clock.tick(0);
    EXPECT_EQ(VisualTiming::getElapsedMilliSecsSinceReset("trackPlayStart"), 250u);
    clock.setSeconds(10.3);
    clock.tick(0);
    // Measured from the query at 10.25 s, so 50 ms. Had that query not moved the last-call mark,
    // the answer would be 300, counted from the reset.
    EXPECT_EQ(VisualTiming::getElapsedMilliSecsSinceLastCall("trackPlayStart"), 50u);
}

TEST_F(VisualTimingTest, ElapsedTimeIsTruncatedNotRounded) {
    VisualTiming::resetTimestamp("truncation");
    clock.tick(1000.9);
    EXPECT_EQ(VisualTiming::getElapsedMilliSecsSinceReset("truncation"), 1000u);
}

TEST_F(VisualTimingTest, AFailedClockReadKeepsTheTimeAndLogsOnce) {
    VisualTiming::resetTimestamp("stable");
    clock.advanceMilliseconds(700);
    // Makes the next clock read fail with code 5, which has to show up in the logged line.
    clock.failNextRead(5);
    QuorvaneTest::LogCapture log;
    VisualTiming::update();
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Err: Error (5) on gettimeofday in file: ", 0), 0u);
    EXPECT_NE(lines[0].find("[update])"), std::string::npos);
    // The clock itself has moved by 700 ms, but without a successful read the system keeps its old
    // time.
    EXPECT_EQ(VisualTiming::getElapsedMilliSecsSinceReset("stable"), 0u);
}

TEST_F(VisualTimingTest, IdentifierAndNameReachTheSameItem) {
    Orbel::VisualItemIdentifier fps("fps");
    VisualTiming::resetTimestamp(fps);
    clock.tick(1200);
    EXPECT_EQ(VisualTiming::getElapsedMilliSecsSinceReset("fps"), 1200u);
}
