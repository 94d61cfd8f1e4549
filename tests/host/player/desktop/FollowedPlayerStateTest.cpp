// What the follower makes of another player's reports: the events the visualizer gets, in order,
// and the position that runs on between reports, on a clock the test moves.

#include <gtest/gtest.h>

#include <vector>

#include "FollowedPlayerState.h"

using QuorvaneHost::FollowedPlayerState;
using QuorvaneHost::FollowedStatus;
using QuorvaneHost::FollowedTrack;
using Kind = FollowedPlayerState::Event::Kind;

namespace {

FollowedTrack makeTrack(const std::string& id, const std::string& title, int64_t lengthInMicroseconds = 200000000) {
    FollowedTrack track;
    track.trackId = id;
    track.title = title;
    track.lengthInMicroseconds = lengthInMicroseconds;
    return track;
}

class FollowedPlayerStateTest : public ::testing::Test {
protected:
    std::vector<FollowedPlayerState::Event> takeAll() {
        std::vector<FollowedPlayerState::Event> events;
        FollowedPlayerState::Event event;
        while (state.takeEvent(event)) events.push_back(event);
        return events;
    }

    double now = 500.0;
    FollowedPlayerState state{[this] { return now; }};
};

}  // namespace

TEST_F(FollowedPlayerStateTest, BeginningGivesTrackThenStatusThenPosition) {
    state.begin(makeTrack("/a", "One"), FollowedStatus::kPlaying, 7000000, 1.0);
    const auto events = takeAll();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Kind::kTrack);
    EXPECT_EQ(events[0].track.title, "One");
    EXPECT_EQ(events[1].kind, Kind::kStatus);
    EXPECT_EQ(events[1].status, FollowedStatus::kPlaying);
    EXPECT_EQ(events[2].kind, Kind::kSeek);
    EXPECT_EQ(events[2].positionInMicroseconds, 7000000);
    EXPECT_TRUE(state.isFollowing());
}

TEST_F(FollowedPlayerStateTest, PositionRunsWhilePlayingAtTheRateAndStandsWhilePaused) {
    state.begin(makeTrack("/a", "One", 60000000), FollowedStatus::kPlaying, 1000000, 1.0);
    takeAll();
    now += 2.5;
    EXPECT_EQ(state.positionInMicroseconds(), 3500000);
    state.updateStatus(FollowedStatus::kPaused);
    now += 10.0;
    EXPECT_EQ(state.positionInMicroseconds(), 3500000) << "a paused player's position stands";
    state.updateStatus(FollowedStatus::kPlaying);
    state.updateRate(2.0);
    now += 1.0;
    EXPECT_EQ(state.positionInMicroseconds(), 5500000) << "twice as fast after the rate changed";
    now += 1000.0;
    EXPECT_EQ(state.positionInMicroseconds(), 60000000) << "never past the announced length";
    state.updateRate(0.0);  // refused: the rate stays 2
    state.updateStatus(FollowedStatus::kStopped);
    EXPECT_EQ(state.positionInMicroseconds(), 0) << "a stopped player is at the start";
    const auto events = takeAll();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].status, FollowedStatus::kPaused);
    EXPECT_EQ(events[1].status, FollowedStatus::kPlaying);
    EXPECT_EQ(events[2].status, FollowedStatus::kStopped);
}

TEST_F(FollowedPlayerStateTest, ReportedPositionsBecomeSeeksOnlyWhenTheyJump) {
    state.begin(makeTrack("/a", "One"), FollowedStatus::kPlaying, 0, 1.0);
    takeAll();
    struct Case {
        double secondsLater;
        int64_t reported;
        bool isSeek;
    };
    const Case cases[] = {
        {1.0, 1200000, false},   // the player's own clock runs a little apart: no seek
        {1.0, 2200000 - 1400000, false},  // 1.4 s behind: still within the tolerance
        {1.0, 30000000, true},   // jumped ahead
        {0.0, 5000000, true},    // jumped back
    };
    for (const Case& c : cases) {
        now += c.secondsLater;
        state.updatePosition(c.reported);
        const auto events = takeAll();
        EXPECT_EQ(events.size(), c.isSeek ? 1u : 0u) << c.reported;
        if (c.isSeek && !events.empty()) {
            EXPECT_EQ(events[0].kind, Kind::kSeek);
            EXPECT_EQ(events[0].positionInMicroseconds, c.reported);
        }
        EXPECT_EQ(state.positionInMicroseconds(), c.reported) << "the report is the new position";
    }
    state.seeked(9000000);
    const auto events = takeAll();
    ASSERT_EQ(events.size(), 1u) << "an announced seek is always one";
    EXPECT_EQ(events[0].positionInMicroseconds, 9000000);
}

TEST_F(FollowedPlayerStateTest, TrackEventsOnlyForWhatTheVisualizerShows) {
    state.begin(makeTrack("/a", "One"), FollowedStatus::kPlaying, 0, 1.0);
    takeAll();
    now += 30.0;
    state.updateTrack(makeTrack("/a", "One"));
    EXPECT_TRUE(takeAll().empty()) << "the same metadata again is no change";
    EXPECT_EQ(state.positionInMicroseconds(), 30000000);

    FollowedTrack withLyrics = makeTrack("/a", "One");
    withLyrics.lyrics = "la la";
    state.updateTrack(withLyrics);
    auto events = takeAll();
    ASSERT_EQ(events.size(), 1u) << "lyrics that arrive later reach the visualizer";
    EXPECT_EQ(events[0].track.lyrics, "la la");
    EXPECT_EQ(state.positionInMicroseconds(), 30000000) << "the same track plays on";

    state.updateTrack(makeTrack("/b", "Two"));
    events = takeAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].track.title, "Two");
    EXPECT_EQ(state.positionInMicroseconds(), 0) << "a new track starts at its beginning";

    // Without ids, the texts tell tracks apart.
    FollowedTrack first = makeTrack("", "Three"), second = makeTrack("", "Three");
    EXPECT_TRUE(first.isSameTrackAs(second));
    second.artist = "Someone else";
    EXPECT_FALSE(first.isSameTrackAs(second));
}

TEST_F(FollowedPlayerStateTest, APlayerThatLeavesEndsOnceAndAnotherBegins) {
    state.begin(makeTrack("/a", "One"), FollowedStatus::kPlaying, 0, 1.0);
    takeAll();
    state.end();
    state.end();
    auto events = takeAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::kGone);
    EXPECT_FALSE(state.isFollowing());
    state.begin(makeTrack("/x", "Other"), FollowedStatus::kPaused, 42000000, -3.0);
    now += 5.0;
    EXPECT_EQ(state.positionInMicroseconds(), 42000000);
    events = takeAll();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].track.title, "Other");
}
