#ifndef QuorvaneHost_UTF8Text_h
#define QuorvaneHost_UTF8Text_h

#include <cstddef>
#include <string>

namespace QuorvaneHost {

/// UTF-8 as the host meets it in tags, lyrics files, preference values and the plug-in's names:
/// one decoder for every check and conversion, so that all of them agree on what is well formed
/// (no overlong forms, no surrogates, nothing beyond U+10FFFF, no sequence cut short).
class UTF8Text {
public:
    static constexpr char32_t kReplacementCharacter = 0xFFFD;

    /// Decodes the sequence that starts at index (below text.size()) and moves index past it.
    /// A malformed sequence gives the replacement character and moves index by one byte, so that
    /// decoding resumes at the next byte; answers whether the sequence was well formed.
    static bool decode(const std::string& text, std::size_t& index, char32_t& codePoint);
    /// Whether the whole text is well-formed UTF-8.
    static bool isValid(const std::string& text);
    /// Appends the code point's UTF-8 bytes (a code point of at most U+10FFFF, no surrogate).
    static void append(std::string& text, char32_t codePoint);
};

}  // namespace QuorvaneHost

#endif
