// The track title as a user sees it: the real player, headless, plays a track with a dark red
// cover through the real plug-in, and the frames it writes are read back. The title is tinted
// blue by the plug-in's corner colours, so cover and title are told apart by their colour.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "PlayerTestSupport.h"
#include "TestPictureFiles.h"

using namespace PlayerTest;

namespace {

constexpr int kFramesPerSecond = 2;
constexpr double kTrackSeconds = 14.0;
constexpr uint32_t kCanvasWidth = 480;
constexpr uint32_t kCanvasHeight = 270;
// The fade-in takes 5000 ms, the fade-out the last 5000 ms.
constexpr double kFullyFadedInSeconds = 6.5;
constexpr uint32_t kDarkRed = 0xFF502010u;

std::string framePath(const std::string& folder, int frameNumber) {
    char name[32];
    std::snprintf(name, sizeof(name), "/frame-%06d.png", frameNumber);
    return folder + name;
}

/// Bounding box of the pixels the test picks, rows counted from the top as in the PNG.
struct Box {
    uint32_t left = kCanvasWidth, right = 0, top = kCanvasHeight, bottom = 0;
    int peak = 0;
    bool found() const { return right >= left && bottom >= top; }
    uint32_t width() const { return found() ? right - left + 1 : 0; }
    uint32_t height() const { return found() ? bottom - top + 1 : 0; }
};

template <typename Pick>
Box findBox(const Picture& frame, Pick pick) {
    Box box;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* pixel = frame.pixel(x, y);
            if (!pick(pixel)) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
            box.peak = std::max(box.peak, static_cast<int>(pixel[2]));
        }
    return box;
}

bool isTitle(const uint8_t* pixel) { return pixel[2] > 40 && pixel[2] > pixel[0] + 30; }
bool isCover(const uint8_t* pixel) { return pixel[0] > 30 && pixel[0] > pixel[2] + 20; }

}  // namespace

class PlayerTrackTitleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(writeSineFile(folder / "track.wav", kTrackSeconds, 22050, 220.0, 330.0, 0.3));
        QuorvaneTest::TestPicture cover;
        cover.width = cover.height = 200;
        cover.pixels.assign(200 * 200, kDarkRed);
        QuorvaneTest::writeFile(folder / "cover.png", QuorvaneTest::encodePNG(cover, QuorvaneTest::PNGKind::kTrueColour));
    }

    /// Plays the track with this title; the frames land in a folder of the run's name.
    void play(const std::string& run, const std::string& title, const std::vector<std::string>& preferences = {}) {
        std::vector<std::string> arguments = {QUORVANE_PLAYER_PROGRAM, "--headless", "--plugin", QUORVANE_BUNDLE_DIR,
                                              "--config-dir", folder / (run + "-config"), "--cover",
                                              folder / "cover.png", "--size", "480x270", "--fps",
                                              std::to_string(kFramesPerSecond), "--artist", "Quorvane", "--title",
                                              title, "--output", folder / run};
        for (const std::string& preference : preferences) {
            arguments.push_back("--pref");
            arguments.push_back(preference);
        }
        arguments.push_back(folder / "track.wav");
        RunResult result = runProgram(arguments, {"DISPLAY="}, folder.path, 300.0);
        ASSERT_EQ(result.exitStatus, 0) << result.errors;
    }

    Picture frame(const std::string& run, double seconds) {
        Picture picture;
        EXPECT_TRUE(readPng(framePath(folder / run, static_cast<int>(seconds * kFramesPerSecond) + 1), picture))
            << run << " at " << seconds;
        return picture;
    }

    TemporaryFolder folder;
};

TEST_F(PlayerTrackTitleTest, TheTitleFadesInBelowTheCoverAsWideAsItsWordsAndHidesByPreference) {
    play("short", "Pulse");
    play("long", "Pulse of Light");
    play("hidden", "Pulse of Light", {"kHideTrackInfoPref=true"});

    // Full after the fade-in: in the bottom band, centred.
    const Picture shortFull = frame("short", kFullyFadedInSeconds);
    const Box shortTitle = findBox(shortFull, isTitle);
    ASSERT_TRUE(shortTitle.found());
    EXPECT_GE(shortTitle.bottom, kCanvasHeight - 12);
    EXPECT_GT(shortTitle.top, kCanvasHeight - 60);
    EXPECT_NEAR((shortTitle.left + shortTitle.right) / 2.0, kCanvasWidth / 2.0, 3.0);
    EXPECT_GT(shortTitle.peak, 200);

    // Transparent as play starts.
    EXPECT_LT(findBox(frame("short", 0.0), isTitle).peak, 60);

    // A longer title, a wider line.
    const Box longTitle = findBox(frame("long", kFullyFadedInSeconds), isTitle);
    EXPECT_GT(longTitle.width(), shortTitle.width() * 13 / 10);

    // The cover sits above the title, clear of it, and is smaller than without a title.
    const Box coverWithTitle = findBox(shortFull, isCover);
    const Picture hiddenFull = frame("hidden", kFullyFadedInSeconds);
    const Box coverAlone = findBox(hiddenFull, isCover);
    ASSERT_TRUE(coverWithTitle.found());
    ASSERT_TRUE(coverAlone.found());
    EXPECT_LT(coverWithTitle.bottom, shortTitle.top);
    EXPECT_LT(coverWithTitle.height() + 20, coverAlone.height());
    EXPECT_GE(coverAlone.bottom, kCanvasHeight - 8) << "without a title the cover reaches the bottom margin";

    // Hidden by preference: no title at all.
    EXPECT_FALSE(findBox(hiddenFull, isTitle).found());
}
