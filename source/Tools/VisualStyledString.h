#ifndef VisualStyledString_h
#define VisualStyledString_h

#include "VisualGraphicTypes.h"
#include "VisualString.h"
#include "VisualStringStyle.h"
#include "VisualTextRenderer.h"

namespace Orbel {

/// A text together with the style it is drawn in. It measures the bitmap that its laid-out
/// text needs, so that the texture code can render it into exactly that size.
class VisualStyledString : public VisualString {
public:
    /// Absent text, default style.
    VisualStyledString();
    VisualStyledString(const VisualStyledString& other);
    VisualStyledString& operator=(const VisualStyledString& other);
    ~VisualStyledString() override;

    VisualStyledString* clone() const override;

    /// Takes all of the text's characters, however many; an absent text gives an absent text.
    /// The style stays as it is.
    void initWithVisualString(const VisualString& text);

    void setStyle(const VisualStringStyle& aStyle);
    /// The style member itself, to be changed in place or copied.
    VisualStringStyle& getStyle() { return style; }
    const VisualStringStyle& getStyle() const { return style; }

    /// The width and height in device pixels of the bitmap that the text needs when its lines
    /// wrap at maxPixelWidth (0: only at line breaks); a maxPixelHeight other than 0 caps the
    /// height. 0 x 0 for an empty text or a style the text engine refuses (logged).
    PixelRect bitmapPixelRect(unsigned long maxPixelWidth, unsigned long maxPixelHeight) const;
    /// The lines of the text as they wrap at maxPixelWidth (at word boundaries, a word wider than
    /// that broken between characters): for each, its first code unit and its count, the spaces
    /// it wraps at included, the line break that ends it not. size gets bitmapPixelRect's answer
    /// without a height cap. None for an empty text or a style the text engine refuses.
    std::vector<VisualStringSubstringPointer> wrappedLines(unsigned long maxPixelWidth, PixelRect& size) const;

    /// A measured size in points as device pixels: each side rounded up to whole points, then
    /// multiplied by the scale factor (pixels per point) in single precision and truncated.
    static PixelRect pixelRectOfMeasuredPoints(double widthInPoints, double heightInPoints, float scaleFactor);

private:
    /// Measures the text wrapped at maxPixelWidth; with lines, also where its lines lie in bytes.
    PixelRect measure(unsigned long maxPixelWidth, std::vector<VisualTextRenderer::TextRange>* lines) const;

    VisualStringStyle style;
};

}  // namespace Orbel

#endif
