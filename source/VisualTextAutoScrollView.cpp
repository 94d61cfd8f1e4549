/*
 * Lays a styled text out as a column of measured line records and draws the stretch of it that
 * shows through a block at the top of the canvas. Layout gives each record its size and its
 * distance from the top. Drawing turns a progress or an offset into scrolled pixels, finds the
 * records in that window, makes their textures, drops the others and paints textured quads inside
 * a clipping rectangle. The range of lines in view is shared state: drawLines() reads it and
 * relies on a texture refresh for the same scroll having just set it.
 */
#include "VisualTextAutoScrollView.h"

#include <cmath>

#include "VisualCamera.h"
#include "VisualGraphics.h"
#include "VisualImage.h"
#include "VisualVertex.h"

namespace Orbel {

namespace {

/// The text measured in place of an empty line, so that an empty line keeps a line's height.
constexpr const char* kEmptyLineStandIn = "Tg";
/// Share of the progress spent resting at each end, as a stretch of the progress: 0.05 gives
/// rests of 1/22 at the start and at the end.
constexpr float kRestStretch = 0.05f;
constexpr float kSinglePrecisionPi = 3.1415927f;

/// The spaces a wrapped line ends in.
bool isSpaceAtWrap(uint16_t unit) { return unit == u' ' || unit == u'\t' || unit == u'\u3000'; }

// Changes nothing but the colour, so the texture is rendered with the same font, size and
// alignment that the line was measured with.
VisualStringStyle whiteOpaque(const VisualStringStyle& style) {
    VisualStringStyle white(style);
    white.fontColor = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    return white;
}

}  // namespace

VisualTextAutoScrollView::VisualTextAutoScrollView()
    : displayedPixelHeight(VisualGraphics::getInstance()->getCanvasPixelHeight()) {}

VisualTextAutoScrollView::~VisualTextAutoScrollView() = default;

// Line records own their textures and are not copied, so the copy draws nothing until
// refreshLayout() or setStyledString() runs on it.
VisualTextAutoScrollView* VisualTextAutoScrollView::clone() const {
    auto* copy = new VisualTextAutoScrollView();
    copy->setIdentifier(getIdentifier());
    copy->displayedPixelHeight = displayedPixelHeight;
    if (styledString) copy->styledString.reset(styledString->clone());
    return copy;
}

void VisualTextAutoScrollView::setStyledString(const VisualStyledString& aStyledString) {
    // The clone is made before the old string is deleted, so passing the view's own string is
    // fine.
    styledString.reset(aStyledString.clone());
    refreshLayout();
}

// The records keep the sizes measured with the earlier style, so a new font or size also needs
// refreshLayout(). Without a string there is nothing to hold the style and the call has no effect.
void VisualTextAutoScrollView::setStringStyle(const VisualStringStyle& style) {
    if (styledString) styledString->setStyle(style);
}

VisualStringStyle VisualTextAutoScrollView::getStringStyle() const {
    return styledString ? styledString->getStyle() : VisualStringStyle();
}

// Dereferences the styled string, so callers make sure first that there is one.
VisualStyledString VisualTextAutoScrollView::styledText(const VisualString& text) const {
    VisualStyledString styled;
    styled.initWithVisualString(text);
    styled.setStyle(styledString->getStyle());
    return styled;
}

void VisualTextAutoScrollView::refreshLayout() {
    textLineImageRecords.clear();
    firstRecordOfTextLine.clear();
    maxTextLineWidth = 0;
    firstTextLineIndex = 0;
    lastTextLineIndex = 0;
    // No text has no lines: there is no last line to read.
    if (!styledString) return;
    const uint32_t numberOfLines = styledString->getNumberOfLines();
    if (numberOfLines == 0) return;

    // The wrap width is read here only; a canvas that changes its width needs another layout.
    const unsigned long canvasWidth = VisualGraphics::getInstance()->getCanvasPixelWidth();
    unsigned long y = 0;
    textLineImageRecords.reserve(numberOfLines);
    firstRecordOfTextLine.reserve(numberOfLines + 1);
    for (uint32_t index = 0; index < numberOfLines; ++index) {
        firstRecordOfTextLine.push_back(textLineImageRecords.size());
        layOutTextLine(index, canvasWidth, y);
    }
    // The closing entry lets every line find its end in the entry after its own. Three lines of
    // which the second wraps into three pieces give 0, 1, 4, 5, so the second line owns records 1
    // to 3.
    firstRecordOfTextLine.push_back(textLineImageRecords.size());
}

void VisualTextAutoScrollView::layOutTextLine(uint32_t textLineIndex, unsigned long canvasWidth, unsigned long& y) {
    std::unique_ptr<VisualString> text(styledString->createStringWithLine(textLineIndex));
    if (!text || text->isEmpty()) {
        // An empty line keeps the height of a line and shows nothing.
        appendRecord(VisualString(), textLineIndex,
                     styledText(VisualString(kEmptyLineStandIn)).bitmapPixelRect(canvasWidth, 0), y);
        return;
    }
    PixelRect size;
    // Returns where the line wraps and fills in the size of the whole line, which is already the
    // right size when there is a single piece.
    const std::vector<VisualStringSubstringPointer> pieces = styledText(*text).wrappedLines(canvasWidth, size);
    if (pieces.size() <= 1) {
        appendRecord(*text, textLineIndex, size, y);
        return;
    }
    // Each piece of a line that wraps is a line of its own, so that none needs a texture taller
    // than one line; the spaces it wraps at would only push it off its alignment.
    const uint16_t* units = text->getUtf16Representation();
    for (const VisualStringSubstringPointer& piece : pieces) {
        // Trims from the end: a piece "one two " of 8 units is kept as 7. The trimmed piece is
        // measured again because its width no longer includes the space.
        uint32_t count = piece.numberOfCharacters;
        while (count > 0 && isSpaceAtWrap(units[piece.startIndex + count - 1])) --count;
        VisualString pieceText(units + piece.startIndex, static_cast<int>(count));
        const PixelRect pieceSize = styledText(pieceText).bitmapPixelRect(canvasWidth, 0);
        appendRecord(std::move(pieceText), textLineIndex, pieceSize, y);
    }
}

void VisualTextAutoScrollView::appendRecord(VisualString text, uint32_t textLineIndex, const PixelRect& size,
                                            unsigned long& y) {
    VisualTextAutoScrollViewTextLineImageRecord record;
    // Starts as an empty image rather than a null pointer, since the other methods call isEmpty()
    // on it without a check.
    record.textLineImage = std::make_unique<VisualImage>();
    record.pixelWidth = size.width;
    record.pixelHeight = size.height;
    record.yPos = y;
    record.text = std::move(text);
    record.textLineIndex = textLineIndex;
    // Keeps the maximum at least as wide as each record, which the unsigned subtractions in
    // drawLines() depend on.
    if (record.pixelWidth > maxTextLineWidth) maxTextLineWidth = record.pixelWidth;
    y += record.pixelHeight;
    textLineImageRecords.push_back(std::move(record));
}

unsigned long VisualTextAutoScrollView::completeTextLinesPixelHeight() const {
    if (textLineImageRecords.empty()) return 0;
    const auto& last = textLineImageRecords.back();
    return last.yPos + last.pixelHeight;
}

// Both branches give 2 * progress - 1, so the stretched value is 1.1 * progress - 0.05. It is
// below 0 up to 1/22 and above 1 from 21/22, which makes the rests. A progress of 0.25 becomes
// 0.225 and, after the cosine, about 0.12; 0.5 stays 0.5.
float VisualTextAutoScrollView::convertProgressValueToInternalProgressValue(float progress) {
    const float distanceFromMiddle = progress < 0.5f ? (0.5f - progress) * -2.0f : (progress - 0.5f) * 2.0f;
    const float stretched = distanceFromMiddle * kRestStretch + progress;
    if (stretched > 1.0f) return 1.0f;
    if (stretched < 0.0f) return 0.0f;
    return static_cast<float>(0.5 - 0.5 * std::cos(static_cast<double>(kSinglePrecisionPi * stretched)));
}

float VisualTextAutoScrollView::scrollPixelsAtProgress(float progress) const {
    const unsigned long textHeight = completeTextLinesPixelHeight();
    // Text that fits does not scroll; the test also keeps the unsigned subtraction below from
    // wrapping round. Text of 1000 pixels in a block of 600 scrolls 400 pixels in all, 200 at a
    // progress of 0.5.
    if (textLineImageRecords.empty() || textHeight <= displayedPixelHeight) return 0.0f;
    return static_cast<float>(static_cast<uint32_t>(textHeight - displayedPixelHeight)) * progress;
}

void VisualTextAutoScrollView::calculateFirstAndLastTextLineIndexToShow(float progress) {
    calculateLinesInViewForScroll(std::trunc(scrollPixelsAtProgress(progress)));
}

void VisualTextAutoScrollView::calculateLinesInViewForScroll(float scrollPixels) {
    firstTextLineIndex = 0;
    lastTextLineIndex = textLineImageRecords.empty() ? 0 : textLineImageRecords.size() - 1;
    if (textLineImageRecords.empty()) return;
    // The block shows the text from scrollPixels down to scrollPixels + the displayed height:
    // the lines in view are those that reach into that window. A line taller than the block is
    // the only one in view only while it fills the block.
    const double windowTop = scrollPixels;
    const double windowBottom = windowTop + static_cast<double>(displayedPixelHeight);
    std::size_t first = 0;
    while (first + 1 < textLineImageRecords.size() &&
           static_cast<double>(textLineImageRecords[first].yPos + textLineImageRecords[first].pixelHeight) <= windowTop)
        ++first;
    std::size_t last = first;
    while (last + 1 < textLineImageRecords.size() &&
           static_cast<double>(textLineImageRecords[last + 1].yPos) < windowBottom)
        ++last;
    firstTextLineIndex = first;
    lastTextLineIndex = last;
}

void VisualTextAutoScrollView::refreshTextlineImageData(float progress) {
    refreshTextLineImagesForScroll(std::trunc(scrollPixelsAtProgress(progress)));
}

void VisualTextAutoScrollView::refreshTextLineImagesForScroll(float scrollPixels) {
    calculateLinesInViewForScroll(scrollPixels);
    if (!styledString) return;
    const VisualStringStyle white = whiteOpaque(styledString->getStyle());
    // Walks all records, not only those in view, because a jump in progress can leave textures
    // behind anywhere in the text.
    for (std::size_t index = 0; index < textLineImageRecords.size(); ++index) {
        auto& record = textLineImageRecords[index];
        const bool inView = index >= firstTextLineIndex && index <= lastTextLineIndex;
        if (inView && record.textLineImage->isEmpty()) {
            // An empty line has nothing to render; a line that failed has been reported, and
            // trying it again each frame would only repeat the report.
            if (record.text.isEmpty() || record.cannotBeRendered) continue;
            VisualStyledString line = styledText(record.text);
            line.setStyle(white);
            std::unique_ptr<VisualImage> image(VisualImage::createWithStyledString(line));
            // Sets the flag on failure; only a new layout, which builds new records, clears it.
            if (image)
                record.textLineImage = std::move(image);
            else
                record.cannotBeRendered = true;
        } else if (!inView && !record.textLineImage->isEmpty()) {
            record.textLineImage = std::make_unique<VisualImage>();
        }
    }
}

std::size_t VisualTextAutoScrollView::getNumberOfTextLineImages() const {
    std::size_t count = 0;
    for (const auto& record : textLineImageRecords)
        if (!record.textLineImage->isEmpty()) ++count;
    return count;
}

// Measures from the top of the line's first record to the bottom of its last. Two pieces of 20
// pixels starting at 40 and 60 have their centre at 60.
float VisualTextAutoScrollView::getTextLineCentreInPixels(std::size_t lineIndex) const {
    if (lineIndex >= getNumberOfTextLines()) return 0.0f;
    const std::size_t first = firstRecordOfTextLine[lineIndex];
    const std::size_t end = firstRecordOfTextLine[lineIndex + 1];
    if (first == end) return 0.0f;
    const auto& last = textLineImageRecords[end - 1];
    const unsigned long top = textLineImageRecords[first].yPos;
    return static_cast<float>(top) + static_cast<float>(last.yPos + last.pixelHeight - top) * 0.5f;
}

void VisualTextAutoScrollView::draw(float progress) {
    // Eased once here; the choice of lines and the drawing then share the same mapped value.
    const float mapped = convertProgressValueToInternalProgressValue(progress);
    refreshTextlineImageData(mapped);
    drawLines(scrollPixelsAtProgress(mapped), getViewRect().height);
}

void VisualTextAutoScrollView::drawWithScrollOffset(float scrollPixels) {
    // Rounds down rather than towards zero, so a negative offset of -10.5 gives a window top of
    // -11.
    refreshTextLineImagesForScroll(std::floor(scrollPixels));
    // A text moved away from its resting place fills the whole displayed height.
    drawLines(scrollPixels, displayedPixelHeight);
}

void VisualTextAutoScrollView::drawLines(float scrollPixels, uint64_t blockHeight) {
    if (!styledString || textLineImageRecords.empty() || displayedPixelHeight == 0) return;
    VisualGraphics* graphics = VisualGraphics::getInstance();
    VisualCamera camera;
    camera.setOrthographicProjection();

    const uint64_t canvasWidth = graphics->getCanvasPixelWidth();
    const uint64_t canvasHeight = graphics->getCanvasPixelHeight();
    // Centres the widest line's column on the canvas, with 0 as the floor: widths of 1920 and 1000
    // give 460.
    const unsigned long left =
        canvasWidth > maxTextLineWidth ? static_cast<unsigned long>((canvasWidth - maxTextLineWidth) * 0.5) : 0;
    const uint64_t clippedHeight = blockHeight < canvasHeight ? blockHeight : canvasHeight;
    BottomLeftPositionedPixelRect clip;
    clip.pixelRect = {maxTextLineWidth, clippedHeight};
    // The clip is positioned from the bottom left, so a block at the top starts at the canvas
    // height less its own: 1080 and 600 give 480.
    clip.bottomLeftPixel = {left, canvasHeight - clippedHeight};
    graphics->setClippingRect(clip);

    // The part of the first line in view that has already moved out above the top.
    const float shiftPixels = scrollPixels - static_cast<float>(textLineImageRecords[firstTextLineIndex].yPos);
    const double shift = graphics->yPixelToCoord(shiftPixels, camera);
    const double x0 = camera.getMaxLeftCoord() + graphics->xPixelToCoord(static_cast<double>(left), camera);
    const double top = camera.getMaxTopCoord();
    const double z = camera.getMaxNearPos();
    const RGBAColor color = styledString->getStyle().fontColor;
    const int32_t alignment = styledString->getStyle().horizontalAlignment;

    unsigned long offset = 0;
    for (unsigned long index = firstTextLineIndex; index <= lastTextLineIndex; ++index) {
        const auto& record = textLineImageRecords[index];
        const VisualImage& image = *record.textLineImage;
        if (!image.isEmpty()) {
            double x = x0;
            // The difference is cut to whole pixels: a line of 401 in a column of 1000 moves right
            // by 299.
            if (alignment == VisualStringStyle::kCenterTextAlignment)
                x += graphics->xPixelToCoord(
                    static_cast<double>(static_cast<unsigned long>((maxTextLineWidth - record.pixelWidth) * 0.5)), camera);
            else if (alignment == VisualStringStyle::kRightTextAlignment)
                x += graphics->xPixelToCoord(static_cast<double>(maxTextLineWidth - record.pixelWidth), camera);
            const double yTop = top - graphics->yPixelToCoord(static_cast<double>(offset), camera) + shift;
            const double yBottom =
                top - graphics->yPixelToCoord(static_cast<double>(offset + image.getHeight()), camera) + shift;
            const double xRight = x + graphics->xPixelToCoord(static_cast<double>(image.getWidth()), camera);
            // Texture coordinates run upwards from 0 at the bottom edge. The logical sizes give
            // the far edges of the texture, while the quad itself is sized from the image's width
            // and height. The vertex colour tints the white texture.
            VisualVertex topLeft({x, yTop, z}, TexCoord{0.0, image.getLogicalHeight()}, color);
            VisualVertex bottomLeft({x, yBottom, z}, TexCoord{0.0, 0.0}, color);
            VisualVertex bottomRight({xRight, yBottom, z}, TexCoord{image.getLogicalWidth(), 0.0}, color);
            VisualVertex topRight({xRight, yTop, z}, TexCoord{image.getLogicalWidth(), image.getLogicalHeight()}, color);
            const VertexChain vertices = {&topLeft, &bottomLeft, &bottomRight, &topRight};
            image.draw(vertices);
        }
        // Advances by the measured height even when nothing was drawn, so an empty line or one
        // that failed to render still takes up its space.
        offset += record.pixelHeight;
    }
    // Nothing may return between setting the clip and this call, or the clip would stay on for
    // whatever is drawn next.
    graphics->disableClipping();
}

PixelRect VisualTextAutoScrollView::getViewRect() const {
    if (!styledString) return {0, 0};
    const unsigned long textHeight = completeTextLinesPixelHeight();
    return {maxTextLineWidth, textHeight < displayedPixelHeight ? textHeight : displayedPixelHeight};
}

}  // namespace Orbel
