#ifndef VisualDiagnosticFont_h
#define VisualDiagnosticFont_h

namespace Orbel {

/// The 8 x 13 bitmap font of diagnostic text. Where a window view has an X display open, GLUT
/// draws it (GLUT_BITMAP_8_BY_13); everywhere else, and offscreen in particular, a glyph table
/// of the same font is drawn with glBitmap, so that no path reaches GLUT uninitialised (freeglut
/// ends the process then). Both draw the same pixels.
class VisualDiagnosticFont {
public:
    static constexpr int kGlyphWidth = 8;
    static constexpr int kGlyphHeight = 13;

    /// Draws the text at the current raster position, which advances by kGlyphWidth pixels per
    /// byte. Needs a current OpenGL context; a null text draws nothing.
    static void drawString(const char* text);
    /// Draws as drawString does, always from the glyph table. Bytes outside printable ASCII
    /// advance without drawing.
    static void drawStringFromGlyphTable(const char* text);

    /// Called by a window view that has opened the named X display (null: $DISPLAY) and found
    /// GLX on it: the first such view initialises GLUT, and text is drawn through it from now on.
    static void beginUsingGlut(const char* displayName);
    /// Called by each view that called beginUsingGlut, when it goes; the last one shuts
    /// GLUT down. When the X server is gone (displayIsAlive false) GLUT cannot close its own
    /// connection without ending the process, so it is left as it is and merely not used.
    static void endUsingGlut(bool displayIsAlive);
    /// Whether drawString currently draws through GLUT.
    static bool isUsingGlut();
};

}  // namespace Orbel

#endif
