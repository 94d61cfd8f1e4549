// Timed (LRC) lyrics: which texts count as timed, what is shown of them, and which line is sung.

#include <gtest/gtest.h>

#include "TimedLyrics.h"

using namespace Orbel;

// One untimed line rejects the whole text, while headers and blank lines are ignored. A line with
// two tags is entered once per tag and sorted by time, so Chorus at 1 s and 9 s surrounds Verse at
// 5 s.
TEST(TimedLyricsTest, OnlyLyricsWhoseEveryLineIsTimedAreTimed) {
    const struct {
        const char* label;
        const char* lyrics;
        bool timed;
        const char* shown;
    } cases[] = {
        {"plain", "First line\nSecond line", false, ""},
        {"one line untimed", "[00:01.00]First\nSecond", false, ""},
        {"empty", "", false, ""},
        {"headers only", "[ar:Someone]\n[ti:Song]", false, ""},
        {"timed", "[00:01.00]First\n[00:02.50]Second", true, "First\nSecond"},
        {"headers, blank lines and CRLF skipped", "[ar:Someone]\r\n\r\n[00:01]First\r\n[01:02.5]Second\r\n", true,
         "First\nSecond"},
        {"a line sung twice, in time order", "[00:01.00][00:09.00]Chorus\n[00:05.00]Verse", true,
         "Chorus\nVerse\nChorus"},
        {"a pause is an empty line", "[00:01.00]First\n[00:03.00]\n[00:05.00]Third", true, "First\n\nThird"},
        {"a malformed tag is text", "[00:1.00]First", false, ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        TimedLyrics timed;
        EXPECT_EQ(timed.parse(testCase.lyrics), testCase.timed);
        // A rejected text must leave nothing behind, not even the lines that were timed.
        EXPECT_EQ(timed.joinedText(), testCase.shown);
    }
}

TEST(TimedLyricsTest, TheLineBeingSungIsTheLastWhoseTimeHasCome) {
    TimedLyrics timed;
    ASSERT_TRUE(timed.parse("[00:02.00]a\n[00:10.00]b\n[01:00.250]c"));
    // Minutes and a three-digit fraction both count: 1 * 60000 + 250.
    EXPECT_EQ(timed.getLines()[2].startTimeInMS, 60250u);
    const struct {
        uint32_t time;
        std::size_t line;
        // Rises from 0 to 1 in the 400 ms after a line starts, so 10200 gives 200 / 400 = 0.5. The
        // first line has no predecessor and stays at 1.
        float passage;
    } cases[] = {{0, 0, 1.0f},      {2000, 0, 1.0f},   {9999, 0, 1.0f},   {10000, 1, 0.0f},
                 {10200, 1, 0.5f}, {10400, 1, 1.0f}, {60250, 2, 0.0f}, {900000, 2, 1.0f}};
    for (const auto& testCase : cases) {
        // Outside the range 0 to 1, so a call that leaves it unset fails.
        float passage = -1.0f;
        EXPECT_EQ(timed.lineAtTime(testCase.time, passage), testCase.line) << testCase.time;
        EXPECT_FLOAT_EQ(passage, testCase.passage) << testCase.time;
    }
}
