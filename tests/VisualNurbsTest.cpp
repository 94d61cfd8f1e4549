// NURBS surfaces drawn by GLU on an offscreen canvas, and the registry of the graphics layer
// that owns them.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "GraphicsSanitizerSupport.h"
#include "LogCapture.h"
#include "OffscreenGraphics.h"
#include "VisualCamera.h"
#include "VisualGraphics.h"
#include "VisualNurbs.h"
#include "VisualPreferences.h"

using namespace Orbel;

namespace {

constexpr int32_t kCanvasSize = 64;
// With order 4, 12 knots give 12 - 4 = 8 control points per direction. That makes 64 points, or
// 192 floats at three per point and 128 at two. Strides and value counts in the tests follow from
// this number.
constexpr uint8_t kKnotCount = 12;
// The first four and the last four knots are equal, which pins an order 4 surface to its outermost
// control points. The tests that probe pixels near the edge of the grid rely on this.
const float kKnots[kKnotCount] = {0, 0, 0, 0, 1, 2, 3, 4, 6, 6, 6, 6};
constexpr uint8_t kSmallKnotCount = 8;  // 4 x 4 control points
// There are no inner knots, so each direction is a single cubic Bezier span.
const float kSmallKnots[kSmallKnotCount] = {0, 0, 0, 0, 1, 1, 1, 1};

// Pixels carry red in bits 16 to 23, green in 8 to 15 and blue in the low byte. The top byte is
// ignored here, and whole-pixel checks mask it off with 0xFFFFFF.
int redOf(uint32_t word) { return static_cast<int>((word >> 16) & 0xFF); }
int greenOf(uint32_t word) { return static_cast<int>((word >> 8) & 0xFF); }
int blueOf(uint32_t word) { return static_cast<int>(word & 0xFF); }

/// A flat grid of n x n control points over -extent .. +extent, u along x (outer), v along y.
std::vector<double> flatGrid(int n, double extent) {
    // Point (u, v) starts at index (u * n + v) * 3, an order the control point test uses to find
    // its pixels. n must be at least 2, because n - 1 is the divisor.
    std::vector<double> points;
    for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
            // The product with 2.0 comes first, so the division is done in double and not between
            // integers. For n = 4 and extent 0.75 the steps are -0.75, -0.25, 0.25 and 0.75.
            points.push_back(-extent + 2.0 * extent * u / (n - 1));
            points.push_back(-extent + 2.0 * extent * v / (n - 1));
            points.push_back(0.0);
        }
    return points;
}

// Points run in the same order as in flatGrid, so a texture point and a surface point with the
// same u and v belong together. Each has two values: n = 8 gives 128 floats.
std::vector<float> textureGrid(int n, float width, float height) {
    std::vector<float> points;
    for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
            points.push_back(width * u / (n - 1));
            points.push_back(height * v / (n - 1));
        }
    return points;
}

}  // namespace

// Each test gets its own fixture and so its own canvas. The canvas member is built before SetUp
// and destroyed after TearDown.
class VisualNurbsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so no GL call is made for
        // a canvas that is not ready.
        ASSERT_TRUE(canvas.isReady());
        VisualCamera camera;
        camera.setOrthographicProjection();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // White is the colour that the untextured surface is later expected to show.
        glColor3f(1, 1, 1);
    }
    void TearDown() override { VisualPreferences::dispose(); }

    /// A 2 x 2 texture of one colour (0xRRGGBB).
    GLuint solidTexture(uint32_t rgb) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // The conversion to uint8_t keeps the low eight bits: 0xE01010 splits into 224, 16 and 16.
        const uint8_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        const uint8_t texels[16] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        // Only level 0 is uploaded. The default minifying filter wants mipmaps, and without them
        // GL would treat the texture as incomplete and not apply it.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return name;
    }

    // The strides count floats: 3 from one v point to the next, and 8 * 3 = 24 from one u row to
    // the next. The registry owns the result, so a later call with the same identifier ends the
    // life of the earlier pointer.
    VisualNurbs* makeFlagSurface(const VisualItemIdentifier& identifier) {
        return canvas.graphics().createNurbsObject(identifier, kKnotCount, kKnots, kKnotCount, kKnots, 24, 3, 4, 4);
    }

    QuorvaneTest::OffscreenGraphics canvas{kCanvasSize, kCanvasSize};
};

TEST_F(VisualNurbsTest, RegistryCreatesReplacesFindsAndDeletesByIdentifier) {
    VisualGraphics& graphics = canvas.graphics();
    // The two identifiers must differ although both are default constructed, or the count of 2 and
    // the last lookup would fail.
    VisualItemIdentifier first, second;
    EXPECT_EQ(graphics.getNurbsObject(first), nullptr);
    VisualNurbs* surface = makeFlagSurface(first);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getNumberOfControlPoints(), 64u) << "12 knots of order 4 give 8 x 8 points";
    EXPECT_EQ(graphics.getNurbsObject(first), surface);
    // From here on the first pointer must not be dereferenced, since its surface has been
    // replaced.
    VisualNurbs* replacement = makeFlagSurface(first);
    EXPECT_EQ(graphics.getNurbsObject(first), replacement);
    EXPECT_EQ(graphics.getNumberOfNurbsObjects(), 1u) << "the older surface of the identifier is gone";
    makeFlagSurface(second);
    EXPECT_EQ(graphics.getNumberOfNurbsObjects(), 2u);
    graphics.deleteNurbsObject(first);
    graphics.deleteNurbsObject(first);  // unknown now: nothing happens
    EXPECT_EQ(graphics.getNurbsObject(first), nullptr);
    EXPECT_NE(graphics.getNurbsObject(second), nullptr);
}

TEST_F(VisualNurbsTest, CopiesAreDeepAndPropertiesAndRecordsFollowTheRules) {
    VisualNurbs surface(kKnotCount, kKnots, kKnotCount, kKnots, 24, 3, 4, 4);
    const std::vector<double> grid = flatGrid(8, 0.5);
    // The count is in values, not points: 8 * 8 * 3 = 192.
    ASSERT_TRUE(surface.setControlPoints(static_cast<uint16_t>(grid.size()), grid.data()));
    surface.setDisplayMode(kNurbsDisplayOutlinePolygon);
    surface.setDisplayMode(static_cast<NurbsDisplayMode>(2));
    EXPECT_EQ(surface.getDisplayMode(), kNurbsDisplayOutlinePolygon) << "an unknown mode changes nothing";

    VisualNurbs copy(surface);
    // The temporary grid is gone after this statement, so the surface has to copy the values. The
    // -0.9 read further down shows that it did.
    surface.setControlPoints(static_cast<uint16_t>(grid.size()), flatGrid(8, 0.9).data());
    EXPECT_FLOAT_EQ(copy.getControlPoints()[0], -0.5f) << "the copy keeps its own points";
    EXPECT_EQ(copy.getDisplayMode(), kNurbsDisplayOutlinePolygon);
    // Self-assignment must not release the points before copying them; all 192 values have to
    // survive.
    copy = copy;
    EXPECT_EQ(copy.getControlPoints().size(), 192u);

    // A wrong number of values would make GLU read past them: refused.
    QuorvaneTest::LogCapture log;
    // 64 is the number of points, not of values, so the call is refused and the former points
    // stay.
    EXPECT_FALSE(surface.setControlPoints(64, grid.data()));
    EXPECT_FLOAT_EQ(surface.getControlPoints()[0], -0.9f);
    const std::vector<float> texturePoints = textureGrid(8, 1, 1);
    // Texture points are stored in the texture record, so without one they are refused even though
    // 128 is the right count.
    EXPECT_FALSE(surface.setTextureControlPoints(128, texturePoints.data()));
    EXPECT_TRUE(log.contains("no NurbsTexture available in file: "));

    // The texture strides are 2 floats per point and 8 * 2 = 16 per row. Nothing is drawn in this
    // test, so the names 7 and 8 need not exist in GL.
    surface.setTexture(kKnotCount, kKnots, kKnotCount, kKnots, 16, 2, 4, 4, 7, false);
    EXPECT_TRUE(surface.setTextureControlPoints(128, texturePoints.data()));
    surface.setTexture(kKnotCount, kKnots, kKnotCount, kKnots, 16, 2, 4, 4, 8, true);
    ASSERT_NE(surface.getTexture(), nullptr);
    EXPECT_EQ(surface.getTexture()->textureName, 8u);
    EXPECT_TRUE(surface.getTexture()->useRectExtension);
    EXPECT_TRUE(surface.getTexture()->controlPoints.empty()) << "a new record needs its points again";
}

TEST_F(VisualNurbsTest, TexturedSurfaceCoversItsControlPolygonAndNothingElse) {
    VisualNurbs* surface = makeFlagSurface(VisualItemIdentifier());
    const std::vector<double> grid = flatGrid(8, 0.5);
    ASSERT_TRUE(surface->setControlPoints(static_cast<uint16_t>(grid.size()), grid.data()));
    surface->setTexture(kKnotCount, kKnots, kKnotCount, kKnots, 16, 2, 4, 4, solidTexture(0xE01010), false);
    const std::vector<float> texturePoints = textureGrid(8, 1, 1);
    ASSERT_TRUE(surface->setTextureControlPoints(128, texturePoints.data()));
    surface->setSamplingTolerance(5.0);
    surface->draw();
    const uint32_t centre = canvas.pixelAt(kCanvasSize / 2, kCanvasSize / 2);
    EXPECT_GT(redOf(centre), 200);
    EXPECT_LT(greenOf(centre), 40);
    // Pixel 4 corresponds to -0.875, well outside the grid. The check further down at pixel 13
    // lies only three pixels left of the edge at 16.
    EXPECT_EQ(canvas.pixelAt(4, 4) & 0xFFFFFF, 0u) << "outside the surface the canvas stays clear";
    // A flat grid over -0.5 .. 0.5 spans the middle half of the canvas.
    EXPECT_GT(redOf(canvas.pixelAt(kCanvasSize / 4 + 2, kCanvasSize / 4 + 2)), 200);
    EXPECT_EQ(canvas.pixelAt(kCanvasSize / 4 - 3, kCanvasSize / 2) & 0xFFFFFF, 0u);
}

TEST_F(VisualNurbsTest, ASurfaceWithoutControlPointsDrawsNothingAndSaysSoOnce) {
    VisualNurbs* surface = makeFlagSurface(VisualItemIdentifier());
    QuorvaneTest::LogCapture log;
    surface->draw();
    // The second draw has to stay silent, or a surface without points would fill the log frame
    // after frame.
    surface->draw();
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("NURBS surface drawn before its control points were set"));
    EXPECT_EQ(canvas.pixelAt(kCanvasSize / 2, kCanvasSize / 2) & 0xFFFFFF, 0u);

    // A texture record without its points leaves the texture off; the surface still shows.
    const std::vector<double> grid = flatGrid(8, 0.5);
    surface->setControlPoints(static_cast<uint16_t>(grid.size()), grid.data());
    surface->setTexture(kKnotCount, kKnots, kKnotCount, kKnots, 16, 2, 4, 4, solidTexture(0x0000FF), false);
    surface->draw();
    const uint32_t centre = canvas.pixelAt(kCanvasSize / 2, kCanvasSize / 2);
    EXPECT_EQ(centre & 0xFFFFFF, 0xFFFFFFu) << "untextured, in the current colour";
}

TEST_F(VisualNurbsTest, VisibleControlPointsShowTheSurfacesOwnGrid) {
    // 4 x 4 points: the overlay must show these 16 and read nothing beyond them.
    VisualNurbs surface(kSmallKnotCount, kSmallKnots, kSmallKnotCount, kSmallKnots, 12, 3, 4, 4);
    const std::vector<double> grid = flatGrid(4, 0.75);
    ASSERT_TRUE(surface.setControlPoints(static_cast<uint16_t>(grid.size()), grid.data()));
    surface.setDisplayMode(kNurbsDisplayOutlinePolygon);
    glColor3f(0, 0, 0);  // the outline in black: only the points show
    surface.setControlPointsVisibility(kVisible);
    surface.draw();
    int yellowPoints = 0;
    for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 4; ++v) {
            // The grid values -0.75, -0.25, 0.25 and 0.75 land on pixels 8, 24, 40 and 56.
            const int x = static_cast<int>((grid[(u * 4 + v) * 3] + 1.0) / 2.0 * kCanvasSize);
            const int y = static_cast<int>((grid[(u * 4 + v) * 3 + 1] + 1.0) / 2.0 * kCanvasSize);
            // A coordinate of exactly 1.0 would give pixel 64, one past the canvas, hence the
            // clamp.
            const uint32_t pixel = canvas.pixelAt(std::min(x, kCanvasSize - 1), std::min(y, kCanvasSize - 1));
            // Each grid position adds at most one, so a total of 16 means that every control point
            // was found in yellow.
            if (redOf(pixel) > 200 && greenOf(pixel) > 200 && blueOf(pixel) < 40) ++yellowPoints;
        }
    EXPECT_EQ(yellowPoints, 16);
}
