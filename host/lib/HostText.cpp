/*
 * Converts text between UTF-8 and UTF-16 and fills the fixed-size fields of the visual API. Both
 * directions leave the UTF-8 side to UTF8Text and handle surrogate pairs here. storeInField()
 * converts first and cuts afterwards, because the field's limit counts UTF-16 units, not bytes.
 */
#include "HostText.h"

#include <cstring>

#include "UTF8Text.h"

namespace QuorvaneHost {

namespace {

bool isHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::u16string HostText::utf16FromUTF8(const std::string& text) {
    std::u16string result;
    // Enough for any text: a code point never takes more UTF-16 units than it has UTF-8 bytes.
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        char32_t codePoint = 0;
        // The result can be ignored: on failure codePoint is the replacement character, and index
        // still moves on, so the loop ends.
        UTF8Text::decode(text, index, codePoint);
        if (codePoint >= 0x10000) {
            // The 20 bits left are split in two halves: U+1F3B5 leaves 0xF3B5, whose upper ten
            // bits 0x3C give 0xD83C and lower ten 0x3B5 give 0xDFB5.
            codePoint -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (codePoint >> 10));
            result += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        } else {
            result += static_cast<char16_t>(codePoint);
        }
    }
    return result;
}

std::string HostText::utf8FromUTF16(const uint16_t* codeUnits, std::size_t count) {
    std::string result;
    if (codeUnits == nullptr) return result;
    for (std::size_t index = 0; index < count; ++index) {
        const uint16_t unit = codeUnits[index];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as unpaired.
        if (isHighSurrogate(unit) && index + 1 < count && isLowSurrogate(codeUnits[index + 1])) {
            UTF8Text::append(result, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                         (codeUnits[index + 1] - 0xDC00));
            // The low surrogate has been used with this unit and must not be met again as an
            // unpaired one.
            ++index;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            UTF8Text::append(result, UTF8Text::kReplacementCharacter);
        } else {
            UTF8Text::append(result, unit);
        }
    }
    return result;
}

void HostText::storeInField(ITUniStr255& field, const std::string& text) {
    const std::u16string codeUnits = utf16FromUTF8(text);
    std::size_t length = codeUnits.size();
    if (length > kUniStr255Capacity) {
        length = kUniStr255Capacity;
        // Never leave half of a surrogate pair at the end of the field.
        if (isHighSurrogate(codeUnits[length - 1])) --length;
    }
    // Clears what an earlier, longer text may have left behind the new one.
    std::memset(&field, 0, sizeof(field));
    field.length = static_cast<UniChar>(length);
    std::memcpy(field.unicode, codeUnits.data(), length * sizeof(UniChar));
}

}  // namespace QuorvaneHost
