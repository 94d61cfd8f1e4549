#include "VisualStyledString.h"

#include <cmath>

#include "VisualGraphicsCore.h"
#include "VisualTextRenderer.h"

namespace Orbel {

namespace {

/// A pixel bound in whole points, as the text engine takes it.
uint32_t pointsOfPixelBound(unsigned long pixels, float scaleFactor) {
    const float points = static_cast<float>(pixels) / scaleFactor;
    if (!(points > 0.0f)) return 0;
    if (points >= 4294967295.0f) return UINT32_MAX;
    return static_cast<uint32_t>(points);
}

uint64_t pixelsOfPoints(double points, float scaleFactor) {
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
    initWithUTF16String(text.getUtf16Representation());
}

void VisualStyledString::setStyle(const VisualStringStyle& aStyle) { style = aStyle; }

PixelRect VisualStyledString::pixelRectOfMeasuredPoints(double widthInPoints, double heightInPoints,
                                                        float scaleFactor) {
    return {pixelsOfPoints(widthInPoints, scaleFactor), pixelsOfPoints(heightInPoints, scaleFactor)};
}

PixelRect VisualStyledString::bitmapPixelRect(unsigned long maxPixelWidth, unsigned long maxPixelHeight) const {
    const char* utf8Text = getUtf8Representation();
    if (!utf8Text || utf8Text[0] == '\0') return {0, 0};
    VisualTextRenderer* renderer = VisualTextRenderer::getInstance();
    if (!renderer) return {0, 0};

    float scaleFactor = VisualGraphicsCore::getInstance()->getScreenScaleFactor();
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
    if (!renderer->measureText(utf8Text, textStyle, pointsOfPixelBound(maxPixelWidth, scaleFactor), &extents)) {
        return {0, 0};
    }
    PixelRect size = pixelRectOfMeasuredPoints(static_cast<double>(extents.logicalSize.width),
                                               static_cast<double>(extents.logicalSize.height), scaleFactor);
    if (maxPixelHeight > 0 && size.height > maxPixelHeight) size.height = maxPixelHeight;
    return size;
}

}  // namespace Orbel
