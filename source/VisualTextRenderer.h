#ifndef VisualTextRenderer_h
#define VisualTextRenderer_h

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VisualGraphicTypes.h"

namespace Orbel {

/// Lays out and draws text for textures: one engine measures and renders, so that a bitmap made
/// at the measured size holds the whole text. Sizes are points at 72 dpi, so a point is a pixel.
/// The platform's engine lives in source/linux/; the framework sees only this interface.
///
/// Every operation may be called from any thread; the engine serialises them.
class VisualTextRenderer {
public:
    enum Alignment : int32_t {
        kLeftAligned = 0,
        kCenterAligned = 1,
        kRightAligned = 2
    };

    struct Style {
        /// Font family name as the font system knows it; an unknown family falls back to the
        /// system's default face, as font lookup does everywhere. Null: the default face.
        const char* fontFamily;
        /// Size in points (= pixels); more than 0 and at most kMaximumFontSize.
        double fontSize;
        /// Components 0..1; the text is drawn opaque in this colour.
        double red;
        double green;
        double blue;
        Alignment alignment;
    };

    /// The measured size of a laid-out text, in whole pixels (rounded up).
    struct Extents {
        /// The layout box: line heights and advances, what a bitmap must hold.
        PixelRect logicalSize;
        /// The box of the inked pixels (0 x 0 for blank text), and its offset from the layout
        /// box's top left corner (may be negative where a glyph reaches out of its box).
        PixelRect inkSize;
        int64_t inkLeft;
        int64_t inkTop;
    };

    /// Longest side of a bitmap the engine renders.
    static constexpr uint32_t kMaximumBitmapSide = 32767;
    static constexpr double kMaximumFontSize = 4096.0;

    /// The platform's engine, created on first use.
    static VisualTextRenderer* getInstance();
    /// Deletes the engine; no call may be running.
    static void dispose();

    /// "left", "center", "right"; any other text (or null) gives left.
    static Alignment alignmentFromName(const char* name);

    virtual ~VisualTextRenderer() = default;

    /// Renders UTF-8 text (null or empty: a transparent bitmap) into width x height premultiplied
    /// 0xAARRGGBB words with the bottom row first, as OpenGL reads them. Lines wrap at the width;
    /// the alignment places each line within it. False, with a log line and pixels untouched, for
    /// an empty or oversized bitmap, null pixels, text that is not UTF-8, or a bad style.
    virtual bool renderText(const char* utf8Text, const Style& style, uint32_t width, uint32_t height,
                            uint32_t* pixels) = 0;

    /// Measures the text as renderText lays it out when lines wrap at maxWidth pixels (0: lines
    /// break only at line breaks). False, with a log line, for text that is not UTF-8 or a bad
    /// style.
    virtual bool measureText(const char* utf8Text, const Style& style, uint32_t maxWidth, Extents* extents) = 0;

    /// A stretch of a UTF-8 text, in bytes.
    struct TextRange {
        std::size_t start;
        std::size_t length;
    };
    /// Measures the text as measureText does and tells where each of its laid-out lines lies in
    /// it: lines wrap at word boundaries within maxWidth pixels, and a word wider than that is
    /// broken between characters. A range holds its line's characters and the spaces it wraps
    /// at, not the line break that ends it. False, with a log line, as for measureText.
    virtual bool measureLines(const char* utf8Text, const Style& style, uint32_t maxWidth, Extents* extents,
                              std::vector<TextRange>* lines) = 0;

    /// Makes a font file usable by family name for the rest of the process (also after the
    /// engine has laid out text). False, with a log line, when the file cannot be read as a font.
    virtual bool registerFontFile(const char* path) = 0;

    /// Whether the font system lists a family of exactly this name (case and spaces count):
    /// a name the font system would only substitute is not available.
    virtual bool isFontFamilyAvailable(const char* family) = 0;

    /// The installed family the font system draws for a family name or a generic one such as
    /// "sans-serif", written NUL-terminated into the buffer. False (buffer empty) when no font
    /// is installed at all or the buffer is too small.
    virtual bool resolveFontFamily(const char* family, char* buffer, std::size_t bufferSize) = 0;

protected:
    VisualTextRenderer() = default;

private:
    VisualTextRenderer(const VisualTextRenderer&) = delete;
    VisualTextRenderer& operator=(const VisualTextRenderer&) = delete;

    /// The platform's engine (defined beside it in source/linux/); null when it cannot start.
    static VisualTextRenderer* createPlatformRenderer();

    static VisualTextRenderer* theVisualTextRenderer;
};

}  // namespace Orbel

#endif
