// The built-in demo as a new user first sees it: the real player, headless, with the real
// plug-in and no file: a moving effect on the first track, and a painted cover on the second,
// which has no picture of its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "PlayerTestSupport.h"
#include "PngFrameOutput.h"

using namespace PlayerTest;

namespace {

constexpr int kFramesPerSecond = 2;
constexpr double kFirstTrackSeconds = 24.0;

}  // namespace

TEST(PlayerDemoTest, TheDemosCoverMovesAndItsSecondTrackGetsAPaintedCover) {
    TemporaryFolder folder;
    const std::string frames = folder / "frames";
    // The title is hidden, so that what lights the stage is the cover alone.
    const RunResult run = runProgram({QUORVANE_PLAYER_PROGRAM, "--headless", "--plugin", QUORVANE_BUNDLE_DIR,
                                      "--config-dir", folder / "config", "--size", "160x120", "--fps",
                                      std::to_string(kFramesPerSecond), "--pref", "kHideTrackInfoPref=true",
                                      "--output", frames},
                                     {"DISPLAY="}, folder.path, 300.0);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(::access((folder / "config/preferences.conf").c_str(), F_OK), -1) << "the demo's choices are not saved";
    auto frame = [&](double seconds) {
        Picture picture;
        const auto number = static_cast<uint64_t>(seconds * kFramesPerSecond) + 1;
        EXPECT_TRUE(readPng(frames + "/" + QuorvaneHost::PngFrameOutput::frameFileName(number), picture)) << seconds;
        return picture;
    };
    const Picture first = frame(10.0), halfASecondLater = frame(10.5);
    EXPECT_GT(litShare(first), 0.2);
    EXPECT_GT(differingPixels(first, halfASecondLater), static_cast<int>(first.width * first.height / 20)) << "a moving effect";
    const Picture second = frame(kFirstTrackSeconds + 8.0);
    EXPECT_GT(litShare(second), 0.2) << "the second track has no picture: one is painted";
    EXPECT_GT(differingPixels(first, second), static_cast<int>(first.width * first.height / 10));
}
