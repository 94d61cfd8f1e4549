/*
 * Checks the string class through its UTF-16 units: line and character counts, conversion from and
 * to UTF-8, splitting, trimming, and loading from a file or from received data. The three helpers
 * at the top turn test literals into strings and strings back into standard ones, and the table
 * tests are built on them. A string can be absent, with no character buffer, or empty, with a
 * buffer of length zero. The loading tests use the static notification queue and the static
 * resources folder, and reset them afterwards.
 */
#include "VisualString.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "VisualFile.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"

using namespace Orbel;

namespace {

VisualString fromUnits(const std::u16string& units) {
    VisualString string;
    // The length is passed along, so a NUL inside the text doesn't end it. char16_t and uint16_t
    // have the same width, which the cast relies on.
    string.initWithUTF16Buffer(reinterpret_cast<const uint16_t*>(units.data()), units.size());
    return string;
}

std::u16string unitsOf(const VisualString& string) {
    const uint16_t* units = string.getCharactersPointer();
    // An absent string comes back as an empty one, so tests that care about the difference have to
    // look at the pointer themselves.
    return units ? std::u16string(units, units + string.getNumberOfCharacters()) : std::u16string();
}

std::vector<std::u16string> linesOf(const VisualString& string) {
    std::vector<std::u16string> lines;
    for (uint32_t index = 0; index < string.getNumberOfLines(); ++index) {
        // The caller owns the string returned for a line, so the unique_ptr releases it after its
        // units are copied.
        std::unique_ptr<VisualString> line(string.createStringWithLine(index));
        lines.push_back(unitsOf(*line));
    }
    return lines;
}

// The expected lines are given without their breaks, and nonWhitespace counts UTF-16 units, so an
// emoji adds two.
struct LineCase {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> lines;
    uint32_t nonWhitespace;
};

void PrintTo(const LineCase& value, std::ostream* stream) { *stream << value.name; }

class LineStatistics : public testing::TestWithParam<LineCase> {};

TEST_P(LineStatistics, CountsLinesAndNonWhitespaceCharacters) {
    const LineCase& line = GetParam();
    VisualString string = fromUnits(line.text);
    EXPECT_EQ(string.getNumberOfCharacters(), line.text.size());
    EXPECT_EQ(string.getNumberOfLines(), line.lines.size());
    EXPECT_EQ(linesOf(string), line.lines);
    EXPECT_EQ(string.getNumberOfNonWhitespaceCharacters(), line.nonWhitespace);
    // isEmpty goes by visible content: three spaces are three characters and one line, yet the
    // string counts as empty.
    EXPECT_EQ(string.isEmpty(), line.nonWhitespace == 0);
}

// A pair of different break characters is one break in either order, and a break at the end opens
// no further line. A pair at the very start is the exception: each character counts, so "\r\nx"
// has two empty lines before x. In "  one  two\tthree " the count is 3 + 3 + 5 = 11.
INSTANTIATE_TEST_SUITE_P(
    VisualString, LineStatistics,
    testing::Values(
        LineCase{"CrLfIsOneBreak", u"a\r\nb", {u"a", u"b"}, 2},
        LineCase{"LfCrIsOneBreak", u"a\n\rb", {u"a", u"b"}, 2},
        LineCase{"TwoLfMakeAnEmptyLine", u"a\n\nb", {u"a", u"", u"b"}, 2},
        LineCase{"TrailingBreakAddsNoLine", u"a\n", {u"a"}, 1},
        LineCase{"OneLfIsOneEmptyLine", u"\n", {u""}, 0},
        LineCase{"EmptyTextHasNoLine", u"", {}, 0},
        LineCase{"LeadingCrLfCountsTwice", u"\r\nx", {u"", u"", u"x"}, 1},
        LineCase{"RepeatedCrLfMakesOneEmptyLine", u"x\r\n\r\ny", {u"x", u"", u"y"}, 2},
        LineCase{"UnicodeSeparators", u"a\u2028b\u2029c\u0085d", {u"a", u"b", u"c", u"d"}, 4},
        LineCase{"SpacesAndTab", u"  one  two\tthree ", {u"  one  two\tthree "}, 11},
        LineCase{"OnlySpaces", u"   ", {u"   "}, 0},
        LineCase{"UnicodeSpaces", u"\u00a0x\u3000\u2003", {u"\u00a0x\u3000\u2003"}, 1},
        LineCase{"SurrogatePairIsTwoUnits", u"\U0001F600\n", {u"\U0001F600"}, 2}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

struct UTF8Case {
    const char* name;
    std::string bytes;
    std::u16string units;
    bool warns;
};

void PrintTo(const UTF8Case& value, std::ostream* stream) { *stream << value.name; }

class UTF8Decoding : public testing::TestWithParam<UTF8Case> {};

TEST_P(UTF8Decoding, CountsUTF16UnitsAndReplacesIllFormedSequences) {
    const UTF8Case& utf8 = GetParam();
    QuorvaneTest::LogCapture log;
    // The byte count is passed in, which is why the embedded NUL case keeps all three of its
    // characters.
    VisualString string(utf8.bytes.data(), static_cast<int>(utf8.bytes.size()));
    EXPECT_EQ(unitsOf(string), utf8.units);
    EXPECT_EQ(string.getNumberOfCharacters(), utf8.units.size());
    EXPECT_EQ(log.contains("Warn: text is not valid UTF-8"), utf8.warns);
}

// A sequence that starts well but breaks off becomes one replacement character, so E2 82 before z
// gives one. Bytes that can't form a valid sequence are replaced singly: two for the overlong C0
// AF, three for an encoded surrogate and four for a value above U+10FFFF. Literals are split after
// some escapes because a hex escape would also swallow a following letter such as a.
INSTANTIATE_TEST_SUITE_P(
    VisualString, UTF8Decoding,
    testing::Values(
        UTF8Case{"TwoByte", "gr\xC3\xBC\xC3\x9F", u"gr\u00fc\u00df", false},
        UTF8Case{"ThreeByte", "\xE2\x82\xAC", u"\u20ac", false},
        UTF8Case{"FourByteIsASurrogatePair", "\xF0\x9F\x98\x80", u"\U0001F600", false},
        UTF8Case{"EmbeddedNulIsKept", std::string("a\0b", 3), std::u16string(u"a\0b", 3), false},
        UTF8Case{"ByteOrderMarkIsDropped", "\xEF\xBB\xBF" "abc", u"abc", false},
        UTF8Case{"TruncatedAtEnd", "a\xC3", u"a\ufffd", true},
        UTF8Case{"TruncatedSequenceIsOneReplacement", "a\xE2\x82z", u"a\ufffdz", true},
        UTF8Case{"OverlongSlash", "\xC0\xAF", u"\ufffd\ufffd", true},
        UTF8Case{"EncodedSurrogate", "\xED\xA0\x80", u"\ufffd\ufffd\ufffd", true},
        UTF8Case{"AboveLastCodePoint", "\xF4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd", true},
        UTF8Case{"LoneContinuationThenValid", "\x80\xC3\xA9", u"\ufffd\u00e9", true},
        UTF8Case{"Latin1Byte", "caf\xE9!", u"caf\ufffd!", true}),
    [](const testing::TestParamInfo<UTF8Case>& info) { return std::string(info.param.name); });

TEST(VisualString, UTF8RoundTripsAndRepairsUnpairedSurrogatesOnTheWayOut) {
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80\nzwei";
    VisualString string(text.c_str());
    ASSERT_NE(string.getUtf8Representation(), nullptr);
    EXPECT_EQ(std::string(string.getUtf8Representation()), text);

    VisualString unpaired = fromUnits(std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDE00));
    EXPECT_STREQ(unpaired.getUtf8Representation(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");

    const uint16_t* utf16 = string.getUtf16Representation();
    ASSERT_NE(utf16, nullptr);
    // The terminator sits just after the counted units and is not part of the count.
    EXPECT_EQ(utf16[string.getNumberOfCharacters()], 0);
    EXPECT_EQ(std::u16string(utf16, utf16 + string.getNumberOfCharacters()), unitsOf(string));
}

TEST(VisualString, AppendingMultiByteUTF8CountsUTF16Units) {
    VisualString title("Gr\xC3\xBC\xC3\x9F" "e");  // 5 units, 7 bytes
    VisualString joined = title + " \xF0\x9F\x98\x80\xE2\x82\xAC";  // space, pair, euro: 4 units
    // 5 + 4 = 9 units, of which the space is the only whitespace. Counting bytes instead would
    // give 7 + 8 = 15.
    EXPECT_EQ(joined.getNumberOfCharacters(), 9u);
    EXPECT_EQ(joined.getNumberOfNonWhitespaceCharacters(), 8u);
    // The plus operator builds a new string and leaves its left operand unchanged.
    EXPECT_EQ(title.getNumberOfCharacters(), 5u);

    EXPECT_EQ((VisualString() + "\xC3\xA9").getNumberOfCharacters(), 1u);
    EXPECT_EQ(unitsOf(title + VisualString("!")), u"Gr\u00fc\u00dfe!");
    EXPECT_EQ(unitsOf(VisualString() + title), unitsOf(title));
}

TEST(VisualString, AbsentAndEmptyTextsDifferOnlyInComparison) {
    VisualString absent;
    VisualString empty("");
    EXPECT_EQ(absent.getCharactersPointer(), nullptr);
    EXPECT_NE(empty.getCharactersPointer(), nullptr);
    EXPECT_EQ(empty.getNumberOfCharacters(), 0u);
    EXPECT_FALSE(absent == empty);
    EXPECT_TRUE(absent == VisualString());
    EXPECT_TRUE(VisualString(empty) == absent) << "a copy of a string without characters is absent";
    // Both conversions return null when there are no characters, for an empty string as well as
    // for an absent one, so callers must check before using the pointer.
    EXPECT_EQ(empty.getUtf8Representation(), nullptr);
    EXPECT_EQ(absent.getUtf16Representation(), nullptr);

    EXPECT_TRUE(VisualString("a") < VisualString("b"));
    EXPECT_FALSE(VisualString("b") < VisualString("a"));
    EXPECT_FALSE(absent < VisualString("a"));
    EXPECT_TRUE(VisualString("ab") != VisualString("aB"));

    VisualString assigned("old");
    // Assignment treats an empty source as copying does: the old text goes and the target becomes
    // absent. Assigning a string to itself must then keep that state.
    assigned = empty;
    EXPECT_TRUE(assigned == absent);
    assigned = assigned;
    EXPECT_TRUE(assigned == absent);
}

TEST(VisualString, UTF16StringWithoutTerminatorIsTakenAsEmpty) {
    // None of the 70000 units is zero, so the search for the terminator has to stop at a bound
    // inside the buffer. The result is an empty string, not an absent one.
    std::vector<uint16_t> units(70000, u'x');
    QuorvaneTest::LogCapture log;
    VisualString unterminated(units.data());
    EXPECT_NE(unterminated.getCharactersPointer(), nullptr);
    EXPECT_EQ(unterminated.getNumberOfCharacters(), 0u);
    EXPECT_TRUE(log.contains("no terminator"));

    // A terminator at index 65533 is still found and gives exactly that many characters.
    units[65533] = 0;
    EXPECT_EQ(VisualString(units.data()).getNumberOfCharacters(), 65533u);
}

struct SplitCase {
    const char* name;
    std::u16string text;
    std::u16string delimiter;
    std::vector<std::u16string> pieces;
};

void PrintTo(const SplitCase& value, std::ostream* stream) { *stream << value.name; }

class Splitting : public testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, DropsEmptyPieces) {
    const SplitCase& split = GetParam();
    std::vector<std::u16string> pieces;
    for (const VisualString& piece : fromUnits(split.text).splitWithDelimiter(fromUnits(split.delimiter)))
        pieces.push_back(unitsOf(piece));
    EXPECT_EQ(pieces, split.pieces);
}

INSTANTIATE_TEST_SUITE_P(
    VisualString, Splitting,
    testing::Values(SplitCase{"Dots", u"1.2.3", u".", {u"1", u"2", u"3"}},
                    SplitCase{"BarsAtEndsAndRepeated", u"|2.1.8||http://a|", u"|", {u"2.1.8", u"http://a"}},
                    SplitCase{"OnlyFirstDelimiterCharacterCounts", u"a-b.c", u"-.", {u"a", u"b.c"}},
                    SplitCase{"NoDelimiterInText", u"abc", u"|", {u"abc"}},
                    SplitCase{"EmptyText", u"", u"|", {}},
                    SplitCase{"EmptyDelimiterIsRefused", u"a|b", u"", {}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(VisualString, TrimLeavesTheBareText) {
    VisualString version("  2.1.7 \n");
    version.trim();
    EXPECT_EQ(unitsOf(version), u"2.1.7");
    // The counts have to be worked out again after trimming; the old text had 9 characters.
    EXPECT_EQ(version.getNumberOfCharacters(), 5u);
    EXPECT_EQ(version.getNumberOfLines(), 1u);

    VisualString blank(" \t\r\n\u00a0");
    blank.trim();
    // Trimming everything away leaves an empty string, not an absent one. The no-break space
    // U+00A0 counts as whitespace too.
    EXPECT_NE(blank.getCharactersPointer(), nullptr);
    EXPECT_EQ(blank.getNumberOfLines(), 0u);
}

TEST(VisualString, NormalizedLineEndingsKeepEveryLine) {
    // The second text shows the special case: a leading "\r\n" counts as two breaks, so it becomes
    // two line feeds where elsewhere it becomes one. Turning it into one would lose a line, which
    // the comparison with linesBefore would catch.
    const std::u16string texts[] = {u"a\r\nb\rc\u2028d\n\ne\r\n", u"\r\nx", u"x\r\n\r\n\ry\u0085", u"\n", u"plain"};
    const std::u16string expected[] = {u"a\nb\nc\nd\n\ne\n", u"\n\nx", u"x\n\n\ny\n", u"\n", u"plain"};
    for (std::size_t index = 0; index < std::size(texts); ++index) {
        VisualString string = fromUnits(texts[index]);
        const std::vector<std::u16string> linesBefore = linesOf(string);
        string.normalizeLineEndings();
        EXPECT_EQ(unitsOf(string), expected[index]) << "case " << index;
        EXPECT_EQ(linesOf(string), linesBefore) << "case " << index;
    }
}

TEST(VisualString, LineOutOfRangeIsRefused) {
    VisualString string("one\ntwo");
    QuorvaneTest::LogCapture log;
    // Line indexes start at 0, so with two lines index 2 is the first one out of range.
    EXPECT_EQ(string.createStringWithLine(2), nullptr);
    EXPECT_TRUE(log.contains("createStringWithLine"));
}

class LoadedString : public testing::Test {
protected:
    // The queue is static, so it is emptied before and after the test. Otherwise a notification
    // left by another test would upset the sizes checked below.
    void SetUp() override { VisualNotificationQueue::dispose(); }
    void TearDown() override { VisualNotificationQueue::dispose(); }
};

TEST_F(LoadedString, DataLoadDidEndBuildsTheTextAndAnnouncesIt) {
    VisualString target;
    const std::string bytes = "2.1.8|http://info|http://download\xC3\xA9";
    target.addData(bytes.data(), bytes.size());
    const VisualItemIdentifier request("updateInformation");
    target.dataLoadDidEnd(request);

    EXPECT_FALSE(target.hasData());
    // The last character takes two bytes but one UTF-16 unit, and the rest is ASCII, so there is
    // one unit fewer than bytes.
    EXPECT_EQ(target.getNumberOfCharacters(), bytes.size() - 1);
    // The test calls update before it looks at the size, so that a posted notification can be
    // counted.
    VisualNotificationQueue::update();
    ASSERT_EQ(VisualNotificationQueue::size(), 1u);
    VisualNotification notification = VisualNotificationQueue::pop();
    EXPECT_EQ(notification.getKey(), kStringWithIdentifierLoadedAndCreatedMsg);
    EXPECT_EQ(notification.getIdentifier(), request);
    // The pointer identifies the string that was loaded, while the text travels as the
    // notification's object, which is compared by value.
    EXPECT_EQ(notification.getPointer(), &target);
    auto* carried = dynamic_cast<VisualString*>(notification.getObject());
    ASSERT_NE(carried, nullptr);
    EXPECT_TRUE(*carried == target);
}

TEST_F(LoadedString, DataLoadWithoutDataPostsNothing) {
    VisualString target;
    // No data was added beforehand, so ending the load must not announce an empty text.
    target.dataLoadDidEnd(VisualItemIdentifier("nothing"));
    VisualNotificationQueue::update();
    EXPECT_EQ(VisualNotificationQueue::size(), 0u);
}

TEST(VisualString, ReadsAFileAsUTF8AndStaysUnchangedWhenItCannot) {
    // mkdtemp fills in the X characters, so the template is an array and not a pointer to a
    // literal.
    char folderTemplate[] = "/tmp/VisualStringTest.XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is read.
    std::ofstream(folder + "/lyrics.txt") << "Zeile \xC3\xBC\r\nline \xF0\x9F\x98\x80\n";
    std::filesystem::create_directory(folder + "/folder");
    // This setting is static and stays in force until it is reset with null below, before the
    // folder is removed.
    VisualFile::setResourcesDirectoryOverride(folder.c_str());

    VisualFile file;
    ASSERT_TRUE(file.initWithResourcesDirectory());
    ASSERT_TRUE(file.appendFileName(VisualString("lyrics.txt")));
    VisualString lyrics;
    ASSERT_TRUE(lyrics.initWithContentsOfFile(file));
    // The extra parentheses keep the preprocessor from taking the comma between the braces as
    // another macro argument.
    EXPECT_EQ(linesOf(lyrics), (std::vector<std::u16string>{u"Zeile \u00fc", u"line \U0001F600"}));

    VisualFile notAFile;
    ASSERT_TRUE(notAFile.initWithResourcesDirectory());
    ASSERT_TRUE(notAFile.appendFileName(VisualString("folder")));
    // A folder can be named but not read as text. The failed load must leave the two lines read
    // earlier in place, so the string may not be cleared before reading has succeeded.
    EXPECT_FALSE(lyrics.initWithContentsOfFile(notAFile));
    EXPECT_EQ(lyrics.getNumberOfLines(), 2u);

    VisualFile::setResourcesDirectoryOverride(nullptr);
    std::filesystem::remove_all(folder);
}

}  // namespace
