// The follower's sound is the desktop's: a PulseAudio server started here with a null sink, a
// tone played into that sink, and the follower's pulses show the tone's frequency. Without a
// server the follower says so once and renders its frames all the same, with silent pulses.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "PlayerTestSupport.h"
#include "PulseAnalyzer.h"

using PlayerTest::TemporaryFolder;

namespace {

// Runs inside dbus-run-session: arguments player, plug-in, folder, with-server (1 or 0).
const char kScript[] = R"SCRIPT(
player="$1"; plugin="$2"; dir="$3"; withServer="$4"
if [ "$withServer" = 1 ]; then
    mkdir -p "$dir/runtime"
    HOME="$dir" XDG_RUNTIME_DIR="$dir/runtime" pulseaudio --daemonize=no -n --exit-idle-time=-1 --use-pid-file=no \
        --load="module-native-protocol-unix socket=$dir/pulse.sock auth-anonymous=1" \
        --load="module-null-sink sink_name=follow_test" > "$dir/pulseaudio.log" 2>&1 &
    server=$!
    tries=0
    until pactl info > /dev/null 2>&1; do
        tries=$((tries + 1)); [ $tries -gt 100 ] && { echo "no server" > "$dir/missing.txt"; break; }; sleep 0.1
    done
    paplay -d follow_test "$dir/tone.wav" &
    tone=$!
fi
QUORVANE_RECORDING_PLUGIN_LOG="$dir/other.log" "$player" --plugin "$plugin" --headless --realtime \
    --output "$dir/other-frames" --size 64x64 --fps 1 --title "Sound Source" "$dir/quiet.wav" > /dev/null 2>&1 &
other=$!
waitUntilPlaying
QUORVANE_RECORDING_PLUGIN_LOG="$dir/follow.log" "$player" --follow --plugin "$plugin" --headless \
    --output "$dir/frames" --size 64x64 --fps 5 --duration 6 > "$dir/follow.out" 2> "$dir/follow.err"
echo $? > "$dir/exit.txt"
kill $other
wait $other
if [ "$withServer" = 1 ]; then
    kill $tone $server
    wait $tone $server
fi
exit 0
)SCRIPT";

struct PulseSummary {
    int count = 0;
    std::vector<std::string> peaks;    // "left,right" of each pulse in order
    std::map<std::string, int> waves;  // "min..max" -> pulses
};

PulseSummary summarisePulses(const std::vector<std::string>& log) {
    PulseSummary summary;
    for (const std::string& line : log) {
        if (!PlayerTest::startsWith(line, "Vpls ")) continue;
        ++summary.count;
        const std::size_t peak = line.find("peak="), wave = line.find("wave=");
        if (peak != std::string::npos) summary.peaks.push_back(line.substr(peak + 5, line.find(' ', peak) - peak - 5));
        if (wave != std::string::npos) ++summary.waves[line.substr(wave + 5, line.find(' ', wave) - wave - 5)];
    }
    return summary;
}

PlayerTest::RunResult runFollower(const TemporaryFolder& folder, bool withServer) {
    const std::string withHelpers = std::string(PlayerTest::kWaitUntilPlayingShell) + kScript;
    return PlayerTest::runProgram({"dbus-run-session", "--", "sh", "-c", withHelpers, "sh", QUORVANE_PLAYER_PROGRAM,
                                   QUORVANE_RECORDING_PLUGIN_DIR, folder.path, withServer ? "1" : "0"},
                                  {"DISPLAY=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS=",
                                   "PULSE_SERVER=unix:" + (folder / "pulse.sock")},
                                  folder.path, 90.0);
}

bool toolsAreThere(std::string& missing) {
    for (const char* program : {"dbus-run-session", "dbus-send", "pulseaudio", "pactl", "paplay"})
        if (!PlayerTest::programExists(program)) {
            missing = program;
            return false;
        }
    return true;
}

}  // namespace

TEST(PlayerFollowSoundTest, TheDesktopsToneShowsInThePulses) {
    std::string missing;
    if (!toolsAreThere(missing)) GTEST_SKIP() << missing << " is not installed (pulseaudio, pulseaudio-utils)";
    TemporaryFolder folder;
    // A tone on a spectrum entry of its own, into the sink; the followed player plays near silence.
    const uint32_t entry = 40;
    const double frequency = entry * 44100.0 / QuorvaneHost::PulseAnalyzer::kFFTSize;
    ASSERT_EQ(QuorvaneHost::PulseAnalyzer::spectrumEntryOfFrequency(frequency, 44100), entry);
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "tone.wav", 30.0, 44100, frequency, frequency));
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "quiet.wav", 30.0, 22050, 100.0, 100.0));

    const PlayerTest::RunResult result = runFollower(folder, true);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const std::string errors = PlayerTest::readFile(folder / "follow.err");
    ASSERT_EQ(PlayerTest::readFile(folder / "missing.txt"), "") << PlayerTest::readFile(folder / "pulseaudio.log");
    EXPECT_EQ(PlayerTest::readFile(folder / "exit.txt"), "0\n") << errors;
    EXPECT_EQ(errors.find("no sound"), std::string::npos) << errors;

    const PulseSummary pulses = summarisePulses(PlayerTest::readLines(folder / "follow.log"));
    ASSERT_GE(pulses.count, 60) << "about 30 pulses a second while the followed player plays\n" << errors;
    // The sound server may take a moment before the first recorded block arrives (the null sink
    // finishes the block it rendered before the recording joined); from then on the pulses show
    // the tone, but for a rare gap when the loaded machine lets the sink run dry.
    const std::string tone = std::to_string(entry) + "," + std::to_string(entry);
    const auto first = std::find(pulses.peaks.begin(), pulses.peaks.end(), tone);
    std::string sequence;
    for (const std::string& peak : pulses.peaks) sequence += " " + peak;
    ASSERT_NE(first, pulses.peaks.end()) << "the tone never showed:" << sequence << "\n" << errors;
    EXPECT_LT(first - pulses.peaks.begin(), pulses.count / 2) << sequence;
    const auto atTone = std::count(first, pulses.peaks.end(), tone);
    EXPECT_GE(atTone * 10, (pulses.peaks.end() - first) * 9) << "pulses after the tone arrived without it:" << sequence;
    EXPECT_EQ(std::count(first, pulses.peaks.end(), "0,0") + atTone, pulses.peaks.end() - first)
        << "only the tone or silence:" << sequence;
}

TEST(PlayerFollowSoundTest, WithoutASoundServerOneLineAndFramesAllTheSame) {
    std::string missing;
    if (!toolsAreThere(missing)) GTEST_SKIP() << missing << " is not installed";
    TemporaryFolder folder;
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "quiet.wav", 30.0, 22050, 100.0, 100.0));
    const PlayerTest::RunResult result = runFollower(folder, false);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const std::string errors = PlayerTest::readFile(folder / "follow.err");
    EXPECT_EQ(PlayerTest::readFile(folder / "exit.txt"), "0\n") << errors;
    std::size_t lines = 0;
    for (std::size_t at = errors.find("no sound from the desktop"); at != std::string::npos;
         at = errors.find("no sound from the desktop", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << errors;
    // 6 s at 5 frames a second.
    EXPECT_EQ(::access((folder / "frames/frame-000030.png").c_str(), F_OK), 0) << errors;
    EXPECT_NE(::access((folder / "frames/frame-000031.png").c_str(), F_OK), 0);
    const PulseSummary pulses = summarisePulses(PlayerTest::readLines(folder / "follow.log"));
    ASSERT_GE(pulses.count, 60) << errors;
    EXPECT_EQ(pulses.waves.size(), 1u);
    EXPECT_EQ(pulses.waves.count("128..128"), 1u) << "silent pulses";
}
