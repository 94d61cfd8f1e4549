// The player's text and metadata records: UTF-8 in, protocol fields out.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HostText.h"
#include "StreamDescription.h"
#include "TrackDescription.h"

using QuorvaneHost::HostText;

namespace {

// The record's length counts UTF-16 units and the text needs no terminator, so the string is built
// from pointer and count. A surrogate pair therefore counts as two.
std::u16string fieldText(const ITUniStr255& field) {
    return std::u16string(reinterpret_cast<const char16_t*>(field.unicode), field.length);
}

}  // namespace

TEST(HostTextTest, ConvertsBetweenUTF8AndUTF16) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"Quorvane", u"Quorvane"},
        {"Bj\xC3\xB6rk \xE2\x80\x94 J\xC3\xB3ga", u"Bj\u00F6rk \u2014 J\u00F3ga"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},  // outside the basic plane: a surrogate pair
    };
    for (const auto& testCase : cases) {
        // Each row is checked in both directions, so a row added here must be well-formed text
        // that survives the round trip. The length passed back counts units, not characters: the
        // emoji row passes 2 and must give four bytes.
        EXPECT_EQ(HostText::utf16FromUTF8(testCase.utf8), testCase.utf16) << testCase.utf8;
        EXPECT_EQ(
            HostText::utf8FromUTF16(reinterpret_cast<const uint16_t*>(testCase.utf16.data()), testCase.utf16.size()),
            testCase.utf8);
    }
}

TEST(HostTextTest, MalformedInputBecomesReplacementCharacters) {
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"a\xFFz", u"a\uFFFDz"},                  // a byte that never starts a sequence
        {"a\xC3", u"a\uFFFD"},                    // truncated at the end
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
    };
    // Checked in one direction only, because U+FFFD cannot turn back into the bytes it replaced.
    // Each rejected byte gives its own replacement: the encoded surrogate ED A0 80 becomes three,
    // not one.
    for (const auto& testCase : cases) EXPECT_EQ(HostText::utf16FromUTF8(testCase.utf8), testCase.utf16);
    // 0xD83C opens a surrogate pair, but 'x' cannot close it. Only the lone half is replaced, by
    // EF BF BD, and the 'x' after it must survive.
    const uint16_t unpaired[] = {0xD83C, 'x'};
    EXPECT_EQ(HostText::utf8FromUTF16(unpaired, 2), "\xEF\xBF\xBDx");
}

TEST(HostTextTest, FieldIsCutAt255UnitsWithoutSplittingAPair) {
    ITUniStr255 field;
    HostText::storeInField(field, std::string(300, 'a'));
    EXPECT_EQ(field.length, 255);

    // 254 letters and then an emoji: its pair would end at unit 256, so it is left out whole.
    HostText::storeInField(field, std::string(254, 'a') + "\xF0\x9F\x8E\xB5");
    EXPECT_EQ(field.length, 254);
    // Index 253 is the last of the 254 letters, so dropping the emoji has cost no text before it.
    EXPECT_EQ(field.unicode[253], 'a');
}

TEST(HostTextTest, TrackDescriptionFillsTheProtocolRecord) {
    QuorvaneHost::TrackDescription track;
    track.name = "Song";
    track.artist = "Bj\xC3\xB6rk";
    track.album = "Album";
    track.composer = "Composer";
    track.year = 1997;
    track.totalTimeInMS = 240000;
    track.startTimeInMS = 1000;
    track.stopTimeInMS = 230000;
    // Needs more than 32 bits: a size cut to 32 bits would come back as 0x23456789 and fail the
    // last check.
    track.sizeInBytes = 0x1'2345'6789ull;
    const auto trackInfo = track.makeTrackInfo();

    EXPECT_EQ(fieldText(trackInfo->name), u"Song");
    EXPECT_EQ(fieldText(trackInfo->artist), u"Bj\u00F6rk");
    EXPECT_EQ(fieldText(trackInfo->album), u"Album");
    EXPECT_EQ(fieldText(trackInfo->composer), u"Composer");
    // The numbers are read at fixed byte offsets, not through member names, so a change in the
    // record's layout fails here even if the code still compiles. Copying with memcpy avoids any
    // alignment demand on those offsets.
    const auto* bytes = reinterpret_cast<const uint8_t*>(trackInfo.get());
    uint16_t year;
    uint32_t times[3];
    uint64_t size;
    std::memcpy(&year, bytes + 4112, sizeof(year));
    // One copy covers three adjacent 32-bit values: total time at 4116, start at 4120 and stop at
    // 4124.
    std::memcpy(times, bytes + 4116, sizeof(times));
    std::memcpy(&size, bytes + 5720, sizeof(size));
    EXPECT_EQ(year, 1997);
    EXPECT_EQ(times[0], 240000u);
    EXPECT_EQ(times[1], 1000u);
    EXPECT_EQ(times[2], 230000u);
    EXPECT_EQ(size, 0x1'2345'6789ull);
}

TEST(HostTextTest, StreamDescriptionFillsTheProtocolRecord) {
    QuorvaneHost::StreamDescription stream;
    stream.title = "Title";
    stream.url = "http://radio.example/";
    stream.message = "Message";
    stream.name = "Name";
    const auto streamInfo = stream.makeStreamInfo();
    const auto* bytes = reinterpret_cast<const uint8_t*>(streamInfo.get());
    // Each text is a 16-bit count followed directly by its units. A field of 255 units takes 2 +
    // 510 = 512 bytes, which leads from 4 to 516 and on to 1028; the name starts at 1544, four
    // bytes later than that step would give.
    const struct {
        std::size_t countOffset;
        std::u16string text;
    } fields[] = {{4, u"Title"}, {516, u"http://radio.example/"}, {1028, u"Message"}, {1544, u"Name"}};
    for (const auto& field : fields) {
        uint16_t count;
        std::memcpy(&count, bytes + field.countOffset, sizeof(count));
        // This has to stop the test on a mismatch, since the comparison below takes its byte
        // length from count and would otherwise read past the end of the expected text.
        ASSERT_EQ(count, field.text.size());
        EXPECT_EQ(std::memcmp(bytes + field.countOffset + 2, field.text.data(), count * 2), 0);
    }
}
