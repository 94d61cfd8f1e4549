// The auto-scroll text view on an offscreen canvas: its layout, which lines hold textures, the
// progress mapping and what reaches the pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "GraphicsSanitizerSupport.h"
#include "LogCapture.h"
#include "OffscreenGraphics.h"
#include "VisualGraphics.h"
#include "VisualStyledString.h"
#include "VisualTextAutoScrollView.h"

using namespace Orbel;

namespace {

// The canvas is small on purpose: three lines of text fit into its 100 pixels of height, while
// fifty lines come to more than four times that height and have to scroll.
constexpr int32_t kCanvasWidth = 200;
constexpr int32_t kCanvasHeight = 100;

// White text in one style. The last four of the eight font colour values all take the opacity, so
// the brightness on the black canvas follows it and the tests can measure it in a single channel.
VisualStyledString styled(const std::string& text, double opacity = 1.0) {
    VisualStyledString string;
    string.initWithVisualString(VisualString(text.c_str()));
    VisualStringStyle style;
    style.setFontName("DejaVu Sans");
    style.fontSize = 12;
    style.fontColor = {1.0, 1.0, 1.0, 1.0, opacity, opacity, opacity, opacity};
    style.horizontalAlignment = VisualStringStyle::kCenterTextAlignment;
    string.setStyle(style);
    return string;
}

std::string lines(int count) {
    std::string text;
    for (int line = 0; line < count; ++line) text += "Line " + std::to_string(line) + "\n";
    return text;
}

}  // namespace

class VisualTextAutoScrollViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(canvas.isReady()); }

    // Looks at bits 16 to 23 of each pixel only, which is enough for white text: 0x00C80000 counts
    // as 200. A canvas with nothing drawn on it gives 0.
    int brightestOnCanvas() const {
        int result = 0;
        for (uint32_t word : canvas.readCanvas()) result = std::max(result, static_cast<int>((word >> 16) & 0xFF));
        return result;
    }
    // Clears before drawing, so the result holds this one frame and two results can be compared
    // word for word.
    std::vector<uint32_t> drawn(VisualTextAutoScrollView& view, float progress) {
        canvas.graphics().clearCanvasBackground();
        view.draw(progress);
        return canvas.readCanvas();
    }

    // A member of the fixture outlives the views, which are locals of the test bodies, so the
    // graphics are still there when a view is destroyed.
    QuorvaneTest::OffscreenGraphics canvas{kCanvasWidth, kCanvasHeight};
};

TEST_F(VisualTextAutoScrollViewTest, ProgressRestsAtBothEndsAndEasesBetween) {
    // The mapping is flat near both ends: 0.04 still gives 0 and 0.96 already gives 1, so the
    // first and last lines rest a while. Values outside 0 to 1 are held at the nearer end.
    const struct {
        float progress, mapped;
    } cases[] = {{0.0f, 0.0f}, {0.04f, 0.0f}, {0.5f, 0.5f}, {0.96f, 1.0f}, {1.0f, 1.0f}, {-1.0f, 0.0f}, {2.0f, 1.0f}};
    for (const auto& testCase : cases)
        EXPECT_NEAR(VisualTextAutoScrollView::convertProgressValueToInternalProgressValue(testCase.progress),
                    testCase.mapped, 1e-6)
            << testCase.progress;
    EXPECT_LT(VisualTextAutoScrollView::convertProgressValueToInternalProgressValue(0.25f), 0.25f) << "eased in";
}

TEST_F(VisualTextAutoScrollViewTest, EmptyTextHasNoLinesAndDrawsNothing) {
    VisualTextAutoScrollView view;
    // Drawing must also be harmless before a string has been set. Nothing clears the canvas
    // afterwards, so the brightness check at the end covers this draw as well as the one with the
    // empty string.
    view.draw(0.5f);
    view.setStyledString(styled(""));
    EXPECT_EQ(view.getNumberOfTextLines(), 0u);
    EXPECT_EQ(view.getViewRect().width, 0u);
    EXPECT_EQ(view.getViewRect().height, 0u);
    view.draw(0.5f);
    EXPECT_EQ(brightestOnCanvas(), 0);
}

TEST_F(VisualTextAutoScrollViewTest, AnEmptyLineKeepsALineHeightAndShortTextNeverScrolls) {
    VisualTextAutoScrollView view;
    view.setStyledString(styled("Top\n\nBottom"));
    ASSERT_EQ(view.getNumberOfTextLines(), 3u);
    const unsigned long height = view.completeTextLinesPixelHeight();
    // With three lines of height h the middle one has its centre at 1.5h, and twice that is the
    // full height of 3h. The tolerance of two pixels leaves room for rounding.
    EXPECT_NEAR(view.getTextLineCentreInPixels(1) * 2.0f, static_cast<float>(height), 2.0f)
        << "the empty middle line is as tall as the others";
    // A text lower than the canvas gets a view of its own height; a taller one is cut to the
    // canvas height, as the next test shows.
    EXPECT_EQ(view.getViewRect().height, height);
    EXPECT_EQ(drawn(view, 0.0f), drawn(view, 1.0f)) << "a text that fits stays where it is";
}

TEST_F(VisualTextAutoScrollViewTest, OnlyTheLinesInViewHoldTexturesAsTheTextScrolls) {
    VisualTextAutoScrollView view;
    view.setStyledString(styled(lines(50)));
    // Makes sure that the text is far taller than the canvas; otherwise the checks on scrolling
    // below would prove nothing.
    ASSERT_GT(view.completeTextLinesPixelHeight(), 4u * kCanvasHeight);
    EXPECT_EQ(view.getViewRect().height, static_cast<uint64_t>(kCanvasHeight));

    const std::vector<uint32_t> start = drawn(view, 0.0f);
    EXPECT_EQ(view.getFirstTextLineIndex(), 0u);
    const std::size_t inView = view.getLastTextLineIndex() - view.getFirstTextLineIndex() + 1;
    EXPECT_EQ(view.getNumberOfTextLineImages(), inView);
    EXPECT_LT(inView, 10u);

    const std::vector<uint32_t> end = drawn(view, 1.0f);
    EXPECT_EQ(view.getLastTextLineIndex(), 49u);
    // With 49 as the last index, a first index of at least 41 leaves at most nine lines in view,
    // the same bound as at the start.
    EXPECT_GT(view.getFirstTextLineIndex(), 40u);
    EXPECT_EQ(view.getNumberOfTextLineImages(), view.getLastTextLineIndex() - view.getFirstTextLineIndex() + 1)
        << "the textures of the lines that left the view are gone";
    EXPECT_NE(start, end);
}

TEST_F(VisualTextAutoScrollViewTest, OpacityComesFromTheStyleWithoutNewTextures) {
    VisualTextAutoScrollView view;
    view.setStyledString(styled("Bright"));
    view.draw(0.0f);
    // The brightness at full opacity is the yardstick for the dimmed draw. It has to be high, or a
    // quarter of it would be lost in the tolerance.
    const int full = brightestOnCanvas();
    ASSERT_GE(full, 200);
    VisualStringStyle dim = view.getStringStyle();
    dim.fontColor = {1.0, 1.0, 1.0, 1.0, 0.25, 0.25, 0.25, 0.25};
    view.setStringStyle(dim);
    // Without this the bright text of the first draw would stay on the canvas and
    // brightestOnCanvas would still find it.
    canvas.graphics().clearCanvasBackground();
    view.draw(0.0f);
    // If full is 255, the whole-number quarter is 63, and 60 to 66 pass.
    EXPECT_NEAR(brightestOnCanvas(), full / 4, 3);
}

// Lyrics written as one long paragraph: it wraps at word boundaries into lines of the canvas's
// width, a word wider than the canvas is broken, and only the lines in view hold textures.
TEST_F(VisualTextAutoScrollViewTest, ALongParagraphWrapsIntoLinesThatEachFitATexture) {
    // Each turn adds 45 characters, so the loop ends after 1334 turns with 60030 characters and no
    // newline among them.
    std::string paragraph;
    while (paragraph.size() < 60000) paragraph += "the tide comes in and washes every word away ";
    const std::string longWord(400, 'w');
    VisualTextAutoScrollView view;
    // Starts before the string is set and lasts to the end of the test, so the final loop sees
    // errors from the layout as well as from all three draws.
    QuorvaneTest::LogCapture log;
    view.setStyledString(styled(paragraph + "\n" + longWord + "\nEnd"));

    // Text lines are the parts between newlines; shown lines are what wrapping makes of them. The
    // paragraph, the long word and "End" are three of the former but over a thousand of the
    // latter.
    EXPECT_EQ(view.getNumberOfTextLines(), 3u);
    EXPECT_GT(view.getNumberOfShownLines(), 1000u);
    EXPECT_LE(view.getViewRect().width, static_cast<uint64_t>(kCanvasWidth));
    EXPECT_LT(view.getTextLineCentreInPixels(0), view.getTextLineCentreInPixels(1));
    EXPECT_LT(view.getTextLineCentreInPixels(1), view.getTextLineCentreInPixels(2));
    // "End" is the last text line, so its centre lies in the lower half of the whole text.
    EXPECT_GT(view.getTextLineCentreInPixels(2) * 2.0f, static_cast<float>(view.completeTextLinesPixelHeight()));

    for (float progress : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(progress);
        canvas.graphics().clearCanvasBackground();
        view.draw(progress);
        EXPECT_GE(brightestOnCanvas(), 200);
        const std::size_t inView = view.getLastTextLineIndex() - view.getFirstTextLineIndex() + 1;
        EXPECT_LT(inView, 20u);
        EXPECT_EQ(view.getNumberOfTextLineImages(), inView);
    }
    // The loop ended at progress 1, so the last shown line is in view. The first and last indices
    // count shown lines here, not the three text lines.
    EXPECT_EQ(view.getLastTextLineIndex() + 1, view.getNumberOfShownLines());
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("Err"), std::string::npos) << line;
}

TEST_F(VisualTextAutoScrollViewTest, ALineThatCannotBeDrawnIsReportedOnceNotEveryFrame) {
    VisualStyledString text = styled("Unreadable");
    text.getStyle().fontSize = -1;  // refused by the text engine
    VisualTextAutoScrollView view;
    view.setStyledString(text);
    // Each call has a capture of its own, so it counts only the log lines of its own frames. The
    // view is shared between the calls and carries over what it learned from a failed try.
    const auto reportsWhileDrawing = [&view](int frames) {
        QuorvaneTest::LogCapture log;
        for (int frame = 0; frame < frames; ++frame) view.draw(0.5f);
        int reports = 0;
        for (const std::string& line : log.lines()) reports += line.find("Err") != std::string::npos;
        return reports;
    };
    // The order matters: the first call makes the one failing attempt, and the second needs a view
    // that has already made it.
    EXPECT_GT(reportsWhileDrawing(1), 0);
    EXPECT_EQ(reportsWhileDrawing(30), 0) << "the frames after the first try it no more";
}
