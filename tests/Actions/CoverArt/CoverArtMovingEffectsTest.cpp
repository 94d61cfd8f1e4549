// The Flag, Plasma and Slide effects as the plug-in runs them: the stage's cover art actor on an
// offscreen canvas, notifications drained by the render step, time from the test clock, the
// histogram from its real worker, and the frames read back.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CoverArtActor.h"
#include "CoverArtEffectFlag.h"
#include "CoverArtEffectPlasma.h"
#include "CoverArtEffectSlide.h"
#include "GraphicsSanitizerSupport.h"
#include "LogCapture.h"
#include "OffscreenStage.h"
#include "TestClock.h"
#include "TestPictureFiles.h"
#include "VisualAnimation.h"
#include "VisualAnimationQueue.h"
#include "VisualAudioLab.h"
#include "VisualCamera.h"
#include "VisualCanvasDevice.h"
#include "VisualCustomization.h"
#include "VisualDataStore.h"
#include "VisualGraphics.h"
#include "VisualImage.h"
#include "VisualMainAction.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualNullCanvasDevice.h"
#include "VisualNurbs.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStageControl.h"
#include "VisualThreadingManager.h"
#include "VisualTiming.h"

using namespace Orbel;
using QuorvaneTest::TestPicture;

namespace {

constexpr int32_t kCanvasWidth = 640;
constexpr int32_t kCanvasHeight = 360;
constexpr uint32_t kRed = QuorvaneTest::kTwoColourRed;
constexpr uint32_t kBlue = QuorvaneTest::kTwoColourBlue;

int redOf(uint32_t word) { return static_cast<int>((word >> 16) & 0xFF); }
int greenOf(uint32_t word) { return static_cast<int>((word >> 8) & 0xFF); }
int blueOf(uint32_t word) { return static_cast<int>(word & 0xFF); }

/// The hue family of a pixel of the quadrant cover, lit or shaded: 0 red, 1 green, 2 blue,
/// 3 yellow, -1 anything else (background, edges).
int quadrantFamily(uint32_t word) {
    const int r = redOf(word), g = greenOf(word), b = blueOf(word);
    if (std::max({r, g, b}) < 50) return -1;
    if (r > 2 * g && r > 2 * b) return 0;
    if (g > 2 * r && g > 2 * b) return 1;
    if (b > 2 * r && b > 2 * g) return 2;
    if (r > 3 * b && g > 3 * b && std::abs(r - g) < r / 3) return 3;
    return -1;
}

struct FamilyCounts {
    int counts[4] = {0, 0, 0, 0};
    int lit = 0;
};

FamilyCounts countFamilies(const std::vector<uint32_t>& frame) {
    FamilyCounts result;
    for (uint32_t word : frame) {
        const int family = quadrantFamily(word);
        if (family >= 0) ++result.counts[family];
        if (std::max({redOf(word), greenOf(word), blueOf(word)}) > 30) ++result.lit;
    }
    return result;
}

int differingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int count = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const uint32_t x = a[i], y = b[i];
        if (std::abs(redOf(x) - redOf(y)) + std::abs(greenOf(x) - greenOf(y)) + std::abs(blueOf(x) - blueOf(y)) > 24)
            ++count;
    }
    return count;
}

std::size_t liveTextures() {
    GLuint probe = 0;
    glGenTextures(1, &probe);
    std::size_t count = 0;
    for (GLuint name = 1; name < probe; ++name) count += glIsTexture(name) ? 1 : 0;
    glDeleteTextures(1, &probe);
    return count;
}

}  // namespace

class CoverArtMovingEffectsTest : public QuorvaneTest::OffscreenStage {
protected:
    CoverArtMovingEffectsTest() : OffscreenStage(kCanvasWidth, kCanvasHeight) {}

    void TearDown() override {
        waitForWorkers();
        OffscreenStage::TearDown();
    }

    CoverArtActor& actor() {
        auto* coverArt = dynamic_cast<CoverArtActor*>(VisualStageControl::getVisualActorByName("COVERART"));
        EXPECT_NE(coverArt, nullptr);
        return *coverArt;
    }
    template <class Effect>
    Effect* effect() {
        return dynamic_cast<Effect*>(const_cast<CoverArtEffect*>(&actor().getCoverArtEffect()));
    }

    /// What the options dialog sends after it stored the preference.
    static void chooseEffect(const char* name) {
        VisualPreferences::setValue(VisualPreferences::kCoverArtEffectPref, name);
        VisualPreferences::storeValues();
        VisualNotification notification;
        notification.setKey(kCoverArtEffectMsg);
        notification.setData(name, static_cast<uint32_t>(std::strlen(name) + 1));
        notification.post();
    }

    /// The stage with the effect of the preference, and the cover arriving as play starts.
    void startPlayWith(const char* effectName, const TestPicture& cover) {
        VisualPreferences::setValue(VisualPreferences::kCoverArtEffectPref, effectName);
        VisualPreferences::storeValues();
        VisualStageControl::getInstance();
        postCover(cover);
        frameAfter(0);
    }


    void expectAllQuadrantColours(const std::vector<uint32_t>& words, int atLeast) {
        const FamilyCounts families = countFamilies(words);
        for (int family = 0; family < 4; ++family) EXPECT_GE(families.counts[family], atLeast) << "colour " << family;
    }
};

// ---------------------------------------------------------------------------------------------
// Flag
// ---------------------------------------------------------------------------------------------

TEST_F(CoverArtMovingEffectsTest, FlagWavesTheLitCoverAndFadesInThroughItsMaterial) {
    startPlayWith("Flag", QuorvaneTest::makeQuadrantPicture(128, 128, false));
    ASSERT_NE(effect<CoverArtEffectFlag>(), nullptr);
    EXPECT_LT(countFamilies(keepFrame("flag-start")).lit, 50) << "dark as play starts";
    frameAfter(2500);
    EXPECT_NEAR(effect<CoverArtEffectFlag>()->getMaterialOpacity(), 0.5, 0.02);
    frameAfter(2600);
    const std::vector<uint32_t> waving = keepFrame("flag-full");
    expectAllQuadrantColours(waving, 2000);
    frameAfter(1000);
    const std::vector<uint32_t> later = keepFrame("flag-later");
    EXPECT_GT(differingPixels(waving, later), 2000) << "the flag waves";

    // The plain cover of the same picture looks otherwise.
    chooseEffect("None");
    frameAfter(0);
    frameAfter(5100);
    const std::vector<uint32_t> plain = keepFrame("flag-plain");
    expectAllQuadrantColours(plain, 2000);
    EXPECT_GT(differingPixels(waving, plain), 5000);
}

TEST_F(CoverArtMovingEffectsTest, FlagControlPointsKeepTheLeftEdgeAndStayWithinTheDepth) {
    startPlayWith("Flag", QuorvaneTest::makeQuadrantPicture(128, 128, false));
    frameAfter(5100);
    CoverArtEffectFlag* flag = effect<CoverArtEffectFlag>();
    ASSERT_NE(flag, nullptr);
    const VisualNurbs* surface = canvas.graphics().getNurbsObject(flag->getNurbsIdentifier());
    ASSERT_NE(surface, nullptr);
    ASSERT_NE(surface->getTexture(), nullptr);
    EXPECT_EQ(surface->getTexture()->controlPoints.size(), 128u);
    const VisualCamera& camera = actor().getAsset().getCamera();
    const double nearPos = camera.getMaxNearPos(), farPos = camera.getMaxFarPos();
    const double depthCentre = nearPos + (farPos - nearPos) / 2, amplitude = (farPos - nearPos) / 2;
    for (int step = 0; step < 5; ++step) {
        frameAfter(700);
        const std::vector<float>& points = surface->getControlPoints();
        ASSERT_EQ(points.size(), 192u);
        bool someMove = false;
        for (int k = 0; k < 64; ++k) {
            const double z = points[k * 3 + 2];
            if (k < 8) {
                EXPECT_FLOAT_EQ(z, static_cast<float>(-depthCentre)) << "the fixed edge, point " << k;
            } else {
                EXPECT_LE(std::fabs(z + depthCentre), amplitude + 1e-4);
                someMove = someMove || std::fabs(z + depthCentre) > amplitude / 4;
            }
        }
        EXPECT_TRUE(someMove);
    }
}

TEST_F(CoverArtMovingEffectsTest, FlagSlowsToAHaltOnPauseAndWavesTheOtherWayOnResume) {
    startPlayWith("Flag", QuorvaneTest::makeQuadrantPicture(128, 128, false));
    frameAfter(5100);
    VisualNotification::post(kAudioPlayPausedEvt);
    frameAfter(0);
    frameAfter(1000);
    const double halfway = effect<CoverArtEffectFlag>()->getMotionValue();
    frameAfter(1100);
    const double stopped = effect<CoverArtEffectFlag>()->getMotionValue();
    EXPECT_NE(halfway, stopped) << "still slowing down half way";
    const std::vector<uint32_t> paused = keepFrame("flag-paused");
    frameAfter(3000);
    EXPECT_EQ(effect<CoverArtEffectFlag>()->getMotionValue(), stopped);
    EXPECT_EQ(differingPixels(paused, keepFrame("flag-paused-later")), 0) << "frozen";

    VisualNotification::post(kAudioPlayResumedEvt);
    frameAfter(0);
    EXPECT_NEAR(effect<CoverArtEffectFlag>()->getMotionValue(), stopped, 1e-6) << "the same phase";
    frameAfter(2100);
    const double resumed = effect<CoverArtEffectFlag>()->getMotionValue();
    EXPECT_GT(resumed, stopped) << "the value now runs upwards";
    frameAfter(500);
    EXPECT_GT(differingPixels(paused, keepFrame("flag-resumed")), 1000);
}

TEST_F(CoverArtMovingEffectsTest, FlagOutlineAndFillMessagesSwitchTheDrawingAtOnce) {
    startPlayWith("Flag", QuorvaneTest::makeQuadrantPicture(128, 128, false));
    frameAfter(5100);
    VisualNotification::post(kAudioPlayPausedEvt);  // a still surface compares fairly
    frameAfter(0);
    frameAfter(2100);
    const int filled = countFamilies(keepFrame("flag-filled")).lit;
    VisualNotification::post(kNurbsPolygonMsg);
    frameAfter(0);
    const int outlined = countFamilies(keepFrame("flag-outline")).lit;
    EXPECT_LT(outlined, filled / 2);
    EXPECT_GT(outlined, 100);
    VisualNotification::post(kNurbsFillMsg);
    frameAfter(0);
    EXPECT_EQ(countFamilies(keepFrame("flag-refilled")).lit, filled);
}

// ---------------------------------------------------------------------------------------------
// Plasma
// ---------------------------------------------------------------------------------------------

TEST_F(CoverArtMovingEffectsTest, PlasmaShowsOneStillBarPerDominantColourAsWideAsItsShare) {
    startPlayWith("Plasma", QuorvaneTest::makeTwoColourPicture());
    CoverArtEffectPlasma* plasma = effect<CoverArtEffectPlasma>();
    ASSERT_NE(plasma, nullptr);
    EXPECT_EQ(plasma->getNumberOfBars(), 0u) << "before the histogram only the bent picture";
    waitForWorkers();
    frameAfter(0);
    ASSERT_EQ(plasma->getNumberOfBars(), 2u);
    frameAfter(5100);
    const std::vector<uint32_t> bars = keepFrame("plasma");

    // Along a row: a red run, then a blue run, side by side from the left edge.
    const int32_t row = kCanvasHeight / 2;
    auto at = [&](int32_t x) { return bars[static_cast<std::size_t>(row) * kCanvasWidth + x]; };
    int32_t x = 0;
    while (x < kCanvasWidth && QuorvaneTest::wordsAreNear(at(x), kRed, 8)) ++x;
    const int32_t redWidth = x;
    while (x < kCanvasWidth && QuorvaneTest::wordsAreNear(at(x), kBlue, 8)) ++x;
    const int32_t blueWidth = x - redWidth;
    EXPECT_NEAR(redWidth, 400, 12) << "two thirds of 600 pixels";
    EXPECT_NEAR(blueWidth, 200, 12);
    // Full height.
    EXPECT_TRUE(QuorvaneTest::wordsAreNear(bars[5 * kCanvasWidth + 100], kRed, 8));
    EXPECT_TRUE(QuorvaneTest::wordsAreNear(bars[(kCanvasHeight - 5) * kCanvasWidth + 500], kBlue, 8));
    // Beyond the bars the bent picture shows the cover's own colours.
    int red = 0, blue = 0;
    for (int32_t y = 0; y < kCanvasHeight; ++y)
        for (int32_t column = 610; column < kCanvasWidth; ++column) {
            const uint32_t word = bars[static_cast<std::size_t>(y) * kCanvasWidth + column];
            red += QuorvaneTest::wordsAreNear(word, kRed, 24);
            blue += QuorvaneTest::wordsAreNear(word, kBlue, 24);
        }
    EXPECT_GT(red, 300);
    EXPECT_GT(blue, 100);

    // Still, through time and pause alike.
    frameAfter(1500);
    EXPECT_EQ(differingPixels(bars, keepFrame("plasma-later")), 0);
    VisualNotification::post(kAudioPlayPausedEvt);
    frameAfter(0);
    frameAfter(2100);
    EXPECT_EQ(differingPixels(bars, keepFrame("plasma-paused")), 0);
}

TEST_F(CoverArtMovingEffectsTest, PlasmaTakesOnlyTheCurrentCoversHistogramAndReplacesItsBars) {
    startPlayWith("Plasma", QuorvaneTest::makeTwoColourPicture());
    waitForWorkers();
    frameAfter(0);
    CoverArtEffectPlasma* plasma = effect<CoverArtEffectPlasma>();
    ASSERT_NE(plasma, nullptr);
    ASSERT_EQ(plasma->getNumberOfBars(), 2u);

    VisualHistogram::PixelColorHistogramValue three[3] = {
        {0xFF00FF00u, 10, 50.0}, {0xFFFFFFFFu, 6, 30.0}, {0xFF808080u, 4, 20.0}};
    auto histogramNotification = [&](const VisualItemIdentifier& identifier) {
        VisualNotification notification(identifier);
        notification.setKey(kImageHistogramCompletedMsg);
        notification.setData(three, sizeof(three));
        return notification;
    };
    // A late answer for another picture (an earlier cover) is not this cover's.
    VisualNotification stranger = histogramNotification(VisualItemIdentifier());
    actor().handleNotification(stranger);
    EXPECT_EQ(plasma->getNumberOfBars(), 2u);

    // A second answer for this cover replaces the bars; it does not add a second set.
    VisualNotification own = histogramNotification(actor().getAsset().getImage()->getIdentifier());
    actor().handleNotification(own);
    EXPECT_EQ(plasma->getNumberOfBars(), 3u);
    frameAfter(0);
    const std::vector<uint32_t> words = keepFrame("plasma-three");
    const int32_t row = kCanvasHeight / 2;
    EXPECT_TRUE(QuorvaneTest::wordsAreNear(words[row * kCanvasWidth + 150], 0xFF00FF00u, 4));
    EXPECT_TRUE(QuorvaneTest::wordsAreNear(words[row * kCanvasWidth + 390], 0xFFFFFFFFu, 4));
    EXPECT_TRUE(QuorvaneTest::wordsAreNear(words[row * kCanvasWidth + 540], 0xFF808080u, 4));

    // A track change forgets the bars with the cover.
    VisualNotification::post(kAudioPlayTrackChangedEvt);
    frameAfter(0);
    EXPECT_EQ(plasma->getNumberOfBars(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Slide
// ---------------------------------------------------------------------------------------------

TEST_F(CoverArtMovingEffectsTest, SlideFollowsTheScheduleOfKindsAfterEveryReset) {
    CoverArtEffectSlide slide(nullptr);
    const SlidemovementType expected[] = {kSlidemovementPan, kSlidemovementPan, kSlidemovementPanAndZoom,
                                          kSlidemovementPan, kSlidemovementStill, kSlidemovementPan,
                                          kSlidemovementPan, kSlidemovementPanAndZoom, kSlidemovementPan,
                                          kSlidemovementStill};
    for (int round = 0; round < 2; ++round) {
        for (SlidemovementType kind : expected) EXPECT_EQ(slide.getNextSlidemovementType(), kind);
        slide.resetSlidemovementCount();
    }
}

TEST_F(CoverArtMovingEffectsTest, SlideCropsBecomeStagePositionsThatFillTheView) {
    VisualNullCanvasDevice device;
    device.setCanvasPixelRect(PixelRect{1000, 500});
    VisualCanvasDevice::setCurrent(&device);
    CoverArtActor coverArt;
    TestPicture picture = QuorvaneTest::makeQuadrantPicture(500, 500, false);
    VisualImage image;
    ASSERT_TRUE(image.initWithARGBPixelData(picture.pixels.data(), 500, 500));
    coverArt.setAlbumCoverArtWorkImage(image);
    CoverArtEffectSlide slide(&coverArt);

    double factor = 0.0;
    unsigned offsetX = 0, offsetY = 0;
    slide.calcMinScaleFactorAndMaxOffset(500, 500, factor, offsetX, offsetY);
    EXPECT_DOUBLE_EQ(factor, 2.0);
    EXPECT_EQ(offsetX, 0u) << "the widened crop spans the picture's width";
    EXPECT_EQ(offsetY, 250u);

    VisualStagePosition position;
    slide.calculateCoordOffsetAndZoomForStagePosition(BottomLeftPositionedPixelRect{{250, 250}, {125, 125}}, position);
    EXPECT_DOUBLE_EQ(position.minWidth, 100.0);
    EXPECT_DOUBLE_EQ(position.maxWidth, 100.0);
    EXPECT_DOUBLE_EQ(position.minHeight, 0.0);
    EXPECT_DOUBLE_EQ(position.horizontalCoordOffset, 0.0);
    EXPECT_DOUBLE_EQ(position.verticalCoordOffset, -1.0);

    // Widened by 249 pixels around its centre the crop leaves the picture on the left: it is
    // cut to the picture's edge and shrinks in height by the same ratio, around its middle.
    VisualStagePosition cut;
    slide.calculateCoordOffsetAndZoomForStagePosition(BottomLeftPositionedPixelRect{{251, 250}, {100, 125}}, cut);
    EXPECT_DOUBLE_EQ(cut.minWidth, 100.0 * 500.0 / 476.0);  // x 100 - 124 = -24: width 500 - 24
    EXPECT_DOUBLE_EQ(cut.horizontalCoordOffset, 0.0);
    EXPECT_DOUBLE_EQ(cut.verticalCoordOffset, -(2.0 * 131 / 238));  // height 238, y 125 + 6

    // A square canvas and cover: no magnification needed.
    device.setCanvasPixelRect(PixelRect{500, 500});
    slide.calcMinScaleFactorAndMaxOffset(500, 500, factor, offsetX, offsetY);
    EXPECT_DOUBLE_EQ(factor, 1.0);

    // A picture larger than the canvas would give a magnification below 1: the crop larger
    // than the picture. It stays at 1 or more, the offsets within the picture.
    device.setCanvasPixelRect(PixelRect{1000, 500});
    slide.calcMinScaleFactorAndMaxOffset(2000, 2000, factor, offsetX, offsetY);
    EXPECT_GE(factor, 1.0);
    EXPECT_LE(offsetX, 2000u);
    EXPECT_LE(offsetY, 2000u);
    // A canvas of height 0 divides by nothing.
    device.setCanvasPixelRect(PixelRect{1000, 0});
    slide.calcMinScaleFactorAndMaxOffset(500, 500, factor, offsetX, offsetY);
    EXPECT_DOUBLE_EQ(factor, 1.0);
    EXPECT_TRUE(slide.addSlideAnimation(nullptr));

    // A picture of a few pixels under the largest magnification keeps a crop of one pixel at least.
    device.setCanvasPixelRect(PixelRect{1000, 500});
    TestPicture tiny = QuorvaneTest::makeQuadrantPicture(2, 2, false);
    VisualImage tinyImage;
    ASSERT_TRUE(tinyImage.initWithARGBPixelData(tiny.pixels.data(), 2, 2));
    coverArt.setAlbumCoverArtWorkImage(tinyImage);
    for (int slides = 0; slides < 30; ++slides) {
        ASSERT_TRUE(slide.addSlideAnimation(nullptr));
        for (const VisualStagePosition* end : {&slide.getSlideStartPosition(), &slide.getSlideStopPosition()}) {
            EXPECT_TRUE(std::isfinite(end->minWidth) && end->minWidth >= 100.0) << end->minWidth;
            EXPECT_TRUE(std::isfinite(end->horizontalCoordOffset));
            EXPECT_TRUE(std::isfinite(end->verticalCoordOffset));
        }
    }
    VisualCanvasDevice::setCurrent(&canvas.graphics());
}

// The smallest magnification is the one at which the crop, widened to the view's shape, just
// spans the picture. For covers that are not square that is (W/H) h/w on a wide canvas (H/W) w/h
// on a tall one, never below 1; choosing W/H or H/W by |W - w| > |H - h| would show only half
// of a 2:1 cover on a 2:1 canvas (magnification 2) and give a tall cover on a wide canvas a crop
// taller than the picture.
TEST_F(CoverArtMovingEffectsTest, SlideSmallestMagnificationWidensTheCropToJustSpanThePicture) {
    struct Shape {
        unsigned coverWidth, coverHeight;
        uint64_t canvasWidth, canvasHeight;
        double magnification;
    };
    const Shape shapes[] = {
        {500, 500, 1000, 500, 2.0},     // square cover, wide canvas
        {500, 500, 500, 1000, 2.0},     // square cover, tall canvas
        {500, 500, 500, 500, 1.0},      // square on square
        {500, 250, 1000, 500, 1.0},     // the canvas's own shape: the whole picture
        {250, 500, 1000, 500, 4.0},     // tall cover, wide canvas: a band across its width
        {1000, 250, 1000, 500, 1.0},    // wider than the canvas: the crop spans the height
        {500, 250, 500, 1000, 4.0},     // wide cover, tall canvas
        {2000, 2000, 1000, 500, 2.0},   // larger than the canvas
        {600, 600, 1920, 1080, 16.0 / 9.0},
        {1000, 750, 1280, 720, (16.0 / 9.0) * 0.75},
    };
    VisualNullCanvasDevice device;
    VisualCanvasDevice::setCurrent(&device);
    CoverArtActor coverArt;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(::testing::Message() << shape.coverWidth << "x" << shape.coverHeight << " on "
                                          << shape.canvasWidth << "x" << shape.canvasHeight);
        device.setCanvasPixelRect(PixelRect{shape.canvasWidth, shape.canvasHeight});
        CoverArtEffectSlide slide(&coverArt);
        double factor = 0.0;
        unsigned offsetX = 0, offsetY = 0;
        slide.calcMinScaleFactorAndMaxOffset(shape.coverWidth, shape.coverHeight, factor, offsetX, offsetY);
        EXPECT_NEAR(factor, shape.magnification, 1e-9);
        // The crop at that magnification, widened to the canvas's shape around its centre.
        const double cropWidth = std::floor(shape.coverWidth / factor), cropHeight = std::floor(shape.coverHeight / factor);
        const double aspect = static_cast<double>(shape.canvasWidth) / static_cast<double>(shape.canvasHeight);
        const double widenedWidth = aspect >= 1.0 ? std::floor(aspect * cropHeight) : cropWidth;
        const double widenedHeight = aspect >= 1.0 ? cropHeight : std::floor(cropWidth / aspect);
        EXPECT_LE(widenedWidth, shape.coverWidth + 1.0) << "within the picture";
        EXPECT_LE(widenedHeight, shape.coverHeight + 1.0) << "within the picture";
        EXPECT_TRUE(std::fabs(widenedWidth - shape.coverWidth) <= 1.0 ||
                    std::fabs(widenedHeight - shape.coverHeight) <= 1.0)
            << "spans the picture in one direction: " << widenedWidth << " x " << widenedHeight;
    }
    VisualCanvasDevice::setCurrent(&canvas.graphics());
}

TEST_F(CoverArtMovingEffectsTest, SlideMovesTheMagnifiedCoverInAChainOfSlides) {
    startPlayWith("Slide", QuorvaneTest::makeCheckerPicture());
    CoverArtEffectSlide* slide = effect<CoverArtEffectSlide>();
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->getLastSlidemovementType(), kSlidemovementPan);

    // Each slide's death starts the next one; the kinds follow the schedule.
    const SlidemovementType expected[] = {kSlidemovementPan, kSlidemovementPanAndZoom, kSlidemovementPan,
                                          kSlidemovementStill, kSlidemovementPan};
    for (SlidemovementType kind : expected) {
        const uint32_t duration = slide->getLastSlideDurationInMilliseconds();
        EXPECT_GE(duration, 5000u);
        frameAfter(duration);  // the slide ends...
        frameAfter(0);         // ...and the next takes over
        EXPECT_EQ(slide->getLastSlidemovementType(), kind);
        const uint32_t next = slide->getLastSlideDurationInMilliseconds();
        EXPECT_LE(next, kind == kSlidemovementStill ? 8000u : 11000u);
        if (kind == kSlidemovementStill) {
            EXPECT_EQ(slide->getSlideStartPosition(), slide->getSlideStopPosition());
        }
    }

    const std::vector<uint32_t> first = keepFrame("slide");
    // Magnified to fill the canvas edge to edge.
    EXPECT_GT(countFamilies(first).lit, kCanvasWidth * kCanvasHeight * 99 / 100);
    frameAfter(1000);
    EXPECT_GT(differingPixels(first, keepFrame("slide-later")), 100) << "the crop moves";

    // The plain cover of the same picture leaves room around it.
    chooseEffect("None");
    frameAfter(0);
    frameAfter(5100);
    EXPECT_LT(countFamilies(keepFrame("slide-plain")).lit, kCanvasWidth * kCanvasHeight * 6 / 10);
    EXPECT_GT(countFamilies(keepFrame("slide-plain")).lit, kCanvasWidth * kCanvasHeight * 4 / 10);
}

TEST_F(CoverArtMovingEffectsTest, SlidePausesWhereItIsAndResumesFromThere) {
    startPlayWith("Slide", QuorvaneTest::makeCheckerPicture());
    frameAfter(5100);
    frameAfter(1000);
    VisualNotification::post(kAudioPlayPausedEvt);
    frameAfter(0);
    const std::vector<uint32_t> paused = keepFrame("slide-paused");
    frameAfter(3000);
    EXPECT_EQ(differingPixels(paused, keepFrame("slide-paused-later")), 0) << "nothing moves, nothing fades";
    VisualNotification::post(kAudioPlayResumedEvt);
    frameAfter(0);
    EXPECT_LT(differingPixels(paused, keepFrame("slide-resumed")), kCanvasWidth * kCanvasHeight / 50) << "no jump";
    frameAfter(2000);
    EXPECT_GT(differingPixels(paused, keepFrame("slide-resumed-later")), 100);
}

// ---------------------------------------------------------------------------------------------
// Switching
// ---------------------------------------------------------------------------------------------

TEST_F(CoverArtMovingEffectsTest, ChoosingAnEffectSwitchesWithinOneFadeAndLeavesNothingBehind) {
    startPlayWith("None", QuorvaneTest::makeQuadrantPicture(128, 128, false));
    frameAfter(5100);
    const char* cycle[] = {"Flag", "Plasma", "Slide", "None"};
    // Each round: 100 choices with two frames each; the first round warms up, the second
    // switches at every choice, the third chooses the effect that shows (no switch). Textures
    // and surfaces are counted; the heap is left to the leak checker of the sanitizer build,
    // since the software renderer's own per-frame memory drowns the process's figures.
    std::size_t textures[3] = {0, 0, 0};
    for (int round = 0; round < 3; ++round) {
        for (int choice = 0; choice < 100; ++choice) {
            const char* name = round == 2 ? "None" : cycle[choice % 4];
            chooseEffect(name);
            frameAfter(0);
            frameAfter(300);
            EXPECT_STREQ(CoverArtEffect::getEffectName(actor().getCoverArtEffect().getEffectType()), name);
            EXPECT_LE(canvas.graphics().getNumberOfNurbsObjects(), 1u);
        }
        waitForWorkers();
        frameAfter(0);
        textures[round] = liveTextures();
    }
    EXPECT_EQ(textures[1], textures[0]) << "every effect takes its textures along";
    EXPECT_EQ(textures[2], textures[1]);
    EXPECT_EQ(canvas.graphics().getNumberOfNurbsObjects(), 0u);

    // Choosing the effect that shows changes nothing: no new effect, no new fade.
    const CoverArtEffect* current = &actor().getCoverArtEffect();
    frameAfter(5100);
    const std::vector<uint32_t> settled = keepFrame("switch-none");
    chooseEffect("None");
    frameAfter(0);
    EXPECT_EQ(&actor().getCoverArtEffect(), current);
    EXPECT_EQ(differingPixels(settled, keepFrame("switch-none-again")), 0);

    // The new effect is there at once and fully in within the play fade-in time.
    chooseEffect("Flag");
    frameAfter(0);
    EXPECT_LT(countFamilies(keepFrame("switch-flag-start")).lit, 50);
    frameAfter(5100);
    expectAllQuadrantColours(keepFrame("switch-flag"), 2000);
}
