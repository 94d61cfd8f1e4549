/*
 * Holds a text as UTF-16 units, converts it from and to UTF-8 and keeps its line table and
 * character counts in step. Input from memory, a file or a download is decoded or copied into a
 * vector of units and handed to setText, which drops the converted copies and works out counts and
 * lines again. A download takes two steps: the object is queued, and dataLoadDidEnd later decodes
 * the bytes and posts the notification. Having no text and having a text of zero units are
 * different states, which comparison and getCharactersPointer tell apart.
 */
#include "VisualString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "VisualErrorHandling.h"
#include "VisualFile.h"
#include "VisualNetwork.h"
#include "VisualNotification.h"

namespace Orbel {

namespace {

constexpr uint16_t kReplacementCharacter = 0xFFFD;
constexpr uint16_t kByteOrderMark = 0xFEFF;
constexpr uint16_t kLineFeed = 0x000A;
// A UTF-16 text handed over without its length is searched this far for its terminator, so that
// a missing terminator cannot walk through memory.
constexpr unsigned long kMaximumUTF16StringSearch = 65534;

bool isHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Values from U+10000 up become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits
// 0x3D give D83D and whose lower ten bits 0x200 give DE00.
void appendCodePoint(std::vector<uint16_t>& units, uint32_t codePoint) {
    if (codePoint < 0x10000) {
        units.push_back(static_cast<uint16_t>(codePoint));
        return;
    }
    codePoint -= 0x10000;
    units.push_back(static_cast<uint16_t>(0xD800 + (codePoint >> 10)));
    units.push_back(static_cast<uint16_t>(0xDC00 + (codePoint & 0x3FF)));
}

/// How a lead byte starts a well-formed sequence: the number of continuation bytes and the range
/// the first of them must lie in (which excludes overlong forms, surrogates and values above
/// U+10FFFF). A lead byte that can start no sequence has zero continuation bytes and no range.
struct UTF8LeadByte {
    int continuationBytes;
    uint8_t firstLow;
    uint8_t firstHigh;
    uint32_t payload;
};

// ED has to be tested before the range E1 to EF, which contains it. Its second byte stops at 9F
// because ED A0 would begin the surrogate U+D800. ASCII bytes are answered false as well, so the
// caller deals with them first.
bool classifyLeadByte(uint8_t byte, UTF8LeadByte& lead) {
    if (byte >= 0xC2 && byte <= 0xDF) lead = {1, 0x80, 0xBF, byte & 0x1Fu};
    else if (byte == 0xE0) lead = {2, 0xA0, 0xBF, byte & 0x0Fu};
    else if (byte == 0xED) lead = {2, 0x80, 0x9F, byte & 0x0Fu};
    else if (byte >= 0xE1 && byte <= 0xEF) lead = {2, 0x80, 0xBF, byte & 0x0Fu};
    else if (byte == 0xF0) lead = {3, 0x90, 0xBF, byte & 0x07u};
    else if (byte >= 0xF1 && byte <= 0xF3) lead = {3, 0x80, 0xBF, byte & 0x07u};
    else if (byte == 0xF4) lead = {3, 0x80, 0x8F, byte & 0x07u};
    else return false;
    return true;
}

/// Decodes UTF-8; each maximal ill-formed subpart becomes one U+FFFD. Answers the number of
/// replacements made.
unsigned long decodeUTF8(const unsigned char* bytes, unsigned long length, std::vector<uint16_t>& units) {
    unsigned long replacements = 0;
    // One unit per byte is enough: a sequence of one to three bytes gives one unit, four bytes
    // give two, and a replacement stands for at least one byte.
    units.reserve(length);
    unsigned long index = 0;
    while (index < length) {
        uint32_t codePoint = 0;
        // With at least one byte left the result is never 0, so each round moves the index forward
        // and the loop ends.
        const int spanned = VisualString::decodeUTF8Sequence(bytes + index, length - index, codePoint);
        if (spanned > 0) {
            appendCodePoint(units, codePoint);
            index += static_cast<unsigned long>(spanned);
        } else {
            units.push_back(kReplacementCharacter);
            ++replacements;
            index += static_cast<unsigned long>(-spanned);
        }
    }
    return replacements;
}

std::vector<uint16_t> unitsFromUTF8(const char* utf8, unsigned long length) {
    std::vector<uint16_t> units;
    const unsigned long replacements = decodeUTF8(reinterpret_cast<const unsigned char*>(utf8), length, units);
    if (replacements > 0)
        writeLogFormat("Warn: text is not valid UTF-8: %lu ill-formed sequence(s) replaced by U+FFFD",
                       replacements);
    // Only one leading byte order mark is dropped, and only on this UTF-8 path; the UTF-16
    // initialisers keep theirs as a character.
    if (!units.empty() && units.front() == kByteOrderMark) units.erase(units.begin());
    return units;
}

/// UTF-8 of the units; an unpaired surrogate is written as U+FFFD.
std::string encodeUTF8(const std::vector<uint16_t>& units) {
    std::string bytes;
    bytes.reserve(units.size());
    for (std::size_t index = 0; index < units.size(); ++index) {
        uint32_t codePoint = units[index];
        if (isHighSurrogate(units[index]) && index + 1 < units.size() && isLowSurrogate(units[index + 1])) {
            // Reverses appendCodePoint: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra increment steps over the low half, which would otherwise be written again as
            // U+FFFD.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (units[index + 1] - 0xDC00u);
            ++index;
        } else if (isHighSurrogate(units[index]) || isLowSurrogate(units[index])) {
            codePoint = kReplacementCharacter;
        }
        if (codePoint < 0x80) {
            bytes.push_back(static_cast<char>(codePoint));
        } else if (codePoint < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else if (codePoint < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
    }
    return bytes;
}

}  // namespace

VisualString::VisualString() = default;

// Answers the bytes used when a code point was decoded, minus the number of bytes to skip when the
// sequence is ill-formed, and 0 without input. For E2 82 AC the payload 2 grows to 0x82 and then
// to 0x20AC, answer 3; for E2 82 41 the answer is -2 and 41 is read afresh. After a negative
// answer codePoint must not be used, as it may hold a partial value.
int VisualString::decodeUTF8Sequence(const unsigned char* bytes, std::size_t available, uint32_t& codePoint) {
    if (available == 0) return 0;
    const uint8_t byte = bytes[0];
    if (byte < 0x80) {
        codePoint = byte;
        return 1;
    }
    UTF8LeadByte lead{};
    if (!classifyLeadByte(byte, lead)) return -1;
    codePoint = lead.payload;
    uint8_t low = lead.firstLow;
    uint8_t high = lead.firstHigh;
    std::size_t next = 1;
    for (int decoded = 0; decoded < lead.continuationBytes; ++decoded, ++next) {
        // The byte that breaks the sequence is not part of it: it may start the next one.
        if (next >= available || bytes[next] < low || bytes[next] > high) return -static_cast<int>(next);
        codePoint = (codePoint << 6) | (bytes[next] & 0x3Fu);
        // Only the first continuation byte has a narrowed range; the later ones may be anything
        // from 80 to BF.
        low = 0x80;
        high = 0xBF;
    }
    return static_cast<int>(next);
}

// A length of -1 means zero-terminated, 0 gives a text without characters, and a null pointer or
// any other negative length leaves the string with no text.
VisualString::VisualString(const char* utf8, int length) {
    if (!utf8) return;
    if (length == -1)
        initWithUTF8String(utf8);
    else if (length >= 0)
        initWithUTF8Buffer(utf8, static_cast<unsigned long>(length));
    else
        QUORVANE_LOG_AT("Err: VisualString: negative length %d refused", length);
}

VisualString::VisualString(const uint16_t* utf16, int length) {
    if (!utf16) return;
    if (length == -1)
        initWithUTF16String(utf16);
    else if (length >= 0)
        initWithUTF16Buffer(utf16, static_cast<unsigned long>(length));
    else
        QUORVANE_LOG_AT("Err: VisualString: negative length %d refused", length);
}

// A source without characters leaves the copy with no text, even when the source holds an empty
// one.
VisualString::VisualString(const VisualString& other) : VisualObject(other) {
    if (other.numberOfCharacters > 0) setText(*other.text);
}

VisualString& VisualString::operator=(const VisualString& other) {
    // Without this test a self-assignment would clear the very text it is about to copy.
    if (this == &other) return *this;
    VisualObject::operator=(other);
    clear();
    if (other.numberOfCharacters > 0) setText(*other.text);
    return *this;
}

VisualString::~VisualString() = default;

VisualString* VisualString::clone() const { return new VisualString(*this); }

void VisualString::dataLoadDidEnd(const VisualItemIdentifier& identifier) {
    if (hasData())
        initWithUTF8Buffer(static_cast<const char*>(getData()), static_cast<unsigned long>(getDataSize()));
    // The decoded units are a copy of their own, so the downloaded bytes can go before receivers
    // are told. When nothing was decoded there is no text and no notification is posted.
    freeData();
    if (!text) return;
    VisualNotification notification(identifier);
    notification.setKey(kStringWithIdentifierLoadedAndCreatedMsg);
    // Receivers of this key take the string either as the object (a copy that travels with the
    // notification) or through the pointer (this string, kept alive by whoever asked for it).
    notification.setObject(*this);
    notification.setPointer(this);
    notification.post();
}

// The old content is cleared before the argument is read, so the pointer must not come from this
// string's own getUtf8Representation, whose buffer is freed here. The other pointer initialisers
// follow the same order.
void VisualString::initWithUTF8String(const char* utf8) {
    clear();
    if (!utf8) return;
    setText(unitsFromUTF8(utf8, std::strlen(utf8)));
}

void VisualString::initWithUTF8Buffer(const char* utf8, unsigned long length) {
    clear();
    if (!utf8) return;
    setText(unitsFromUTF8(utf8, length));
}

void VisualString::initWithUTF16String(const uint16_t* utf16) {
    clear();
    if (!utf16) return;
    unsigned long length = 0;
    while (length < kMaximumUTF16StringSearch && utf16[length] != 0) ++length;
    // The search stops before reading the unit at index 65534, so the longest text accepted here
    // has 65533 units. Longer ones need initWithUTF16Buffer, which takes the count on trust and
    // copies exactly that many.
    if (length == kMaximumUTF16StringSearch) {
        writeLogFormat("Warn: UTF-16 text has no terminator within %lu units; taken as empty",
                       kMaximumUTF16StringSearch);
        length = 0;
    }
    setText(std::vector<uint16_t>(utf16, utf16 + length));
}

void VisualString::initWithUTF16Buffer(const uint16_t* utf16, unsigned long count) {
    clear();
    if (!utf16) return;
    setText(std::vector<uint16_t>(utf16, utf16 + count));
}

// Both failures return before anything is cleared, so the string then keeps its former text.
bool VisualString::initWithContentsOfFile(VisualFile& file) {
    unsigned long size = 0;
    if (!file.getSize(size)) return false;
    void* content = nullptr;
    if (!file.getData(&content, size)) return false;
    // The buffer from getData belongs to this method and is released with free, also when decoding
    // throws.
    std::unique_ptr<void, decltype(&std::free)> ownedContent(content, &std::free);
    initWithUTF8Buffer(static_cast<const char*>(ownedContent.get()), size);
    return true;
}

// The old text goes before the queue is asked, so a refused request leaves the string without text
// too. The queue gets a pointer to this object, which therefore has to outlive the download.
bool VisualString::initWithContentsOfURL(const char* url, const VisualItemIdentifier& identifier) {
    clear();
    return VisualNetwork::addToDownloadQueue(VisualString(url), this, identifier);
}

VisualString* VisualString::createWithContentsOfURL(const char* url, const VisualItemIdentifier& identifier) {
    auto string = std::make_unique<VisualString>();
    if (!string->initWithContentsOfURL(url, identifier)) return nullptr;
    // From here the caller owns the string; after a refused request the unique_ptr has already
    // deleted it.
    return string.release();
}

void VisualString::clear() {
    text.reset();
    freeRepresentations();
    lines.clear();
    numberOfCharacters = 0;
    numberOfNonWhitespaceCharacters = 0;
    numberOfLines = 0;
}

VisualString* VisualString::createWithUTF8String(const char* utf8) { return new VisualString(utf8); }

unsigned long VisualString::getNumberOfCharacters() const { return numberOfCharacters; }
uint32_t VisualString::getNumberOfNonWhitespaceCharacters() const { return numberOfNonWhitespaceCharacters; }
uint32_t VisualString::getNumberOfLines() const { return numberOfLines; }
// Whitespace alone counts as empty: two spaces and a line feed answer true here although
// getNumberOfCharacters answers 3.
bool VisualString::isEmpty() const { return numberOfNonWhitespaceCharacters == 0; }

// The units are not zero-terminated, so read no more than getNumberOfCharacters of them; the
// pointer lasts until the text changes.
const uint16_t* VisualString::getCharactersPointer() const {
    static const uint16_t noCharacters[1] = {0};
    if (!text) return nullptr;
    return text->empty() ? noCharacters : text->data();
}

// Each call builds a new buffer and frees the previous one, so an earlier pointer dies with the
// next call or change of text. It writes a member although it is const, so calls on one object
// must not overlap; getUtf8String returns an independent copy instead. Null is answered for an
// empty text too, whereas getUtf16Representation then gives a lone terminator.
const char* VisualString::getUtf8Representation() const {
    utf8Representation.reset();
    if (!text || text->empty()) return nullptr;
    const std::string bytes = encodeUTF8(*text);
    utf8Representation = std::make_unique<char[]>(bytes.size() + 1);
    std::memcpy(utf8Representation.get(), bytes.data(), bytes.size());
    utf8Representation[bytes.size()] = '\0';
    return utf8Representation.get();
}

std::string VisualString::getUtf8String() const { return text ? encodeUTF8(*text) : std::string(); }

const uint16_t* VisualString::getUtf16Representation() const {
    utf16Representation.reset();
    if (!text) return nullptr;
    utf16Representation = std::make_unique<uint16_t[]>(text->size() + 1);
    std::copy(text->begin(), text->end(), utf16Representation.get());
    utf16Representation[text->size()] = 0;
    return utf16Representation.get();
}

bool VisualString::operator==(const VisualString& other) const {
    if (!text || !other.text) return !text && !other.text;
    return *text == *other.text;
}

bool VisualString::operator!=(const VisualString& other) const { return !(*this == other); }

// Orders by UTF-16 unit, not by code point: U+1F600 starts with D83D and so sorts before U+FF5E. A
// string without text is less than nothing, and nothing is less than it.
bool VisualString::operator<(const VisualString& other) const {
    if (!text || !other.text) return false;
    return std::lexicographical_compare(text->begin(), text->end(), other.text->begin(), other.text->end());
}

VisualString VisualString::operator+(const VisualString& other) const {
    if (numberOfCharacters == 0) return VisualString(other);
    VisualString result(*this);
    if (other.numberOfCharacters > 0) result.appendUnits(*other.text);
    return result;
}

VisualString VisualString::operator+(const char* utf8) const {
    if (numberOfCharacters == 0) return VisualString(utf8);
    VisualString result(*this);
    if (utf8) result.appendUnits(unitsFromUTF8(utf8, std::strlen(utf8)));
    return result;
}

// Lines count from 0 and come without their break; the caller owns the result. A valid index
// implies that there is text, so it needs no test of its own.
VisualString* VisualString::createStringWithLine(unsigned int lineIndex) const {
    if (lineIndex >= numberOfLines) {
        QUORVANE_LOG_AT("Err: createStringWithLine: line %u of %u does not exist", lineIndex, numberOfLines);
        return nullptr;
    }
    const VisualStringSubstringPointer& line = lines[lineIndex];
    auto* lineString = new VisualString();
    lineString->initWithUTF16Buffer(text->data() + line.startIndex, line.numberOfCharacters);
    return lineString;
}

std::vector<VisualString> VisualString::splitWithDelimiter(const VisualString& delimiter) const {
    std::vector<VisualString> pieces;
    if (delimiter.numberOfCharacters == 0) {
        QUORVANE_LOG_AT("Err: splitWithDelimiter: the delimiter has no character");
        return pieces;
    }
    if (numberOfCharacters == 0) return pieces;
    // Only the first unit of the delimiter separates, and empty pieces are left out: "a,,b" split
    // at "," gives "a" and "b".
    const uint16_t delimiterCharacter = delimiter.text->front();
    auto pieceStart = text->begin();
    for (auto position = text->begin();; ++position) {
        if (position == text->end() || *position == delimiterCharacter) {
            if (position != pieceStart) {
                pieces.emplace_back();
                pieces.back().setText(std::vector<uint16_t>(pieceStart, position));
            }
            if (position == text->end()) break;
            pieceStart = position + 1;
        }
    }
    return pieces;
}

void VisualString::trim() {
    if (!text) return;
    auto first = std::find_if_not(text->begin(), text->end(), characterIsWhitespaceOrNewlineCharacter);
    // The backward search ends at first, so a text of nothing but whitespace yields an empty range
    // and not a crossed one. For "  ab " the range is 2 to 4.
    auto last = std::find_if_not(text->rbegin(), std::make_reverse_iterator(first),
                                 characterIsWhitespaceOrNewlineCharacter).base();
    setText(std::vector<uint16_t>(first, last));
}

void VisualString::normalizeLineEndings() {
    if (!text) return;
    // Rebuilt from the recorded lines, so a break is exactly what the statistics took for one.
    std::vector<uint16_t> normalized;
    normalized.reserve(text->size());
    for (uint32_t index = 0; index < numberOfLines; ++index) {
        if (index > 0) normalized.push_back(kLineFeed);
        const VisualStringSubstringPointer& line = lines[index];
        normalized.insert(normalized.end(), text->begin() + line.startIndex,
                          text->begin() + line.startIndex + line.numberOfCharacters);
    }
    // A final break starts no recorded line, so the loop above cannot reproduce it: "a\r\nb\r\n"
    // is rebuilt as "a\nb" and gets its last line feed here.
    if (!text->empty() && characterIsNewlineCharacter(text->back())) normalized.push_back(kLineFeed);
    setText(std::move(normalized));
}

// Vertical tab and form feed are whitespace but no breaks, so they stay inside a line.
bool VisualString::characterIsNewlineCharacter(uint16_t character) {
    return character == 0x000D || character == 0x000A || character == 0x2028 || character == 0x2029 ||
           character == 0x0085;
}

bool VisualString::characterIsWhitespaceOrNewlineCharacter(uint16_t character) {
    if (character >= 0x0009 && character <= 0x000D) return true;
    switch (character) {
        case 0x0020: case 0x0085: case 0x00A0: case 0x1680: case 0x202F: case 0x205F: case 0x3000:
        case 0x2028: case 0x2029:
            return true;
        default:
            return character >= 0x2000 && character <= 0x200A;
    }
}

// The count must be set before recomputeStatistics, which loops up to it. It counts units, so a
// surrogate pair counts as two.
void VisualString::setText(std::vector<uint16_t> units) {
    freeRepresentations();
    text = std::move(units);
    numberOfCharacters = text->size();
    recomputeStatistics();
}

// Everything is counted again because a break can form across the seam: "a\r" has one line and
// "\nb" two, but joined they have two, not three. Each append thus costs a pass over the whole
// text.
void VisualString::appendUnits(const std::vector<uint16_t>& units) {
    std::vector<uint16_t> joined = text ? *text : std::vector<uint16_t>();
    joined.insert(joined.end(), units.begin(), units.end());
    setText(std::move(joined));
}

void VisualString::freeRepresentations() const {
    utf8Representation.reset();
    utf16Representation.reset();
}

void VisualString::recordLine(unsigned long startIndex, unsigned long length) {
    lines.push_back({static_cast<uint32_t>(startIndex), static_cast<uint32_t>(length)});
    ++numberOfLines;
}

// In "a\r\nb" the CR records line (0, 1), the LF only moves the start to 3, and the end records
// (3, 1). In "a\n\nb" the second LF equals lastBreak, so it records an empty line.
void VisualString::recomputeStatistics() {
    lines.clear();
    numberOfLines = 0;
    numberOfNonWhitespaceCharacters = 0;
    if (numberOfCharacters == 0) return;
    const std::vector<uint16_t>& characters = *text;
    unsigned long lineStart = 0;
    unsigned long lineLength = 0;
    uint16_t lastBreak = 0;
    for (unsigned long index = 0; index < numberOfCharacters; ++index) {
        const uint16_t character = characters[index];
        if (characterIsNewlineCharacter(character)) {
            // The second half of a two-character break (CR LF, LF CR) ends no line of its own;
            // from index 2 on only, so a text that starts with CR LF begins with two empty lines.
            const bool secondHalfOfPair = lastBreak != 0 && index != 1 &&
                                          characterIsNewlineCharacter(characters[index - 1]) &&
                                          character != lastBreak;
            if (!secondHalfOfPair) {
                recordLine(lineStart, lineLength);
                lastBreak = character;
            }
            // The second half of a pair moves the start as well, so the next line begins behind
            // both characters.
            lineStart = index + 1;
            lineLength = 0;
        } else {
            ++lineLength;
        }
        if (!characterIsWhitespaceOrNewlineCharacter(character)) ++numberOfNonWhitespaceCharacters;
    }
    // Text after the last break forms a line; "a\n" therefore has one line, not two.
    if (lineLength > 0) recordLine(lineStart, lineLength);
}

}  // namespace Orbel
