#ifndef VisualTextAutoScrollView_h
#define VisualTextAutoScrollView_h

#include <cstdint>
#include <memory>
#include <vector>

#include "VisualGraphicTypes.h"
#include "VisualObject.h"
#include "VisualStringStyle.h"
#include "VisualStyledString.h"

namespace Orbel {

class VisualImage;

/// One line as it is shown (a line of the text, or one piece of a line that wraps): its text, its
/// measured size, its distance from the top of the text and, while it is in view, its texture.
struct VisualTextAutoScrollViewTextLineImageRecord {
    std::unique_ptr<VisualImage> textLineImage;  // an empty image while the line is out of view
    unsigned long pixelWidth = 0;
    unsigned long pixelHeight = 0;
    unsigned long yPos = 0;
    VisualString text;           // absent for an empty line
    uint32_t textLineIndex = 0;  // the line of the text it shows (all or part of)
    bool cannotBeRendered = false;  // its texture failed once: not tried again until the next layout
};

/// A multi-line styled text in a block at the top of the canvas, scrolled from its first to its
/// last line as a progress value runs from 0 to 1. A line wider than the canvas wraps at word
/// boundaries into several lines as shown, so that no line needs a texture taller than one line.
/// Each line shown is a white texture of its own, made only while the line is in view; colour
/// and opacity come from the vertex colours, so a fade never renders text again. Render thread
/// only, with the rendering context current.
class VisualTextAutoScrollView : public VisualObject {
public:
    /// No text; the displayed height is the canvas height.
    VisualTextAutoScrollView();
    ~VisualTextAutoScrollView() override;
    VisualTextAutoScrollView(const VisualTextAutoScrollView&) = delete;
    VisualTextAutoScrollView& operator=(const VisualTextAutoScrollView&) = delete;

    /// A new view with a copy of the styled string; it gets its line records at its next layout.
    VisualTextAutoScrollView* clone() const override;

    /// Keeps a copy of the styled string and lays it out.
    void setStyledString(const VisualStyledString& styledString);
    const VisualStyledString* getStyledString() const { return styledString.get(); }
    /// Colour and opacity take effect at the next draw; no new layout.
    void setStringStyle(const VisualStringStyle& style);
    VisualStringStyle getStringStyle() const;
    void setDisplayedPixelHeight(unsigned long pixelHeight) { displayedPixelHeight = pixelHeight; }
    unsigned long getDisplayedPixelHeight() const { return displayedPixelHeight; }

    /// Measures every line again and drops every line texture.
    void refreshLayout();
    /// Makes the textures of the lines in view at the progress and drops the others.
    void refreshTextlineImageData(float progress);
    /// The range of lines in view at the (mapped) progress.
    void calculateFirstAndLastTextLineIndexToShow(float progress);
    unsigned long completeTextLinesPixelHeight() const;
    /// Draws the text scrolled by the share of the progress (0: first line at the top, 1: last
    /// line at the bottom of the block).
    void draw(float progress);
    /// Draws the text scrolled so that the block's top edge lies scrollPixels below the top of
    /// the text (a negative value moves the text down into the block). Timed lyrics keep the line
    /// being sung at the centre this way.
    void drawWithScrollOffset(float scrollPixels);
    /// Width of the widest line, and the complete text height or the displayed height, whichever
    /// is smaller; 0 x 0 without text.
    PixelRect getViewRect() const;
    /// The progress with rests at both ends and a half-cosine ease between them.
    static float convertProgressValueToInternalProgressValue(float progress);

    /// Lines of the text, as it breaks them.
    std::size_t getNumberOfTextLines() const {
        return firstRecordOfTextLine.empty() ? 0 : firstRecordOfTextLine.size() - 1;
    }
    /// Lines as shown, the pieces of wrapped lines counted one by one. The first and last index
    /// in view count these.
    std::size_t getNumberOfShownLines() const { return textLineImageRecords.size(); }
    /// Distance of the vertical centre of a line of the text (all its pieces) from the top of the
    /// text; 0 for a line that does not exist.
    float getTextLineCentreInPixels(std::size_t lineIndex) const;
    unsigned long getFirstTextLineIndex() const { return firstTextLineIndex; }
    unsigned long getLastTextLineIndex() const { return lastTextLineIndex; }
    /// Lines that hold a texture right now.
    std::size_t getNumberOfTextLineImages() const;

private:
    /// Pixels scrolled at the (mapped) progress: the part of the text above the block.
    float scrollPixelsAtProgress(float progress) const;
    void calculateLinesInViewForScroll(float scrollPixels);
    void refreshTextLineImagesForScroll(float scrollPixels);
    void drawLines(float scrollPixels, uint64_t blockHeight);
    /// Appends the records of one line of the text: one, or one per piece where it wraps.
    void layOutTextLine(uint32_t textLineIndex, unsigned long canvasWidth, unsigned long& y);
    void appendRecord(VisualString text, uint32_t textLineIndex, const PixelRect& size, unsigned long& y);
    VisualStyledString styledText(const VisualString& text) const;

    std::unique_ptr<VisualStyledString> styledString;
    std::vector<VisualTextAutoScrollViewTextLineImageRecord> textLineImageRecords;
    /// For each line of the text, the index of its first record; one more entry ends the last.
    std::vector<std::size_t> firstRecordOfTextLine;
    unsigned long firstTextLineIndex = 0;
    unsigned long lastTextLineIndex = 0;
    unsigned long maxTextLineWidth = 0;
    unsigned long displayedPixelHeight = 0;
};

}  // namespace Orbel

#endif
