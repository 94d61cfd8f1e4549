/*
 * Keeps the font name in a fixed buffer inside the object, and the constructors and copy() write
 * it through setFontName(), which bounds and terminates it. Copy construction, assignment and
 * clone() reach copy() for the style fields, while the base class copies the object part. The
 * alignment stays a plain integer until its word is asked for.
 */
#include "VisualStringStyle.h"

#include <cstring>

namespace Orbel {

namespace {
constexpr const char* kDefaultFontName = "Lucida Grande";
constexpr double kDefaultFontSize = 16.0;
}  // namespace

VisualStringStyle::VisualStringStyle()
    : fontNameStr{}, fontSize(kDefaultFontSize), fontColor(makeRGBAColor(1.0, 1.0, 1.0, 1.0)),
      horizontalAlignment(kLeftTextAlignment) {
    setFontName(kDefaultFontName);
}

VisualStringStyle::VisualStringStyle(const VisualStringStyle& other) : VisualObject(other), fontNameStr{} {
    copy(other);
}

VisualStringStyle& VisualStringStyle::operator=(const VisualStringStyle& other) {
    if (this == &other) return *this;
    VisualObject::operator=(other);
    copy(other);
    return *this;
}

VisualStringStyle::~VisualStringStyle() = default;

void VisualStringStyle::copy(const VisualStringStyle& other) {
    if (this == &other) return;
    setFontName(other.fontNameStr);
    fontSize = other.fontSize;
    fontColor = other.fontColor;
    horizontalAlignment = other.horizontalAlignment;
}

VisualStringStyle* VisualStringStyle::clone() const { return new VisualStringStyle(*this); }

void VisualStringStyle::setFontName(const char* fontName) {
    // The field is public: a name written without its terminator is read only up to capacity.
    const std::size_t length = fontName ? strnlen(fontName, kFontNameCapacity - 1) : 0;
    // memmove, because the name may point into fontNameStr itself. A null name has length 0 and
    // borrows "" as a valid source; a 600-byte name keeps its first 511 bytes.
    std::memmove(fontNameStr, fontName ? fontName : "", length);
    fontNameStr[length] = '\0';
}

const char* VisualStringStyle::convertHorizontalAlignmentToText(int32_t alignment) {
    switch (alignment) {
        case kCenterTextAlignment: return "center";
        case kRightTextAlignment: return "right";
        default: return "left";
    }
}

}  // namespace Orbel
