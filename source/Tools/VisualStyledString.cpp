/*
 * Turns a styled text into pixel sizes and wrapped lines through measure(), which has the text
 * renderer lay the text out in points and converts the extents to device pixels. bitmapPixelRect()
 * needs only the size and may cap its height; wrappedLines() also collects byte ranges and
 * restates them as UTF-16 positions. No measurement is kept, so a changed text or style shows in
 * the next call.
 */
#include "VisualStyledString.h"

#include <cmath>

#include "VisualGraphicsCore.h"
#include "VisualTextRenderer.h"

namespace Orbel {

namespace {

/// A pixel bound in whole points, as the text engine takes it.
uint32_t pointsOfPixelBound(unsigned long pixels, float scaleFactor) {
    const float points = static_cast<float>(pixels) / scaleFactor;
    // Written as a negation so that NaN also ends as 0, which means no wrapping.
    if (!(points > 0.0f)) return 0;
    // The float literal rounds to 2^32, so whatever passes this test fits the cast below.
    if (points >= 4294967295.0f) return UINT32_MAX;
    return static_cast<uint32_t>(points);
}

uint64_t pixelsOfPoints(double points, float scaleFactor) {
    // Rounding up comes before scaling: 10.2 points at scale 1.5 become 11, then 16.5, then 16
    // pixels.
    const float whole = std::ceil(static_cast<float>(points));
    const float pixels = whole * scaleFactor;
    if (!(pixels > 0.0f)) return 0;
    return static_cast<uint64_t>(pixels);
}

}  // namespace

VisualStyledString::VisualStyledString() = default;

VisualStyledString::VisualStyledString(const VisualStyledString& other) : VisualString(other), style(other.style) {}

VisualStyledString& VisualStyledString::operator=(const VisualStyledString& other) {
    if (this == &other) return *this;
    VisualString::operator=(other);
    style = other.style;
    return *this;
}

VisualStyledString::~VisualStyledString() = default;

VisualStyledString* VisualStyledString::clone() const { return new VisualStyledString(*this); }

void VisualStyledString::initWithVisualString(const VisualString& text) {
    // The units fetched below belong to the source's own cache, which does not survive a
    // re-initialisation of that same string.
    if (&text == this) return;
    // All of the text's units: a terminator search would cut long lyrics off at 65534 units.
    const uint16_t* units = text.getUtf16Representation();
    if (units)
        initWithUTF16Buffer(units, text.getNumberOfCharacters());
    else
        clear();
}

void VisualStyledString::setStyle(const VisualStringStyle& aStyle) { style = aStyle; }

PixelRect VisualStyledString::pixelRectOfMeasuredPoints(double widthInPoints, double heightInPoints,
                                                        float scaleFactor) {
    return {pixelsOfPoints(widthInPoints, scaleFactor), pixelsOfPoints(heightInPoints, scaleFactor)};
}

PixelRect VisualStyledString::bitmapPixelRect(unsigned long maxPixelWidth, unsigned long maxPixelHeight) const {
    PixelRect size = measure(maxPixelWidth, nullptr);
    // The cap only cuts the height; the width and the wrapping stay as measured.
    if (maxPixelHeight > 0 && size.height > maxPixelHeight) size.height = maxPixelHeight;
    return size;
}

std::vector<VisualStringSubstringPointer> VisualStyledString::wrappedLines(unsigned long maxPixelWidth,
                                                                           PixelRect& size) const {
    std::vector<VisualTextRenderer::TextRange> byteRanges;
    size = measure(maxPixelWidth, &byteRanges);
    // The engine counts in bytes of the UTF-8 text, the string in UTF-16 units: a character of
    // four bytes is two units, every other character one.
    const char* utf8Text = getUtf8Representation();
    std::vector<VisualStringSubstringPointer> lines;
    lines.reserve(byteRanges.size());
    std::size_t byte = 0;
    uint32_t unit = 0;
    // Moves one shared cursor forward and answers the units passed so far, so the ends must be
    // asked for in ascending order. Continuation bytes add nothing. With characters of 1, 2, 4 and
    // 1 bytes, the range at byte 3 of length 4 becomes start 2, count 2.
    const auto unitsUpTo = [&](std::size_t end) {
        for (; byte < end && utf8Text[byte] != '\0'; ++byte) {
            const auto lead = static_cast<unsigned char>(utf8Text[byte]);
            if ((lead & 0xC0) != 0x80) unit += lead >= 0xF0 ? 2 : 1;
        }
        return unit;
    };
    for (const VisualTextRenderer::TextRange& range : byteRanges) {
        const uint32_t start = unitsUpTo(range.start);
        lines.push_back({start, unitsUpTo(range.start + range.length) - start});
    }
    return lines;
}

PixelRect VisualStyledString::measure(unsigned long maxPixelWidth,
                                      std::vector<VisualTextRenderer::TextRange>* lines) const {
    const char* utf8Text = getUtf8Representation();
    if (!utf8Text || utf8Text[0] == '\0') return {0, 0};
    VisualTextRenderer* renderer = VisualTextRenderer::getInstance();
    if (!renderer) return {0, 0};

    float scaleFactor = VisualGraphicsCore::getInstance()->getScreenScaleFactor();
    // Also catches NaN; the conversions divide and multiply by this factor.
    if (!(scaleFactor > 0.0f)) scaleFactor = 1.0f;
    const VisualTextRenderer::Style textStyle = {
        style.fontNameStr,
        style.fontSize,
        style.fontColor.r,
        style.fontColor.g,
        style.fontColor.b,
        VisualTextRenderer::alignmentFromName(VisualStringStyle::convertHorizontalAlignmentToText(
            style.horizontalAlignment))};
    VisualTextRenderer::Extents extents;
    if (!renderer->measureLines(utf8Text, textStyle, pointsOfPixelBound(maxPixelWidth, scaleFactor), &extents,
                                lines)) {
        // A refused layout leaves no partial ranges behind, so the lines agree with the 0 x 0
        // size.
        if (lines) lines->clear();
        return {0, 0};
    }
    return pixelRectOfMeasuredPoints(static_cast<double>(extents.logicalSize.width),
                                     static_cast<double>(extents.logicalSize.height), scaleFactor);
}

}  // namespace Orbel
