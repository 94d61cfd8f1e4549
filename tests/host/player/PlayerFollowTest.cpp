// quorvane-player --follow on a session bus of its own (dbus-run-session): another quorvane-player
// plays two tagged MP3 files made here, in a window under Xvfb, and is paused, resumed, moved
// and sent to its next track over MPRIS as a desktop would; the follower, headless, passes all of
// it to its plug-in, and the plug-in's lyrics script, run against the follower, gets the followed
// track's lyrics.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "LoadedTrack.h"
#include "MprisService.h"
#include "PlayerTestSupport.h"
#include "PngEncoder.h"
#include "PngFrameOutput.h"
#include "PrivateSessionBus.h"
#include "XvfbServer.h"

using PlayerTest::TemporaryFolder;

namespace {

// Waits until the follower's plug-in has recorded a line starting with $1 at least $2 times (in
// the script's folder $dir).
const char kWaitForLogShell[] = R"SH(
waitfor() {
    tries=0
    until [ "$(grep -c "^$1" "$dir/follow.log" 2>/dev/null)" -ge "$2" ]; do
        tries=$((tries + 1)); [ $tries -gt 150 ] && { echo "no $2 x $1" >> "$dir/missing.txt"; return 1; }
        sleep 0.1
    done
}
)SH";

// Runs inside dbus-run-session. Every step waits for what it caused in the follower's log, so
// the run is as fast as the players are.
const char kScript[] = R"SCRIPT(
player="$1"; plugin="$2"; dir="$3"; display="$4"; lyricsScript="$5"
call() {
    dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.quorvane /org/mpris/MediaPlayer2 "$@"
}
DISPLAY="$display" QUORVANE_RECORDING_PLUGIN_LOG="$dir/other.log" \
    "$player" --plugin "$plugin" --size 64x64 "$dir/one.mp3" "$dir/two.mp3" > "$dir/other.out" 2>&1 &
other=$!
waitUntilPlaying
DISPLAY= QUORVANE_RECORDING_PLUGIN_LOG="$dir/follow.log" "$player" --follow quorvane --plugin "$plugin" \
    --headless --output "$dir/frames" --size 64x64 --fps 5 --duration 12 --audio-source none \
    > "$dir/follow.out" 2> "$dir/follow.err" &
follower=$!
waitfor Vply 1 && waitfor Vpls 3
sh "$lyricsScript" "$dir/lyrics-one.txt" $follower 2> "$dir/lyrics.err"
call org.mpris.MediaPlayer2.Player.Pause > /dev/null && waitfor vstp 1
call org.mpris.MediaPlayer2.Player.Play > /dev/null && waitfor Vply 2
call org.mpris.MediaPlayer2.Player.Seek int64:20000000 > /dev/null && waitfor setp 2
call org.mpris.MediaPlayer2.Player.Next > /dev/null && waitfor Ctrk 1 && waitfor Vpls 30
sh "$lyricsScript" "$dir/lyrics-two.txt" $follower 2>> "$dir/lyrics.err"
wait $follower
echo $? > "$dir/exit.txt"
call org.mpris.MediaPlayer2.Quit > /dev/null
wait $other
)SCRIPT";

/// The script as the plug-in bundle carries it.
// The follower in a window beside the other: its keys go to the followed player.
const char kKeysScript[] = R"SCRIPT(
player="$1"; plugin="$2"; dir="$3"; display="$4"
export DISPLAY="$display"
QUORVANE_RECORDING_PLUGIN_LOG="$dir/other.log" \
    "$player" --plugin "$plugin" --size 64x64 "$dir/one.mp3" "$dir/two.mp3" > "$dir/other.out" 2>&1 &
other=$!
waitUntilPlaying
QUORVANE_RECORDING_PLUGIN_LOG="$dir/follow.log" "$player" --follow quorvane --plugin "$plugin" --size 96x96 \
    --audio-source none > "$dir/follow.out" 2> "$dir/follow.err" &
follower=$!
waitfor Vply 1
window=$(xdotool search --name "following the desktop" | head -n 1)
xdotool key --window "$window" space && waitfor vstp 1
xdotool key --window "$window" space && waitfor Vply 2
xdotool key --window "$window" n && waitfor Ctrk 1
xdotool key --window "$window" q
wait $follower
echo $? > "$dir/exit.txt"
kill $other
wait $other
echo $? > "$dir/other-exit.txt"
)SCRIPT";

// The real visualizer follows a headless player: its frames show the followed cover, title and lyrics.
const char kFramesScript[] = R"SCRIPT(
player="$1"; plugin="$2"; dir="$3"; bundle="$5"
"$player" --plugin "$plugin" --headless --realtime --output "$dir/other-frames" --size 64x64 --fps 1 \
    --duration 20 "$dir/one.mp3" > "$dir/other.out" 2>&1 &
other=$!
waitUntilPlaying
"$player" --follow --plugin "$bundle" --headless --output "$dir/frames" --size 320x180 --fps 5 --duration 10 \
    --audio-source none --config-dir "$dir/config" > "$dir/follow.out" 2> "$dir/follow.err"
echo $? > "$dir/exit.txt"
kill $other
wait $other
echo $? > "$dir/other-exit.txt"
)SCRIPT";

std::string lyricsScriptPath() { return QUORVANE_BUNDLE_DIR "/Resources/getLyrics.applescript"; }

bool makeTaggedMp3(const std::string& folder, const std::string& name, const std::string& title, double seconds) {
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=" +
                                std::to_string(seconds) + " -ac 2 -metadata title='" + title +
                                "' -metadata artist='Follow Artist' -metadata album='Follow Album' -c:a libmp3lame '" +
                                folder + "/" + name + "'";
    return std::system(command.c_str()) == 0;
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (PlayerTest::startsWith(line, prefix)) found.push_back(line);
    return found;
}

class PlayerFollowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"dbus-run-session", "dbus-send", "ffmpeg", "gdbus", "xdotool"})
            if (!PlayerTest::programExists(program)) GTEST_SKIP() << program << " is not installed: --follow not tested";
        xvfb = QuorvaneTest::XvfbServer::findProgram();
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb): --follow not tested";
        ASSERT_TRUE(makeTaggedMp3(folder.path, "one.mp3", "Followed One", 40.0));
        ASSERT_TRUE(makeTaggedMp3(folder.path, "two.mp3", "Followed Two", 40.0));
        // Beside the files: the first has a cover and lyrics, the second lyrics only.
        std::vector<uint8_t> rgb(16 * 16 * 3, 0x40), png;
        std::string error;
        ASSERT_TRUE(QuorvaneHost::PngEncoder::encode(rgb.data(), 16, 16, 6, png, error));
        PlayerTest::writeFile(folder / "one.png", std::string(png.begin(), png.end()));
        PlayerTest::writeFile(folder / "one.txt", "First lyrics line\nsecond line of one\n");
        PlayerTest::writeFile(folder / "two.txt", "The lyrics of two\n");
        ASSERT_EQ(server.start(xvfb, "320x240x24"), "");
    }

    PlayerTest::RunResult runScript(const char* script, const std::string& last = lyricsScriptPath()) {
        const std::string withHelpers = std::string(PlayerTest::kWaitUntilPlayingShell) + kWaitForLogShell + script;
        return PlayerTest::runProgram({"dbus-run-session", "--", "sh", "-c", withHelpers, "sh", QUORVANE_PLAYER_PROGRAM,
                                       QUORVANE_RECORDING_PLUGIN_DIR, folder.path, server.getDisplayName(), last},
                                      {"DISPLAY=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS=",
                                       "PULSE_SERVER=unix:" + (folder / "no-server")},
                                      folder.path, 120.0);
    }

    TemporaryFolder folder;
    std::string xvfb;
    QuorvaneTest::XvfbServer server;
};

}  // namespace

TEST_F(PlayerFollowTest, TheFollowerShowsAndFollowsAnotherPlayersTrack) {
    const PlayerTest::RunResult result = runScript(kScript);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const std::string followErrors = PlayerTest::readFile(folder / "follow.err");
    EXPECT_EQ(PlayerTest::readFile(folder / "missing.txt"), "") << followErrors;
    EXPECT_EQ(PlayerTest::readFile(folder / "exit.txt"), "0\n") << followErrors;
    EXPECT_NE(followErrors.find("following org.mpris.MediaPlayer2.quorvane\n"), std::string::npos) << followErrors;

    const std::vector<std::string> log = PlayerTest::readLines(folder / "follow.log");
    const auto plays = linesStartingWith(log, "Vply ");
    ASSERT_EQ(plays.size(), 2u) << "play, then play again to resume after the pause";
    for (const std::string& play : plays)
        EXPECT_TRUE(PlayerTest::startsWith(play, "Vply name=\"Followed One\" artist=\"Follow Artist\" album=\"Follow "
                                                 "Album\""))
            << play;
    EXPECT_NE(plays[0].find("total=40"), std::string::npos) << "the length in ms: " << plays[0];
    const auto changes = linesStartingWith(log, "Ctrk ");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(PlayerTest::startsWith(changes[0], "Ctrk name=\"Followed Two\"")) << changes[0];

    // The order of what the plug-in was told, and the covers with it.
    std::vector<std::string> story;
    for (const std::string& line : log)
        for (const char* prefix : {"Vply", "Ctrk", "vstp", "setp", "Vart"})
            if (PlayerTest::startsWith(line, prefix)) story.push_back(line);
    std::string joined;
    for (const std::string& line : story) joined += line + "\n";
    auto at = [&](const std::string& prefix, std::size_t from) {
        for (std::size_t index = from; index < story.size(); ++index)
            if (PlayerTest::startsWith(story[index], prefix)) return index;
        return story.size();
    };
    const std::size_t play = at("Vply", 0), pause = at("vstp", play), resume = at("Vply", pause),
                      change = at("Ctrk", resume), secondCover = at("Vart", change);
    ASSERT_LT(secondCover, story.size()) << joined;
    // The PNG beside one.mp3: it is loaded off the bus's thread, so it may come a moment after
    // the track, in a 'Vart' of its own.
    bool coverCame = false;
    for (std::size_t index = play; index < change; ++index)
        coverCame = coverCame || (PlayerTest::startsWith(story[index], "Vart") &&
                                  story[index].find("head=89504E47") != std::string::npos);
    EXPECT_TRUE(coverCame) << joined;
    EXPECT_NE(story[secondCover].find("size=0"), std::string::npos) << "two.mp3 has no cover: " << story[secondCover];
    // The seek: the other player went from about 3 s to about 23 s, and the follower said so.
    bool sawSeek = false;
    for (std::size_t index = resume; index < change; ++index) {
        const std::size_t equals = story[index].find("position=");
        if (PlayerTest::startsWith(story[index], "setp") && equals != std::string::npos) {
            const long position = std::stol(story[index].substr(equals + 9));
            sawSeek = sawSeek || (position > 20000 && position < 30000);
        }
    }
    EXPECT_TRUE(sawSeek) << joined;
    // Pulses carry the followed position: after the seek, past 20 s; after the change, from 0 again.
    const auto pulses = linesStartingWith(log, "Vpls ");
    ASSERT_FALSE(pulses.empty());
    const std::string lastPulse = pulses.back();
    const long lastPosition = std::stol(lastPulse.substr(lastPulse.find("position=") + 9));
    EXPECT_LT(lastPosition, 15000) << lastPulse;

    // The lyrics script of the plug-in, run for the follower, reaches the followed track's text.
    EXPECT_EQ(PlayerTest::readFile(folder / "lyrics-one.txt"), "First lyrics line\nsecond line of one")
        << PlayerTest::readFile(folder / "lyrics.err");
    EXPECT_EQ(PlayerTest::readFile(folder / "lyrics-two.txt"), "The lyrics of two")
        << PlayerTest::readFile(folder / "lyrics.err");
    const auto vdct = std::find(log.begin(), log.end(), "Vdct");
    EXPECT_NE(vdct, log.end()) << "the follower ends its plug-in as the player does";
}

TEST_F(PlayerFollowTest, TheKeysOfTheFollowersWindowControlTheFollowedPlayer) {
    const PlayerTest::RunResult result = runScript(kKeysScript);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const std::string followErrors = PlayerTest::readFile(folder / "follow.err");
    EXPECT_EQ(PlayerTest::readFile(folder / "missing.txt"), "") << followErrors;
    EXPECT_EQ(PlayerTest::readFile(folder / "exit.txt"), "0\n") << "q quits the follower\n" << followErrors;
    EXPECT_EQ(PlayerTest::readFile(folder / "other-exit.txt"), "143\n") << "SIGTERM ended the other player";
    // The other player did what the keys asked: pause, play, next.
    const std::vector<std::string> other = PlayerTest::readLines(folder / "other.log");
    std::string story;
    for (const std::string& line : other)
        for (const char* prefix : {"Vply", "vstp", "Ctrk"})
            if (PlayerTest::startsWith(line, prefix)) story += line.substr(0, 4) + " ";
    EXPECT_EQ(story.substr(0, 20), "Vply vstp Vply Ctrk ") << story;
    const std::vector<std::string> log = PlayerTest::readLines(folder / "follow.log");
    EXPECT_EQ(linesStartingWith(log, "Vact window").size(), 1u);
    EXPECT_EQ(linesStartingWith(log, "Ctrk name=\"Followed Two\"").size(), 1u);
}

TEST_F(PlayerFollowTest, TheVisualizersFramesShowTheFollowedCoverTitleAndLyrics) {
    // A red cover, so that it stands apart from the blue title and the white lyrics.
    std::vector<uint8_t> rgb(64 * 64 * 3), png;
    for (std::size_t index = 0; index < rgb.size(); index += 3) rgb[index] = 0xE0;
    std::string error;
    ASSERT_TRUE(QuorvaneHost::PngEncoder::encode(rgb.data(), 64, 64, 6, png, error));
    PlayerTest::writeFile(folder / "one.png", std::string(png.begin(), png.end()));
    const PlayerTest::RunResult result = runScript(kFramesScript, QUORVANE_BUNDLE_DIR);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const std::string followErrors = PlayerTest::readFile(folder / "follow.err");
    ASSERT_EQ(PlayerTest::readFile(folder / "exit.txt"), "0\n") << followErrors;
    // The lyrics come from the plug-in's script, in real time: a loaded machine may take seconds.
    // Each part is looked for in every frame, and the frame that shows it best is kept.
    const auto framePath = [&](int number) {
        return folder / ("frames/" + QuorvaneHost::PngFrameOutput::frameFileName(static_cast<uint64_t>(number)));
    };
    int coverPixels = 0, lyricsPixels = 0, titlePixels = 0;
    int lyricsFrame = 50;  // the last, when none shows them
    PlayerTest::Picture frame;
    for (int number = 1; PlayerTest::readPng(framePath(number), frame); ++number) {
        // Where each colour is: the cover in the middle, the lyrics above, the title below.
        int cover = 0, lyrics = 0, title = 0;
        for (uint32_t y = 0; y < frame.height; ++y)
            for (uint32_t x = 0; x < frame.width; ++x) {
                const uint8_t* p = frame.pixel(x, y);
                if (p[0] > 60 && p[0] > 3 * p[1] && p[0] > 3 * p[2]) ++cover;
                const bool grey = std::abs(p[0] - p[1]) < 16 && std::abs(p[1] - p[2]) < 16;
                if (grey && p[0] > 100 && y < frame.height / 3) ++lyrics;
                if (p[2] > 150 && p[0] < 120 && y > frame.height / 2) ++title;
            }
        coverPixels = std::max(coverPixels, cover);
        titlePixels = std::max(titlePixels, title);
        if (lyrics > lyricsPixels) {
            lyricsPixels = lyrics;
            lyricsFrame = number;
        }
    }
    const std::string outputFolder = std::string(QUORVANE_TEST_OUTPUT_DIR) + "/PlayerFollowTest";
    ::mkdir(QUORVANE_TEST_OUTPUT_DIR, 0755);
    ::mkdir(outputFolder.c_str(), 0755);
    PlayerTest::writeFile(outputFolder + "/followed.png", PlayerTest::readFile(framePath(lyricsFrame)));
    EXPECT_GT(coverPixels, 2000) << "the followed cover; frame in " << outputFolder;
    EXPECT_GT(lyricsPixels, 100) << "the followed lyrics, white, at the top; follower's errors: " << followErrors;
    EXPECT_GT(titlePixels, 300) << "the followed title, blue, below";
}

// A followed player that names the file it plays (xesam:url) but no picture: the follower finds
// the picture beside that file, as the player finds its own files' covers, and the real plug-in
// shows it. The painted cover is turned off, so that a red cover can only be the file's.
TEST(PlayerFollowLocalFileTest, ThePictureBesideTheFollowedFileIsOnTheFollowersStage) {
    TemporaryFolder folder;
    QuorvaneHost::PrivateSessionBus bus;
    std::string error;
    ASSERT_TRUE(bus.start(error)) << error;
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "song.wav", 5.0, 22050, 220.0, 330.0));
    std::vector<uint8_t> rgb(64 * 64 * 3), png;
    for (std::size_t index = 0; index < rgb.size(); index += 3) rgb[index] = 0xE0;
    ASSERT_TRUE(QuorvaneHost::PngEncoder::encode(rgb.data(), 64, 64, 6, png, error));
    PlayerTest::writeFile(folder / "cover.png", std::string(png.begin(), png.end()));

    QuorvaneHost::MprisService followed(false);
    ASSERT_TRUE(followed.start(error)) << error;
    QuorvaneHost::LoadedTrack track;
    track.sourcePath = folder / "song.wav";
    track.description.name = "Local Song";
    followed.setTrack(track, 1, false, false);
    followed.setStatus(QuorvaneHost::MprisService::PlaybackStatus::kPlaying);

    const PlayerTest::RunResult run = PlayerTest::runProgram(
        {QUORVANE_PLAYER_PROGRAM, "--follow", "quorvane", "--plugin", QUORVANE_BUNDLE_DIR, "--headless", "--output",
         folder / "frames", "--size", "96x96", "--fps", "2", "--duration", "3", "--audio-source", "none", "--pref",
         "kFadeInTimeOnPlayInMS=500", "--pref", "kHideTrackInfoPref=true", "--pref", "kGeneratedCoverArtPref=false",
         "--config-dir", folder / "config"},
        {"DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=" + bus.getAddress()}, folder.path, 120.0);
    followed.stop();
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    PlayerTest::Picture frame;
    ASSERT_TRUE(PlayerTest::readPng(folder / ("frames/" + QuorvaneHost::PngFrameOutput::frameFileName(6)), frame));
    int red = 0;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.pixel(x, y);
            red += p[0] > 120 && p[0] > 3 * p[1] && p[0] > 3 * p[2];
        }
    EXPECT_GT(red, static_cast<int>(frame.width * frame.height / 4)) << run.errors;
}
