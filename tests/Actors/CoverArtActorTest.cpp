// The cover art actor on an offscreen canvas, driven the way the plug-in drives it: notifications
// drained by the render step, time from the test clock, pixels read back from the canvas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CoverArtActor.h"
#include "CoverArtEffectNone.h"
#include "GraphicsSanitizerSupport.h"
#include "LogCapture.h"
#include "OffscreenStage.h"
#include "TestClock.h"
#include "TestPictureFiles.h"
#include "VisualAnimationQueue.h"
#include "VisualAudioLab.h"
#include "VisualCanvasDevice.h"
#include "VisualCustomization.h"
#include "VisualDataStore.h"
#include "VisualGraphics.h"
#include "VisualImage.h"
#include "VisualMainAction.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualNullCanvasDevice.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStageControl.h"
#include "VisualTiming.h"

using namespace Orbel;
using QuorvaneTest::TestPicture;

namespace {

constexpr int32_t kCanvasWidth = 320;
constexpr int32_t kCanvasHeight = 240;
constexpr int kMargin = 5;

int redOf(uint32_t word) { return static_cast<int>((word >> 16) & 0xFF); }
int greenOf(uint32_t word) { return static_cast<int>((word >> 8) & 0xFF); }
int blueOf(uint32_t word) { return static_cast<int>(word & 0xFF); }
int brightest(uint32_t word) { return std::max({redOf(word), greenOf(word), blueOf(word)}); }

TestPicture makeSingleColourPicture(uint32_t width, uint32_t height, uint32_t colour) {
    TestPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    return picture;
}

/// The drawn extent of the cover: first and last lit column of a row, first and last lit row of
/// a column (rows counted from the bottom).
struct Extent {
    int first = -1;
    int last = -1;
};

}  // namespace

class CoverArtActorTest : public QuorvaneTest::OffscreenStage {
protected:
    CoverArtActorTest() : OffscreenStage(kCanvasWidth, kCanvasHeight) {}

    /// The actor the ensemble was built with.
    CoverArtActor& actor() {
        auto* coverArt = dynamic_cast<CoverArtActor*>(VisualStageControl::getVisualActorByName("COVERART"));
        EXPECT_NE(coverArt, nullptr);
        return *coverArt;
    }

    Extent litColumnsOfRow(int32_t y) const {
        Extent extent;
        for (int32_t x = 0; x < kCanvasWidth; ++x) {
            if (brightest(canvas.pixelAt(x, y)) > 8) {
                if (extent.first < 0) extent.first = x;
                extent.last = x;
            }
        }
        return extent;
    }
    Extent litRowsOfColumn(int32_t x) const {
        Extent extent;
        for (int32_t y = 0; y < kCanvasHeight; ++y) {
            if (brightest(canvas.pixelAt(x, y)) > 8) {
                if (extent.first < 0) extent.first = y;
                extent.last = y;
            }
        }
        return extent;
    }

    /// Red of the top left quadrant of the cover at its full size without reflection.
    int topLeftRed() const { return redOf(canvas.pixelAt(kCanvasWidth / 2 - 50, kCanvasHeight / 2 + 50)); }

    void startPlayWithCover() {
        VisualStageControl::getInstance();
        postCover(QuorvaneTest::makeQuadrantPicture(64, 64, false));
        frameAfter(0);
    }
};

TEST_F(CoverArtActorTest, JoinsTheEnsembleFirstAndObservesItsKeys) {
    EXPECT_STREQ(VisualStageControl::getVisualActorByName("COVERART")->getName(), "COVERART");
    EXPECT_EQ(actor().getCoverArtEffect().getEffectType(), kCoverArtEffectNone);
    EXPECT_FALSE(actor().isCoverArtAvailable());
    QuorvaneTest::LogCapture log;
    VisualNotification nurbs;
    nurbs.setKey(kBeatImpulseEvt);
    actor().handleNotification(nurbs);
    EXPECT_TRUE(log.contains("Unhandled VisualNotificationKey kBeatImpulseEvt in file: "));
}

TEST_F(CoverArtActorTest, CoverIsCentredUprightAndFadesInOverTheFadeInTime) {
    startPlayWithCover();
    keepFrame("fade-in-start");
    EXPECT_LE(topLeftRed(), 8) << "dark when play starts";

    frameAfter(2500);
    keepFrame("fade-in-half");
    EXPECT_NEAR(topLeftRed(), 0xE0 / 2, 16) << "about half way through the fade-in";

    frameAfter(2600);
    keepFrame("full");
    // A square cover fills the height between the minimum margins, centred horizontally.
    const Extent row = litColumnsOfRow(kCanvasHeight / 2);
    const Extent column = litRowsOfColumn(kCanvasWidth / 2);
    EXPECT_NEAR(column.first, kMargin, 1);
    EXPECT_NEAR(column.last, kCanvasHeight - 1 - kMargin, 1);
    EXPECT_NEAR(row.first, kCanvasWidth - 1 - row.last, 1);
    EXPECT_NEAR(row.last - row.first, column.last - column.first, 2);
    // Upright and unmirrored: red top left, green top right, blue bottom left, yellow bottom right.
    const int quarter = (row.last - row.first) / 4;
    const int top = column.last - quarter;
    const int bottom = column.first + quarter;
    EXPECT_TRUE(QuorvaneTest::wordsAreNear(canvas.pixelAt(row.first + quarter, top), QuorvaneTest::kQuadrantTopLeft, 6));
    EXPECT_TRUE(QuorvaneTest::wordsAreNear(canvas.pixelAt(row.last - quarter, top), QuorvaneTest::kQuadrantTopRight, 6));
    EXPECT_TRUE(QuorvaneTest::wordsAreNear(canvas.pixelAt(row.first + quarter, bottom), QuorvaneTest::kQuadrantBottomLeft, 6));
    EXPECT_TRUE(QuorvaneTest::wordsAreNear(canvas.pixelAt(row.last - quarter, bottom), QuorvaneTest::kQuadrantBottomRight, 6));
}

TEST_F(CoverArtActorTest, PauseDimsToAFloorAndResumeBringsTheCoverBack) {
    startPlayWithCover();
    frameAfter(5100);
    ASSERT_EQ(topLeftRed(), 0xE0);

    VisualNotification::post(kAudioPlayPausedEvt);
    frameAfter(0);
    frameAfter(2000);
    keepFrame("paused");
    EXPECT_NEAR(topLeftRed(), 0.15 * 0xE0, 3);
    frameAfter(3000);
    EXPECT_NEAR(topLeftRed(), 0.15 * 0xE0, 3) << "the pause floor holds";

    VisualNotification::post(kAudioPlayResumedEvt);
    frameAfter(0);
    frameAfter(1000);
    EXPECT_NEAR(topLeftRed(), (0.15 + 0.85 / 2) * 0xE0, 12);
    frameAfter(1000);
    EXPECT_EQ(topLeftRed(), 0xE0);
}

TEST_F(CoverArtActorTest, FadesOutOverTheLastSecondsAndComesBackAfterAJumpBack) {
    VisualMainAction::setTotalTimeOfCurrentTrack(60000);
    VisualMainAction::setTrackPlayPositionInMS(20000);
    startPlayWithCover();
    frameAfter(5100);
    ASSERT_EQ(topLeftRed(), 0xE0);

    // Play reaches the last 5000 ms: the render step sends the fade-out event itself.
    VisualMainAction::setTrackPlayPositionInMS(55010);
    frameAfter(0);
    EXPECT_TRUE(CoverArtActor::isInTrackFadeOutPhase());
    frameAfter(1500);
    // Lyrics that arrive now (a slow lyrics script) leave the cover fading out.
    VisualNotification::post(kLyricsTextureChangedMsg);
    frameAfter(1000);
    EXPECT_NEAR(topLeftRed(), 0xE0 / 2, 16);
    frameAfter(2000);
    EXPECT_NEAR(topLeftRed(), 0xE0 / 10, 10);

    // A jump back out of the fade-out zone brings the cover back in the show time (1000 ms).
    VisualMainAction::setTrackPlayPositionInMS(10000);
    frameAfter(0);
    frameAfter(1000);
    EXPECT_EQ(topLeftRed(), 0xE0);
    EXPECT_FALSE(CoverArtActor::isInTrackFadeOutPhase());

    // A jump that stays inside the zone fades out over what is left.
    VisualMainAction::setTrackPlayPositionInMS(57000);
    frameAfter(0);
    frameAfter(1500);
    EXPECT_NEAR(topLeftRed(), 0xE0 / 2, 16);
    frameAfter(1600);
    EXPECT_LE(topLeftRed(), 2);
}

TEST_F(CoverArtActorTest, TrackChangeReplacesTheFadedCoverByTheNewOneFadingIn) {
    VisualMainAction::setTotalTimeOfCurrentTrack(60000);
    VisualMainAction::setTrackPlayPositionInMS(20000);
    startPlayWithCover();
    frameAfter(5100);
    VisualMainAction::setTrackPlayPositionInMS(55010);
    frameAfter(0);
    frameAfter(5000);
    EXPECT_LE(topLeftRed(), 2) << "the old cover has faded out";

    VisualNotification::post(kAudioPlayTrackChangedEvt);
    frameAfter(0);
    EXPECT_FALSE(actor().isCoverArtAvailable());
    EXPECT_EQ(litColumnsOfRow(kCanvasHeight / 2).first, -1) << "nothing drawn until the next cover";

    const uint32_t cyan = 0xFF00D0D0u;
    postCover(makeSingleColourPicture(80, 40, cyan));  // a wide one this time
    frameAfter(0);
    EXPECT_LE(brightest(canvas.pixelAt(kCanvasWidth / 2, kCanvasHeight / 2)), 8);
    frameAfter(2500);
    EXPECT_NEAR(greenOf(canvas.pixelAt(kCanvasWidth / 2, kCanvasHeight / 2)), 0xD0 / 2, 16);
    frameAfter(2600);
    EXPECT_TRUE(QuorvaneTest::wordsAreNear(canvas.pixelAt(kCanvasWidth / 2, kCanvasHeight / 2), cyan, 4));
    // A wide cover spans the canvas width less the margins, vertically centred.
    const Extent row = litColumnsOfRow(kCanvasHeight / 2);
    EXPECT_NEAR(row.first, kMargin, 1);
    EXPECT_NEAR(row.last, kCanvasWidth - 1 - kMargin, 1);
    const Extent column = litRowsOfColumn(kCanvasWidth / 2);
    EXPECT_NEAR(column.first, kCanvasHeight - 1 - column.last, 1);
}

TEST_F(CoverArtActorTest, ReflectionPreferenceShowsAMirroredFadingReflectionBelow) {
    VisualPreferences::setValue(VisualPreferences::kShowReflectionCoverArtPref, true);
    ASSERT_TRUE(VisualPreferences::storeValues());
    startPlayWithCover();
    frameAfter(5100);
    keepFrame("reflection");

    const Extent column = litRowsOfColumn(kCanvasWidth / 2 - 40);
    const Extent row = litColumnsOfRow(kCanvasHeight - 1 - kMargin - 20);
    const int coverHeight = row.last - row.first + 1;  // square cover
    EXPECT_NEAR(coverHeight, 0.8 * kCanvasHeight, 2) << "at most 80 percent of the canvas high";
    EXPECT_NEAR(kCanvasWidth - 1 - row.last, row.first, 1);
    const int coverBottom = kCanvasHeight - kMargin - coverHeight;
    EXPECT_EQ(column.first, 0) << "the reflection reaches down to the canvas edge";

    // Directly below the cover: its bottom row (blue left, yellow right) at 0.35 brightness.
    const int leftX = row.first + coverHeight / 4;
    const int rightX = row.last - coverHeight / 4;
    const uint32_t justBelowLeft = canvas.pixelAt(leftX, coverBottom - 3);
    const uint32_t justBelowRight = canvas.pixelAt(rightX, coverBottom - 3);
    EXPECT_NEAR(blueOf(justBelowLeft), 0.35 * 0xE0, 8);
    EXPECT_LE(redOf(justBelowLeft), 4);
    EXPECT_NEAR(redOf(justBelowRight), 0.35 * 0xF0, 8);
    EXPECT_NEAR(greenOf(justBelowRight), 0.35 * 0xF0, 8);
    // Further down the reflection darkens along the gradient; still mirrored (no red, no green).
    const int depth = coverBottom - 3 - 30;
    const double expected = 0.35 * 0xE0 * (1.0 - (coverBottom - depth) / static_cast<double>(coverHeight));
    EXPECT_NEAR(blueOf(canvas.pixelAt(leftX, depth)), expected, 6);
    EXPECT_LT(blueOf(canvas.pixelAt(leftX, depth)), blueOf(justBelowLeft));
    EXPECT_LE(redOf(canvas.pixelAt(leftX, depth)), 4);

    // Turning the reflection off lays the cover out again at once, centred and full height.
    VisualNotification::post(kNoReflectCoverArtMsg);
    frameAfter(0);
    const Extent plain = litRowsOfColumn(kCanvasWidth / 2);
    EXPECT_NEAR(plain.first, kMargin, 1);
    EXPECT_NEAR(plain.last, kCanvasHeight - 1 - kMargin, 1);
}

TEST_F(CoverArtActorTest, HideFadesOutThenTurnsOffAndShowComesBackAtOnce) {
    startPlayWithCover();
    frameAfter(5100);
    VisualNotification::post(kNoShowCoverArtMsg);
    frameAfter(0);
    frameAfter(500);
    EXPECT_NE(actor().getState(), kVisActOff) << "off only when the fade dies";
    EXPECT_NEAR(topLeftRed(), 0xE0 / 2, 16);
    frameAfter(600);
    frameAfter(0);
    EXPECT_EQ(actor().getState(), kVisActOff);
    EXPECT_EQ(litColumnsOfRow(kCanvasHeight / 2).first, -1);

    VisualNotification::post(kShowCoverArtMsg);
    frameAfter(0);
    EXPECT_EQ(actor().getState(), kVisActOn);
    frameAfter(1100);
    EXPECT_EQ(topLeftRed(), 0xE0);
}

// Lyrics that arrive, or play that resumes, while the cover fades out because the user hid it
// would fade it back in: the cover must go all the same.
TEST_F(CoverArtActorTest, WhatComesWhileTheCoverFadesOutToHideDoesNotBringItBack) {
    startPlayWithCover();
    frameAfter(5100);
    VisualNotification::post(kNoShowCoverArtMsg);
    frameAfter(0);
    frameAfter(500);
    VisualNotification::post(kLyricsTextureChangedMsg);
    VisualNotification::post(kAudioPlayResumedEvt);
    frameAfter(0);
    frameAfter(600);
    frameAfter(0);
    EXPECT_EQ(actor().getState(), kVisActOff);
    EXPECT_EQ(litColumnsOfRow(kCanvasHeight / 2).first, -1);
    // A new track while hidden brings nothing back either.
    postCover(QuorvaneTest::makeQuadrantPicture(64, 64, false));
    frameAfter(0);
    frameAfter(2000);
    EXPECT_EQ(actor().getState(), kVisActOff);
    EXPECT_EQ(litColumnsOfRow(kCanvasHeight / 2).first, -1);
}

TEST_F(CoverArtActorTest, AFadeThatCoversNoDistanceEndsAtOnce) {
    startPlayWithCover();
    frameAfter(5100);
    // Showing a cover that is fully shown: distance 0, speed 0.
    VisualNotification::post(kShowCoverArtMsg);
    frameAfter(0);
    frameAfter(0);
    EXPECT_EQ(actor().getAsset().getOpacityValue(), 1.0);
    EXPECT_EQ(actor().getAsset().getAnimation(kOpacityAnimatedProperty), nullptr);
    EXPECT_EQ(topLeftRed(), 0xE0);

    // Hiding a cover that is already invisible turns the actor off in the next frame.
    actor().getAsset().removeAnimations(kOpacityAnimatedProperty);
    actor().getAsset().setOpacityValue(0.0);
    VisualNotification::post(kNoShowCoverArtMsg);
    frameAfter(0);
    frameAfter(0);
    EXPECT_EQ(actor().getState(), kVisActOff);
    EXPECT_FALSE(std::isnan(actor().getAsset().getOpacityValue()));
}

TEST_F(CoverArtActorTest, AZeroSizedCanvasLaysOutNothingAndTheNextReshapeLaysOutAgain) {
    startPlayWithCover();
    frameAfter(5100);
    VisualNullCanvasDevice& nullDevice = VisualCanvasDevice::getNullDevice();
    nullDevice.setCanvasPixelRect({0, 0});
    VisualCanvasDevice::setCurrent(&nullDevice);
    VisualNotification reshape;
    reshape.setKey(kCanvasReshapeEvt);
    actor().handleNotification(reshape);
    VisualStageBox* box = actor().getAsset().getBox();
    EXPECT_FALSE(std::isnan(box->getCoordWidth()));

    nullDevice.setCanvasPixelRect({640, 240});
    actor().handleNotification(reshape);
    // Laid out for the new canvas: a square cover as high as the canvas less the margins.
    EXPECT_NEAR(box->getCoordHeight(), 2.0 * (240.0 - 2 * kMargin) / 240.0, 1e-6);
    EXPECT_NEAR(box->getCoordWidth(), box->getCoordHeight(), 1e-6);

    VisualCanvasDevice::setCurrent(&canvas.graphics());
    actor().handleNotification(reshape);
    frameAfter(0);
    EXPECT_EQ(topLeftRed(), 0xE0);
}

TEST_F(CoverArtActorTest, EffectChoiceIsTakenOnlyWhileShownAndForAnotherKnownEffect) {
    startPlayWithCover();
    frameAfter(5100);
    const CoverArtEffect* before = &actor().getCoverArtEffect();
    auto postEffect = [](const char* name, uint32_t size) {
        char block[256] = {0};
        std::memcpy(block, name, std::min<std::size_t>(std::strlen(name), sizeof(block)));
        VisualNotification notification;
        notification.setKey(kCoverArtEffectMsg);
        notification.setData(block, size);
        notification.post();
    };
    postEffect("None", 256);
    frameAfter(0);
    EXPECT_EQ(&actor().getCoverArtEffect(), before) << "the current effect stays";

    postEffect("Flag", 256);
    frameAfter(0);
    EXPECT_EQ(actor().getCoverArtEffect().getEffectType(), kCoverArtEffectFlag);
    postEffect("None", 256);
    frameAfter(0);
    EXPECT_EQ(actor().getCoverArtEffect().getEffectType(), kCoverArtEffectNone);
    EXPECT_LE(topLeftRed(), 8) << "the exchanged effect fades in";
    frameAfter(5100);
    EXPECT_EQ(topLeftRed(), 0xE0);

    // An unterminated block is read only as far as it goes.
    char unterminated[4] = {'N', 'o', 'n', 'e'};
    VisualNotification raw;
    raw.setKey(kCoverArtEffectMsg);
    raw.setData(unterminated, sizeof(unterminated));
    actor().handleNotification(raw);
    EXPECT_EQ(actor().getCoverArtEffect().getEffectType(), kCoverArtEffectNone);
}
