// The lyrics actor on an offscreen canvas, driven the way the plug-in drives it: notifications
// drained by the render step, time from the test clock, pixels read back from the canvas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "GraphicsSanitizerSupport.h"
#include "LogCapture.h"
#include "OffscreenStage.h"
#include "TestClock.h"
#include "TestPictureFiles.h"
#include "TrackLyrics.h"
#include "TrackLyricsActor.h"
#include "VisualAnimationQueue.h"
#include "VisualAudioLab.h"
#include "VisualCanvasDevice.h"
#include "VisualCustomization.h"
#include "VisualDataStore.h"
#include "VisualGraphics.h"
#include "VisualMainAction.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStageControl.h"
#include "VisualStyledString.h"
#include "VisualTextAutoScrollView.h"
#include "VisualTiming.h"

using namespace Orbel;

namespace {

// The sizes give the tests round numbers: row 0 from the top is y 239 from the bottom, and one
// percent of the track is 1000 ms.
constexpr int32_t kCanvasWidth = 320;
constexpr int32_t kCanvasHeight = 240;
constexpr uint32_t kTrackLengthInMS = 100000;

// Takes the largest of the three low bytes. The top byte is left out, so 0xFF000000 counts as
// dark.
int brightest(uint32_t word) {
    return std::max({static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                     static_cast<int>(word & 0xFF)});
}

std::string numberedLines(int count) {
    std::string text;
    for (int line = 1; line <= count; ++line) text += "Line " + std::to_string(line) + " of the song\n";
    return text;
}

}  // namespace

class TrackLyricsActorTest : public QuorvaneTest::OffscreenStage {
protected:
    TrackLyricsActorTest() : OffscreenStage(kCanvasWidth, kCanvasHeight) {}

    // The base sets up first. The font is fixed because the tests below measure heights and widths
    // of text, and the position starts at 0 because scrolling depends on it.
    void SetUp() override {
        OffscreenStage::SetUp();
        VisualPreferences::setValue(VisualPreferences::kTrackLyricsFont, "DejaVu Sans");
        VisualPreferences::storeValues();
        VisualMainAction::setTotalTimeOfCurrentTrack(kTrackLengthInMS);
        VisualMainAction::setTrackPlayPositionInMS(0);
    }

    TrackLyricsActor& actor() {
        auto* lyrics = dynamic_cast<TrackLyricsActor*>(VisualStageControl::getVisualActorByName("TRACKLYRICS"));
        EXPECT_NE(lyrics, nullptr);
        return *lyrics;
    }

    /// The lyrics as the render step posts them when they have arrived for the current track.
    static void postLyrics(const std::string& text) {
        VisualStyledString styled;
        styled.initWithVisualString(VisualString(text.c_str()));
        styled.setStyle(TrackLyrics::getTrackLyricsStringStyle());
        VisualNotification notification;
        notification.setKey(kTrackLyricsStringMsg);
        notification.setObject(styled);
        // Posting leaves the lyrics in the queue. The actor gets them when the next frame drains
        // it, so a caller must run frameAfter before looking at the result.
        notification.post();
    }

    /// Brightest pixel of the canvas rows from top (counted from the top edge) to bottom.
    int brightestInRows(int32_t fromTop, int32_t toTop) const {
        int result = 0;
        // Both ends are included. Rows count down from the top edge while pixelAt counts up from
        // the bottom, hence kCanvasHeight - 1 - row. A range whose start lies past its end gives
        // 0.
        for (int32_t row = fromTop; row <= toTop; ++row)
            for (int32_t x = 0; x < kCanvasWidth; ++x)
                result = std::max(result, brightest(canvas.pixelAt(x, kCanvasHeight - 1 - row)));
        return result;
    }
    int brightestOnCanvas() const { return brightestInRows(0, kCanvasHeight - 1); }

    /// Lyrics posted and faded in completely (the fade-in time is 5000 ms by default).
    void showLyrics(const std::string& text) {
        VisualStageControl::getInstance();
        postLyrics(text);
        // The frame without any time delivers the lyrics and starts the fade at the present clock
        // time. The next one then passes the 5000 ms with 100 ms to spare.
        frameAfter(0);
        frameAfter(5100);
    }
};

TEST_F(TrackLyricsActorTest, JoinsTheEnsembleAfterTheCoverArtAndLogsForeignKeys) {
    EXPECT_STREQ(actor().getName(), "TRACKLYRICS");
    EXPECT_EQ(actor().getState(), kVisActOn);
    QuorvaneTest::LogCapture log;
    VisualNotification foreign;
    foreign.setKey(kBeatImpulseEvt);
    // Handed straight to the actor, not posted, so the log line comes from its own handling of a
    // key it does not know.
    actor().handleNotification(foreign);
    EXPECT_TRUE(log.contains("Err: Unhandled Notification kBeatImpulseEvt in file: "));
}

TEST_F(TrackLyricsActorTest, LyricsFadeInAtTheTopAndPublishTheirHeight) {
    VisualStageControl::getInstance();
    postLyrics("First line\nSecond line");
    frameAfter(0);
    EXPECT_TRUE(actor().getHasLyrics());
    const int height = VisualDataStore::getValueInt(VisualDataStore::kLyricsTextureHeight);
    EXPECT_GT(height, 20);
    EXPECT_LT(height, 80) << "two lines of 18 points";
    // Up to 8 of 255 counts as black here and in the other tests.
    EXPECT_LE(brightestOnCanvas(), 8) << "the text starts invisible";

    frameAfter(5100);
    keepFrame("lyrics-two-lines");
    EXPECT_GE(brightestInRows(0, height), 200) << "white text at the top of the canvas";
    // Starts two rows under the published height, which leaves a little slack at the block's lower
    // edge.
    EXPECT_LE(brightestInRows(height + 2, kCanvasHeight - 1), 8) << "nothing below the block";
}

TEST_F(TrackLyricsActorTest, PauseDimsToFifteenPercentAndResumeRestores) {
    showLyrics("A line of lyrics");
    const int full = brightestOnCanvas();
    ASSERT_GE(full, 200);

    VisualNotification::post(kAudioPlayPausedEvt);
    frameAfter(0);
    frameAfter(2100);
    // With a full brightness of 255 the target is 38.25, so readings from 35 to 42 pass. The
    // opacity itself is checked more tightly below, as it is not rounded to whole pixel values.
    EXPECT_NEAR(brightestOnCanvas(), 0.15 * full, 4);
    EXPECT_NEAR(actor().getTrackLyrics().getCurrentOpacity(), 0.15, 1e-6);

    VisualNotification::post(kAudioPlayResumedEvt);
    frameAfter(0);
    frameAfter(2100);
    // Compared exactly: a resume that stopped just short of full opacity would show here.
    EXPECT_EQ(brightestOnCanvas(), full);
}

TEST_F(TrackLyricsActorTest, LongLyricsScrollByTheShareOfTheTrackThatPassed) {
    showLyrics(numberedLines(60));
    const VisualTextAutoScrollView* view = actor().getTrackLyrics().getTextView();
    ASSERT_NE(view, nullptr);
    EXPECT_LT(view->getNumberOfTextLineImages(), 20u) << "only the lines in view have textures";
    // The clock has already run 5100 ms in showLyrics, yet the first line is still on top:
    // scrolling follows the play position that is set, not the test clock.
    EXPECT_EQ(view->getFirstTextLineIndex(), 0u);

    VisualMainAction::setTrackPlayPositionInMS(kTrackLengthInMS / 2);
    frameAfter(0);
    // Halfway through the track the eased progress is 0.5: the middle of the text is in view.
    const unsigned long middleFirst = view->getFirstTextLineIndex();
    // About ten of the 60 lines are taken to fit in view, so 50 scroll past and half of them is
    // 25. A first index from 22 to 28 passes.
    EXPECT_NEAR(static_cast<double>(middleFirst), (60.0 - 10.0) / 2.0, 3.0);

    VisualMainAction::setTrackPlayPositionInMS(kTrackLengthInMS);
    frameAfter(0);
    EXPECT_EQ(view->getLastTextLineIndex(), 59u) << "the last line at the end of the track";
}

TEST_F(TrackLyricsActorTest, TrackChangeAndStopGiveBackTheRoomAndWhitespaceIsNoLyrics) {
    const struct {
        const char* name;
        VisualNotificationKey key;
    } cases[] = {{"track change", kAudioPlayTrackChangedEvt}, {"stop", kAudioPlayStoppedEvt}};
    // Each pass shows lyrics afresh, so the second also proves that they can come back after a
    // track change.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        showLyrics("Some lyrics");
        // Without this check, a height that was never published would let the zero below pass.
        ASSERT_GT(VisualDataStore::getValueInt(VisualDataStore::kLyricsTextureHeight), 0);
        VisualNotification::post(testCase.key);
        // Neither frame moves the clock, so the lyrics must go at once and not fade out.
        frameAfter(0);
        frameAfter(0);
        EXPECT_FALSE(actor().getHasLyrics());
        EXPECT_EQ(VisualDataStore::getValueInt(VisualDataStore::kLyricsTextureHeight), 0);
        EXPECT_LE(brightestOnCanvas(), 8);
    }
    postLyrics(" \n\t\n ");
    frameAfter(0);
    EXPECT_FALSE(actor().getHasLyrics());
    EXPECT_EQ(VisualDataStore::getValueInt(VisualDataStore::kLyricsTextureHeight), 0);
    postLyrics("");
    frameAfter(0);
    EXPECT_FALSE(actor().getHasLyrics()) << "an empty text gives the view no lines and no crash";
}

TEST_F(TrackLyricsActorTest, HideFadesOutAndTurnsOffShowBringsThemBack) {
    showLyrics("Lyrics to hide");
    VisualNotification::post(kNoShowLyricsMsg);
    frameAfter(0);
    frameAfter(1100);
    frameAfter(0);
    EXPECT_EQ(actor().getState(), kVisActOff);
    EXPECT_FALSE(actor().getHasLyrics());
    EXPECT_LE(brightestOnCanvas(), 8);

    VisualNotification::post(kShowLyricsMsg);
    frameAfter(0);
    EXPECT_EQ(actor().getState(), kVisActOn);
    // The old text was dropped when the fade-out ended, so turning the actor on is not enough and
    // new lyrics have to be posted.
    showLyrics("New lyrics");
    EXPECT_GE(brightestOnCanvas(), 200);
}

TEST_F(TrackLyricsActorTest, HideLyricsPreferenceKeepsThemOffStage) {
    // Stored before showLyrics asks for the stage. No hide message is posted, so the preference
    // alone must keep the actor off.
    VisualPreferences::setValue(VisualPreferences::kHideLyricsPref, true);
    VisualPreferences::storeValues();
    showLyrics("Hidden lyrics");
    EXPECT_EQ(actor().getState(), kVisActOff);
    EXPECT_LE(brightestOnCanvas(), 8);
}

TEST_F(TrackLyricsActorTest, LyricsEndAboveTheTrackInfoAndNeverGetANegativeRoom) {
    VisualDataStore::setValue(VisualDataStore::kTrackInfoTextureHeight, 60);
    // 240 - 60 for the title - 20 for the gap leaves 160 rows.
    EXPECT_EQ(TrackLyrics::displayedPixelHeight(), static_cast<unsigned long>(kCanvasHeight - 60 - 20));
    VisualPreferences::setValue(VisualPreferences::kHideTrackInfoPref, true);
    VisualPreferences::storeValues();
    // The stored title height is still 60, but a hidden title takes no room, so all 240 rows are
    // free.
    EXPECT_EQ(TrackLyrics::displayedPixelHeight(), static_cast<unsigned long>(kCanvasHeight));
    VisualPreferences::setValue(VisualPreferences::kHideTrackInfoPref, false);
    VisualPreferences::storeValues();
    // A canvas smaller than the title and the gap: no room, not a room that wrapped round.
    VisualDataStore::setValue(VisualDataStore::kTrackInfoTextureHeight, kCanvasHeight);
    // 240 - 240 - 20 would be -20, which as an unsigned number becomes a huge height. The result
    // must stop at 0.
    EXPECT_EQ(TrackLyrics::displayedPixelHeight(), 0u);
    showLyrics(numberedLines(5));
    EXPECT_LE(brightestOnCanvas(), 8);
}

TEST_F(TrackLyricsActorTest, ProgressOfTheTrack) {
    // Progress is elapsed / (elapsed + remaining), as in 250 / 1000 = 0.25. The first case has a
    // sum of zero and must give 0, not a division by zero.
    const struct {
        uint32_t elapsed, remaining;
        float progress;
    } cases[] = {{0, 0, 0.0f}, {0, 1000, 0.0f}, {500, 500, 0.5f}, {1000, 0, 1.0f}, {250, 750, 0.25f}};
    for (const auto& testCase : cases)
        EXPECT_FLOAT_EQ(TrackLyrics::progressOfTrack(testCase.elapsed, testCase.remaining), testCase.progress)
            << testCase.elapsed << "/" << testCase.remaining;
}

TEST_F(TrackLyricsActorTest, TimedLyricsKeepTheLineBeingSungAtTheCentre) {
    // Lines of very different widths: the width of the text at the centre row tells which is there.
    showLyrics("[00:01.00]i\n[00:10.00]WWWWWWWWWWWW\n[00:20.00]ii\n[00:30.00]WWWWWW\n");
    ASSERT_TRUE(actor().getTrackLyrics().isTimed());
    const unsigned long height = TrackLyrics::displayedPixelHeight();
    auto litWidthAtCentre = [&]() {
        // The centre is that of the room left for lyrics, not of the canvas. Seven rows are
        // scanned, so a small vertical offset of the letters does not matter.
        const int32_t centreRow = static_cast<int32_t>(height / 2);
        int first = -1, last = -1;
        for (int32_t row = centreRow - 3; row <= centreRow + 3; ++row)
            for (int32_t x = 0; x < kCanvasWidth; ++x)
                if (brightest(canvas.pixelAt(x, kCanvasHeight - 1 - row)) > 100) {
                    // x starts again at 0 on each row, so a later row can reach further left than
                    // the first hit.
                    if (first < 0 || x < first) first = x;
                    last = std::max(last, x);
                }
        // This is the distance between the outer lit columns, so a single lit column gives 0, the
        // same as none.
        return first < 0 ? 0 : last - first;
    };
    // 12000 ms lies between the tags at 10 and 20 s, so the twelve-letter line is due. 22000 falls
    // to "ii" and 31000 to the six-letter line. As the clock stands still, each must be at the
    // centre in the very next frame.
    VisualMainAction::setTrackPlayPositionInMS(12000);
    frameAfter(0);
    keepFrame("lyrics-timed");
    const int wide = litWidthAtCentre();
    VisualMainAction::setTrackPlayPositionInMS(22000);
    frameAfter(0);
    const int narrow = litWidthAtCentre();
    VisualMainAction::setTrackPlayPositionInMS(31000);
    frameAfter(0);
    const int middle = litWidthAtCentre();
    EXPECT_GT(wide, 150);
    EXPECT_LT(narrow, 20);
    EXPECT_GT(middle, 60);
    EXPECT_LT(middle, wide);
    // The tags are not shown: the line "ii" is two letters wide, not "[00:20.00]ii".
    EXPECT_GT(narrow, 0);
}
