// The cube on an offscreen canvas, driven as the plug-in drives it: notifications drained by the
// render step, time from the test clock. The spin is read from the effect the actor holds.

#include <gtest/gtest.h>

#include <cmath>

#include "CoverArtEffectCuboid.h"
#include "CoverArtEffectStage.h"
#include "GraphicsSanitizerSupport.h"
#include "VisualAsset.h"
#include "VisualCamera.h"
#include "VisualNullCanvasDevice.h"
#include "VisualStageBox.h"

using namespace Orbel;

namespace {

constexpr int32_t kCanvasWidth = 320;
constexpr int32_t kCanvasHeight = 240;
/// Degrees per second at full speed: one turn in 54 seconds.
constexpr double kFullSpeed = 360.0 / 54.0;

}  // namespace

class CoverArtEffectCuboidTest : public QuorvaneTest::CoverArtEffectStage {
protected:
    CoverArtEffectCuboidTest() : CoverArtEffectStage("Cuboid", kCanvasWidth, kCanvasHeight) {}

    double angle() { return effect<CoverArtEffectCuboid>().getRotationAngle(); }
    /// Degrees per second over a stretch of frames 50 ms apart, the angle taken across a full turn.
    double speedOver(double milliseconds) {
        const double before = angle();
        for (double passed = 0.0; passed < milliseconds; passed += 50.0) frameAfter(50.0);
        return std::fmod(angle() - before + 360.0, 360.0) / (milliseconds / 1000.0);
    }
    void startFadedIn() {
        startPlayWithCover();
        frameAfter(5100);
    }
};

TEST_F(CoverArtEffectCuboidTest, TurnsOnceIn54SecondsAndShowsTheCover) {
    startFadedIn();
    EXPECT_NEAR(speedOver(3000), kFullSpeed, 0.01);
    // Something of the cover is on the canvas, and the background shows around the cube.
    int lit = 0;
    for (int32_t y = 0; y < kCanvasHeight; y += 4)
        for (int32_t x = 0; x < kCanvasWidth; x += 4)
            if ((canvas.pixelAt(x, y) & 0x00FFFFFFu) > 0x00202020u) ++lit;
    const int samples = (kCanvasWidth / 4) * (kCanvasHeight / 4);
    EXPECT_GT(lit, samples / 8);
    EXPECT_LT(lit, samples * 3 / 4);
}

TEST_F(CoverArtEffectCuboidTest, PauseSlowsTheSpinToRestAndResumeSpeedsItUpFromWhereItStopped) {
    startFadedIn();
    const double before = speedOver(500);
    EXPECT_NEAR(before, kFullSpeed, 0.01);

    post(kAudioPlayPausedEvt);
    const double slowingDown = speedOver(1000);  // the first half of the 2000 ms slow-down
    EXPECT_LT(slowingDown, before * 0.9);
    EXPECT_GT(slowingDown, before * 0.5);
    EXPECT_LT(speedOver(300), before * 0.4);  // around the middle of the half-cosine: half speed
    frameAfter(800);
    const double stoppedAt = angle();
    frameAfter(1000);
    frameAfter(3000);
    EXPECT_EQ(angle(), stoppedAt) << "the spin rests";

    post(kAudioPlayResumedEvt);
    EXPECT_NEAR(angle(), stoppedAt, 1e-6) << "continues from where it stopped";
    const double speedingUp = speedOver(200);
    EXPECT_LT(speedingUp, before * 0.1);
    EXPECT_GT(speedingUp, 0.0);
    frameAfter(1800);
    EXPECT_NEAR(speedOver(600), kFullSpeed, 0.01) << "full speed after the resume fade time";
}

TEST_F(CoverArtEffectCuboidTest, AResumeDuringTheSlowDownCarriesOnFromTheSpeedReached) {
    startFadedIn();
    post(kAudioPlayPausedEvt);
    frameAfter(1000);  // half-way: the spin turns at half speed
    const double reached = speedOver(100);
    EXPECT_NEAR(reached, kFullSpeed * 0.5, kFullSpeed * 0.1);
    post(kAudioPlayResumedEvt);
    // No jump to rest and none to full speed: the speed-up starts at the factor reached.
    EXPECT_NEAR(speedOver(100), reached, kFullSpeed * 0.1);
    frameAfter(2000);
    EXPECT_NEAR(speedOver(500), kFullSpeed, 0.01);
}

TEST_F(CoverArtEffectCuboidTest, TheCubeFitsBetweenTheDepthPlanesAndAboveTheTrackInfo) {
    VisualNullCanvasDevice device;
    device.setCanvasPixelRect({400, 300});
    VisualCanvasDevice::setCurrent(&device);
    VisualAsset asset;
    VisualStageBox* box = asset.getBox();
    box->setContentPixelWidth(300);
    box->setContentPixelHeight(300);
    VisualStagePosition position;
    position.minHeight = position.maxHeight = 100.0;
    position.minHeightUnit = position.maxHeightUnit = kPercent;
    asset.setPosition(position);
    VisualCamera camera;
    camera.setPerspectiveProjection(CoverArtEffectCuboid::kCameraNearPosition);
    asset.setCamera(camera);

    const double side = box->getUnscaledCoordWidth();
    ASSERT_NEAR(side, 2.0, 1e-9);
    const double range = camera.getMaxFarPos() - camera.getMaxNearPos();
    const double fitting = range / (std::sqrt(3.0) * side);
    EXPECT_NEAR(CoverArtEffectCuboid::getScaleFactorOfCurrentCoverArtTexture(*box, camera), fitting, 1e-9);
    EXPECT_NEAR(CoverArtEffectCuboid::calcCoordDepth(*box, camera), side, 1e-9) << "a square cover makes a cube";

    VisualDataStore::setValue(VisualDataStore::kTrackInfoTextureHeight, 75);  // a quarter of the canvas
    EXPECT_NEAR(CoverArtEffectCuboid::getScaleFactorOfCurrentCoverArtTexture(*box, camera), fitting * 0.75, 1e-6);
    // A canvas without height leaves no share to give to the track info: no division by zero.
    device.setCanvasPixelRect({400, 0});
    const double withoutCanvas = CoverArtEffectCuboid::getScaleFactorOfCurrentCoverArtTexture(*box, camera);
    EXPECT_TRUE(std::isfinite(withoutCanvas));
    EXPECT_NEAR(withoutCanvas, fitting, 1e-9);
    VisualPreferences::setValue(VisualPreferences::kHideTrackInfoPref, true);
    VisualPreferences::storeValues();
    device.setCanvasPixelRect({400, 300});
    EXPECT_NEAR(CoverArtEffectCuboid::getScaleFactorOfCurrentCoverArtTexture(*box, camera), fitting, 1e-9);
}

// The cube turns about the centre of the canvas; whichever way it is turned, it keeps clear of
// the track info at the bottom of the canvas, whatever the canvas's shape. The track info's
// height is the one the title actor leaves in the data store (the title itself is not drawn, so
// any lit pixel in its rows is the cube's).
class CoverArtEffectCuboidShapeTest : public QuorvaneTest::CoverArtEffectStage,
                                      public ::testing::WithParamInterface<std::pair<int32_t, int32_t>> {
protected:
    CoverArtEffectCuboidShapeTest() : CoverArtEffectStage("Cuboid", GetParam().first, GetParam().second) {}
};

TEST_P(CoverArtEffectCuboidShapeTest, TheTumblingCubeStaysClearOfTheTrackInfo) {
    constexpr int kTrackInfoHeight = 32;
    constexpr int kClearRows = kTrackInfoHeight + 5;  // the minimum margin above it
    VisualDataStore::setValue(VisualDataStore::kTrackInfoTextureHeight, kTrackInfoHeight);
    startPlayWithCover(256);
    frameAfter(5100);  // faded in
    int lowestLitRow = canvasHeight;
    // A whole turn, 54 s, in steps of 1.35 s: forty views of the tumbling cube.
    for (int step = 0; step < 40; ++step) {
        frameAfter(1350);
        const std::vector<uint32_t> words = canvas.readCanvas();
        for (int32_t y = 0; y < canvasHeight && y < lowestLitRow; ++y)
            for (int32_t x = 0; x < canvasWidth; ++x)
                if ((words[static_cast<std::size_t>(y) * canvasWidth + x] & 0x00FFFFFFu) != 0) {
                    lowestLitRow = y;
                    break;
                }
    }
    EXPECT_GE(lowestLitRow, kClearRows) << "the cube reaches down into the rows of the track info";
    EXPECT_LT(lowestLitRow, canvasHeight / 2) << "the cube still fills the room above it";
}

INSTANTIATE_TEST_SUITE_P(CanvasShapes, CoverArtEffectCuboidShapeTest,
                         ::testing::Values(std::make_pair(640, 360), std::make_pair(360, 640),
                                           std::make_pair(400, 400), std::make_pair(1280, 400),
                                           std::make_pair(320, 240)),
                         [](const ::testing::TestParamInfo<std::pair<int32_t, int32_t>>& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });
