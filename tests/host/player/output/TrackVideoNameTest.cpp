// The names of the videos of an export of one video per track: "NN - Title.mp4", with what a file
// name cannot hold taken out of the title.

#include <gtest/gtest.h>

#include <string>

#include "TrackVideoName.h"

using QuorvaneHost::TrackVideoName;

// Each forbidden character, control character or broken UTF-8 byte becomes one underscore, while
// dots and spaces at the ends are dropped: " / . " comes down to "_". A title with nothing in it
// becomes "Track", and positions are padded to two digits but never shortened.
TEST(TrackVideoNameTest, PositionAndTitleWithWhatAFileNameCannotHoldReplaced) {
    const struct {
        int position;
        std::string title;
        std::string name;
    } cases[] = {
        {1, "First Light", "01 - First Light.mp4"},
        {12, "AC/DC: Who?", "12 - AC_DC_ Who_.mp4"},
        {3, "a\\b*c\"d<e>f|g", "03 - a_b_c_d_e_f_g.mp4"},
        {4, "Tab\there, line\nbreak", "04 - Tab_here, line_break.mp4"},
        {5, "  ..Dots and spaces at the ends.. ", "05 - Dots and spaces at the ends.mp4"},
        {6, "Ünïcödé 夜 stays", "06 - Ünïcödé 夜 stays.mp4"},
        {7, std::string("bad \xC3 byte"), "07 - bad _ byte.mp4"},
        {8, "", "08 - Track.mp4"},
        {9, " / . ", "09 - _.mp4"},
        {123, "Long album", "123 - Long album.mp4"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(TrackVideoName::forTrack(testCase.position, testCase.title), testCase.name) << testCase.title;
}

TEST(TrackVideoNameTest, ALongTitleIsCutAtACharacterWithinTheLongestFileName) {
    std::string title;
    // 200 characters make 600 bytes of title.
    for (int index = 0; index < 200; ++index) title += "夜";  // three bytes each
    const std::string name = TrackVideoName::forTrack(2, title);
    EXPECT_LE(name.size(), TrackVideoName::kMaximumNameBytes);
    // At most two bytes may stay unused, since with three to spare another whole character would
    // have fitted.
    EXPECT_GT(name.size(), TrackVideoName::kMaximumNameBytes - 3);
    EXPECT_EQ(name.substr(0, 5), "02 - ");
    EXPECT_EQ(name.substr(name.size() - 4), ".mp4");
    // Without the 5 bytes of "02 - " and the 4 of ".mp4", only title bytes remain, so a remainder
    // would be part of a character.
    EXPECT_EQ((name.size() - 5 - 4) % 3, 0u) << "no character is cut in two";
}
