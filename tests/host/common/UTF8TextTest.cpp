// The host's one UTF-8 decoder: what it accepts is what every check and conversion of the host
// accepts (lyrics files, preference values, tags sent to the plug-in).

#include <gtest/gtest.h>

#include <string>

#include "UTF8Text.h"

using QuorvaneHost::UTF8Text;

namespace {

// The loop has no step of its own: decode moves the index forward. It must do so for malformed
// bytes as well, one byte at a time, or the loop would never end.
std::u32string decodedCodePoints(const std::string& text) {
    std::u32string codePoints;
    for (std::size_t index = 0; index < text.size();) {
        char32_t codePoint = 0;
        UTF8Text::decode(text, index, codePoint);
        codePoints += codePoint;
    }
    return codePoints;
}

}  // namespace

TEST(UTF8TextTest, DecodesWellFormedTextAndReplacesEachByteOfAMalformedSequence) {
    // Each bad byte gives one U+FFFD, so the four bytes beyond U+10FFFF give four. In "\xE2\x82z"
    // the sequence breaks off at the z, which is kept as a character. Strings with a NUL inside
    // are built with their length, since a plain literal would end at the NUL.
    const struct {
        const char* name;
        std::string bytes;
        bool valid;
        std::u32string codePoints;
    } cases[] = {
        {"empty", "", true, U""},
        {"ASCII with a NUL", std::string("a\0b", 3), true, std::u32string(U"a\0b", 3)},
        {"the largest of each length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true, U"\x7F\u07FF\uFFFF\U0010FFFF"},
        {"a replacement character of the text's own", "\xEF\xBF\xBD", true, U"\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong", "\xE0\x80\xAF", false, U"\uFFFD\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", false, U"\uFFFD\uFFFD\uFFFD"},
        {"a lone continuation byte", "a\x80z", false, U"a\uFFFDz"},
        {"cut short at the end", "a\xE2\x82", false, U"a\uFFFD\uFFFD"},
        {"cut short by the next character", "\xE2\x82z", false, U"\uFFFD\uFFFDz"},
        {"a byte that never starts a sequence", "\xF8\x88\x80\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"Latin-1", "caf\xE9", false, U"caf\uFFFD"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Validity cannot be read off the decoded text: a U+FFFD that the text itself contains is
        // valid, yet looks the same as a replacement.
        EXPECT_EQ(UTF8Text::isValid(testCase.bytes), testCase.valid);
        EXPECT_EQ(decodedCodePoints(testCase.bytes), testCase.codePoints);
    }
}

TEST(UTF8TextTest, AppendedCodePointsDecodeToThemselves) {
    // The values sit on both sides of the length limits: U+07FF is the last with two bytes, U+0800
    // the first with three and U+10000 the first with four.
    for (const char32_t codePoint : {U'\0', U'z', U'\u00E9', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000',
                                     U'\U0001F3B5', U'\U0010FFFF'}) {
        std::string text;
        UTF8Text::append(text, codePoint);
        std::size_t index = 0;
        char32_t decoded = 0;
        EXPECT_TRUE(UTF8Text::decode(text, index, decoded)) << std::hex << codePoint;
        EXPECT_EQ(decoded, codePoint);
        // decode has to use up exactly what append wrote: for U+1F3B5 the index ends at 4.
        EXPECT_EQ(index, text.size());
    }
}
