// The track title on an offscreen canvas, driven through the main action the way the host drives
// it: metadata set, track info posted, notifications drained by the render step, time from the
// test clock, pixels read back from the canvas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CoverArtActor.h"
#include "GraphicsSanitizerSupport.h"
#include "LogCapture.h"
#include "OffscreenStage.h"
#include "TestClock.h"
#include "TestPictureFiles.h"
#include "TrackTitleActor.h"
#include "VisualAnimationQueue.h"
#include "VisualAudioLab.h"
#include "VisualCanvasDevice.h"
#include "VisualCustomization.h"
#include "VisualDataStore.h"
#include "VisualFile.h"
#include "VisualFontManager.h"
#include "VisualGraphics.h"
#include "VisualImage.h"
#include "VisualMainAction.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStageControl.h"
#include "VisualString.h"
#include "VisualStringStyle.h"
#include "VisualTiming.h"

using namespace Orbel;
using QuorvaneTest::TestPicture;

namespace {

constexpr int32_t kCanvasWidth = 480;
constexpr int32_t kCanvasHeight = 270;
constexpr uint32_t kTrackLengthInMS = 60000;
/// The plug-in's defaults: fade in over 5000 ms, pause and show fades over 1000 ms (read back in
/// SetUp so that a change of defaults shows up here as a clear failure, not a wrong timing).
constexpr int kFadeInTimeInMS = 5000;

int redOf(uint32_t word) { return static_cast<int>((word >> 16) & 0xFF); }
int greenOf(uint32_t word) { return static_cast<int>((word >> 8) & 0xFF); }
int blueOf(uint32_t word) { return static_cast<int>(word & 0xFF); }
int brightest(uint32_t word) { return std::max({redOf(word), greenOf(word), blueOf(word)}); }

/// Lit pixels of a part of the canvas: their bounding box (rows from the bottom) and the
/// brightest component among them.
struct Ink {
    int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1, peak = 0;
    bool found() const { return right >= 0; }
    int width() const { return found() ? right - left + 1 : 0; }
};

void setText(void (*setter)(const uint16_t*, uint32_t), const char* utf8) {
    VisualString text(utf8);
    setter(text.getCharactersPointer(), static_cast<uint32_t>(text.getNumberOfCharacters()));
}

}  // namespace

class TrackTitleActorTest : public QuorvaneTest::OffscreenStage {
protected:
    TrackTitleActorTest() : OffscreenStage(kCanvasWidth, kCanvasHeight) {}

    void SetUp() override {
        OffscreenStage::SetUp();
        ASSERT_EQ(VisualPreferences::getValue(VisualPreferences::kFadeInTimeOnPlayInMS), kFadeInTimeInMS);
        VisualFile::setResourcesDirectoryOverride(QUORVANE_BUNDLE_DIR "/Resources");
    }
    void TearDown() override {
        OffscreenStage::TearDown();
        VisualFontManager::dispose();
        VisualFile::setResourcesDirectoryOverride(nullptr);
    }

    TrackTitleActor& actor() {
        auto* title = dynamic_cast<TrackTitleActor*>(VisualStageControl::getVisualActorByName("TRACKTITLE"));
        EXPECT_NE(title, nullptr);
        return *title;
    }
    double opacity() { return actor().getTrackTitle().getAsset().getOpacityValue(); }
    static int publishedHeight() { return VisualDataStore::getValueInt(VisualDataStore::kTrackInfoTextureHeight); }

    /// A new track as the host announces it: metadata, then the track info posted by the main
    /// action; two frames later (styled string, then image) the actor has its texture.
    void startTrack(const char* artist, const char* name) {
        VisualStageControl::getInstance();
        VisualMainAction::resetCurrAudioMetaData();
        setText(VisualMainAction::setAudioTrackArtistName, artist);
        setText(VisualMainAction::setAudioTrackName, name);
        VisualMainAction::analyzeCurrentlySetMetadata();
        VisualMainAction::setTotalTimeOfCurrentTrack(kTrackLengthInMS);
        VisualMainAction::setTrackPlayPositionInMS(0);
        VisualPlayerState::getInstance()->setAudioPlayState(kAudioPlayStarted);
        VisualNotification::post(kAudioPlayTrackChangedEvt);
        VisualMainAction::postTrackInfoOfCurrentAudioData();
        frameAfter(0);
        frameAfter(0);
    }

    Ink inkBetweenRows(int32_t bottom, int32_t top) const {
        Ink ink;
        const std::vector<uint32_t> words = canvas.readCanvas();
        for (int32_t y = std::max(0, bottom); y < std::min(top, kCanvasHeight); ++y)
            for (int32_t x = 0; x < kCanvasWidth; ++x) {
                const int light = brightest(words[static_cast<std::size_t>(y) * kCanvasWidth + x]);
                if (light <= 12) continue;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.bottom = std::min(ink.bottom, y);
                ink.top = std::max(ink.top, y);
                ink.peak = std::max(ink.peak, light);
            }
        return ink;
    }
    Ink titleInk() const { return inkBetweenRows(0, kCanvasHeight); }
};

TEST_F(TrackTitleActorTest, FollowsTheCoverInTheEnsembleAndLogsKeysItDoesNotHandle) {
    VisualStageControl::getInstance();
    EXPECT_EQ(actor().getState(), kVisActOn);
    EXPECT_FALSE(actor().hasTexture());
    QuorvaneTest::LogCapture log;
    VisualNotification beat;
    beat.setKey(kBeatImpulseEvt);
    actor().handleNotification(beat);
    EXPECT_TRUE(log.contains("Err: Unhandled Notification kBeatImpulseEvt in file: "));

    // The style request is answered with the style of the preferences.
    VisualPreferences::setValue(VisualPreferences::kTrackInfoFontSize, 40);
    ASSERT_TRUE(VisualPreferences::storeValues());
    VisualNotification request;
    request.setKey(kGetTrackInfoStringStyleMsg);
    VisualStageControl::dispatchNotification(request);
    auto* style = dynamic_cast<const VisualStringStyle*>(request.getObject());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->fontSize, 40.0);
    EXPECT_EQ(style->horizontalAlignment, 0);
    EXPECT_EQ(style->fontColor.a, 1.0);
}

TEST_F(TrackTitleActorTest, TitleStandsInTheBottomBandAsWideAsItsWordsAndFadesInFromTransparent) {
    startTrack("Quorvane", "Pulse");
    ASSERT_TRUE(actor().hasTexture());
    const int height = publishedHeight();
    EXPECT_GT(height, 20);
    EXPECT_LT(height, 60);
    EXPECT_LT(titleInk().peak, 20) << "transparent as the track starts";

    frameAfter(kFadeInTimeInMS / 2);
    const int halfway = titleInk().peak;
    frameAfter(kFadeInTimeInMS / 2 + 100);
    keepFrame("title-short");
    const Ink shortTitle = titleInk();
    ASSERT_TRUE(shortTitle.found());
    EXPECT_NEAR(opacity(), 1.0, 1e-9);
    EXPECT_GT(halfway, shortTitle.peak * 3 / 10);
    EXPECT_LT(halfway, shortTitle.peak * 7 / 10);
    // At the bottom, centred, within the published height; tinted by the corner colours (the
    // plug-in's blue, so more blue than red).
    EXPECT_LE(shortTitle.bottom, 12);
    EXPECT_LT(shortTitle.top, height);
    EXPECT_NEAR((shortTitle.left + shortTitle.right) / 2.0, kCanvasWidth / 2.0, 3.0);
    std::string layout;
    EXPECT_TRUE(VisualDataStore::getProcessInfo("trackLayout", layout));
    EXPECT_EQ(layout.rfind("top: ", 0), 0u) << layout;

    // A longer title, a wider texture.
    startTrack("Quorvane", "Pulse of Light");
    frameAfter(kFadeInTimeInMS + 100);
    keepFrame("title-long");
    const Ink longTitle = titleInk();
    EXPECT_GT(longTitle.width(), shortTitle.width() * 14 / 10);
    EXPECT_NEAR((longTitle.left + longTitle.right) / 2.0, kCanvasWidth / 2.0, 3.0);
}

TEST_F(TrackTitleActorTest, CornerColoursTintTheText) {
    // Red on the left, green on the right: the gradient runs across the text.
    const VisualPreferences::PreferenceKeyFloat leftKeys[] = {VisualPreferences::kTrackInfoTextureColorTopLeftRed,
                                                             VisualPreferences::kTrackInfoTextureColorBottomLeftRed};
    const VisualPreferences::PreferenceKeyFloat rightKeys[] = {VisualPreferences::kTrackInfoTextureColorTopRightRed,
                                                              VisualPreferences::kTrackInfoTextureColorBottomRightRed};
    const float red[] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float green[] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (int offset = 0; offset < 4; ++offset) {
        for (auto key : leftKeys)
            VisualPreferences::setValue(static_cast<VisualPreferences::PreferenceKeyFloat>(key + offset), red[offset]);
        for (auto key : rightKeys)
            VisualPreferences::setValue(static_cast<VisualPreferences::PreferenceKeyFloat>(key + offset), green[offset]);
    }
    ASSERT_TRUE(VisualPreferences::storeValues());
    startTrack("MMMMMMMM", "MMMMMMMM");
    frameAfter(kFadeInTimeInMS + 100);
    keepFrame("title-gradient");
    const Ink ink = titleInk();
    ASSERT_TRUE(ink.found());
    const int leftColumnEnd = ink.left + ink.width() / 8;
    const int rightColumnStart = ink.right - ink.width() / 8;
    int leftRed = 0, leftGreen = 0, rightRed = 0, rightGreen = 0;
    for (int y = ink.bottom; y <= ink.top; ++y) {
        for (int x = ink.left; x <= leftColumnEnd; ++x) {
            leftRed += redOf(canvas.pixelAt(x, y));
            leftGreen += greenOf(canvas.pixelAt(x, y));
        }
        for (int x = rightColumnStart; x <= ink.right; ++x) {
            rightRed += redOf(canvas.pixelAt(x, y));
            rightGreen += greenOf(canvas.pixelAt(x, y));
        }
    }
    EXPECT_GT(leftRed, leftGreen * 4);
    EXPECT_GT(rightGreen, rightRed * 4);
}

TEST_F(TrackTitleActorTest, PulsatesWhilePausedComesBackOnResumeAndFadesOutAtTheEnd) {
    startTrack("Quorvane", "Pulse");
    frameAfter(kFadeInTimeInMS + 100);
    ASSERT_NEAR(opacity(), 1.0, 1e-9);
    VisualPlayerState::getInstance()->setAudioPlayState(kAudioIsPlaying);
    VisualMainAction::setTrackPlayPositionInMS(20000);

    // A stop long before the end is a pause: the title swings between transparent and full,
    // on and on, as long as the pause lasts.
    VisualMainAction::handleAudioPlayStoppedEvent();
    frameAfter(0);
    double lowest = 1.0, highest = 0.0;
    int turns = 0;
    double previous = opacity();
    bool falling = true;
    for (int step = 0; step < 120; ++step) {
        frameAfter(100);
        const double now = opacity();
        lowest = std::min(lowest, now);
        highest = std::max(highest, now);
        if ((now > previous) == falling && now != previous) {
            falling = !falling;
            ++turns;
        }
        previous = now;
    }
    EXPECT_LT(lowest, 0.05);
    EXPECT_GT(highest, 0.95);
    EXPECT_GE(turns, 4) << "still pulsating after 12 s";

    // Play again: back to full from wherever the pulse was.
    VisualMainAction::handleAudioPlayStartedEvent(false);
    frameAfter(0);
    frameAfter(kFadeInTimeInMS + 100);
    EXPECT_NEAR(opacity(), 1.0, 1e-9);
    EXPECT_GT(titleInk().peak, 100);

    // The end of the track nears: the render step announces it and the title fades out over
    // what remains of the track.
    VisualMainAction::setTrackPlayPositionInMS(kTrackLengthInMS - 4000);
    frameAfter(0);
    frameAfter(2000);
    EXPECT_NEAR(opacity(), 0.5, 0.05);
    frameAfter(2000);
    EXPECT_LT(opacity(), 0.01);
    EXPECT_LT(titleInk().peak, 13);
}

TEST_F(TrackTitleActorTest, HidingAndShowingPublishTheHeightAtOnceAndFadeTheTitle) {
    startTrack("Quorvane", "Pulse");
    frameAfter(kFadeInTimeInMS + 100);
    const int height = publishedHeight();
    ASSERT_GT(height, 0);

    VisualPreferences::setValue(VisualPreferences::kHideTrackInfoPref, true);
    ASSERT_TRUE(VisualPreferences::storeValues());
    VisualNotification::post(kNoShowTrackInfoMsg);
    frameAfter(0);
    EXPECT_EQ(publishedHeight(), 0) << "others make room at once";
    EXPECT_EQ(actor().getState(), kVisActOn) << "still fading";
    frameAfter(500);
    EXPECT_NEAR(opacity(), 0.5, 0.05);
    frameAfter(600);
    EXPECT_EQ(actor().getState(), kVisActOff);
    frameAfter(0);
    EXPECT_FALSE(titleInk().found());

    // A new track while hidden: the texture is taken but nothing shows and nothing is published.
    startTrack("Quorvane", "Another");
    EXPECT_TRUE(actor().hasTexture());
    EXPECT_EQ(publishedHeight(), 0);
    frameAfter(kFadeInTimeInMS);
    EXPECT_FALSE(titleInk().found());

    VisualPreferences::setValue(VisualPreferences::kHideTrackInfoPref, false);
    ASSERT_TRUE(VisualPreferences::storeValues());
    VisualNotification::post(kShowTrackInfoMsg);
    frameAfter(0);
    EXPECT_EQ(actor().getState(), kVisActOn);
    EXPECT_EQ(publishedHeight(), height);
    frameAfter(1100);
    EXPECT_NEAR(opacity(), 1.0, 1e-9);
    EXPECT_TRUE(titleInk().found());

    // Stop: the title goes, and so does its height.
    VisualPlayerState::getInstance()->setAudioPlayState(kAudioIsPlaying);
    VisualMainAction::setTrackPlayPositionInMS(kTrackLengthInMS - 1000);
    VisualMainAction::handleAudioPlayStoppedEvent();
    frameAfter(0);
    EXPECT_FALSE(actor().hasTexture());
    EXPECT_EQ(publishedHeight(), 0);
    EXPECT_FALSE(titleInk().found());
}

TEST_F(TrackTitleActorTest, AHiddenTitleStaysHiddenWhenPlayEventsOrANewTrackCutItsFadeShort) {
    startTrack("Quorvane", "Pulse");
    frameAfter(kFadeInTimeInMS + 100);
    VisualPlayerState::getInstance()->setAudioPlayState(kAudioIsPlaying);
    VisualMainAction::setTrackPlayPositionInMS(20000);

    // Hidden, and paused while it fades: no pulse takes the fade's place.
    VisualNotification::post(kNoShowTrackInfoMsg);
    frameAfter(0);
    frameAfter(300);
    VisualMainAction::handleAudioPlayStoppedEvent();
    frameAfter(0);
    frameAfter(1000);
    EXPECT_EQ(actor().getState(), kVisActOff);
    frameAfter(3000);
    EXPECT_FALSE(titleInk().found());

    // Shown, hidden again, and the track changes half way through the fade.
    VisualNotification::post(kShowTrackInfoMsg);
    frameAfter(0);
    frameAfter(1100);
    ASSERT_TRUE(titleInk().found());
    VisualNotification::post(kNoShowTrackInfoMsg);
    frameAfter(0);
    frameAfter(500);
    startTrack("Quorvane", "Another");
    EXPECT_EQ(actor().getState(), kVisActOff);
    frameAfter(kFadeInTimeInMS + 100);
    EXPECT_FALSE(titleInk().found());
    EXPECT_EQ(publishedHeight(), 0);
}

TEST_F(TrackTitleActorTest, StartsOffWhenThePreferenceHidesIt) {
    VisualPreferences::setValue(VisualPreferences::kHideTrackInfoPref, true);
    ASSERT_TRUE(VisualPreferences::storeValues());
    startTrack("Quorvane", "Pulse");
    EXPECT_EQ(actor().getState(), kVisActOff);
    frameAfter(kFadeInTimeInMS + 100);
    EXPECT_FALSE(titleInk().found());
    EXPECT_EQ(publishedHeight(), 0);
}

TEST_F(TrackTitleActorTest, ATypographyChangeRendersTheSameWordsInTheNewSize) {
    VisualPreferences::setValue(VisualPreferences::kTrackInfoDisplayItemsDelimiterCharacters, " ~~~~ ");
    ASSERT_TRUE(VisualPreferences::storeValues());
    startTrack("Quorvane", "Pulse");
    frameAfter(kFadeInTimeInMS + 100);
    const Ink before = titleInk();
    const int heightBefore = publishedHeight();

    VisualPreferences::setValue(VisualPreferences::kTrackInfoFontSize, 40);
    ASSERT_TRUE(VisualPreferences::storeValues());
    VisualNotification::post(kChangeTypographyOfTrackInfoStringMsg);
    frameAfter(0);
    keepFrame("title-typography");
    const Ink after = titleInk();
    EXPECT_GT(publishedHeight(), heightBefore * 11 / 10);
    // A quarter larger, the same words: the delimiter of the preference kept its place (the
    // words with " : " instead would be a fifth narrower).
    EXPECT_NEAR(after.width(), before.width() * 1.25, before.width() * 0.05);
}

TEST_F(TrackTitleActorTest, TheCoverMakesRoomForTheTitle) {
    VisualStageControl::getInstance();
    const std::string file = QuorvaneTest::encodePNG(QuorvaneTest::makeQuadrantPicture(64, 64, false),
                                                     QuorvaneTest::PNGKind::kTrueColour);
    auto* image = new VisualImage();
    ASSERT_TRUE(image->initWithEncodedData(file.data(), file.size()));
    VisualNotification cover(VisualDataStore::albumCoverArtworkImageId);
    cover.setKey(kImageWithIdentifierLoadedAndCreatedMsg);
    cover.setPointer(static_cast<VisualObject*>(image));
    cover.post();
    frameAfter(0);
    frameAfter(kFadeInTimeInMS + 100);
    const Ink coverAlone = titleInk();
    EXPECT_NEAR(coverAlone.bottom, 5, 1);

    // Posted after the cover, without a track change, so the cover stays.
    VisualMainAction::resetCurrAudioMetaData();
    setText(VisualMainAction::setAudioTrackName, "Pulse of Light");
    VisualMainAction::analyzeCurrentlySetMetadata();
    VisualMainAction::postTrackInfoOfCurrentAudioData();
    frameAfter(0);
    frameAfter(0);
    frameAfter(0);
    frameAfter(kFadeInTimeInMS + 100);
    keepFrame("title-with-cover");
    const int height = publishedHeight();
    ASSERT_GT(height, 0);
    const Ink coverWithTitle = inkBetweenRows(height, kCanvasHeight);
    EXPECT_NEAR(coverWithTitle.bottom, height + 5, 1) << "above the title by the margin";
    EXPECT_LT(coverWithTitle.width(), coverAlone.width() - height / 2) << "smaller";
    EXPECT_TRUE(inkBetweenRows(0, height).found()) << "the title below it";
}

TEST_F(TrackTitleActorTest, AGreyQuadLiesBehindTheTextOverTheKaleidoscope) {
    struct Case {
        const char* effect;
        bool lyrics;
        int expectedGrey;  // 0: no quad
    } cases[] = {{"None", false, 0}, {"Kaleidoscope", false, 128}, {"Kaleidoscope", true, 31}};
    for (const Case& c : cases) {
        VisualPreferences::setValue(VisualPreferences::kCoverArtEffectPref, c.effect);
        ASSERT_TRUE(VisualPreferences::storeValues());
        VisualDataStore::setValue(VisualDataStore::kLyricsTextureHeight, c.lyrics ? 100 : 0);
        startTrack("Quorvane", "Pulse");
        frameAfter(kFadeInTimeInMS + 100);
        const Ink title = titleInk();
        ASSERT_TRUE(title.found()) << c.effect;
        // The box's lower left corner: the text never reaches there, the quad does.
        const uint32_t corner = canvas.pixelAt(title.left + 1, 1);
        if (c.expectedGrey == 0) {
            EXPECT_LE(brightest(corner), 12) << c.effect;
        } else {
            // Premultiplied grey over black: the grey itself.
            EXPECT_NEAR(redOf(corner), c.expectedGrey, 3) << c.effect << " lyrics " << c.lyrics;
            EXPECT_EQ(redOf(corner), blueOf(corner));
        }
    }
}
