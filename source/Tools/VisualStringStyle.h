#ifndef VisualStringStyle_h
#define VisualStringStyle_h

#include <cstddef>
#include <cstdint>

#include "VisualGraphicTypes.h"
#include "VisualObject.h"

namespace Orbel {

/// How a text is drawn: font name, size in points, colour and horizontal alignment. The fields
/// are set directly by whoever builds a style.
class VisualStringStyle : public VisualObject {
public:
    static constexpr std::size_t kFontNameCapacity = 512;
    /// Values of horizontalAlignment; the drawing layer takes them as "left", "center", "right".
    enum HorizontalTextAlignment : int32_t {
        kLeftTextAlignment = 0,
        kCenterTextAlignment = 1,
        kRightTextAlignment = 2
    };

    /// "Lucida Grande" at 16 points, opaque white, left aligned.
    VisualStringStyle();
    VisualStringStyle(const VisualStringStyle& other);
    VisualStringStyle& operator=(const VisualStringStyle& other);
    ~VisualStringStyle() override;

    /// Copies the style fields, not the object part.
    void copy(const VisualStringStyle& other);
    VisualStringStyle* clone() const override;

    /// Copies the name as a C string, cut to fit; null gives an empty name.
    void setFontName(const char* fontName);

    /// The alignment as the drawing layer names it; a value outside 0..2 gives "left".
    static const char* convertHorizontalAlignmentToText(int32_t alignment);

    char fontNameStr[kFontNameCapacity];
    double fontSize;
    /// The first four components hold the colour, the premultiplied ones the colour as drawn.
    RGBAColor fontColor;
    int32_t horizontalAlignment;
};

}  // namespace Orbel

#endif
