#ifndef PangoTextRenderer_h
#define PangoTextRenderer_h

#include <pango/pangocairo.h>

#include <cstdint>
#include <mutex>

#include "VisualTextRenderer.h"

namespace Orbel {

/// The text engine on Linux: Pango lays out, Cairo draws into an ARGB32 image surface
/// (premultiplied 0xAARRGGBB words, rows from the top), fontconfig finds and registers fonts.
///
/// The engine keeps a font map of its own instead of Pango's default one: the default map is
/// one per thread, so a font registered from the host's thread would stay unknown to the
/// render thread's map. Pango font maps are not thread-safe, so one mutex serialises every use.
class PangoTextRenderer : public VisualTextRenderer {
public:
    /// A new engine, or null (with a log line) when Pango cannot make a font map.
    static PangoTextRenderer* create();
    ~PangoTextRenderer() override;

    bool renderText(const char* utf8Text, const Style& style, uint32_t width, uint32_t height,
                    uint32_t* pixels) override;
    bool measureText(const char* utf8Text, const Style& style, uint32_t maxWidth, Extents* extents) override;
    bool measureLines(const char* utf8Text, const Style& style, uint32_t maxWidth, Extents* extents,
                      std::vector<TextRange>* lines) override;
    bool registerFontFile(const char* path) override;
    bool isFontFamilyAvailable(const char* family) override;
    bool resolveFontFamily(const char* family, char* buffer, std::size_t bufferSize) override;

    /// What the layout of a text is made of: how many characters found no glyph in any installed
    /// font, whether its paragraph runs right to left, and where its first and last characters
    /// (in reading order) stand, in pixels from the layout's left edge.
    struct LayoutFacts {
        int unknownGlyphCount;
        bool rightToLeft;
        int firstCharacterLeft;
        int lastCharacterLeft;
    };
    /// Lays the text out as renderText would (no wrapping) and reports it; false for text that
    /// is not UTF-8 or a bad style.
    bool inspectLayout(const char* utf8Text, const Style& style, LayoutFacts* facts);

private:
    PangoTextRenderer(PangoFontMap* fontMap, PangoContext* context);

    /// A layout of the text in the style, lines wrapping at width pixels (0: no wrapping);
    /// null for a bad style (logged). Called with the mutex held.
    PangoLayout* createLayout(const char* utf8Text, const Style& style, uint32_t width);

    std::mutex mutex;
    PangoFontMap* fontMap;
    PangoContext* context;
};

}  // namespace Orbel

#endif
