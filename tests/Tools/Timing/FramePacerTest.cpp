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

using Duration = FramePacer::Clock::duration;

/// Frames back to back or on the timer, each drawn in `draw` and presented in `present`.
struct PacedFrames {
    FramePacer pacer{60.0, true};
    FramePacer::Clock::time_point now = kStart;

    PacedFrames() { pacer.restart(now); }

    void run(int count, Duration draw, Duration present) {
        for (int frame = 0; frame < count; ++frame) {
            if (!pacer.isFrameDue(now)) now = pacer.getNextFrameTime();
            now += draw + present;
            pacer.frameDone(now, present);
        }
    }
};

}  // namespace

TEST(FramePacerTest, SwapsThatWaitForTheRefreshPaceTheFramesAlone) {
    PacedFrames frames;
    for (int frame = 0; frame < FramePacer::kProbeFrames; ++frame) {
        EXPECT_TRUE(frames.pacer.isFrameDue(frames.now)) << "probe frames run back to back";
        frames.run(1, microseconds(1500), microseconds(15166));  // the swap waits for the refresh
    }

    EXPECT_TRUE(frames.pacer.isPacedByPresent());
    for (int frame = 0; frame < 3 * FramePacer::kProbeFrames; ++frame) {
        // No second clock: the next frame starts as soon as the last swap returned.
        EXPECT_TRUE(frames.pacer.isFrameDue(frames.now));
        frames.run(1, microseconds(4000), microseconds(12666));
    }
    EXPECT_TRUE(frames.pacer.isPacedByPresent());
}

TEST(FramePacerTest, SwapsThatReturnAtOnceLeaveThePacingToTheTimer) {
    PacedFrames frames;
    frames.run(FramePacer::kProbeFrames, microseconds(100), microseconds(1000));  // Xvfb: 900 frames a second

    EXPECT_FALSE(frames.pacer.isPacedByPresent());
    EXPECT_FALSE(frames.pacer.isFrameDue(frames.now));
    const auto period = frames.pacer.getFramePeriod();
    EXPECT_EQ(frames.pacer.getNextFrameTime(), frames.now + period);
    EXPECT_TRUE(frames.pacer.isFrameDue(frames.now + period));
}

TEST(FramePacerTest, LongFramesWhoseSwapsReturnAtOnceAreDrawingNotWaiting) {
    // Half a period and more of drawing, a swap of a millisecond: without a timer these would
    // run at 100 frames a second on a 60 Hz display.
    const Duration drawingTimes[] = {milliseconds(9), milliseconds(12), microseconds(16000)};
    for (const Duration draw : drawingTimes) {
        PacedFrames frames;
        frames.run(FramePacer::kProbeFrames, draw, microseconds(900));
        EXPECT_FALSE(frames.pacer.isPacedByPresent()) << draw.count();
        EXPECT_FALSE(frames.pacer.isProbing()) << draw.count();
    }
}

TEST(FramePacerTest, PacedFramesThatComeFasterThanTheDisplayGoBackToTheTimer) {
    PacedFrames frames;
    frames.run(FramePacer::kProbeFrames, milliseconds(1), microseconds(15666));
    ASSERT_TRUE(frames.pacer.isPacedByPresent());

    // The window moved to where swaps no longer wait: within one round of samples the timer takes over.
    frames.run(FramePacer::kProbeFrames, milliseconds(1), microseconds(300));

    EXPECT_FALSE(frames.pacer.isPacedByPresent());
    EXPECT_EQ(frames.pacer.getNextFrameTime(), frames.now + frames.pacer.getFramePeriod());
}

TEST(FramePacerTest, SwapsThatStartToWaitUnderTheTimerBringANewProbe) {
    PacedFrames frames;
    // Slow first frames (fonts, textures) leave little of the period for the swap to wait.
    frames.run(FramePacer::kProbeFrames, milliseconds(15), microseconds(1600));
    ASSERT_FALSE(frames.pacer.isPacedByPresent());

    // Under the timer the frames are light now and each swap waits for the next refresh.
    const auto timerFramesUntilProbing = [&](int count) {
        for (int frame = 0; frame < count && !frames.pacer.isProbing(); ++frame) {
            ASSERT_FALSE(frames.pacer.isFrameDue(frames.now));
            frames.now = frames.pacer.getNextFrameTime() + milliseconds(1) + milliseconds(8);
            frames.pacer.frameDone(frames.now, milliseconds(8));
        }
    };
    timerFramesUntilProbing(FramePacer::kProbeFrames);
    EXPECT_FALSE(frames.pacer.isProbing()) << "no second probe before the retry interval";
    const int framesUntilRetry =
        static_cast<int>(FramePacer::kProbeRetryInterval / frames.pacer.getFramePeriod()) + FramePacer::kProbeFrames;
    timerFramesUntilProbing(framesUntilRetry);
    ASSERT_TRUE(frames.pacer.isProbing());
    frames.run(FramePacer::kProbeFrames, milliseconds(1), microseconds(15666));

    EXPECT_TRUE(frames.pacer.isPacedByPresent());
}

TEST(FramePacerTest, AFewSlowProbeFramesDoNotDecide) {
    // The median decides: a first frame that loads shaders, or two that met a busy machine,
    // do not make a display that swaps at once look paced.
    PacedFrames frames;
    const int frameCosts[FramePacer::kProbeFrames] = {40, 1, 25, 1, 1, 30, 1, 1, 1};
    for (int cost : frameCosts) frames.run(1, milliseconds(cost), milliseconds(cost > 1 ? 20 : 0));
    EXPECT_FALSE(frames.pacer.isPacedByPresent());
}
