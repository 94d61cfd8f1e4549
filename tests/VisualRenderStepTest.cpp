// The render step (VisualMainAction::renderAction) on an offscreen canvas: what it takes from
// the notification queue, in which frame, and how it moves play on from its fade-in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "GraphicsSanitizerSupport.h"
#include "LogCapture.h"
#include "OffscreenGraphics.h"
#include "TestClock.h"
#include "VisualActor.h"
#include "VisualAudioLab.h"
#include "VisualDataStore.h"
#include "VisualStringStyle.h"
#include "VisualStyledString.h"
#include "VisualMainAction.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStageControl.h"
#include "VisualTiming.h"

using namespace Orbel;

namespace {

// The actor appends and the tests compare, so the order of entries is the order of events. It
// outlives each fixture, which is why SetUp empties it.
std::vector<std::string> journal;

/// Records what reaches it; on the first canvas reshape it posts a beat, as an actor may.
class JournalActor : public VisualActor {
public:
    JournalActor() { setName("JOURNAL"); }
    void handleNotification(VisualNotification& notification) override {
        char keyName[64];
        VisualNotification::convertNotificationKeyToString(notification.getKey(), keyName);
        journal.push_back(keyName);
        answerStyleRequestsAndRecordLyrics(notification);
        if (notification.getKey() == kCanvasReshapeEvt && !postedDuringDrain) {
            postedDuringDrain = true;
            VisualNotification::post(kBeatImpulseEvt);
        }
    }
    void answerStyleRequestsAndRecordLyrics(VisualNotification& notification) {
        // A style request is answered by attaching the style to the notification itself, so the
        // handler needs it by non-const reference.
        if (notification.getKey() == kGetTrackLyricsStringStyleMsg) notification.setObject(VisualStringStyle());
        if (notification.getKey() != kTrackLyricsStringMsg) return;
        auto* lyrics = dynamic_cast<const VisualStyledString*>(notification.getObject());
        // A missing styled string is recorded as none and an empty one as nothing after the colon,
        // so a test can tell the two apart.
        const char* text = lyrics ? lyrics->getUtf8Representation() : "none";
        journal.push_back(std::string("lyrics: ") + (text ? text : ""));
    }
    void show(const VisualPlayerState&) override {
        journal.push_back("show");
        if (renderFromInsideShow) VisualMainAction::renderAction();
    }
    bool postedDuringDrain = false;
    bool renderFromInsideShow = false;
};

}  // namespace

// Puts one JournalActor on stage under a test clock and an offscreen canvas. Members are destroyed
// after TearDown, so the canvas still exists while the stage is disposed.
class VisualRenderStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-render-step-XXXXXX";
        configFolder = mkdtemp(pattern);
        setenv("QUORVANE_CONFIG_DIR", configFolder.c_str(), 1);
        VisualPreferences::setDefaultValues();
        ASSERT_TRUE(canvas.isReady());
        journal.clear();
        actor = new JournalActor();
        VisualStageControl::addEnsembleMember(actor);
        // The style request is registered too, so when it is absent from the journal it was held
        // back, not merely without an observer.
        for (VisualNotificationKey key : {kCanvasReshapeEvt, kBeatImpulseEvt, kAudioPlayPausedEvt,
                                          kGetTrackLyricsStringStyleMsg, kTrackLyricsStringMsg})
            VisualStageControl::registerObserverForNotification(actor, key);
    }
    void TearDown() override {
        VisualStageControl::dispose();
        VisualNotificationQueue::dispose();
        VisualPlayerState::dispose();
        VisualAudioLab::dispose();
        VisualPreferences::dispose();
        VisualTiming::dispose();
        unsetenv("QUORVANE_CONFIG_DIR");
        std::filesystem::remove_all(configFolder);
    }

    QuorvaneTest::TestClock clock;
    QuorvaneTest::OffscreenGraphics canvas{32, 32};
    std::string configFolder;
    JournalActor* actor = nullptr;
};

// The beat is posted while the reshape is being handled, and it must appear in the second frame's
// journal, not at the end of the first.
TEST_F(VisualRenderStepTest, DrainsInOrderAndWhatIsPostedWhileDrainingWaitsAFrame) {
    VisualNotification::post(kCanvasReshapeEvt);
    VisualNotification::post(kAudioPlayPausedEvt);
    VisualMainAction::renderAction();
    EXPECT_EQ(journal, (std::vector<std::string>{"kCanvasReshapeEvt", "kAudioPlayPausedEvt", "show"}));
    journal.clear();
    VisualMainAction::renderAction();
    EXPECT_EQ(journal, (std::vector<std::string>{"kBeatImpulseEvt", "show"}));
}

TEST_F(VisualRenderStepTest, KeysMeantForImmediateDispatchAreLoggedNotDelivered) {
    VisualNotification::post(kGetTrackLyricsStringStyleMsg);
    QuorvaneTest::LogCapture log;
    VisualMainAction::renderAction();
    EXPECT_TRUE(log.contains("Unhandled VisualNotificationKey kGetTrackLyricsStringStyleMsg in file: "));
    EXPECT_EQ(journal, std::vector<std::string>{"show"});
}

TEST_F(VisualRenderStepTest, StartedPlayBecomesPlayingInTheFirstFrameAfterTheFadeIn) {
    VisualPlayerState& state = *VisualPlayerState::getInstance();
    state.setAudioPlayState(kAudioPlayStarted);
    // The fade-in is measured from this timestamp on the test clock. At 5000 the state must stay
    // and at 5001 it changes, so the time has to exceed the default of 5000, not just reach it.
    VisualTiming::resetTimestamp("trackPlayStart");
    clock.tick(5000);
    VisualMainAction::renderAction();
    EXPECT_EQ(state.getAudioPlayState(), kAudioPlayStarted);  // exactly the fade-in time: not yet
    clock.tick(1);
    VisualMainAction::renderAction();
    EXPECT_EQ(state.getAudioPlayState(), kAudioIsPlaying);

    state.setAudioPlayState(kAudioPlayResumed);
    VisualTiming::resetTimestamp("trackPlayStart");
    // 2001 is just past the resume default of 2000 and well short of 5000, so the step must choose
    // the fade-in by the play state.
    clock.tick(2001);  // the resume fade-in is shorter
    VisualMainAction::renderAction();
    EXPECT_EQ(state.getAudioPlayState(), kAudioIsPlaying);
}

// The journal holds a single show although show calls renderAction again. The flag stays set, so a
// nested step that was not dropped would call show without end.
TEST_F(VisualRenderStepTest, AStepStartedDuringAStepIsDropped) {
    actor->renderFromInsideShow = true;
    QuorvaneTest::LogCapture log;
    VisualMainAction::renderAction();
    EXPECT_TRUE(log.contains("Warn: Dropping frame in file: "));
    EXPECT_EQ(journal, std::vector<std::string>{"show"});
}

namespace {

/// Makes a track current and posts its lyrics file's text as the reader worker would.
void postLyricsFileText(const char* text, bool fileBelongsToCurrentTrack) {
    VisualDataStore::resetCurrAudioMetaData();
    VisualString name("Song");
    VisualDataStore::setAudioTrackName(name.getCharactersPointer(), static_cast<uint32_t>(name.getNumberOfCharacters()));
    VisualDataStore::analyzeCurrentlySetMetadata();
    VisualItemIdentifier lyricsFile;
    VisualDataStore::setFileWithLyricsStringId(lyricsFile);
    // A default-constructed identifier takes the place of another track's, so the lyrics have an
    // owner that does not match the current track.
    VisualDataStore::setTrackIdentifierOfLyricsMetadata(
        fileBelongsToCurrentTrack ? VisualDataStore::getIdentifierOfCurrentTrack() : VisualItemIdentifier());
    // Carries the identifier registered above for the lyrics file, which ties the loaded text to
    // its purpose.
    VisualNotification loaded(lyricsFile);
    loaded.setKey(kStringWithIdentifierLoadedAndCreatedMsg);
    loaded.setObject(VisualString(text));
    loaded.post();
}

}  // namespace

// The journal is cleared after the second frame, so the comparison sees only the third, where the
// styled lyrics arrive ahead of show.
TEST_F(VisualRenderStepTest, LyricsOfTheCurrentTrackReachTheLyricsActorAFrameLater) {
    postLyricsFileText("first line\nsecond line", true);
    VisualMainAction::renderAction();  // stored; availability posted
    EXPECT_EQ(VisualDataStore::getLyricsOfCurrentTrack(), VisualString("first line\nsecond line"));
    VisualMainAction::renderAction();  // styled with the actor's style, posted
    journal.clear();
    VisualMainAction::renderAction();
    EXPECT_EQ(journal, (std::vector<std::string>{"kTrackLyricsStringMsg", "lyrics: first line\nsecond line", "show"}));
    // The fixture's TearDown does not dispose the data store, so the tests that fill it do that
    // themselves.
    VisualDataStore::dispose();
}

TEST_F(VisualRenderStepTest, LyricsOfATrackThatIsNoLongerCurrentAreDropped) {
    postLyricsFileText("old song", false);
    // Lyrics of the current track arrive in the third frame, so these have had the same time to
    // show up.
    for (int frame = 0; frame < 3; ++frame) VisualMainAction::renderAction();
    EXPECT_TRUE(VisualDataStore::getLyricsOfCurrentTrack().isEmpty());
    for (const std::string& entry : journal) EXPECT_NE(entry.rfind("lyrics:", 0), 0u) << entry;
    VisualDataStore::dispose();
}

// The text missing value must come out as no lyrics at all. std::find compares whole entries, so
// neither the literal text nor lyrics: none would pass.
TEST_F(VisualRenderStepTest, MissingLyricsBecomeAnEmptyStyledString) {
    postLyricsFileText("missing value\n", true);
    for (int frame = 0; frame < 3; ++frame) VisualMainAction::renderAction();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "lyrics: "), journal.end());
    VisualDataStore::dispose();
}
