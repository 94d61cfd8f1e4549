/*
 * Checks the play state, show mode and fade-out decision of the player state singleton. The
 * fade-out tests set a play position and then ask, as a render loop would each frame, whether the
 * event is due. The answer combines the track length held by the audio lab, the fade-out time from
 * the preferences and a memory of whether the event has already fired. These singletons are
 * rebuilt around each test, after the preferences folder has been redirected for the whole suite.
 */
#include "VisualPlayerState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "TestClock.h"
#include "VisualAudioLab.h"
#include "VisualPreferences.h"
#include "VisualTiming.h"

using namespace Orbel;

namespace {

// A remaining time r corresponds to the play position 200000 - r, so 5000 ms are left at 195000.
constexpr uint32_t kTrackLengthInMS = 200000;

class VisualPlayerStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Never read or write the preferences of the user who runs the tests.
        char folder[] = "/tmp/quorvane-playerstate-XXXXXX";
        // mkdtemp replaces the X characters in place, which is why the path is a writable array
        // and not a pointer to a literal.
        ASSERT_NE(mkdtemp(folder), nullptr);
        preferencesFolder = folder;
        setenv("QUORVANE_CONFIG_DIR", folder, 1);
    }

    static void TearDownTestSuite() {
        unsetenv("QUORVANE_CONFIG_DIR");
        std::filesystem::remove_all(preferencesFolder);
    }

    void SetUp() override {
        // Disposing first also covers singletons left over from elsewhere in the test program,
        // which could hold preferences from before the folder was redirected.
        VisualPlayerState::dispose();
        VisualAudioLab::dispose();
        VisualPreferences::dispose();
        // Most fade-out tests measure against this threshold of 5000 ms.
        setFadeOutTime(5000);
        state = VisualPlayerState::getInstance();
        // The audio lab was disposed above, so the track length has to be given again for each
        // test.
        VisualAudioLab::getInstance()->setTotalTimeOfCurrentTrack(kTrackLengthInMS);
    }

    void TearDown() override {
        VisualPlayerState::dispose();
        VisualAudioLab::dispose();
        VisualPreferences::dispose();
    }

    static void setFadeOutTime(int32_t milliseconds) {
        VisualPreferences::setDefault(VisualPreferences::kFadeOutTimeBeforeEndOfTrackInMS, milliseconds);
    }

    /// Moves the play position so that the given time of the track is left.
    void leave(uint32_t remainingInMS) { state->setTrackPlayPositionInMS(kTrackLengthInMS - remainingInMS); }

    /// One frame of the stage control at the given remaining time.
    bool frameAt(uint32_t remainingInMS) {
        // The position is set before the question is asked, because the decision depends on the
        // remaining time at that moment.
        leave(remainingInMS);
        return state->fadeOutEventShouldBeSent();
    }

    static inline std::string preferencesFolder;
    VisualPlayerState* state = nullptr;
};

TEST_F(VisualPlayerStateTest, FreshStateIsStoppedAndHidden) {
    EXPECT_EQ(state->getAudioPlayState(), kAudioIsNotPlaying);
    EXPECT_EQ(state->getPlayerShowMode(), kIsNotShowing);
    EXPECT_EQ(state->getElapsedAudioTime(), 0u);
    EXPECT_FALSE(state->isAudioPlaying());
}

TEST_F(VisualPlayerStateTest, PlayStatesAndTheirNames) {
    struct Case {
        int32_t value;
        bool playing;
        const char* name;
    };
    // Values 4 and 6 are gaps around the valid 5, so a plain range check would not be enough.
    // Started and resumed count as playing, paused does not.
    for (const Case& c : {Case{0, false, "kAudioIsNotPlaying"}, Case{1, true, "kAudioIsPlaying"},
                          Case{2, false, "kAudioPlayPaused"}, Case{3, true, "kAudioPlayStarted"},
                          Case{4, false, "unknownAudioPlayState"}, Case{5, true, "kAudioPlayResumed"},
                          Case{6, false, "unknownAudioPlayState"}, Case{-1, false, "unknownAudioPlayState"}}) {
        const AudioPlayState playState = static_cast<AudioPlayState>(c.value);
        state->setAudioPlayState(playState);
        EXPECT_EQ(state->getAudioPlayState(), playState) << "values outside the enumeration are kept as given";
        EXPECT_EQ(state->isAudioPlaying(), c.playing) << c.value;
        char name[64];
        VisualPlayerState::convertAudioPlayStateToString(playState, name);
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(VisualPlayerStateTest, ShowModesAndTheirNames) {
    struct Case {
        int32_t value;
        const char* name;
    };
    for (const Case& c : {Case{0, "kIsNotShowing"}, Case{1, "kIsShowing(InWindow)"}, Case{3, "kIsShowingInFullScreen"},
                          Case{128, "kErrorState"}, Case{2, "unknownShowMode"}, Case{129, "unknownShowMode"}}) {
        const PlayerShowMode mode = static_cast<PlayerShowMode>(c.value);
        state->setPlayerShowMode(mode);
        EXPECT_EQ(state->getPlayerShowMode(), mode);
        char name[64];
        VisualPlayerState::convertPlayerShowModeToString(mode, name);
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(VisualPlayerStateTest, NamesAreCutToTheBuffer) {
    char small[6] = "xxxxx";
    // With no size given, the length of the array sets the limit: five characters and the
    // terminator fit into six bytes.
    VisualPlayerState::convertPlayerShowModeToString(kIsShowingInFullScreen, small);
    EXPECT_STREQ(small, "kIsSh");
    // A size of 1 leaves room for the terminator only, even though the array is larger.
    VisualPlayerState::convertAudioPlayStateToString(kAudioIsPlaying, small, 1);
    EXPECT_STREQ(small, "");
}

// The threshold is strict: 5000 ms left does not fire, 4999 does. After that the event stays
// silent down to the end of the track.
TEST_F(VisualPlayerStateTest, FadeOutFiresOnceOnTheFirstFrameBelowTheThreshold) {
    EXPECT_FALSE(frameAt(6000));
    EXPECT_FALSE(frameAt(5000)) << "exactly the threshold is not below it";
    EXPECT_TRUE(frameAt(4999));
    EXPECT_FALSE(frameAt(4000));
    EXPECT_FALSE(frameAt(0));
}

TEST_F(VisualPlayerStateTest, FadeOutReArming) {
    struct Case {
        const char* what;
        std::function<void(VisualPlayerState*)> change;
        bool reArmed;
    };
    // Only a position above the threshold or a fresh start re-arms the event. Exactly 5000 ms left
    // neither fires nor re-arms, and resuming after a pause must not cause a second fade-out.
    const Case cases[] = {
        {"jump back to 6000 ms left", [](VisualPlayerState* s) { s->setTrackPlayPositionInMS(kTrackLengthInMS - 6000); }, true},
        {"jump to 3000 ms left", [](VisualPlayerState* s) { s->setTrackPlayPositionInMS(kTrackLengthInMS - 3000); }, false},
        {"jump back to exactly 5000 ms left", [](VisualPlayerState* s) { s->setTrackPlayPositionInMS(kTrackLengthInMS - 5000); }, false},
        {"play started", [](VisualPlayerState* s) { s->setAudioPlayState(kAudioPlayStarted); }, true},
        {"play resumed", [](VisualPlayerState* s) { s->setAudioPlayState(kAudioPlayResumed); }, false},
    };
    for (const Case& c : cases) {
        // All cases share one fixture, so it is torn down and set up by hand. Otherwise an event
        // fired in one case would carry over to the next. SetUp also renews the state pointer.
        TearDown();
        SetUp();
        ASSERT_TRUE(frameAt(4000));
        // No frame is asked between the change and the return to 4000 ms, so the change itself has
        // to re-arm the event.
        c.change(state);
        EXPECT_EQ(frameAt(4000), c.reArmed) << c.what;
    }
}

TEST_F(VisualPlayerStateTest, NoFadeOutWhileTheRemainingTimeIsUnknown) {
    VisualAudioLab::getInstance()->setTotalTimeOfCurrentTrack(0);
    state->setTrackPlayPositionInMS(1000);
    EXPECT_FALSE(state->remainingAudioTimeIsKnown());
    // An unknown remaining time also reads as 0, which is below any positive threshold. The
    // decision therefore has to check whether the time is known, or it would fire here.
    EXPECT_EQ(state->getRemainingAudioTime(), 0u);
    EXPECT_FALSE(state->fadeOutEventShouldBeSent());
}

TEST_F(VisualPlayerStateTest, FadeOutTimeComesFromThePreferences) {
    setFadeOutTime(8000);
    // 7000 ms is above the usual 5000 but below the new 8000. The state already existed when the
    // value changed, so it must pick up the new one.
    EXPECT_TRUE(frameAt(7000));

    TearDown();
    SetUp();
    setFadeOutTime(-1);  // a hand-edited preference file
    EXPECT_FALSE(frameAt(4000));
    EXPECT_FALSE(frameAt(0)) << "a negative fade-out time means no fade-out";
}

TEST_F(VisualPlayerStateTest, PlayStartAndStopTimesComeFromTheClock) {
    QuorvaneTest::TestClock clock(50.0);
    VisualTiming::resetTimestamp("trackPlayStart");
    clock.tick(1500.0);
    VisualTiming::resetTimestamp("trackPlayStop");
    clock.tick(250.0);
    // Both ticks count for the start, 1500 + 250 = 1750, but only the second one came after the
    // stop.
    EXPECT_EQ(state->getElapsedAudioPlayStartTime(), 1750u);
    EXPECT_EQ(state->getElapsedAudioPlayStopTime(), 250u);
}

TEST_F(VisualPlayerStateTest, FadeOutDecisionAndPositionChangesFromTwoThreads) {
    // The host's thread moves the position in and out of the fade-out zone while the render
    // thread asks every frame: the event may only fire once per entry into the zone.
    constexpr int kRounds = 2000;
    std::atomic<bool> hostDone{false};
    std::atomic<int> entries{0};
    std::thread host([&] {
        for (int round = 0; round < kRounds; round++) {
            // 6000 ms left re-arms the event and 3000 ms left enters the zone, so each round
            // allows one firing at most.
            leave(6000);
            leave(3000);
            entries++;
        }
        hostDone = true;
    });
    int fired = 0;
    while (!hostDone) {
        // This thread may miss whole rounds, so the number of firings varies from run to run and
        // only its bounds are checked.
        if (state->fadeOutEventShouldBeSent()) fired++;
    }
    host.join();
    // The host ends with 3000 ms left. If the loop missed the last entry, this call fires for it,
    // so at least one firing is certain.
    if (state->fadeOutEventShouldBeSent()) fired++;
    EXPECT_GE(fired, 1);
    // Compared after the join, when all entries have been counted. A larger number of firings
    // would mean that one entry fired twice.
    EXPECT_LE(fired, entries.load());
}

}  // namespace
