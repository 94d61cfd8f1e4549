// What the follower makes of another player's reports: the events the visualizer gets, in order,
// and the position that runs on between reports, on a clock the test moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "FollowedPlayerState.h"
#include "PngEncoder.h"

using QuorvaneHost::FollowedPlayerState;
using QuorvaneHost::FollowedStatus;
using QuorvaneHost::FollowedTrack;
using Kind = FollowedPlayerState::Event::Kind;

namespace {

// Only the id, title and length are set, with 200 s as the default length. Tests that need an
// artist, lyrics or an address add them afterwards.
FollowedTrack makeTrack(const std::string& id, const std::string& title, int64_t lengthInMicroseconds = 200000000) {
    FollowedTrack track;
    track.trackId = id;
    track.title = title;
    track.lengthInMicroseconds = lengthInMicroseconds;
    return track;
}

class FollowedPlayerStateTest : public ::testing::Test {
protected:
    // Empties the state's queue and returns the events in order. Tests also call it just to
    // discard the events of their setup, so that the next call returns only what later steps
    // caused.
    std::vector<FollowedPlayerState::Event> takeAll() {
        std::vector<FollowedPlayerState::Event> events;
        FollowedPlayerState::Event event;
        while (state.takeEvent(event)) events.push_back(event);
        return events;
    }

    // In seconds, while positions are in microseconds. Declared before the state because members
    // are initialised in that order, so the clock has a value from the start. Beginning at 500
    // instead of 0 exposes code that takes the clock's reading for the elapsed time.
    double now = 500.0;
    FollowedPlayerState state{[this] { return now; }};
};

}  // namespace

TEST_F(FollowedPlayerStateTest, BeginningGivesTrackThenStatusThenPosition) {
    state.begin(makeTrack("/a", "One"), FollowedStatus::kPlaying, 7000000, 1.0);
    const auto events = takeAll();
    // An assertion that ends the test, since the indexing below would read past the end of a
    // shorter vector.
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
    // 2.5 s at rate 1 add 2500000 to the starting 1000000, which gives 3500000.
    now += 2.5;
    EXPECT_EQ(state.positionInMicroseconds(), 3500000);
    state.updateStatus(FollowedStatus::kPaused);
    now += 10.0;
    EXPECT_EQ(state.positionInMicroseconds(), 3500000) << "a paused player's position stands";
    state.updateStatus(FollowedStatus::kPlaying);
    // No time passes between resuming and this change, so the next second counts wholly at the new
    // rate: 3500000 + 1 s * 2 = 5500000.
    state.updateRate(2.0);
    now += 1.0;
    EXPECT_EQ(state.positionInMicroseconds(), 5500000) << "twice as fast after the rate changed";
    now += 1000.0;
    EXPECT_EQ(state.positionInMicroseconds(), 60000000) << "never past the announced length";
    state.updateRate(0.0);  // refused: the rate stays 2
    state.updateStatus(FollowedStatus::kStopped);
    EXPECT_EQ(state.positionInMicroseconds(), 0) << "a stopped player is at the start";
    // Three status changes give three events. The rate changes, the refused rate and reaching the
    // end of the track queue nothing.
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
    // The cases build on one another, as each report becomes the base for the next. After 1200000
    // one second leads to an expected 2200000, so the second report, 800000, is 1.4 s behind. From
    // there one second leads to 1800000, and 30000000 is a jump. The last case moves no time at
    // all and jumps from 30000000 to 5000000.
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
        // Checked also where no seek was queued: small differences are taken over silently, so
        // they don't add up over many reports until they look like a jump.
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
    // The 30 s played so far must survive the repeated metadata. Treating it as a new track would
    // send the position back to 0.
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
    // The track event is the only one: the return to position 0 is not announced by a seek of its
    // own.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].track.title, "Two");
    EXPECT_EQ(state.positionInMicroseconds(), 0) << "a new track starts at its beginning";

    // Without ids, the texts tell tracks apart.
    FollowedTrack first = makeTrack("", "Three"), second = makeTrack("", "Three");
    EXPECT_TRUE(first.isSameTrackAs(second));
    // Two empty ids must not count as a match by themselves, or a player that sends none would
    // seem to stay on one track. Here the titles are equal and the artist alone makes the
    // difference.
    second.artist = "Someone else";
    EXPECT_FALSE(first.isSameTrackAs(second));
}

TEST_F(FollowedPlayerStateTest, APlayerThatLeavesEndsOnceAndAnotherBegins) {
    state.begin(makeTrack("/a", "One"), FollowedStatus::kPlaying, 0, 1.0);
    takeAll();
    state.end();
    // Nothing is followed any more at this point, so the second call must not queue another event.
    state.end();
    auto events = takeAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::kGone);
    EXPECT_FALSE(state.isFollowing());
    // Beginning again after the end needs no new object. The player is paused, so the 5 s that
    // follow leave the position at 42000000, and the negative rate does not keep the usual three
    // events from being queued.
    state.begin(makeTrack("/x", "Other"), FollowedStatus::kPaused, 42000000, -3.0);
    now += 5.0;
    EXPECT_EQ(state.positionInMicroseconds(), 42000000);
    events = takeAll();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].track.title, "Other");
}

namespace {

/// A value a hostile or broken player sends, and where the state must keep it.
struct HostileCase {
    // Also used as the suffix of the test's name, so it has to be unique and made of letters,
    // digits and underscores only.
    const char* name;
    int64_t length;     // announced length of the track
    double rate;        // announced rate
    int64_t position;   // reported by a read, then announced by Seeked
    // 0 stands for an unknown length, in which case the longest allowed position is the bound
    // instead of the track's end.
    int64_t expectedLength;
    int64_t expectedPosition;  // right after the report
    int64_t expectedAfterAnHour;  // the position an hour of play later
};

constexpr int64_t kLongest = FollowedPlayerState::kLongestInMicroseconds;
constexpr int64_t kTrack = 200000000;  // 200 s
// Matches the 3600 s by which the test moves the clock, at rate 1.
constexpr int64_t kHour = 3600000000;

// Positions are limited to the range from 0 to the track's end: INT64_MAX becomes 200000000, and
// INT64_MIN becomes 0 and then reaches 200000000 within the hour. A refused rate leaves the rate
// at 1, so 1000000 grows to 3601000000. The fastest rate is accepted and covers 64 hours in one.
const HostileCase kHostileCases[] = {
    {"LargestPosition", kTrack, 1.0, INT64_MAX, kTrack, kTrack, kTrack},
    {"SmallestPosition", kTrack, 1.0, INT64_MIN, kTrack, 0, kTrack},
    {"NegativePosition", kTrack, 1.0, -5000000, kTrack, 0, kTrack},
    {"ZeroLengthIsUnknown", 0, 1.0, 7000000, 0, 7000000, 7000000 + kHour},
    {"NegativeLengthIsUnknown", -1, 1.0, INT64_MAX, 0, kLongest, kLongest},
    {"SmallestLengthIsUnknown", INT64_MIN, 1.0, 3000000, 0, 3000000, 3000000 + kHour},
    {"LengthBeyondAWeekIsUnknown", INT64_MAX, 1.0, 3000000, 0, 3000000, 3000000 + kHour},
    {"HugeRateIsIgnored", 0, 1e300, 1000000, 0, 1000000, 1000000 + kHour},
    {"NegativeRateIsIgnored", 0, -2.0, 1000000, 0, 1000000, 1000000 + kHour},
    {"RateThatIsNoNumberIsIgnored", 0, std::numeric_limits<double>::quiet_NaN(), 1000000, 0, 1000000,
     1000000 + kHour},
    {"InfiniteRateIsIgnored", 0, std::numeric_limits<double>::infinity(), 1000000, 0, 1000000, 1000000 + kHour},
    {"FastestRateOnAnUnknownLengthStopsAtAWeek", 0, FollowedPlayerState::kFastestRate, 1000000, 0, 1000000,
     1000000 + 64 * kHour},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failure would print the raw bytes of the case.
void PrintTo(const HostileCase& hostile, std::ostream* stream) { *stream << hostile.name; }

// Adds only the parameter to the plain fixture, whose clock, state and takeAll() are reused.
// TestWithParam would bring in a second testing::Test base.
class FollowedPlayerStateHostileTest : public FollowedPlayerStateTest,
                                       public ::testing::WithParamInterface<HostileCase> {};

}  // namespace

TEST_P(FollowedPlayerStateHostileTest, KeepsEveryValueWithinTheTrack) {
    const HostileCase& hostile = GetParam();
    // The same values enter by three ways, first here, then as a polled position and then as an
    // announced seek, and must be limited alike in all of them.
    state.begin(makeTrack("/a", "One", hostile.length), FollowedStatus::kPlaying, hostile.position, hostile.rate);
    std::vector<FollowedPlayerState::Event> events = takeAll();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].track.lengthInMicroseconds, hostile.expectedLength);
    EXPECT_EQ(events[2].positionInMicroseconds, hostile.expectedPosition);
    state.updateRate(hostile.rate);  // announced again later: refused again

    // The clock has not moved, so this report may match the current position and queue nothing.
    // The announced seek after it does queue an event, which is why the last event is the one
    // examined.
    state.updatePosition(hostile.position);
    state.seeked(hostile.position);
    events = takeAll();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().positionInMicroseconds, hostile.expectedPosition);
    EXPECT_EQ(state.positionInMicroseconds(), hostile.expectedPosition);
    now += 3600.0;
    // The smaller of the listed value and the bound that applies: the track's length if it is
    // known, otherwise the longest allowed position.
    EXPECT_EQ(state.positionInMicroseconds(), std::min(hostile.expectedAfterAnHour, hostile.expectedLength > 0
                                                                                       ? hostile.expectedLength
                                                                                       : kLongest));
    // 1e12 s are 1e18 microseconds, which a signed 64-bit integer still holds, but at 64 times the
    // speed they are 6.4e19, which it does not. The limit therefore has to apply before the value
    // becomes an integer.
    now += 1e12;  // a clock that ran on for ages: the count does not overflow
    EXPECT_LE(state.positionInMicroseconds(), kLongest);
}

// Names the tests after their cases instead of their index, so a failure or a filter shows which
// value was sent.
INSTANTIATE_TEST_SUITE_P(Values, FollowedPlayerStateHostileTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FollowedPlayerStateTest, ACoverLoadedForAnEarlierTrackChangesNothing) {
    FollowedTrack first = makeTrack("/a", "One");
    first.artUrl = "http://127.0.0.1/one.png";
    state.begin(first, FollowedStatus::kPlaying, 0, 1.0);
    FollowedTrack second = makeTrack("/b", "Two");
    second.artUrl = "http://127.0.0.1/two.png";
    state.updateTrack(second);
    // Discards the events of both tracks, so that whatever is taken below comes from the covers.
    takeAll();

    std::vector<uint8_t> rgb(4 * 4 * 3, 0x80), png;
    std::string error;
    ASSERT_TRUE(QuorvaneHost::PngEncoder::encode(rgb.data(), 4, 4, 6, png, error)) << error;
    QuorvaneHost::CoverImage cover;
    ASSERT_TRUE(cover.assign(png, error)) << error;
    // A cover is handed over together with the source it was requested for. The state compares
    // that source with the one of the current track, by now the second, and drops the cover if
    // they differ.
    state.takeCover(first.coverSource(), cover, "");
    EXPECT_TRUE(takeAll().empty()) << "the download of the first track's cover came late";
    state.takeCover(second.coverSource(), cover, "");
    auto events = takeAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::kCover);
    // The cover event carries the whole current track, not just the picture.
    EXPECT_EQ(events[0].track.title, "Two");

    // A player that names no picture but a local file: the file's tags give the cover, or only
    // the release. A picture of the same URL is another source.
    FollowedTrack third = makeTrack("/c", "Three");
    // With no artUrl set, the source falls back to this address and is marked as an audio file.
    third.url = "file:///music/three.flac";
    state.updateTrack(third);
    takeAll();
    ASSERT_TRUE(third.coverSource().isAudioFile);
    state.takeCover(QuorvaneHost::CoverSource{third.url, false}, cover, "");
    EXPECT_TRUE(takeAll().empty());
    // An empty cover is still worth an event when a release id comes with it. The id reaches the
    // visualizer in the track, whose cover stays empty.
    state.takeCover(third.coverSource(), QuorvaneHost::CoverImage(), "6b1e0a52-3c7d-4f88-9a21-0c5d8e7f6a43");
    events = takeAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].track.releaseId, "6b1e0a52-3c7d-4f88-9a21-0c5d8e7f6a43");
    EXPECT_TRUE(events[0].track.cover.isEmpty());
}
