#include "HostText.h"

#include <cstring>

namespace QuorvaneHost {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes the sequence at index; answers its length in bytes. A malformed sequence answers the
// replacement character and a length of 1, so decoding resumes at the next byte.
std::size_t decodeSequence(const std::string& text, std::size_t index, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        codePoint = kReplacementCharacter;
        return 1;
    }
    if (text.size() - index < length) {
        codePoint = kReplacementCharacter;
        return 1;
    }
    for (std::size_t offset = 1; offset < length; ++offset) {
        const auto byte = static_cast<unsigned char>(text[index + offset]);
        if (!isContinuationByte(byte)) {
            codePoint = kReplacementCharacter;
            return 1;
        }
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        codePoint = kReplacementCharacter;
        return 1;
    }
    return length;
}

void appendUTF8(std::string& text, char32_t codePoint) {
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

bool isHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::u16string HostText::utf16FromUTF8(const std::string& text) {
    std::u16string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        char32_t codePoint = 0;
        index += decodeSequence(text, index, codePoint);
        if (codePoint >= 0x10000) {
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
        if (isHighSurrogate(unit) && index + 1 < count && isLowSurrogate(codeUnits[index + 1])) {
            appendUTF8(result,
                       0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (codeUnits[index + 1] - 0xDC00));
            ++index;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUTF8(result, kReplacementCharacter);
        } else {
            appendUTF8(result, unit);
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
    std::memset(&field, 0, sizeof(field));
    field.length = static_cast<UniChar>(length);
    std::memcpy(field.unicode, codeUnits.data(), length * sizeof(UniChar));
}

}  // namespace QuorvaneHost
