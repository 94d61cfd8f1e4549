/*
 * Turns UTF-8 bytes into code points and back. decode() does the checking: the lead byte gives the
 * length and the first bits, each following byte adds six more, and the finished value is tested
 * for its range. isValid() walks a text with it and stops at the first failure, while append()
 * does no checks of its own.
 */
#include "UTF8Text.h"

namespace QuorvaneHost {

namespace {

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool isScalarValue(char32_t codePoint) {
    return codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

}  // namespace

bool UTF8Text::decode(const std::string& text, std::size_t& index, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length;
    char32_t smallest;
    if (lead < 0x80) {
        codePoint = lead;
        ++index;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, smallest = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, smallest = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, smallest = 0x10000, codePoint = lead & 0x07;
    } else {
        length = 0, smallest = 0;
    }
    // index is below text.size(), so the subtraction cannot wrap. A sequence cut short by the end
    // of the text fails here, before a byte past the end is read.
    bool wellFormed = length > 0 && text.size() - index >= length;
    for (std::size_t offset = 1; wellFormed && offset < length; ++offset) {
        const auto byte = static_cast<unsigned char>(text[index + offset]);
        wellFormed = isContinuationByte(byte);
        // For the bytes E2 82 AC the value grows from 0x2 to 0x82 and then to 0x20AC.
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // The value is judged only when complete: C0 80 gives 0, below the smallest two-byte value
    // 0x80, and a lead byte of F5 gives at least 0x140000, above the last code point.
    if (!wellFormed || codePoint < smallest || !isScalarValue(codePoint)) {
        codePoint = kReplacementCharacter;
        ++index;
        return false;
    }
    index += length;
    return true;
}

bool UTF8Text::isValid(const std::string& text) {
    char32_t codePoint;
    for (std::size_t index = 0; index < text.size();)
        if (!decode(text, index, codePoint)) return false;
    return true;
}

void UTF8Text::append(std::string& text, char32_t codePoint) {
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

}  // namespace QuorvaneHost
