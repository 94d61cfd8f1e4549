// The heard-position estimate of the player: it follows the sound output's measurements, runs on
// between them, never goes back between two restarts, and becomes a silent clock at the heard
// position when the output fails. Time is the test's own.

#include <gtest/gtest.h>

#include "PlayPositionClock.h"

using QuorvaneHost::PlayPositionClock;

namespace {

constexpr uint32_t kRate = 44100;

class PlayPositionClockTest : public ::testing::Test {
protected:
    PlayPositionClockTest() : start(PlayPositionClock::TimePoint() + std::chrono::hours(1)) {}
    PlayPositionClock::TimePoint at(double milliseconds) const {
        return start + std::chrono::duration_cast<PlayPositionClock::TimePoint::duration>(
                           std::chrono::duration<double, std::milli>(milliseconds));
    }
    // Sums of frame counts round down a frame here and there: positions are compared within one.
    static uint64_t frames(double milliseconds) { return static_cast<uint64_t>(milliseconds * kRate / 1000.0); }
    /// Plays with sound from frame 0 at time 0.
    void startWithSound() {
        clock.followSound(0, at(0));
        clock.restartAt(0, kRate, at(0));
        clock.resume(at(0));
    }

    PlayPositionClock::TimePoint start;
    PlayPositionClock clock;
};

}  // namespace

TEST_F(PlayPositionClockTest, TheStartOfPlayWaitsForTheSoundAndNeverRunsBack) {
    startWithSound();
    // A sound server filling its buffer: the writes run ahead, the latency it reports lags
    // behind them at first, then the sound starts and the latency settles at 100 ms.
    const struct {
        double atMS, writtenMS, latencyMS;
    } measurements[] = {
        {1, 23, 0},   {2, 46, 10},  {3, 70, 0},    {4, 93, 93},  {30, 116, 100}, {53, 139, 100},
        {76, 162, 100}, {99, 185, 100}, {122, 208, 100}, {145, 231, 95}, {168, 254, 100},
    };
    uint64_t last = 0;
    for (const auto& measurement : measurements) {
        clock.measured(frames(measurement.writtenMS), frames(measurement.latencyMS), at(measurement.atMS));
        for (double later = 0; later < 23; later += 5) {
            const uint64_t position = clock.position(at(measurement.atMS + later));
            EXPECT_GE(position, last) << "at " << measurement.atMS + later << " ms";
            last = position;
        }
    }
    // Nothing is heard before the output says so: no running ahead at the start.
    clock.restartAt(0, kRate, at(1000));
    clock.measured(frames(23), 0, at(1001));
    clock.measured(frames(46), frames(46), at(1002));
    EXPECT_EQ(clock.position(at(1010)), 0u) << "the first writes are not yet heard";
    clock.measured(frames(69), frames(46), at(1020));
    EXPECT_NEAR(clock.position(at(1020)), frames(23), 1);
    EXPECT_NEAR(clock.position(at(1030)), frames(33), 1) << "between measurements the sound runs on";
    EXPECT_NEAR(clock.position(at(1500)), frames(69), 1) << "but never past what was written";
}

TEST_F(PlayPositionClockTest, PauseHoldsAndARestartMayGoBack) {
    startWithSound();
    clock.measured(frames(200), frames(100), at(90));
    clock.measured(frames(223), frames(100), at(113));
    EXPECT_NEAR(clock.position(at(120)), frames(130), 1);
    clock.pause(at(120));
    EXPECT_NEAR(clock.position(at(5000)), frames(130), 1) << "paused";
    clock.resume(at(5000));
    clock.measured(frames(130), 0, at(5001));
    EXPECT_NEAR(clock.position(at(5001)), frames(130), 1) << "resumed where it paused";
    clock.restartAt(frames(10), kRate, at(5002));
    EXPECT_NEAR(clock.position(at(5002)), frames(10), 1) << "a seek back";
}

TEST_F(PlayPositionClockTest, ARenumberingCarriesOnIntoTheNextTrackWithSoundAndSilently) {
    // The track ends at 1000 ms; the next one follows on the output and counts from 0 there.
    startWithSound();
    clock.measured(frames(1023), frames(100), at(900));
    clock.measured(frames(1046), frames(100), at(923));
    clock.measured(frames(1069), frames(100), at(946));
    const uint64_t beforeTheChange = clock.position(at(1010));
    ASSERT_GE(beforeTheChange, frames(1000));
    clock.renumber(frames(1000), at(1010));
    EXPECT_NEAR(clock.position(at(1010)), beforeTheChange - frames(1000), 1) << "not restarted";
    clock.measured(frames(138), frames(100), at(1015));
    EXPECT_NEAR(clock.position(at(1020)), frames(43), 2) << "still following the sound";
    EXPECT_NEAR(clock.position(at(1200)), frames(138), 1) << "and never past what was written";

    PlayPositionClock silent;
    silent.restartAt(0, kRate, at(0));
    silent.resume(at(0));
    EXPECT_NEAR(silent.position(at(1030)), frames(1030), 1);
    silent.renumber(frames(1000), at(1030));
    EXPECT_NEAR(silent.position(at(1030)), frames(30), 1);
    EXPECT_NEAR(silent.position(at(1530)), frames(530), 1) << "on at the sample rate";
}

TEST_F(PlayPositionClockTest, AFailedOutputLeavesTheSilentClockAtTheHeardPositionUntilItIsBack) {
    startWithSound();
    clock.measured(frames(1100), frames(100), at(1000));
    clock.measured(frames(1123), frames(100), at(1023));
    EXPECT_NEAR(clock.position(at(1030)), frames(1030), 1);
    clock.runSilently(at(1030));
    EXPECT_TRUE(clock.isSilent());
    clock.measured(frames(5000), 0, at(1040));  // a late measurement of the lost output counts no more
    EXPECT_NEAR(clock.position(at(1030)), frames(1030), 1);
    EXPECT_NEAR(clock.position(at(4030)), frames(4030), 1) << "on at the sample rate";
    // The server is back: the first write starts at the heard position; the position holds until
    // the new output's sound reaches it, then follows the output again.
    clock.followSound(frames(4030), at(4030));
    EXPECT_FALSE(clock.isSilent());
    clock.measured(frames(4053), frames(100), at(4031));
    clock.measured(frames(4076), frames(100), at(4054));
    EXPECT_NEAR(clock.position(at(4060)), frames(4030), 1) << "held, not back";
    clock.measured(frames(4236), frames(100), at(4140));
    clock.measured(frames(4259), frames(100), at(4163));
    EXPECT_NEAR(clock.position(at(4170)), frames(4166), 1);

    // Without any output the clock is silent from the start.
    PlayPositionClock silent;
    silent.restartAt(frames(500), kRate, at(0));
    EXPECT_NEAR(silent.position(at(2000)), frames(500), 1) << "not started";
    silent.resume(at(2000));
    EXPECT_NEAR(silent.position(at(2250)), frames(750), 1);
}
