// The cover art as a user sees it: the real player, headless, drives the real plug-in with a
// four-quadrant cover, and the frames it writes are read back.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PlayerTestSupport.h"
#include "TestPictureFiles.h"

using namespace PlayerTest;

namespace {

constexpr int kFramesPerSecond = 2;
constexpr double kTrackSeconds = 17.0;
constexpr uint32_t kCanvasWidth = 320;
constexpr uint32_t kCanvasHeight = 240;

std::string framePath(const std::string& folder, int frameNumber) {
    char name[32];
    std::snprintf(name, sizeof(name), "/frame-%06d.png", frameNumber);
    return folder + name;
}

/// The frame that shows the stage at this play time.
int frameAt(double seconds) { return static_cast<int>(seconds * kFramesPerSecond) + 1; }

struct CoverBox {
    uint32_t left = kCanvasWidth, right = 0, top = kCanvasHeight, bottom = 0;
    bool found() const { return right >= left && bottom >= top; }
};

bool isLit(const uint8_t* pixel) { return pixel[0] + pixel[1] + pixel[2] > 60; }

CoverBox findCover(const Picture& frame) {
    CoverBox box;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x)
            if (isLit(frame.pixel(x, y))) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

/// Red of the top left quadrant's middle: the cover's brightness, 0 to 255.
int brightnessOfRedQuadrant(const Picture& frame, const CoverBox& box) {
    uint32_t x = box.left + (box.right - box.left) / 4;
    uint32_t y = box.top + (box.bottom - box.top) / 4;
    return frame.pixel(x, y)[0];
}

}  // namespace

class PlayerCoverArtTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(writeSineFile(folder / "track.wav", kTrackSeconds, 22050, 220.0, 330.0, 0.3));
        QuorvaneTest::TestPicture cover = QuorvaneTest::makeQuadrantPicture(200, 200, false);
        QuorvaneTest::writeFile(folder / "cover.png",
                                QuorvaneTest::encodePNG(cover, QuorvaneTest::PNGKind::kTrueColour));
        RunResult run = runProgram({QUORVANE_PLAYER_PROGRAM, "--headless", "--plugin", QUORVANE_BUNDLE_DIR,
                                    "--config-dir", folder / "config", "--cover", folder / "cover.png", "--size",
                                    "320x240", "--fps", std::to_string(kFramesPerSecond), "--output",
                                    folder / "frames", folder / "track.wav"},
                                   {"DISPLAY="}, folder.path, 300.0);
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
    }

    Picture frame(double seconds) {
        Picture picture;
        EXPECT_TRUE(readPng(framePath(folder / "frames", frameAt(seconds)), picture)) << seconds;
        return picture;
    }

    TemporaryFolder folder;
};

TEST_F(PlayerCoverArtTest, TheCoverFadesInIsCentredUprightAndFadesOutBeforeTheEnd) {
    // The fade-in starts again where the answer to the lyrics request (none here) reaches the
    // stage: asked 2 s into the track, it is there four frames (2 s at 2 fps) later, and the
    // cover is full 5 s after that.
    Picture full = frame(10.0);
    CoverBox box = findCover(full);
    ASSERT_TRUE(box.found());
    // Centred horizontally, filling the height but for the margins.
    EXPECT_NEAR((box.left + box.right) / 2.0, kCanvasWidth / 2.0, 2.0);
    EXPECT_LE(box.top, 12u);
    EXPECT_GE(box.bottom, kCanvasHeight - 12);
    // Upright and unmirrored: red top left, green top right, blue bottom left, yellow bottom right.
    uint32_t quarterX = (box.right - box.left) / 4, quarterY = (box.bottom - box.top) / 4;
    const uint8_t* topLeft = full.pixel(box.left + quarterX, box.top + quarterY);
    const uint8_t* topRight = full.pixel(box.right - quarterX, box.top + quarterY);
    const uint8_t* bottomLeft = full.pixel(box.left + quarterX, box.bottom - quarterY);
    const uint8_t* bottomRight = full.pixel(box.right - quarterX, box.bottom - quarterY);
    EXPECT_GT(topLeft[0], 200);
    EXPECT_LT(topLeft[1], 60);
    EXPECT_GT(topRight[1], 100);
    EXPECT_LT(topRight[0], 60);
    EXPECT_GT(bottomLeft[2], 200);
    EXPECT_GT(bottomRight[0], 200);
    EXPECT_GT(bottomRight[1], 200);

    int fullRed = brightnessOfRedQuadrant(full, box);
    EXPECT_LT(brightnessOfRedQuadrant(frame(0.0), box), fullRed / 10);  // dark as play starts
    int halfway = brightnessOfRedQuadrant(frame(2.5), box);             // halfway through 5000 ms
    EXPECT_GT(halfway, fullRed * 3 / 10);
    EXPECT_LT(halfway, fullRed * 7 / 10);
    EXPECT_GE(brightnessOfRedQuadrant(frame(11.5), box), fullRed - 3);  // full until the fade-out
    // The last 5000 ms fade it out.
    int fadingOut = brightnessOfRedQuadrant(frame(14.5), box);
    EXPECT_LT(fadingOut, fullRed * 3 / 4);
    EXPECT_LT(brightnessOfRedQuadrant(frame(16.5), box), fadingOut);
}
