// The update notice as a user sees it: the real player, headless, drives the real plug-in,
// whose update check asks a loopback server this test starts (QUORVANE_UPDATE_SERVER). The
// player steps the plug-in's clock, so the fade is measured in play time from the first frame
// that shows the notice; the frames it writes are read back. A headless run asks only when its
// command line says so; a window asks as the saved preference says, over HTTPS where the server
// is named so.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LoopbackHTTPServer.h"
#include "PlayerTestSupport.h"
#include "XvfbServer.h"

using namespace PlayerTest;
using QuorvaneTest::LoopbackHTTPServer;

namespace {

const char kVersionPath[] = "/quorvane/download/current_version_mac.txt";
constexpr int kFramesPerSecond = 4;
const std::vector<std::string> kAskForTheCheck = {"--pref", "kCheckForUpdate=true"};

std::string framePath(const std::string& folder, int frameNumber) {
    char name[32];
    std::snprintf(name, sizeof(name), "/frame-%06d.png", frameNumber);
    return folder + name;
}

/// The brightest red among the frame's yellow pixels (0: no yellow at all).
int yellowBrightness(const Picture& frame) {
    int brightest = 0;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* pixel = frame.pixel(x, y);
            const bool yellow = pixel[0] > 40 && std::abs(pixel[0] - pixel[1]) < 24 && pixel[2] * 2 < pixel[0];
            if (yellow) brightest = std::max<int>(brightest, pixel[0]);
        }
    return brightest;
}

}  // namespace

class PlayerUpdateNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isRunning());
        ASSERT_TRUE(writeSineFile(folder / "track.wav", 30.0, 22050, 220.0, 330.0, 0.3));
    }

    /// The player with the real plug-in and the test's preferences folder, the arguments, the
    /// track; the update server is the loopback one (or the origin given). It runs in the test's
    /// folder, where a run without --output writes.
    RunResult run(const std::vector<std::string>& extraArguments, const std::vector<std::string>& environment = {}) {
        std::vector<std::string> arguments = {"sh", "-c", "cd \"$0\" && exec \"$@\"", folder.path,
                                              QUORVANE_PLAYER_PROGRAM, "--plugin", QUORVANE_BUNDLE_DIR,
                                              "--config-dir", folder / "config"};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        arguments.push_back(folder / "track.wav");
        std::vector<std::string> variables = environment;
        for (const std::string& setting : {std::string("DISPLAY="), "QUORVANE_UPDATE_SERVER=" + server.origin()}) {
            const std::string name = setting.substr(0, setting.find('=') + 1);
            const bool given = std::any_of(variables.begin(), variables.end(),
                                           [&](const std::string& variable) { return startsWith(variable, name); });
            if (!given) variables.push_back(setting);
        }
        RunResult result = runProgram(arguments, variables, folder.path, 300.0);
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        return result;
    }

    /// Plays the track headless for the seconds; answers the notice's brightness in every frame.
    std::vector<int> play(double seconds, const std::vector<std::string>& extraArguments = kAskForTheCheck) {
        std::vector<std::string> arguments = {"--headless", "--size", "480x270", "--fps",
                                              std::to_string(kFramesPerSecond), "--duration", std::to_string(seconds),
                                              "--output", folder / "frames",
                                              // the notice alone on the stage, no cover painted behind it
                                              "--pref", "kGeneratedCoverArtPref=false"};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        run(arguments);
        std::vector<int> brightness;
        Picture frame;
        for (int number = 1; readPng(framePath(folder / "frames", number), frame); ++number)
            brightness.push_back(yellowBrightness(frame));
        EXPECT_GE(brightness.size(), static_cast<std::size_t>(seconds * kFramesPerSecond));
        return brightness;
    }

    LoopbackHTTPServer server;
    TemporaryFolder folder;
};

TEST_F(PlayerUpdateNoticeTest, ANewerVersionFadesInStaysFifteenSecondsAndFadesOut) {
    server.answer(kVersionPath, LoopbackHTTPServer::body("2.2.0|https://quorvane.example/news|https://quorvane.example/get\n"));
    const std::vector<int> brightness = play(26.0);
    EXPECT_EQ(server.numberOfRequests(), 1u);
    std::size_t first = 0;
    while (first < brightness.size() && brightness[first] == 0) ++first;
    ASSERT_LT(first, brightness.size()) << "the notice never showed";
    std::string sequence;
    for (int value : brightness) sequence += std::to_string(value) + " ";
    SCOPED_TRACE("brightness per frame: " + sequence);
    ASSERT_GT(first, 0u) << "the first frame comes before any answer";
    ASSERT_LT(first, 3u * kFramesPerSecond) << "the answer comes within the first seconds";
    // The notice turns on in the last dark frame, at opacity 0; each frame is 0.25 s of play.
    const std::size_t on = first - 1;
    const auto frameAt = [&](double seconds) { return on + static_cast<std::size_t>(seconds * kFramesPerSecond); };
    ASSERT_GT(brightness.size(), frameAt(21.0));

    // 2 s of fade-in, brighter frame by frame; halfway (over the grey band, which fades too)
    // the text is a little brighter than half.
    for (std::size_t frame = on + 1; frame <= frameAt(2.0); ++frame)
        EXPECT_GT(brightness[frame], brightness[frame - 1]) << "frame " << frame + 1;
    EXPECT_GE(brightness[frameAt(1.0)], 128);
    EXPECT_LE(brightness[frameAt(1.0)], 170);
    // Shown fully for 15 s after that.
    for (std::size_t frame = frameAt(2.0); frame < frameAt(17.0); ++frame)
        EXPECT_GE(brightness[frame], 230) << "frame " << frame + 1;
    // 2 s of fade-out (its start waits for the frame after the 15 s), darker frame by frame,
    // then gone for good.
    std::size_t fadeOut = frameAt(17.0);
    while (fadeOut < brightness.size() && brightness[fadeOut] >= 250) ++fadeOut;
    EXPECT_LE(fadeOut, frameAt(17.5));
    for (std::size_t frame = fadeOut + 1; frame < brightness.size() && brightness[frame - 1] > 0; ++frame)
        EXPECT_LT(brightness[frame], brightness[frame - 1]) << "frame " << frame + 1;
    for (std::size_t frame = frameAt(19.5); frame < brightness.size(); ++frame)
        EXPECT_EQ(brightness[frame], 0) << "frame " << frame + 1;
}

TEST_F(PlayerUpdateNoticeTest, AnEqualVersionOrAHostileAnswerShowsNothing) {
    const LoopbackHTTPServer::Response answers[] = {
        LoopbackHTTPServer::body("2.1.7|https://quorvane.example/news|https://quorvane.example/get\n"),
        LoopbackHTTPServer::body("9.9.9|javascript:alert(1)|file:///etc/passwd\n"),
        LoopbackHTTPServer::body("9.9.9|https://quorvane.example/news|https://quorvane.example/get\n", 500),
        LoopbackHTTPServer::redirect("file:///etc/passwd"),
    };
    for (const auto& answer : answers) {
        server.answer(kVersionPath, answer);
        for (int brightness : play(4.0)) EXPECT_EQ(brightness, 0);
    }
    EXPECT_EQ(server.numberOfRequests(), 4u);
}

TEST_F(PlayerUpdateNoticeTest, WithTheCheckTurnedOffNoRequestIsMade) {
    server.answer(kVersionPath, LoopbackHTTPServer::body("2.2.0|https://quorvane.example/news|https://quorvane.example/get\n"));
    for (int brightness : play(4.0, {"--pref", "kCheckForUpdate=false"})) EXPECT_EQ(brightness, 0);
    EXPECT_EQ(server.numberOfRequests(), 0u);
}

TEST_F(PlayerUpdateNoticeTest, AHeadlessRunAsksOnlyWhenItsCommandLineSaysSo) {
    // The user's saved choice is for the window; a render farm has the same file.
    ASSERT_EQ(::mkdir((folder / "config").c_str(), 0700), 0);
    writeFile(folder / "config/preferences.conf", "kCheckForUpdate = bool true\n");
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::size_t requests;
    } runs[] = {
        {"an export of frames", {"--output", folder / "frames"}, 0},
        {"an export of a video", {"--output", folder / "clip.mp4"}, 0},
        {"a run without a display", {}, 0},
        {"a run that asks", {"--output", folder / "asked", "--pref", "kCheckForUpdate=true"}, 1},
    };
    server.answer(kVersionPath, LoopbackHTTPServer::body("2.1.7|https://a.example/n|https://a.example/d\n"));
    for (const auto& each : runs) {
        std::vector<std::string> arguments = {"--size", "160x90", "--fps", "5", "--duration", "2"};
        arguments.insert(arguments.end(), each.arguments.begin(), each.arguments.end());
        const std::size_t before = server.numberOfRequests();
        run(arguments);
        EXPECT_EQ(server.numberOfRequests() - before, each.requests) << each.what;
    }
}

TEST_F(PlayerUpdateNoticeTest, AWindowAsksAsTheSavedPreferenceSaysOverHTTPSWhereTheServerSaysHttps) {
    const std::string xvfb = QuorvaneTest::XvfbServer::findProgram();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb): no window to open";
    QuorvaneTest::XvfbServer display;
    ASSERT_EQ(display.start(xvfb, "640x480x24"), "");
    server.answer(kVersionPath, LoopbackHTTPServer::body("2.1.7|https://a.example/n|https://a.example/d\n"));
    // Only the check is looked at. Without the title, the lyrics and a painted cover (whose names
    // are text) no text is drawn: a window that drew text ends, under LeakSanitizer, with two
    // blocks of the text libraries whose allocation it cannot trace to a library.
    const std::vector<std::string> window = {"--size", "320x240", "--duration", "2", "--no-title", "--no-lyrics",
                                             "--pref", "kGeneratedCoverArtPref=false"};
    const std::vector<std::string> onDisplay = {"DISPLAY=" + display.getDisplayName(), "DBUS_SESSION_BUS_ADDRESS=",
                                                "XDG_RUNTIME_DIR="};

    // Default preferences: a window asks once, over plain HTTP where the server says http.
    run(window, onDisplay);
    EXPECT_EQ(server.numberOfRequests(), 1u);
    EXPECT_EQ(server.numberOfTLSHellos(), 0u);

    // An https server is asked over TLS (this server speaks none, so no answer comes).
    std::vector<std::string> secure = onDisplay;
    secure.push_back("QUORVANE_UPDATE_SERVER=" + server.secureOrigin());
    run(window, secure);
    EXPECT_EQ(server.numberOfRequests(), 1u) << "nothing in the clear";
    EXPECT_EQ(server.numberOfTLSHellos(), 1u);

    // The user's choice in the saved preferences holds for the window.
    ::mkdir((folder / "config").c_str(), 0700);
    writeFile(folder / "config/preferences.conf", "kCheckForUpdate = bool false\n");
    run(window, secure);
    EXPECT_EQ(server.numberOfRequests() + server.numberOfTLSHellos(), 2u);
}
