#ifndef VisualString_h
#define VisualString_h

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VisualItemIdentifier.h"
#include "VisualObject.h"

namespace Orbel {

class VisualFile;

/// Position of one line inside a string's text, line break characters excluded.
struct VisualStringSubstringPointer {
    uint32_t startIndex = 0;
    uint32_t numberOfCharacters = 0;
};

/// The system's one text type: Unicode text held as UTF-16 code units, with the statistics the
/// text views need (characters, non-whitespace characters, lines and where each line starts).
/// "Character" means one UTF-16 code unit throughout: counts, indexes and lengths are in units.
///
/// The text can be absent (default construction, clear(), a null pointer) or present and empty
/// (an empty C string or buffer); both have zero characters and differ only in comparison.
///
/// Text in UTF-8: every ill-formed UTF-8 sequence is replaced by U+FFFD, one replacement per
/// maximal ill-formed subpart (the Unicode practice browsers follow), with one warning line per
/// decoded text; a leading byte order mark is dropped. Text out in UTF-8: an unpaired surrogate
/// is written as U+FFFD, so that a stray unit never costs the whole text.
class VisualString : public VisualObject {
public:
    /// Absent text, all counts 0.
    VisualString();
    /// Null: absent text. length -1: up to the terminating NUL; otherwise exactly length bytes.
    explicit VisualString(const char* utf8, int length = -1);
    /// Null: absent text. length -1: up to the terminating 0 unit; otherwise exactly length units.
    explicit VisualString(const uint16_t* utf16, int length = -1);
    /// Copies the object part and the text; a string with no characters copies as absent text.
    VisualString(const VisualString& other);
    VisualString& operator=(const VisualString& other);
    ~VisualString() override;

    VisualString* clone() const override;
    /// Takes the collected bytes as UTF-8 text and posts kStringWithIdentifierLoadedAndCreatedMsg.
    void dataLoadDidEnd(const VisualItemIdentifier& identifier) override;

    void initWithUTF8String(const char* utf8);
    void initWithUTF8Buffer(const char* utf8, unsigned long length);
    /// Looks for the terminating 0 unit among the first 65534 units only; without one the text
    /// is present and empty.
    void initWithUTF16String(const uint16_t* utf16);
    void initWithUTF16Buffer(const uint16_t* utf16, unsigned long count);
    /// The whole file as UTF-8 text; false, with the string left as it was, when it cannot be read.
    bool initWithContentsOfFile(VisualFile& file);
    /// Clears the string and queues a download of the URL into it; the text arrives later
    /// through dataLoadDidEnd with the identifier. False when the download cannot be queued.
    bool initWithContentsOfURL(const char* url, const VisualItemIdentifier& identifier);
    /// Absent text, no caches, no lines, all counts 0.
    void clear();

    /// A new heap string owned by the caller.
    static VisualString* createWithUTF8String(const char* utf8);
    /// A new heap string (owned by the caller) waiting for the download of the URL; null when
    /// the download cannot be queued. The string must live until the download ends or is removed.
    static VisualString* createWithContentsOfURL(const char* url, const VisualItemIdentifier& identifier);

    unsigned long getNumberOfCharacters() const;
    uint32_t getNumberOfNonWhitespaceCharacters() const;
    uint32_t getNumberOfLines() const;
    /// True when no character is outside the whitespace-and-newline set.
    bool isEmpty() const;

    /// The UTF-16 code units of the text (getNumberOfCharacters() of them, not terminated), or
    /// null when the text is absent. Valid until the text changes.
    const uint16_t* getCharactersPointer() const;
    /// NUL-terminated UTF-8 of the whole text; null for an absent or empty text. Valid until the
    /// next call, clear(), a re-initialisation or destruction.
    const char* getUtf8Representation() const;
    /// The whole text as UTF-8; empty for an absent or empty text.
    std::string getUtf8String() const;
    /// The code units followed by a 0 unit; null for an absent text. Same validity as above.
    const uint16_t* getUtf16Representation() const;

    /// Absent texts are equal only to absent texts; present texts compare by code unit.
    bool operator==(const VisualString& other) const;
    bool operator!=(const VisualString& other) const;
    /// False when either text is absent; otherwise code unit order.
    bool operator<(const VisualString& other) const;

    VisualString operator+(const VisualString& other) const;
    VisualString operator+(const char* utf8) const;

    /// A new heap string (owned by the caller) with the characters of the line; null, with a log
    /// line, for an index not below getNumberOfLines().
    VisualString* createStringWithLine(unsigned int lineIndex) const;
    /// The non-empty pieces between occurrences of the delimiter's first character.
    std::vector<VisualString> splitWithDelimiter(const VisualString& delimiter) const;
    /// Removes leading and trailing whitespace-and-newline characters.
    void trim();
    /// Writes every line break as one LF: a break counts here exactly as the line statistics
    /// count it (CR LF is one break), so the lines and their texts stay the same.
    void normalizeLineEndings();

    /// CR, LF, U+2028, U+2029 and U+0085.
    static bool characterIsNewlineCharacter(uint16_t character);
    /// General category Z, U+0009 to U+000D and U+0085.
    static bool characterIsWhitespaceOrNewlineCharacter(uint16_t character);
    /// The one UTF-8 decoder of the system. Decodes the sequence at the start of bytes (of which
    /// available are readable) into codePoint and answers the number of bytes it spans (1 to 4);
    /// for an ill-formed sequence (overlong, a surrogate, above U+10FFFF, cut short) answers the
    /// negated length of its maximal ill-formed subpart (at least 1); 0 when nothing is available.
    static int decodeUTF8Sequence(const unsigned char* bytes, std::size_t available, uint32_t& codePoint);

private:
    void setText(std::vector<uint16_t> units);
    void freeRepresentations() const;
    void recomputeStatistics();
    void recordLine(unsigned long startIndex, unsigned long length);
    void appendUnits(const std::vector<uint16_t>& units);

    std::optional<std::vector<uint16_t>> text;
    // Caches behind the const getters: filling them does not change the text.
    mutable std::unique_ptr<char[]> utf8Representation;
    mutable std::unique_ptr<uint16_t[]> utf16Representation;
    unsigned long numberOfCharacters = 0;
    uint32_t numberOfNonWhitespaceCharacters = 0;
    uint32_t numberOfLines = 0;
    std::vector<VisualStringSubstringPointer> lines;
};

}  // namespace Orbel

#endif
