// quorvane-player in a window (Xvfb) with sound through a PulseAudio server the test starts on a
// null sink, with a runtime folder and socket of its own: the pulses follow the heard position at
// the pace of the sound; the server killed mid-track leaves the track playing on at the same pace
// on the silent clock, with one line; the server started again is picked up again; the tracks of a
// playlist follow each other on the output without a break. The sound goes out on a std::thread
// of the player's own: this test also runs under ThreadSanitizer.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "PlayerSoundServer.h"
#include "PlayerTestSupport.h"
#include "XvfbServer.h"

using PlayerTest::SoundServer;
using PlayerTest::TemporaryFolder;
using PlayerTest::waitFor;

namespace {

long long monotonicMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

struct Pulse {
    long long positionInMS;
    long long wallInMS;
};

std::vector<Pulse> pulsesIn(const std::string& logPath) {
    std::vector<Pulse> pulses;
    for (const std::string& line : PlayerTest::readLines(logPath)) {
        long long position = 0, wall = 0;
        const std::size_t positionAt = line.find(" position="), wallAt = line.find(" wall=");
        if (!PlayerTest::startsWith(line, "Vpls ") || positionAt == std::string::npos || wallAt == std::string::npos)
            continue;
        position = std::stoll(line.substr(positionAt + 10));
        wall = std::stoll(line.substr(wallAt + 6));
        pulses.push_back({position, wall});
    }
    return pulses;
}

/// How the position follows the wall clock over the pulses in [from, to) of the wall clock: the
/// share of pulses whose (position - wall) moved less than a frame since the pulse before, and the
/// pace (position run over wall time run).
struct Following {
    double shareWithinAFrame = 0.0;
    double pace = 0.0;
    long long firstOffset = 0;  // position - wall of the first pulse
};

Following followingOf(const std::vector<Pulse>& pulses, long long from, long long to) {
    const long long frameInMS = 1000 / 30 + 1;
    std::vector<Pulse> inside;
    for (const Pulse& pulse : pulses)
        if (pulse.wallInMS >= from && pulse.wallInMS < to) inside.push_back(pulse);
    Following following;
    if (inside.size() < 2) return following;
    int within = 0;
    for (std::size_t index = 1; index < inside.size(); ++index) {
        const long long change = (inside[index].positionInMS - inside[index].wallInMS) -
                                 (inside[index - 1].positionInMS - inside[index - 1].wallInMS);
        if (std::abs(change) <= frameInMS) ++within;
    }
    following.shareWithinAFrame = static_cast<double>(within) / static_cast<double>(inside.size() - 1);
    following.pace = static_cast<double>(inside.back().positionInMS - inside.front().positionInMS) /
                     static_cast<double>(inside.back().wallInMS - inside.front().wallInMS);
    following.firstOffset = inside.front().positionInMS - inside.front().wallInMS;
    return following;
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

/// An Xvfb display and a PulseAudio server of the test's own, and the player's environment for them.
class PlayerSoundServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string xvfb = QuorvaneTest::XvfbServer::findProgram();
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb): window not tested";
        if (!PlayerTest::programExists("pulseaudio") || !PlayerTest::programExists("pactl") ||
            !PlayerTest::programExists("parec"))
            GTEST_SKIP() << "pulseaudio, pactl or parec is not installed (packages pulseaudio, pulseaudio-utils)";
        // No client of this test starts a server of its own when ours is away.
        PlayerTest::writeFile(folder / "client.conf", "autospawn = no\n");
        ASSERT_EQ(display.start(xvfb, "320x240x24"), "");
        ASSERT_TRUE(sound.start()) << "the PulseAudio server did not start";
    }

    std::vector<std::string> playerEnvironment(std::vector<std::string> more = {}) const {
        more.insert(more.end(), {"DISPLAY=" + display.getDisplayName(), "PULSE_SERVER=" + sound.address(),
                                 "PULSE_CLIENTCONFIG=" + (folder / "client.conf"), "DBUS_SESSION_BUS_ADDRESS=",
                                 "XDG_RUNTIME_DIR="});
        return more;
    }

    TemporaryFolder folder;
    QuorvaneTest::XvfbServer display;
    SoundServer sound{folder / "pulse"};
};

}  // namespace

TEST_F(PlayerSoundServerTest, PulsesFollowTheHeardSoundAndPlayGoesOnWhenTheServerGoes) {
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "sine.wav", 30.0, 44100, 441.0, 441.0));
    const std::string logPath = folder / "log.txt";
    PlayerTest::Program player({QUORVANE_PLAYER_PROGRAM, "--plugin", QUORVANE_RECORDING_PLUGIN_DIR, "--size", "160x120",
                                folder / "sine.wav"},
                               playerEnvironment({"QUORVANE_RECORDING_PLUGIN_LOG=" + logPath,
                                                  "QUORVANE_RECORDING_PLUGIN_CLOCK=1"}),
                               folder.path);
    const auto reached = [&logPath](long long positionInMS) {
        return [&logPath, positionInMS] {
            const std::vector<Pulse> pulses = pulsesIn(logPath);
            return !pulses.empty() && pulses.back().positionInMS >= positionInMS;
        };
    };
    ASSERT_TRUE(waitFor([this] { return sound.hasPlayback(); }, 20.0)) << "the player plays into the server";
    ASSERT_TRUE(waitFor(reached(3500), 20.0));
    const long long killedAt = monotonicMilliseconds();
    sound.kill();
    ASSERT_TRUE(waitFor(reached(7500), 20.0)) << "the track plays on without the server";
    const long long restartedAt = monotonicMilliseconds();
    ASSERT_TRUE(sound.start());
    EXPECT_TRUE(waitFor([this] { return sound.hasPlayback(); }, 2.0 + 5.0)) << "the server is picked up again";
    ASSERT_TRUE(waitFor(reached(11000), 20.0));
    ::kill(player.getProcess(), SIGTERM);
    const PlayerTest::RunResult result = player.wait(20.0);
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM) << result.errors;
    EXPECT_EQ(countOf(result.errors, "quorvane-player: the sound server went away"), 1) << result.errors;
    EXPECT_EQ(countOf(result.errors, "quorvane-player: the sound server is back"), 1) << result.errors;

    const std::vector<Pulse> pulses = pulsesIn(logPath);
    ASSERT_GT(pulses.size(), 200u);
    for (std::size_t index = 1; index < pulses.size(); ++index)
        ASSERT_GE(pulses[index].positionInMS, pulses[index - 1].positionInMS) << "pulse " << index << " goes back";
    // With sound, after the first second: the position runs with the wall clock, a pulse within a
    // frame of the one before (a busy machine may let the sound stall now and then).
    long long playStart = 0;
    for (const Pulse& pulse : pulses)
        if (pulse.positionInMS >= 1000) {
            playStart = pulse.wallInMS;
            break;
        }
    const Following withSound = followingOf(pulses, playStart, killedAt);
    EXPECT_GE(withSound.shareWithinAFrame, 0.95) << "with sound";
    EXPECT_NEAR(withSound.pace, 1.0, 0.03) << "with sound";
    // On the silent clock (from a moment after the kill until the server is back): the same pace,
    // and the position carries on from where the sound was.
    const Following silent = followingOf(pulses, killedAt + 300, restartedAt);
    EXPECT_GE(silent.shareWithinAFrame, 0.95) << "on the silent clock";
    EXPECT_NEAR(silent.pace, 1.0, 0.03) << "on the silent clock";
    const Following lastSecondWithSound = followingOf(pulses, killedAt - 1000, killedAt);
    EXPECT_NEAR(silent.firstOffset, lastSecondWithSound.firstOffset, 100) << "no jump at the failover";
    for (std::size_t index = 1; index < pulses.size(); ++index)
        EXPECT_LE(pulses[index].positionInMS - pulses[index - 1].positionInMS, 150) << "pulse " << index;
}

namespace {

/// What a recording of a 441-Hz tone as interleaved 16-bit stereo at 44.1 kHz holds: how long from
/// its first to its last loud sample, the longest near-silence in between (the tone is near zero
/// for under a sample at each crossing), the breaks in its wave (a frame unlike the one a period of
/// 100 frames before: frames left out or played twice) and how much follows the last loud sample.
struct Heard {
    double loudSeconds = 0.0;
    double longestQuietInMS = 0.0;
    int breaks = 0;
    double secondsAfter = 0.0;
};

Heard heardIn(const std::string& sound) {
    const std::size_t frames = sound.size() / 4;
    const auto left = [&sound](std::size_t frame) {
        int16_t sample;
        std::memcpy(&sample, sound.data() + frame * 4, sizeof sample);
        return static_cast<int>(sample);
    };
    const auto loud = [&left](std::size_t frame) { return std::abs(left(frame)) > 300; };
    std::size_t first = frames, last = 0;
    for (std::size_t frame = 0; frame < frames; ++frame)
        if (loud(frame)) {
            first = std::min(first, frame);
            last = frame;
        }
    Heard heard;
    if (first >= last) return heard;
    std::size_t longest = 0, run = 0;
    for (std::size_t frame = first; frame < last; ++frame) {
        run = loud(frame) ? 0 : run + 1;
        longest = std::max(longest, run);
        if (frame >= first + 100 && std::abs(left(frame) - left(frame - 100)) > 200) ++heard.breaks;
    }
    heard.loudSeconds = (last - first) / 44100.0;
    heard.longestQuietInMS = longest / 44.1;
    heard.secondsAfter = (frames - last) / 44100.0;
    return heard;
}

}  // namespace

TEST_F(PlayerSoundServerTest, TheTracksOfAPlaylistFollowEachOtherWithoutABreak) {
    for (const char* name : {"one.wav", "two.wav", "three.wav"})
        ASSERT_TRUE(PlayerTest::writeSineFile(folder / name, 1.0, 44100, 441.0, 441.0));

    // What the null sink plays, as a listener would hear it.
    const std::string recorderFolder = folder / "recorder";
    ::mkdir(recorderFolder.c_str(), 0700);
    PlayerTest::Program recorder({"parec", "--server=" + sound.address(), "--device=null.monitor", "--raw",
                                  "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=20"},
                                 {"PULSE_CLIENTCONFIG=" + (folder / "client.conf")}, recorderFolder);
    ASSERT_TRUE(waitFor([this] { return sound.hasRecording(); }, 10.0)) << "the recorder did not start";
    const PlayerTest::RunResult played = PlayerTest::runProgram(
        {QUORVANE_PLAYER_PROGRAM, "--plugin", QUORVANE_RECORDING_PLUGIN_DIR, "--size", "160x120", "--duration", "5",
         folder / "one.wav", folder / "two.wav", folder / "three.wav"},
        playerEnvironment(), folder.path, 60.0);
    ASSERT_EQ(played.exitStatus, 0) << played.errors;
    EXPECT_EQ(countOf(played.output, "Playing "), 3) << played.output;
    // The recorder gets the sink's sound a little later: it stops once the silence after has come.
    const std::string recordingPath = recorderFolder + "/program-output.txt";
    waitFor([&recordingPath] { return heardIn(PlayerTest::readFile(recordingPath)).secondsAfter > 0.3; }, 10.0);
    ::kill(recorder.getProcess(), SIGTERM);
    const Heard heard = heardIn(recorder.wait(10.0).output);
    // The null sink wakes up as the sound starts: the recording may miss its first few frames.
    EXPECT_NEAR(heard.loudSeconds, 3.0, 0.1) << "all three seconds were heard";
    EXPECT_EQ(heard.breaks, 0) << "frames were left out or played twice";
    // The player paused between tracks for 45 to 80 ms; a busy machine may stall the output a moment.
    EXPECT_LT(heard.longestQuietInMS, 20.0) << "a break between the tracks";
}
