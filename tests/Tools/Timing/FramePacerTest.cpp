#include "FramePacer.h"

#include <gtest/gtest.h>

#include <limits>

using Orbel::FramePacer;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

constexpr FramePacer::Clock::time_point kStart = FramePacer::Clock::time_point(std::chrono::seconds(100));

TEST(FramePacerTest, FirstFrameIsDueAtOnceAndTheNextOnePeriodLater) {
    FramePacer pacer(50.0);
    pacer.restart(kStart);
    EXPECT_TRUE(pacer.isFrameDue(kStart));

    pacer.frameDone(kStart + milliseconds(3));

    EXPECT_EQ(pacer.getNextFrameTime(), kStart + milliseconds(20));
    EXPECT_FALSE(pacer.isFrameDue(kStart + milliseconds(19)));
    EXPECT_TRUE(pacer.isFrameDue(kStart + milliseconds(20)));
}

TEST(FramePacerTest, StaysOnTheGridOfTheFirstFrameWhateverEachFrameCosts) {
    FramePacer pacer(100.0);
    pacer.restart(kStart);
    const int frameCosts[] = {1, 9, 4, 0, 7};
    for (int frame = 0; frame < 5; ++frame) {
        const auto frameStart = kStart + milliseconds(10 * frame);
        pacer.frameDone(frameStart + milliseconds(frameCosts[frame]));
        EXPECT_EQ(pacer.getNextFrameTime(), kStart + milliseconds(10 * (frame + 1))) << frame;
    }
}

TEST(FramePacerTest, ALateFrameSkipsTheMissedRefreshesInsteadOfBursting) {
    FramePacer pacer(100.0);
    pacer.restart(kStart);

    pacer.frameDone(kStart + milliseconds(35));  // refreshes at 10, 20 and 30 went by

    EXPECT_EQ(pacer.getNextFrameTime(), kStart + milliseconds(40));
    EXPECT_FALSE(pacer.isFrameDue(kStart + milliseconds(36)));
}

TEST(FramePacerTest, AFrameEndingExactlyOnARefreshWaitsForTheNextOne) {
    FramePacer pacer(100.0);
    pacer.restart(kStart);

    pacer.frameDone(kStart + milliseconds(10));

    EXPECT_EQ(pacer.getNextFrameTime(), kStart + milliseconds(20));
}

TEST(FramePacerTest, UnusableRatesFallBackToSixtyFrames) {
    const double rates[] = {0.0, -5.0, 0.5, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (double rate : rates) {
        FramePacer pacer(rate);
        const auto period = std::chrono::duration_cast<microseconds>(pacer.getFramePeriod());
        EXPECT_NEAR(static_cast<double>(period.count()), 16666.0, 1.0) << rate;
    }
}

}  // namespace

namespace {

/// Runs the probe: frames back to back, each presented `present` after it began.
FramePacer probedPacer(FramePacer::Clock::duration present, FramePacer::Clock::time_point& now) {
    FramePacer pacer(60.0, true);
    now = kStart;
    pacer.restart(now);
    for (int frame = 0; frame < FramePacer::kProbeFrames; ++frame) {
        EXPECT_TRUE(pacer.isFrameDue(now)) << "probe frames run back to back";
        now += present;
        pacer.frameDone(now);
    }
    return pacer;
}

}  // namespace

TEST(FramePacerTest, SwapsThatWaitForTheRefreshPaceTheFramesAlone) {
    FramePacer::Clock::time_point now;
    FramePacer pacer = probedPacer(microseconds(16600), now);  // a swap interval the driver honours

    EXPECT_TRUE(pacer.isPacedByPresent());
    for (int frame = 0; frame < 3; ++frame) {
        // No second clock: the next frame starts as soon as the last swap returned.
        EXPECT_TRUE(pacer.isFrameDue(now));
        now += microseconds(16700);
        pacer.frameDone(now);
    }
}

TEST(FramePacerTest, SwapsThatReturnAtOnceLeaveThePacingToTheTimer) {
    FramePacer::Clock::time_point now;
    FramePacer pacer = probedPacer(microseconds(1100), now);  // Xvfb: about 900 frames a second

    EXPECT_FALSE(pacer.isPacedByPresent());
    EXPECT_FALSE(pacer.isFrameDue(now));
    const auto period = pacer.getFramePeriod();
    EXPECT_EQ(pacer.getNextFrameTime(), now + period);
    EXPECT_TRUE(pacer.isFrameDue(now + period));
}

TEST(FramePacerTest, AFewSlowProbeFramesDoNotDecide) {
    // The median decides: a first frame that loads shaders, or two that met a busy machine,
    // do not make a display that swaps at once look paced.
    FramePacer pacer(60.0, true);
    FramePacer::Clock::time_point now = kStart;
    pacer.restart(now);
    const int frameCosts[FramePacer::kProbeFrames] = {40, 1, 25, 1, 1, 30, 1, 1, 1};
    for (int cost : frameCosts) {
        now += milliseconds(cost);
        pacer.frameDone(now);
    }
    EXPECT_FALSE(pacer.isPacedByPresent());
}
