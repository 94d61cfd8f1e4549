// The cover's answer to the music's beat, as the plug-in runs it: the stage's cover art actor on
// an offscreen canvas, beats posted as the render step posts them, time from the test clock and
// the frames read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CoverArtActor.h"
#include "CoverArtEffectStage.h"
#include "GraphicsSanitizerSupport.h"
#include "TestPictureFiles.h"
#include "VisualNotification.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"

using namespace Orbel;

namespace {

constexpr int32_t kCanvasWidth = 320;
constexpr int32_t kCanvasHeight = 240;
constexpr double kFrameInMS = 1000.0 / 60.0;

int brightest(uint32_t word) {
    return std::max({static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                     static_cast<int>(word & 0xFF)});
}

class BeatAccentStage : public QuorvaneTest::CoverArtEffectStage {
protected:
    explicit BeatAccentStage(const char* effect = "None")
        : CoverArtEffectStage(effect, kCanvasWidth, kCanvasHeight) {}

    /// Play runs with the accents as the preference says; the cover has faded in fully.
    void playWithAccents(bool on) {
        VisualPreferences::setValue(VisualPreferences::kBeatAccentPref, on);
        VisualPreferences::storeValues();  // the stage reads the stored preferences as it starts
        VisualPlayerState::getInstance()->setAudioPlayState(kAudioIsPlaying);
        startPlayWithCover();
        frameAfter(6000);
    }
    void beat() { VisualNotification::post(kBeatAccentEvt); }
    double accentLevel() { return actor().getCoverArtEffect().getBeatAccentLevel(); }

    /// Lit columns of the canvas's middle row: the cover's drawn width.
    int coverWidth() const {
        int first = -1, last = -1;
        for (int32_t x = 0; x < kCanvasWidth; ++x) {
            if (brightest(canvas.pixelAt(x, kCanvasHeight / 2)) > 8) {
                if (first < 0) first = x;
                last = x;
            }
        }
        return first < 0 ? 0 : last - first + 1;
    }
};

class PlainCoverBeatAccentTest : public BeatAccentStage {};

TEST_F(PlainCoverBeatAccentTest, ABeatSwellsTheCoverAFewPercentAndItSettlesWithin150ms) {
    playWithAccents(true);
    const int resting = coverWidth();
    ASSERT_GT(resting, 100);

    beat();
    frameAfter(0);  // the render step hands the beat to the cover
    frameAfter(20);
    const int rising = coverWidth();
    frameAfter(20);
    keepFrame("beat-accent-top");
    const int top = coverWidth();
    EXPECT_GT(rising, resting) << "it swells at once, not after the beat";
    EXPECT_GE(top, rising);
    EXPECT_NEAR(top, resting * 1.05, 3) << "a swell of a few percent, not a jump to another size";

    frameAfter(60);
    const int settling = coverWidth();
    EXPECT_LT(settling, top);
    EXPECT_GT(settling, resting);
    frameAfter(50);  // 150 ms after the beat
    EXPECT_EQ(coverWidth(), resting);
    EXPECT_EQ(accentLevel(), 0.0);
}

TEST_F(PlainCoverBeatAccentTest, ABeatEveryFrameKeepsTheSwellBoundedAndItSettlesWhenTheyStop) {
    playWithAccents(true);
    const int resting = coverWidth();
    int largest = 0;
    for (int frame = 0; frame < 240; ++frame) {
        beat();
        frameAfter(kFrameInMS);
        largest = std::max(largest, coverWidth());
        ASSERT_LE(accentLevel(), 1.0);
    }
    EXPECT_GT(largest, resting);
    EXPECT_LE(largest, resting * 1.05 + 2) << "beats never stack beyond one accent";
    frameAfter(0);
    frameAfter(150);
    EXPECT_EQ(coverWidth(), resting);
}

TEST_F(PlainCoverBeatAccentTest, PauseSettlesAnAccentAndTakesNoMoreBeats) {
    playWithAccents(true);
    const int resting = coverWidth();
    beat();
    frameAfter(0);
    frameAfter(40);
    ASSERT_GT(coverWidth(), resting);

    VisualPlayerState::getInstance()->setAudioPlayState(kAudioPlayPaused);
    VisualNotification::post(kAudioPlayPausedEvt);
    frameAfter(0);
    frameAfter(150);
    EXPECT_EQ(accentLevel(), 0.0);
    for (int frame = 0; frame < 30; ++frame) {
        beat();
        frameAfter(kFrameInMS);
        ASSERT_EQ(accentLevel(), 0.0) << "a paused cover keeps still";
    }
    EXPECT_EQ(coverWidth(), resting);
}

TEST_F(PlainCoverBeatAccentTest, WithTheAccentsOffABeatMovesNothing) {
    playWithAccents(false);
    const std::vector<uint32_t> before = canvas.readCanvas();
    beat();
    frameAfter(0);
    frameAfter(40);
    EXPECT_EQ(accentLevel(), 0.0);
    EXPECT_EQ(canvas.readCanvas(), before);
}

/// Every effect answers a beat: its accent rises to the top within about 40 ms and settles within
/// 150 ms (the frames at the top are kept for a look when QUORVANE_FRAME_DIR names a folder).
class EveryEffectBeatAccentTest : public BeatAccentStage, public ::testing::WithParamInterface<const char*> {
protected:
    EveryEffectBeatAccentTest() : BeatAccentStage(GetParam()) {}
};

TEST_P(EveryEffectBeatAccentTest, ABeatRisesAndSettlesWithin150ms) {
    playWithAccents(true);
    ASSERT_STREQ(CoverArtEffect::getEffectName(actor().getCoverArtEffect().getEffectType()), GetParam());
    EXPECT_EQ(accentLevel(), 0.0);
    beat();
    frameAfter(0);
    frameAfter(40);
    keepFrame(std::string("beat-accent-") + GetParam());
    EXPECT_GE(accentLevel(), 0.99);
    frameAfter(55);
    EXPECT_GT(accentLevel(), 0.0);
    EXPECT_LT(accentLevel(), 1.0);
    frameAfter(55);
    EXPECT_EQ(accentLevel(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Effects, EveryEffectBeatAccentTest,
                         ::testing::Values("None", "Flag", "Cuboid", "Kaleidoscope", "Vertigo", "Slide", "Plasma"));

}  // namespace
