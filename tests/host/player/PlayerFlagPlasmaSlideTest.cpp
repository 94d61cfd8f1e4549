// The Flag, Plasma and Slide effects as a user sees them: the real player, headless, drives the
// real plug-in with a cover the test makes, the effect chosen in the preference file, and the
// frames it writes are read back.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PlayerTestSupport.h"
#include "TestPictureFiles.h"

using namespace PlayerTest;

namespace {

constexpr int kFramesPerSecond = 2;
constexpr double kTrackSeconds = 14.0;
constexpr uint32_t kCanvasWidth = 640;
constexpr uint32_t kCanvasHeight = 360;
constexpr uint32_t kRed = QuorvaneTest::kTwoColourRed;
constexpr uint32_t kBlue = QuorvaneTest::kTwoColourBlue;

/// The hue family of a pixel of the quadrant cover, lit or shaded: 0 red, 1 green, 2 blue,
/// 3 yellow, -1 anything else.
int quadrantFamily(const uint8_t* pixel) {
    const int r = pixel[0], g = pixel[1], b = pixel[2];
    if (std::max({r, g, b}) < 50) return -1;
    if (r > 2 * g && r > 2 * b) return 0;
    if (g > 2 * r && g > 2 * b) return 1;
    if (b > 2 * r && b > 2 * g) return 2;
    if (r > 3 * b && g > 3 * b && std::abs(r - g) < r / 3) return 3;
    return -1;
}

std::vector<int> familyCounts(const Picture& frame) {
    std::vector<int> counts(4, 0);
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const int family = quadrantFamily(frame.pixel(x, y));
            if (family >= 0) ++counts[family];
        }
    return counts;
}

bool isNear(const uint8_t* pixel, uint32_t word, int tolerance) {
    return std::abs(pixel[0] - static_cast<int>((word >> 16) & 0xFF)) <= tolerance &&
           std::abs(pixel[1] - static_cast<int>((word >> 8) & 0xFF)) <= tolerance &&
           std::abs(pixel[2] - static_cast<int>(word & 0xFF)) <= tolerance;
}

}  // namespace

class PlayerFlagPlasmaSlideTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TemporaryFolder();
        ASSERT_TRUE(writeSineFile(*folder / "track.wav", kTrackSeconds, 22050, 220.0, 330.0, 0.3));
        QuorvaneTest::writeFile(*folder / "quadrants.png",
                                QuorvaneTest::encodePNG(QuorvaneTest::makeQuadrantPicture(200, 200, false),
                                                        QuorvaneTest::PNGKind::kTrueColour));
        QuorvaneTest::writeFile(*folder / "checker.png",
                                QuorvaneTest::encodePNG(QuorvaneTest::makeCheckerPicture(), QuorvaneTest::PNGKind::kTrueColour));
        QuorvaneTest::writeFile(*folder / "two-colours.png",
                                QuorvaneTest::encodePNG(QuorvaneTest::makeTwoColourPicture(), QuorvaneTest::PNGKind::kTrueColour));
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }

    /// Plays the track with the cover and the effect written into the preference file.
    static void play(const std::string& effect, const std::string& cover) {
        const std::string name = effect + "-" + cover;
        const std::string config = *folder / ("config-" + name);
        ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
        ASSERT_TRUE(writeFile(config + "/preferences.conf", "kCoverArtEffectPref = string \"" + effect + "\"\n"));
        RunResult run = runProgram({QUORVANE_PLAYER_PROGRAM, "--headless", "--plugin", QUORVANE_BUNDLE_DIR,
                                    "--config-dir", config, "--cover", *folder / (cover + ".png"), "--size", "640x360",
                                    "--fps", std::to_string(kFramesPerSecond), "--output", *folder / ("frames-" + name),
                                    *folder / "track.wav"},
                                   {"DISPLAY="}, folder->path, 300.0);
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
    }

    /// The frame that shows the stage at this play time, played once per effect and cover.
    static Picture frame(const std::string& effect, const std::string& cover, double seconds) {
        const std::string name = effect + "-" + cover;
        if (!played[name]) {
            play(effect, cover);
            played[name] = true;
        }
        char file[64];
        std::snprintf(file, sizeof(file), "/frame-%06d.png", static_cast<int>(seconds * kFramesPerSecond) + 1);
        const std::string path = *folder / ("frames-" + name) + file;
        Picture picture;
        EXPECT_TRUE(readPng(path, picture)) << path;
        if (const char* keep = std::getenv("QUORVANE_FRAME_DIR")) {
            char copy[128];
            std::snprintf(copy, sizeof(copy), "/player-%s-%.1f.png", name.c_str(), seconds);
            writeFile(std::string(keep) + copy, readFile(path));
        }
        return picture;
    }

    static TemporaryFolder* folder;
    static std::map<std::string, bool> played;
};

TemporaryFolder* PlayerFlagPlasmaSlideTest::folder = nullptr;
std::map<std::string, bool> PlayerFlagPlasmaSlideTest::played;

TEST_F(PlayerFlagPlasmaSlideTest, FlagAndSlideMoveTheCoverInItsOwnColours) {
    const Picture plain = frame("None", "quadrants", 6.0);
    for (const char* effect : {"Flag", "Slide"}) {
        SCOPED_TRACE(effect);
        const Picture shown = frame(effect, "quadrants", 6.0);
        const std::vector<int> counts = familyCounts(shown);
        const int total = counts[0] + counts[1] + counts[2] + counts[3];
        EXPECT_GT(total, 20000) << "the cover's colours fill the picture";
        // The flag shows all four quadrants; the slide's crop shows at least the one it is in.
        if (std::string(effect) == "Flag") {
            for (int family = 0; family < 4; ++family) EXPECT_GT(counts[family], 3000) << family;
        }
        EXPECT_GT(differingPixels(shown, plain), 10000) << "not the plain cover";
        // A crop of the slide may lie inside one quadrant, one flat colour: its moves show on
        // the checkered cover.
        const std::string moving = std::string(effect) == "Slide" ? "checker" : "quadrants";
        EXPECT_GT(differingPixels(frame(effect, moving, 6.0), frame(effect, moving, 7.0)), 200) << "moving";
    }
}

TEST_F(PlayerFlagPlasmaSlideTest, PlasmaStandsStillWithBarsOfTheCoversDominantColours) {
    const Picture shown = frame("Plasma", "two-colours", 6.0);
    EXPECT_EQ(differingPixels(shown, frame("Plasma", "two-colours", 7.0)), 0) << "still";
    EXPECT_GT(differingPixels(shown, frame("None", "two-colours", 6.0)), 10000) << "not the plain cover";
    // Along a row: a red bar of two thirds of 600 pixels, then a blue bar of one third.
    const uint32_t row = kCanvasHeight / 2;
    uint32_t x = 0;
    while (x < kCanvasWidth && isNear(shown.pixel(x, row), kRed, 8)) ++x;
    const uint32_t redWidth = x;
    while (x < kCanvasWidth && isNear(shown.pixel(x, row), kBlue, 8)) ++x;
    const uint32_t blueWidth = x - redWidth;
    EXPECT_NEAR(redWidth, 400.0, 12.0);
    EXPECT_NEAR(blueWidth, 200.0, 12.0);
    EXPECT_NEAR(static_cast<double>(redWidth) / blueWidth, 2.0, 0.15);
    // Full height, and the bent picture beside the bars in the cover's colours.
    EXPECT_TRUE(isNear(shown.pixel(100, 3), kRed, 8));
    EXPECT_TRUE(isNear(shown.pixel(500, kCanvasHeight - 3), kBlue, 8));
    int red = 0;
    for (uint32_t y = 0; y < kCanvasHeight; ++y)
        for (uint32_t column = 610; column < kCanvasWidth; ++column) red += isNear(shown.pixel(column, y), kRed, 24);
    EXPECT_GT(red, 300);
}
