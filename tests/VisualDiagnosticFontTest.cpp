/*
 * Draws short strings with the diagnostic font into a 32 by 24 offscreen canvas and checks the ink
 * and the raster position left behind. The fixture makes the view's context current, maps one unit
 * to one pixel, clears to black and sets the raster position; the tests draw from that point.
 * Pixels come back as rows of text, so a wrong glyph shows as a readable picture in the failure
 * message.
 */
#include "VisualDiagnosticFont.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GraphicsSanitizerSupport.h"
#include "EGLOffscreenRenderView.h"

using Orbel::EGLOffscreenRenderView;
using Orbel::VisualDiagnosticFont;
using Orbel::VisualRenderView;

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 24;
constexpr int kBaseline = 10;
constexpr int kLeft = 4;

/// Draws offscreen, where no X display exists.
class VisualDiagnosticFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(view.setup());
        lock.reset(new VisualRenderView::ContextLock(view));
        ASSERT_TRUE(lock->isLocked());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kWidth, 0, kHeight, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The raster position captures the current colour when it is set, so white has to be
        // chosen before glRasterPos2i; a later glColor3f would not change bitmap ink.
        glColor3f(1, 1, 1);
        glRasterPos2i(kLeft, kBaseline);
    }

    void TearDown() override { lock.reset(); }

    /// The canvas as a reader sees it: top row first, '#' for ink.
    std::vector<std::string> picture(int top, int bottom, int left, int right) {
        std::vector<unsigned char> red(static_cast<std::size_t>(kWidth) * kHeight);
        // Alignment 1 keeps rows packed, which the index y * kWidth + x below relies on whatever
        // the width.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RED, GL_UNSIGNED_BYTE, red.data());
        std::vector<std::string> rows;
        // OpenGL returns the bottom row first, so y counts down to put the top row first.
        for (int y = top; y >= bottom; --y) {
            std::string row;
            for (int x = left; x <= right; ++x) {
                row.push_back(red[static_cast<std::size_t>(y) * kWidth + x] ? '#' : '.');
            }
            rows.push_back(row);
        }
        return rows;
    }

    int rasterX() {
        GLfloat position[4] = {};
        glGetFloatv(GL_CURRENT_RASTER_POSITION, position);
        return static_cast<int>(position[0]);
    }

    EGLOffscreenRenderView view{kWidth, kHeight, nullptr, nullptr};
    // Declared after the view, so it is destroyed before the view it locks.
    std::unique_ptr<VisualRenderView::ContextLock> lock;
};

TEST_F(VisualDiagnosticFontTest, OffscreenGlyphsStandUprightOnTheBaselineWithDescenders) {
    // A caller's unpack state must not garble the one-byte glyph rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Seven differs from OpenGL's default of 0, so the check at the end can tell a restored value
    // from a reset one.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);

    VisualDiagnosticFont::drawString("Fg");

    const std::vector<std::string> expected = {
        ".######.........",  // baseline + 8
        ".#..............",
        ".#..............",
        ".#........###.#.",
        ".####....#...#..",
        ".#.......#...#..",
        ".#........###...",
        ".#.......#......",
        ".#........####..",  // baseline
        ".........#....#.",
        "..........####..",  // baseline - 2
    };
    EXPECT_EQ(picture(kBaseline + 8, kBaseline - 2, kLeft, kLeft + 15), expected);
    EXPECT_EQ(rasterX(), kLeft + 2 * VisualDiagnosticFont::kGlyphWidth);
    GLint rowLength = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 7);
}

TEST_F(VisualDiagnosticFontTest, BytesOutsidePrintableAsciiAdvanceWithoutInk) {
    // Three bytes make three advances, as the font counts bytes and not characters.
    VisualDiagnosticFont::drawString("\x01\xc3\xa9");  // a control byte and a two-byte UTF-8 character

    EXPECT_EQ(rasterX(), kLeft + 3 * VisualDiagnosticFont::kGlyphWidth);
    for (const std::string& row : picture(kHeight - 1, 0, 0, kWidth - 1)) {
        EXPECT_EQ(row.find('#'), std::string::npos) << row;
    }
}

TEST_F(VisualDiagnosticFontTest, NullOrEmptyTextDrawsNothing) {
    VisualDiagnosticFont::drawString(nullptr);
    VisualDiagnosticFont::drawString("");

    EXPECT_EQ(rasterX(), kLeft);
}

}  // namespace
