// Lyrics as a user sees them: an MP3 with its lyrics in a real ID3 USLT frame, played by the real
// player, headless and with no session bus. The player brings a bus of its own, the plug-in's
// lyrics script asks the player over MPRIS, and the lyrics scroll on the frames the player writes.

#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LoadedTrack.h"
#include "MprisService.h"
#include "PlayerTestSupport.h"
#include "PrivateSessionBus.h"

using namespace PlayerTest;

namespace {

constexpr int kFramesPerSecond = 4;
constexpr double kTrackSeconds = 20.0;
constexpr uint32_t kCanvasWidth = 320;
constexpr uint32_t kCanvasHeight = 480;
constexpr int kLyricsLines = 40;
/// The one wide line among narrow ones: its place on a frame tells how far the text scrolled.
constexpr int kMarkerLineIndex = 18;
/// Rows at the bottom where the track title stands.
constexpr uint32_t kRowsOfTheTitle = 80;

std::string framePath(const std::string& folder, int frameNumber) {
    char name[32];
    std::snprintf(name, sizeof(name), "/frame-%06d.png", frameNumber);
    return folder + name;
}

int frameAt(double seconds) { return static_cast<int>(seconds * kFramesPerSecond) + 1; }

std::string markedLyrics() {
    std::string text;
    for (int line = 0; line < kLyricsLines; ++line) text += line == kMarkerLineIndex ? "WWWWWWWWWWWW\n" : "I\n";
    return text;
}

bool isLit(const uint8_t* pixel) { return std::max({pixel[0], pixel[1], pixel[2]}) > 60; }

/// A run of rows with lit pixels: one line of text.
struct Band {
    uint32_t top = 0, bottom = 0, width = 0;
};

std::vector<Band> allBands(const Picture& frame) {
    std::vector<Band> bands;
    bool inBand = false;
    for (uint32_t y = 0; y < frame.height; ++y) {
        uint32_t first = frame.width, last = 0;
        for (uint32_t x = 0; x < frame.width; ++x)
            if (isLit(frame.pixel(x, y))) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        const bool lit = last >= first;
        if (lit && !inBand) bands.push_back({y, y, 0});
        if (lit) {
            bands.back().bottom = y;
            bands.back().width = std::max(bands.back().width, last - first + 1);
        }
        inBand = lit;
    }
    return bands;
}

/// The track title at the bottom of the stage and the lines of the lyrics above it.
struct Stage {
    std::vector<Band> lyrics;
    bool hasTitle = false;
    Band title;
};

Stage stageOf(const Picture& frame) {
    Stage stage;
    stage.lyrics = allBands(frame);
    // The title is the lowest text and stands in the bottom rows; lyrics drawn over it would
    // join its band and push its top out of those rows.
    if (!stage.lyrics.empty() && stage.lyrics.back().top + kRowsOfTheTitle >= frame.height) {
        stage.hasTitle = true;
        stage.title = stage.lyrics.back();
        stage.lyrics.pop_back();
    }
    return stage;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        ::closedir(directory);
    }
    return names;
}

uint32_t medianWidth(std::vector<Band> bands) {
    std::nth_element(bands.begin(), bands.begin() + bands.size() / 2, bands.end(),
                     [](const Band& a, const Band& b) { return a.width < b.width; });
    return bands[bands.size() / 2].width;
}

/// The eased progress of the text view, as the plug-in computes it.
double easedProgress(double progress) {
    const double stretched = (2.0 * progress - 1.0) * 0.05 + progress;
    const double clamped = std::min(1.0, std::max(0.0, stretched));
    return 0.5 - 0.5 * std::cos(3.1415927 * clamped);
}

}  // namespace

class PlayerLyricsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string wave = folder / "track.wav";
        ASSERT_TRUE(writeSineFile(wave, kTrackSeconds, 22050, 220.0, 330.0, 0.3));
        const RunResult encoded = encodeMp3(wave, folder / "track.mp3", folder.path, "64k");
        ASSERT_EQ(encoded.exitStatus, 0) << encoded.errors;
        TagLib::MPEG::File file((folder / "track.mp3").c_str());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->setTitle("Marked");
        auto* lyricsFrame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        lyricsFrame->setText(TagLib::String(markedLyrics(), TagLib::String::UTF8));
        tag->addFrame(lyricsFrame);
        ASSERT_TRUE(file.save());
        ::mkdir((folder / "runtime").c_str(), 0700);
    }

    /// Plays the track headless, as fast as it renders (the frames wait for the lyrics script's
    /// answer), with no session bus in the environment.
    RunResult play(const std::vector<std::string>& extraArguments, const std::string& frames,
                   const std::string& busAddress = "") {
        std::vector<std::string> arguments = {QUORVANE_PLAYER_PROGRAM, "--headless", "--plugin",
                                              QUORVANE_BUNDLE_DIR, "--config-dir", folder / "config", "--size",
                                              std::to_string(kCanvasWidth) + "x" + std::to_string(kCanvasHeight),
                                              "--fps", std::to_string(kFramesPerSecond), "--pref",
                                              "kFadeInTimeOnPlayInMS=500", "--pref", "kGeneratedCoverArtPref=false",
                                              "--output", frames};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        arguments.push_back(folder / "track.mp3");
        return runProgram(arguments,
                          {"DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
                           "XDG_RUNTIME_DIR=" + (folder / "runtime")},
                          folder.path, 300.0);
    }

    Picture frame(const std::string& frames, double seconds) {
        Picture picture;
        EXPECT_TRUE(readPng(framePath(frames, frameAt(seconds)), picture)) << seconds;
        return picture;
    }

    TemporaryFolder folder;
};

TEST_F(PlayerLyricsTest, LyricsFromTheTagsScrollByTheShareOfTheTrackThatPassed) {
    const std::string frames = folder / "frames";
    const RunResult run = play({}, frames);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.output.find("Err:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ERR:"), std::string::npos) << run.output;

    // Three moments: the wide line's place on each tells how far the text has scrolled.
    const double times[] = {4.0, 10.0, 14.0};
    std::vector<Band> markers;
    double lineHeight = 0.0;
    for (double seconds : times) {
        const Stage stage = stageOf(frame(frames, seconds));
        ASSERT_TRUE(stage.hasTitle) << "the track title stands at the bottom at " << seconds << " s";
        const std::vector<Band>& bands = stage.lyrics;
        ASSERT_GE(bands.size(), 5u) << "the lyrics are on the stage at " << seconds << " s";
        EXPECT_LT(bands.back().bottom, stage.title.top) << "the lyrics end above the title at " << seconds << " s";
        const Band widest = *std::max_element(bands.begin(), bands.end(),
                                              [](const Band& a, const Band& b) { return a.width < b.width; });
        // Most lines are narrow: the wide one stands out against the typical width.
        ASSERT_GT(widest.width, 5 * medianWidth(bands)) << "the wide line is in view at " << seconds << " s";
        markers.push_back(widest);
        // The mean distance between lines in a row (the first and last band may be cut).
        lineHeight = static_cast<double>(bands[bands.size() - 2].top - bands[1].top) /
                     static_cast<double>(bands.size() - 3);
    }
    // The text moves by the eased share of the track that passed between two moments: the
    // first two moments give the scroll range, the third must sit where that range puts it.
    const double eased[] = {easedProgress(times[0] / kTrackSeconds), easedProgress(times[1] / kTrackSeconds),
                            easedProgress(times[2] / kTrackSeconds)};
    const double range = (static_cast<double>(markers[0].top) - markers[1].top) / (eased[1] - eased[0]);
    const double expectedLastTop = markers[1].top - (eased[2] - eased[1]) * range;
    EXPECT_NEAR(static_cast<double>(markers[2].top), expectedLastTop, 3.0) << "scroll range " << range;
    // The range is that of a text of kLyricsLines lines less the room it is shown in.
    EXPECT_GT(range, (kLyricsLines - 2) * lineHeight - kCanvasHeight) << "line height " << lineHeight;
    EXPECT_LT(range, kLyricsLines * lineHeight - kCanvasHeight / 2.0);
}

// Lyrics as people write them: one long paragraph, or a long text. Both must reach the stage
// whole, with at most one error line, and no temporary file of the lyrics may stay behind.
TEST_F(PlayerLyricsTest, LyricsOfAnyShapeAndLengthShowAndLeaveNoTemporaryFile) {
    std::string paragraph;
    while (paragraph.size() < 60 * 1024) paragraph += "the tide comes in and washes every word away ";
    std::string longText;
    for (int line = 0; longText.size() < 120 * 1024; ++line)
        longText += "Line " + std::to_string(line) + " of a song that goes on and on\n";
    const struct {
        const char* name;
        std::string text;
    } shapes[] = {{"paragraph", paragraph + "\n"}, {"long-text", longText}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string lyrics = folder / (std::string(shape.name) + ".txt");
        ASSERT_TRUE(writeFile(lyrics, shape.text));
        const std::string frames = folder / shape.name;
        const RunResult run = play({"--size", "480x270", "--duration", "8", "--lyrics", lyrics, "--pref",
                                    "kHideTrackInfoPref=true"},
                                   frames);
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
        int errorLines = 0;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
            errorLines += line.find("Err") != std::string::npos || line.find("ERR") != std::string::npos;
        EXPECT_LE(errorLines, 1) << run.output;
        // Black stage, no title, no cover: what is lit is lyrics, several lines of them.
        EXPECT_GE(allBands(frame(frames, 6.0)).size(), 5u);
        for (const std::string& name : filesIn(folder / "runtime/quorvane"))
            EXPECT_NE(name.rfind("OrbelLyrics", 0), 0u) << name << " stayed behind";
    }
}

// A frame that waits for the lyrics script must not hold a quitting user: with a script that
// never answers, Ctrl-C ends the run at once, the waiting frame is given up, the frames before
// it stay, and the script goes with the run.
TEST_F(PlayerLyricsTest, QuittingEndsTheWaitForTheLyricsAtOnce) {
    // The plug-in bundle, with a lyrics script that hangs and tells where it hangs.
    const std::string bundle = folder / "Quorvane";  // a bundle's library is named after its folder
    const RunResult copied = runProgram({"cp", "-R", QUORVANE_BUNDLE_DIR, bundle}, {}, folder.path);
    ASSERT_EQ(copied.exitStatus, 0) << copied.errors;
    const std::string scriptPid = folder / "script.pid";
    ASSERT_TRUE(writeFile(bundle + "/Resources/getLyrics.applescript",
                          "echo $$ > '" + scriptPid + "'\nexec sleep 600\n"));
    const std::string frames = folder / "frames";
    Program player({QUORVANE_PLAYER_PROGRAM, "--headless", "--plugin", bundle, "--config-dir", folder / "config",
                    "--size", "96x64", "--fps", std::to_string(kFramesPerSecond), "--output", frames,
                    folder / "track.mp3"},
                   {"DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + (folder / "runtime")}, folder.path);
    // The frame of 2 s waits for the script: the frames before it are written, the script runs.
    const int waitingFrame = 2 * kFramesPerSecond + 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           (readFile(scriptPid).empty() || readFile(framePath(frames, waitingFrame - 1)).empty()))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const pid_t script = static_cast<pid_t>(std::atoi(readFile(scriptPid).c_str()));
    ASSERT_GT(script, 0) << "the lyrics script did not start";
    ::kill(player.getProcess(), SIGINT);
    const RunResult run = player.wait();
    EXPECT_EQ(run.exitStatus, 128 + SIGINT) << run.errors;  // the status of a run ended by Ctrl-C
    EXPECT_FALSE(readFile(framePath(frames, waitingFrame - 1)).empty());
    // Had the run waited on until the script's 10 s were up, it would have drawn this frame.
    EXPECT_TRUE(readFile(framePath(frames, waitingFrame)).empty()) << "the waiting frame is given up";
    EXPECT_NE(::kill(script, 0), 0) << "the lyrics script outlived the run";
    for (const std::string& name : filesIn(folder / "runtime/quorvane"))
        EXPECT_NE(name.rfind("OrbelLyrics", 0), 0u) << name << " stayed behind";
}

TEST_F(PlayerLyricsTest, HideLyricsPreferenceKeepsThemOffTheStage) {
    const std::string frames = folder / "hidden";
    const RunResult run = play({"--duration", "6", "--pref", "kHideLyricsPref=true"}, frames);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.output.find("Err:"), std::string::npos) << run.output;
    EXPECT_TRUE(stageOf(frame(frames, 5.0)).lyrics.empty());
}

TEST_F(PlayerLyricsTest, TheScriptAsksThePlayerThatLoadedThePluginAmongOthersOnTheBus) {
    // A bus with another MPRIS player on it, which took the player's usual name first and has
    // lyrics of its own: one wide line.
    QuorvaneHost::PrivateSessionBus bus;
    std::string error;
    ASSERT_TRUE(bus.start(error)) << error;
    QuorvaneHost::MprisService otherPlayer(false);
    ASSERT_TRUE(otherPlayer.start(error)) << error;
    ASSERT_EQ(otherPlayer.getBusName(), QuorvaneHost::MprisService::kBusName);
    QuorvaneHost::LoadedTrack otherTrack;
    otherTrack.description.name = "Other";
    otherTrack.lyrics = "WWWWWWWWWWWWWWWWWW";
    otherPlayer.setTrack(otherTrack, 1, false, false);

    const std::string frames = folder / "shared";
    const RunResult run = play({"--duration", "6"}, frames, bus.getAddress());
    otherPlayer.stop();
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.output.find("Err:"), std::string::npos) << run.output;
    // The player's own forty lines, not the other player's one.
    EXPECT_GE(stageOf(frame(frames, 5.0)).lyrics.size(), 10u);
}
