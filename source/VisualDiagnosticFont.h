#ifndef VisualDiagnosticFont_h
#define VisualDiagnosticFont_h

namespace Orbel {

/// The 8 x 13 bitmap font of diagnostic text, drawn with glBitmap from a glyph table of our own
/// (the X11 misc-fixed 8x13 font). No toolkit is involved: the text draws the same in a window
/// and offscreen, and nothing opens a connection of its own or adds exit handlers to the host.
class VisualDiagnosticFont {
public:
    static constexpr int kGlyphWidth = 8;
    static constexpr int kGlyphHeight = 13;

    /// Draws the text at the current raster position, which advances by kGlyphWidth pixels per
    /// byte. Needs a current OpenGL context; a null text draws nothing. Bytes outside printable
    /// ASCII advance without drawing.
    static void drawString(const char* text);
};

}  // namespace Orbel

#endif
