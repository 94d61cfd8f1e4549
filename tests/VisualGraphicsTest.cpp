/*
 * Checks the VisualGraphics layer first by plain arithmetic on its static functions, then by real
 * OpenGL calls on an offscreen canvas whose pixels are read back. The canvas tests share one path:
 * the fixture points the preferences at a temporary folder, the test body creates an
 * OffscreenGraphics and asserts that it is ready, and the calls then go through canvas.graphics().
 * Raw OpenGL puts the canvas or a texture into a known state beforehand, so a call that does
 * nothing cannot pass by accident. Preferences, the environment variable and the current OpenGL
 * context are state outside the test objects, which is why the order of setup and teardown
 * matters. Pixel words are read as 0xAARRGGBB, with rows counted from the bottom.
 */
#include "VisualGraphics.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FontLibrarySuppressions.h"
#include "LogCapture.h"
#include "OffscreenGraphics.h"
#include "VisualCamera.h"
#include "VisualCanvasDevice.h"
#include "VisualNullCanvasDevice.h"
#include "VisualConvolutionFilter.h"
#include "VisualGraphicsCore.h"
#include "VisualPreferences.h"
#include "VisualString.h"
#include "VisualVertex.h"

using Orbel::BottomLeftPositionedPixelRect;
using Orbel::PixelRect;
using Orbel::Point3D;
using Orbel::RGBAColor;
using Orbel::TopLeftPositionedPixelRect;
using Orbel::VisualCamera;
using Orbel::VisualGraphics;
using Orbel::VisualPreferences;
using Orbel::VisualVertex;
using QuorvaneTest::OffscreenGraphics;
namespace fs = std::filesystem;

namespace {

/// The preferences read by the graphics layer come from a folder of the test's own.
class TemporaryConfigFolder {
public:
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // of its own and not a literal. The variable is set before the preferences are reset, so that
    // the fresh defaults are set up while it already names this folder.
    TemporaryConfigFolder() {
        std::string pattern = (fs::temp_directory_path() / "quorvane-graphics-XXXXXX").string();
        path = mkdtemp(pattern.data());
        setenv("QUORVANE_CONFIG_DIR", path.c_str(), 1);
        VisualPreferences::dispose();
        VisualPreferences::setDefaultValues();
    }
    // Teardown runs in the opposite order to setup: the preferences are disposed of while their
    // folder and the variable still exist, and the folder goes last.
    ~TemporaryConfigFolder() {
        VisualPreferences::dispose();
        unsetenv("QUORVANE_CONFIG_DIR");
        // With an error code remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the whole test run.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string path;
};

// The cast keeps the low byte after the shift, so no mask is needed: channel(0xFF336699, 16)
// shifts to 0xFF33 and returns 0x33.
uint8_t channel(uint32_t word, int shift) { return static_cast<uint8_t>(word >> shift); }

/// Each of the four channels differs by at most the tolerance.
::testing::AssertionResult wordsNear(uint32_t actual, uint32_t expected, int tolerance) {
    // Channels are compared one by one because a difference between whole words says little: one
    // step of alpha alone changes the word by 0x01000000. The bytes are promoted to int before the
    // subtraction, so a negative difference reaches std::abs intact.
    for (int shift : {0, 8, 16, 24}) {
        if (std::abs(channel(actual, shift) - channel(expected, shift)) > tolerance) {
            return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

/// An opaque picture in which neighbouring pixels differ, so a shift or flip by one row or
/// column cannot go unnoticed.
std::vector<uint32_t> makeGradientPicture(unsigned width, unsigned height) {
    // The width is widened first so that the product is computed as size_t and not as unsigned.
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            // Red grows by 7 per column, green by 5 per row, and blue by 1 per column and 3 per
            // row. Pixel (1, 0) is 0xFF070001 and pixel (0, 1) is 0xFF000503. The masks wrap each
            // value within its byte, so red at column 37 is 259 - 256 = 3 and does not spill into
            // alpha.
            pixels[static_cast<std::size_t>(y) * width + x] =
                0xFF000000u | ((x * 7u) & 0xFFu) << 16 | ((y * 5u) & 0xFFu) << 8 | ((x + 3u * y) & 0xFFu);
        }
    }
    return pixels;
}

// Builds a quad that fills the camera's view, with texture coordinate (0, 0) at the bottom left,
// so the first row of a picture lands in the lowest canvas row. The caller owns the vertices and
// releases them with deleteVertices. maxS and maxT are in texels for a rectangle texture and
// fractions of the allocated size for a 2D texture.
std::vector<VisualVertex*> makeQuad(const VisualCamera& camera, double maxS, double maxT) {
    const RGBAColor white = Orbel::white;
    const double left = camera.getMaxLeftCoord();
    const double right = camera.getMaxRightCoord();
    const double bottom = camera.getMaxBottomCoord();
    const double top = camera.getMaxTopCoord();
    // The corners run counterclockwise from the bottom left; swapping two of them would make the
    // outline cross itself.
    return {new VisualVertex(Point3D{left, bottom, -1.0}, Orbel::TexCoord{0.0, 0.0}, white),
            new VisualVertex(Point3D{right, bottom, -1.0}, Orbel::TexCoord{maxS, 0.0}, white),
            new VisualVertex(Point3D{right, top, -1.0}, Orbel::TexCoord{maxS, maxT}, white),
            new VisualVertex(Point3D{left, top, -1.0}, Orbel::TexCoord{0.0, maxT}, white)};
}

// Clearing the vector after the deletes leaves no dangling pointers behind, so a second call does
// nothing.
void deleteVertices(std::vector<VisualVertex*>& vertices) {
    for (VisualVertex* vertex : vertices) delete vertex;
    vertices.clear();
}

/// Clears the canvas to one colour with raw OpenGL, outside the layer under test.
void fillCanvas(float red, float green, float blue, float alpha) {
    // glClear respects the scissor box, so a box left enabled would leave part of the canvas with
    // its old colour. The test stays off and the clear colour stays changed after the call.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(red, green, blue, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
}

// ---------------------------------------------------------------------------------------------
// Pure arithmetic
// ---------------------------------------------------------------------------------------------

TEST(VisualGraphicsArithmeticTest, Power2CeilingIsTheSmallestPowerOfTwoNotBelow) {
    // Zero gives 1, the smallest power of two there is. Above 0x80000000 the next power would be
    // 2^32, which 32 bits cannot hold, and the result is 0; callers have to treat that as no
    // answer.
    const struct {
        unsigned n;
        unsigned expected;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {255, 256}, {256, 256}, {257, 512}, {300, 512}, {200, 256},
                 {0x80000000u, 0x80000000u}, {0x80000001u, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(VisualGraphics::power2Ceiling(c.n), c.expected) << "n = " << c.n;
    }
}

TEST(VisualGraphicsArithmeticTest, VersionPacksLeadingDigitsAndStopsBeforeTheShiftGoesNegative) {
    // The first three numbers go into one hexadecimal digit each, from bit 8 downwards: "2.1"
    // gives 2 << 8 | 1 << 4 = 0x210. A fourth number has no place left, and the text after the
    // version, such as the 22.3.6 in the third case, must not count. Text that does not begin with
    // a digit gives 0, as does null.
    const struct {
        const char* text;
        uint16_t expected;
    } cases[] = {{"2.1", 0x210},
                 {"1.5.2", 0x152},
                 {"4.5 (Compatibility Profile) Mesa 22.3.6", 0x450},
                 {"2.1.2.3.4", 0x212},
                 {"1.2.3456789", 0x123},
                 {"", 0},
                 {"OpenGL 2.1", 0},
                 {nullptr, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(VisualGraphics::packGLVersion(c.text), c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(VisualGraphicsArithmeticTest, CirclePointsGoCounterclockwiseAroundTheCentre) {
    // With radius 2 around (1, -1), index 0 lies to the right at x = 3 and index 1 of 4 a quarter
    // turn further at y = 1. Index 5 of 4 wraps round to the same point as index 1, and a count of
    // zero returns the centre instead of dividing by zero.
    const Point3D center = {1.0, -1.0, 3.0};
    const struct {
        unsigned index;
        unsigned count;
        Point3D expected;
    } cases[] = {{0, 4, {3.0, -1.0, 3.0}}, {1, 4, {1.0, 1.0, 3.0}}, {3, 4, {1.0, -3.0, 3.0}},
                 {5, 4, {1.0, 1.0, 3.0}}, {0, 0, {1.0, -1.0, 3.0}}};
    for (const auto& c : cases) {
        const Point3D point = VisualGraphics::getCirclePoint(c.index, c.count, 2.0, center);
        // Sine and cosine of multiples of a quarter turn are not exact in floating point, hence
        // the tolerance; z is passed through and compared exactly.
        EXPECT_NEAR(point.x, c.expected.x, 1e-12) << c.index << "/" << c.count;
        EXPECT_NEAR(point.y, c.expected.y, 1e-12) << c.index << "/" << c.count;
        EXPECT_EQ(point.z, c.expected.z);
    }
}

TEST(VisualGraphicsArithmeticTest, ClipPixelDataCopiesTheGivenRegionBoundedByTheSource) {
    // 4 x 3 source; each word names its row and column (0xRC).
    const std::vector<uint32_t> source = {0x00, 0x01, 0x02, 0x03,  //
                                          0x10, 0x11, 0x12, 0x13,  //
                                          0x20, 0x21, 0x22, 0x23};
    const PixelRect size = {4, 3};
    // A clip is given as its size, then its left column and top row. The result has the size of
    // the clip even where the source ends: a 3 x 2 clip at (2, 2) finds 0x22 and 0x23 in the last
    // source row, and the other four words are zero.
    const struct {
        const char* name;
        TopLeftPositionedPixelRect clip;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"plainCrop", {{2, 2}, {0, 0}}, {0x00, 0x01, 0x10, 0x11}},
        {"interior", {{2, 2}, {1, 1}}, {0x11, 0x12, 0x21, 0x22}},
        {"wholeSource", {{4, 3}, {0, 0}}, source},
        {"pastRightAndBottom", {{3, 2}, {2, 2}}, {0x22, 0x23, 0, 0, 0, 0}},
        {"outsideSource", {{2, 1}, {4, 0}}, {0, 0}},
    };
    for (const auto& c : cases) {
        uint32_t* clipped = VisualGraphics::clipPixelData(source.data(), size, c.clip);
        ASSERT_NE(clipped, nullptr) << c.name;
        // The words are copied out and the buffer is released before the comparison. The caller
        // owns the buffer, which is released with std::free and not with delete.
        const std::vector<uint32_t> actual(clipped, clipped + c.expected.size());
        std::free(clipped);
        EXPECT_EQ(actual, c.expected) << c.name;
    }
    // An empty clip or a null source yields null, unlike a clip outside the source, which yields a
    // zeroed buffer.
    EXPECT_EQ(VisualGraphics::clipPixelData(source.data(), size, {{0, 2}, {0, 0}}), nullptr);
    EXPECT_EQ(VisualGraphics::clipPixelData(nullptr, size, {{2, 2}, {0, 0}}), nullptr);
}

// ---------------------------------------------------------------------------------------------
// With an offscreen canvas
// ---------------------------------------------------------------------------------------------

class VisualGraphicsCanvasTest : public ::testing::Test {
protected:
    // Being a member of the fixture, the folder exists before the test body creates its canvas and
    // outlives it, so the graphics object is created, used and destroyed under the same
    // preferences. GoogleTest makes a new fixture for each test, so one test's settings do not
    // carry over.
    TemporaryConfigFolder configFolder;
};

// The inner block bounds the life of the canvas, so the last check can see which device is current
// once it has been destroyed.
TEST_F(VisualGraphicsCanvasTest, RegisteredWhileTheContextExistsSoCamerasReadTheRealViewport) {
    {
        OffscreenGraphics canvas(1000, 500);
        ASSERT_TRUE(canvas.isReady());
        EXPECT_EQ(&Orbel::VisualCanvasDevice::getCurrent(), &canvas.graphics());
        EXPECT_EQ(canvas.graphics().getCanvasPixelWidth(), 1000u);
        EXPECT_EQ(canvas.graphics().getCanvasPixelHeight(), 500u);

        glViewport(0, 0, 500, 1000);  // the camera must follow the viewport, not the canvas
        VisualCamera portrait;
        // The shorter side of the viewport spans -1 to 1 and the longer one grows in proportion:
        // 1000 / 500 = 2. Read from the 1000 x 500 canvas, the two values would be swapped.
        EXPECT_DOUBLE_EQ(portrait.getMaxTopCoord(), 2.0);
        EXPECT_DOUBLE_EQ(portrait.getMaxRightCoord(), 1.0);
        GLdouble projection[16];
        // OpenGL returns the matrix column by column, so entries 0 and 5 are the x and y scales on
        // the diagonal: 2 / (1 + 1) = 1 and 2 / (2 + 2) = 0.5.
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        EXPECT_DOUBLE_EQ(projection[0], 1.0);  // glOrtho: 2 / (right - left)
        EXPECT_DOUBLE_EQ(projection[5], 0.5);  // 2 / (top - bottom)
    }
    // The cast turns the null device into the base type, so that both sides compare the same kind
    // of pointer.
    EXPECT_EQ(&Orbel::VisualCanvasDevice::getCurrent(),
              static_cast<Orbel::VisualCanvasDevice*>(&Orbel::VisualCanvasDevice::getNullDevice()));
}

TEST_F(VisualGraphicsCanvasTest, CapabilityRecordDescribesTheRenderer) {
    OffscreenGraphics canvas(16, 16);
    ASSERT_TRUE(canvas.isReady());
    VisualGraphics& graphics = canvas.graphics();
    graphics.gatherOpenGLCapabilities();

    EXPECT_STRNE(graphics.getRendererName(), "");
    EXPECT_STRNE(graphics.getRendererVendor(), "");
    // The packed version has to agree with the renderer's own version text; the next line then
    // requires at least OpenGL 2.1.
    EXPECT_EQ(graphics.getGLVersion(), VisualGraphics::packGLVersion(graphics.getRendererVersion()));
    EXPECT_GE(graphics.getGLVersion(), 0x210);
    EXPECT_GE(graphics.getMaxTextureSize(), 1024);
    EXPECT_TRUE(graphics.isExtensionSupported("GL_EXT_texture_rectangle"));
    // A plain substring search through the extension names would find this one inside
    // GL_EXT_texture_rectangle, so the lookup has to match up to the end of a name.
    EXPECT_FALSE(graphics.isExtensionSupported("GL_EXT_texture_rect")) << "a prefix of a name is no name";
    EXPECT_FALSE(graphics.isExtensionSupported("GL_QUORVANE_nothing"));
    EXPECT_TRUE(graphics.canUseTextureRectExtension());
    EXPECT_GE(graphics.getMaxRectangleTextureSize(), 1024);
    // The switch overrides what the renderer offers; the upload tests use it to force the
    // power-of-two path on a machine that supports rectangles.
    graphics.setTextureRectExtensionDisabled(true);
    EXPECT_FALSE(graphics.canUseTextureRectExtension());
}

TEST_F(VisualGraphicsCanvasTest, CoordinateConversionsFollowCanvasAndCamera) {
    OffscreenGraphics canvas(1000, 500);
    ASSERT_TRUE(canvas.isReady());
    VisualGraphics& graphics = canvas.graphics();
    const VisualCamera camera;  // x -2..2, y -1..1

    // The canvas has 1000 pixels for 4 units, so 250 pixels per unit: x = 0 is (0 + 2) * 250 =
    // 500, and y = 0 is (0 + 1) * 250 = 250. Pixel y grows upwards, so the top coordinate 1.0
    // gives 500.
    EXPECT_EQ(graphics.xCoordToPixel(0.0, camera), 500);
    EXPECT_EQ(graphics.yCoordToPixel(0.0, camera), 250);
    EXPECT_EQ(graphics.xCoordToPixel(-2.0, camera), 0);
    EXPECT_EQ(graphics.yCoordToPixel(1.0, camera), 500);
    // Coordinates far outside the view are held within 0 to 65535 instead of wrapping round, and
    // NaN gives 0.
    EXPECT_EQ(graphics.xCoordToPixel(-1e9, camera), 0);
    EXPECT_EQ(graphics.xCoordToPixel(1e9, camera), 65535);
    EXPECT_EQ(graphics.xCoordToPixel(std::nan(""), camera), 0);
    // These two convert a length, not a position: 250 pixels are 1.0 unit, whereas the position
    // 250 would be the coordinate 0. They are therefore not the inverse of xCoordToPixel and
    // yCoordToPixel.
    EXPECT_DOUBLE_EQ(graphics.xPixelToCoord(1000.0, camera), camera.getCoordWidth());
    EXPECT_DOUBLE_EQ(graphics.yPixelToCoord(250.0, camera), 1.0);

    double pixelX = 0.0, pixelY = 0.0, pixelZ = 0.0;
    // This pair does convert positions: (1 + 2) * 250 = 750 and (-0.5 + 1) * 250 = 125. The depth
    // from the first call has to be handed to the second, because the way back needs a full window
    // position.
    ASSERT_TRUE(graphics.getPixelsOfCoordPosition(1.0, -0.5, 0.0, &pixelX, &pixelY, &pixelZ));
    EXPECT_NEAR(pixelX, 750.0, 1e-9);
    EXPECT_NEAR(pixelY, 125.0, 1e-9);
    double x = 0.0, y = 0.0, z = 0.0;
    ASSERT_TRUE(graphics.getCoordsOfPixelPosition(pixelX, pixelY, pixelZ, &x, &y, &z));
    EXPECT_NEAR(x, 1.0, 1e-9);
    EXPECT_NEAR(y, -0.5, 1e-9);
}

TEST_F(VisualGraphicsCanvasTest, ClearsToThePremultipliedBackgroundFromThePreferences) {
    // The colour is set and stored before the canvas is created, so the graphics object has it
    // from the start.
    VisualPreferences::setValue(VisualPreferences::kCanvasBackgroundColorRed, 0.2f);
    VisualPreferences::setValue(VisualPreferences::kCanvasBackgroundColorGreen, 0.4f);
    VisualPreferences::setValue(VisualPreferences::kCanvasBackgroundColorBlue, 0.6f);
    VisualPreferences::setValue(VisualPreferences::kCanvasBackgroundColorAlpha, 1.0f);
    ASSERT_TRUE(VisualPreferences::storeValues());
    OffscreenGraphics canvas(64, 48);
    ASSERT_TRUE(canvas.isReady());
    VisualGraphics& graphics = canvas.graphics();
    // Red differs from the expected background, so a clear that did nothing would be noticed.
    fillCanvas(1.0f, 0.0f, 0.0f, 1.0f);

    ASSERT_TRUE(graphics.clearCanvasBackground());
    // 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153, or 0x33, 0x66 and 0x99. Two opposite corners
    // are checked to show that the clear reaches across the whole canvas.
    EXPECT_TRUE(wordsNear(canvas.pixelAt(0, 0), 0xFF336699u, 1));
    EXPECT_TRUE(wordsNear(canvas.pixelAt(63, 47), 0xFF336699u, 1));

    // A faded background clears to its premultiplied half, not to the colour as set.
    RGBAColor faded = Orbel::makeRGBAColor(1.0, 0.5, 0.0, 1.0);
    // The premultiplied fields are set by hand and disagree with the plain ones on purpose: an
    // alpha of 0.5 halves red 1.0 to 0.5 and green 0.5 to 0.25. Clearing with the plain fields
    // would give 0xFFFF8000.
    faded.rPremultiplied = 0.5;
    faded.gPremultiplied = 0.25;
    faded.bPremultiplied = 0.0;
    faded.aPremultiplied = 0.5;
    graphics.setCanvasBackgroundColor(faded);
    ASSERT_TRUE(graphics.clearCanvasBackground());
    // 0.5 * 255 is 127.5, which may come out as 0x7F or 0x80 depending on rounding; the tolerance
    // of 1 accepts both.
    EXPECT_TRUE(wordsNear(canvas.pixelAt(10, 10), 0x80804000u, 1));
}

TEST_F(VisualGraphicsCanvasTest, IncompleteFramebufferIsNotCleared) {
    OffscreenGraphics canvas(32, 32);
    ASSERT_TRUE(canvas.isReady());
    fillCanvas(0.0f, 1.0f, 0.0f, 1.0f);

    GLuint incomplete = 0;
    glGenFramebuffers(1, &incomplete);
    glBindFramebuffer(GL_FRAMEBUFFER, incomplete);  // no attachments
    // Guards the premise: on a complete framebuffer the refusal expected next would prove nothing.
    ASSERT_NE(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_FALSE(canvas.graphics().clearCanvasBackground());
    // The canvas framebuffer is bound again before the other one is deleted, since deleting a
    // bound framebuffer would fall back to framebuffer 0 and not to the canvas.
    glBindFramebuffer(GL_FRAMEBUFFER, canvas.canvasFramebuffer());
    glDeleteFramebuffers(1, &incomplete);

    const std::vector<uint32_t> pixels = canvas.readCanvas();
    // The canvas must still hold the green from before. Channels of exactly 0 and 1 convert
    // without rounding, so no tolerance is needed.
    for (uint32_t pixel : pixels) ASSERT_EQ(pixel, 0xFF00FF00u);
}

// ---------------------------------------------------------------------------------------------
// Texture upload on both paths
// ---------------------------------------------------------------------------------------------

struct UploadCase {
    // Becomes the suffix of the test's name, so it may hold letters and digits but no spaces or
    // dashes.
    const char* name;
    bool forcePowerOfTwo;
    GLenum target;
    // The size the texture should have in OpenGL, not that of the picture: a rectangle texture
    // fits the 300 x 200 picture, while the other path rounds each side up to 512 x 256.
    GLint allocatedWidth;
    GLint allocatedHeight;
};

class VisualGraphicsUploadTest : public VisualGraphicsCanvasTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(VisualGraphicsUploadTest, PictureOf300x200DrawsBackUnchanged) {
    constexpr unsigned kWidth = 300;
    constexpr unsigned kHeight = 200;
    OffscreenGraphics canvas(kWidth, kHeight);
    ASSERT_TRUE(canvas.isReady());
    VisualGraphics& graphics = canvas.graphics();
    // The switch has to be set before canUseTextureRectExtension is asked, because that answer
    // selects the path for the rest of the test.
    graphics.setTextureRectExtensionDisabled(GetParam().forcePowerOfTwo);
    const bool useRect = graphics.canUseTextureRectExtension();
    // Without this check a renderer lacking rectangle textures would run the power-of-two path
    // under both names.
    ASSERT_EQ(useRect, GetParam().target == GL_TEXTURE_RECTANGLE_ARB);

    const std::vector<uint32_t> picture = makeGradientPicture(kWidth, kHeight);
    const uint32_t* pixels = picture.data();
    const uint32_t name = graphics.getNextFreeTextureName();
    ASSERT_TRUE(graphics.copyARGBBitmapDataToTexture(name, kWidth, kHeight, useRect, &pixels));

    // Besides the size queries, getPixelsOfCurrentTexture below depends on this binding: it takes
    // no name and reads the bound texture.
    glBindTexture(GetParam().target, name);
    GLint allocatedWidth = 0;
    GLint allocatedHeight = 0;
    glGetTexLevelParameteriv(GetParam().target, 0, GL_TEXTURE_WIDTH, &allocatedWidth);
    glGetTexLevelParameteriv(GetParam().target, 0, GL_TEXTURE_HEIGHT, &allocatedHeight);
    EXPECT_EQ(allocatedWidth, GetParam().allocatedWidth);
    EXPECT_EQ(allocatedHeight, GetParam().allocatedHeight);

    // Read back as the image container does: the whole texture, cropped to the picture.
    std::vector<uint32_t> texture(static_cast<std::size_t>(allocatedWidth) * allocatedHeight, 0xDEADBEEFu);
    // The filler word can be told from real content: picture words have an alpha of 0xFF and the
    // padding is zero, so texels that were not read back would show.
    uint32_t* texturePixels = texture.data();
    ASSERT_TRUE(graphics.getPixelsOfCurrentTexture(useRect, Orbel::kGL_BGRA, Orbel::kGL_UNSIGNED_INT_8_8_8_8_REV,
                                                   &texturePixels));
    // The picture sits at the start of the texture, so the crop begins at (0, 0). On the
    // power-of-two path it takes 300 of the 512 words in a row and drops the last 56 rows.
    uint32_t* cropped = VisualGraphics::clipPixelData(
        texture.data(), {static_cast<uint64_t>(allocatedWidth), static_cast<uint64_t>(allocatedHeight)},
        {{kWidth, kHeight}, {0, 0}});
    ASSERT_NE(cropped, nullptr);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), cropped));
    std::free(cropped);
    if (!useRect) {
        // Column 400 lies beyond the picture's 300 but inside the allocated 512, and row 220
        // beyond 200 but inside 256. Such padding has to be zero and not whatever the memory held.
        EXPECT_EQ(texture[100 * allocatedWidth + 400], 0u) << "right of the picture";
        EXPECT_EQ(texture[220 * allocatedWidth + 100], 0u) << "above the picture";
    }

    // Drawn over the whole canvas, every canvas pixel shows its texel.
    fillCanvas(0.0f, 0.0f, 0.0f, 1.0f);
    const VisualCamera camera;
    // Rectangle textures are addressed in texels, so the far corner is (300, 200). A 2D texture is
    // addressed from 0 to 1 over its allocated size: 300 / 512 = 0.5859375 and 200 / 256 =
    // 0.78125. Using 1.0 there would draw the padding too and shrink the picture.
    const double maxS = useRect ? kWidth : static_cast<double>(kWidth) / allocatedWidth;
    const double maxT = useRect ? kHeight : static_cast<double>(kHeight) / allocatedHeight;
    std::vector<VisualVertex*> quad = makeQuad(camera, maxS, maxT);
    graphics.drawTexture(name, quad, useRect, Orbel::kBlend);
    deleteVertices(quad);
    char errorText[VisualGraphics::kOpenGLErrorTextSize] = "";
    EXPECT_FALSE(graphics.getOpenGLError(errorText)) << errorText;

    const std::vector<uint32_t> drawn = canvas.readCanvas();
    int mismatches = 0;
    // Canvas and picture both start with the bottom row, so equal indexes mean the same pixel. The
    // loop gives up after five mismatches, since a picture shifted by one pixel would otherwise
    // report tens of thousands.
    for (std::size_t index = 0; index < drawn.size() && mismatches < 5; ++index) {
        if (!wordsNear(drawn[index], picture[index], 2)) {
            ADD_FAILURE() << "pixel " << index % kWidth << "," << index / kWidth << ": "
                          << wordsNear(drawn[index], picture[index], 2).message();
            ++mismatches;
        }
    }
    graphics.deleteTextures(1, &name);
}

INSTANTIATE_TEST_SUITE_P(Paths, VisualGraphicsUploadTest,
                         ::testing::Values(UploadCase{"rectangle", false, GL_TEXTURE_RECTANGLE_ARB, 300, 200},
                                           UploadCase{"powerOfTwo", true, GL_TEXTURE_2D, 512, 256}),
                         [](const ::testing::TestParamInfo<UploadCase>& info) { return info.param.name; });

TEST_F(VisualGraphicsCanvasTest, UploadsThatCannotSucceedReportFailure) {
    OffscreenGraphics canvas(16, 16);
    ASSERT_TRUE(canvas.isReady());
    VisualGraphics& graphics = canvas.graphics();
    graphics.gatherOpenGLCapabilities();
    ASSERT_TRUE(graphics.canUseTextureRectExtension());
    const unsigned long tooWide = static_cast<unsigned long>(graphics.getMaxTextureSize()) + 1;
    // The row really holds as many words as the width claims, so the upload has to fail because of
    // the size limit and not because of missing memory.
    const std::vector<uint32_t> row(tooWide, 0xFFFFFFFFu);
    const uint32_t* pixels = row.data();
    const uint32_t name = graphics.getNextFreeTextureName();

    for (bool useRect : {true, false}) {
        // A new capture for each path keeps the message logged by the first from satisfying the
        // check on the second.
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(graphics.copyARGBBitmapDataToTexture(name, tooWide, 1, useRect, &pixels)) << useRect;
        EXPECT_TRUE(log.contains("over the renderer's maximum")) << useRect;
        EXPECT_FALSE(graphics.copyARGBBitmapDataToTexture(name, 0, 1, useRect, &pixels)) << useRect;
        // The argument itself is valid here, but the pixel pointer it leads to is null.
        const uint32_t* missing = nullptr;
        EXPECT_FALSE(graphics.copyARGBBitmapDataToTexture(name, 1, 1, useRect, &missing)) << useRect;
    }

    // A name that already is a rectangle texture cannot become a 2D texture: OpenGL says no.
    ASSERT_TRUE(graphics.copyARGBBitmapDataToTexture(name, 4, 1, true, &pixels));
    {
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(graphics.copyARGBBitmapDataToTexture(name, 4, 1, false, &pixels));
        EXPECT_TRUE(log.contains("OpenGL error"));
    }
    char errorText[VisualGraphics::kOpenGLErrorTextSize];
    // glGetError keeps an error until it is fetched, so one left behind would be blamed on
    // whichever call checks next.
    EXPECT_FALSE(graphics.getOpenGLError(errorText)) << "the failed upload leaves no error behind";
    graphics.deleteTextures(1, &name);
}

// ---------------------------------------------------------------------------------------------
// Pixels
// ---------------------------------------------------------------------------------------------

struct DrawPixelsCase {
    const char* name;
    // Format and type together decide which byte of a word is which channel. Pure red is
    // 0xFFFF0000 as BGRA reversed, but 0xFF0000FF as RGBA bytes on a little-endian machine, where
    // the lowest byte comes first in memory.
    int format;
    int type;
    uint32_t redWord;    // pure red in this format and type
    uint32_t blackWord;  // opaque black
};

class VisualGraphicsDrawPixelsTest : public VisualGraphicsCanvasTest,
                                     public ::testing::WithParamInterface<DrawPixelsCase> {};

TEST_P(VisualGraphicsDrawPixelsTest, SoftwareFilterReplacesThePixelsAndKeepsTheirFormat) {
    OffscreenGraphics canvas(32, 32);
    ASSERT_TRUE(canvas.isReady());
    VisualGraphics& graphics = canvas.graphics();
    graphics.gatherOpenGLCapabilities();
    // The imaging subset gives OpenGL a convolution of its own. The buffer swap checked below
    // belongs to the software filter, so the test first makes sure that the subset is absent.
    ASSERT_FALSE(graphics.hasImagingSubset()) << "this machine's renderer was measured without it";
    // Blue occurs nowhere in the picture, so untouched canvas pixels can be told from drawn ones.
    fillCanvas(0.0f, 0.0f, 1.0f, 1.0f);
    // One unit becomes one pixel with the origin at the bottom left, so drawing at (10, 10) starts
    // exactly at that canvas pixel.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 32.0, 0.0, 32.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // 3 x 3 opaque black with a red centre; a 3 x 3 box blur leaves 255 / 9 of red there.
    auto* pixels = static_cast<uint32_t*>(std::malloc(9 * sizeof(uint32_t)));
    for (int index = 0; index < 9; ++index) pixels[index] = GetParam().blackWord;
    // Index 4 is row 1, column 1 of the 3 x 3 picture, which is drawn at canvas pixel (11, 11).
    pixels[4] = GetParam().redWord;
    uint32_t* const original = pixels;
    const Orbel::VisualConvolutionFilter blur(Orbel::VisualConvolutionFilter::kBlur, 3, 3);

    ASSERT_TRUE(graphics.drawPixels(&pixels, 10.0, 10.0, 3, 3, GetParam().format, GetParam().type, &blur));
    EXPECT_NE(pixels, original) << "the filtered buffer replaces the caller's";
    std::free(pixels);

    // The blur averages nine pixels, of which one has red: 255 / 9 is about 28, or 0x1C. Alpha is
    // 255 in all nine and stays 255. If the filter mixed up the byte order of the format, the 0x1C
    // would turn up in another channel.
    EXPECT_TRUE(wordsNear(canvas.pixelAt(11, 11), 0xFF1C0000u, 1));
    EXPECT_EQ(canvas.pixelAt(9, 9), 0xFF0000FFu) << "nothing drawn outside the picture";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, VisualGraphicsDrawPixelsTest,
    ::testing::Values(DrawPixelsCase{"bgraReversed", Orbel::kGL_BGRA, Orbel::kGL_UNSIGNED_INT_8_8_8_8_REV,
                                     0xFFFF0000u, 0xFF000000u},
                      DrawPixelsCase{"rgbaBytes", Orbel::kGL_RGBA, Orbel::kGL_UNSIGNED_BYTE, 0xFF0000FFu,
                                     0xFF000000u}),
    [](const ::testing::TestParamInfo<DrawPixelsCase>& info) { return info.param.name; });

TEST_F(VisualGraphicsCanvasTest, FramebufferReadsAndCopiesFindTheRightPixels) {
    OffscreenGraphics canvas(40, 20);
    ASSERT_TRUE(canvas.isReady());
    VisualGraphics& graphics = canvas.graphics();
    fillCanvas(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(30, 10, 10, 10);  // top right quarter: red
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const VisualCamera camera;  // x -2..2, y -1..1: pixel (30, 10) is at (1, 0)

    std::vector<uint32_t> read(4, 0);
    uint32_t* readPixels = read.data();
    // The camera has 10 pixels per unit, so the position is (0.95 + 2) * 10 = 29.5 and (-0.05 + 1)
    // * 10 = 9.5, which selects pixel (29, 9). Half a pixel of margin keeps rounding errors from
    // moving the block. Its 2 x 2 pixels touch the red area just at (30, 10), the last word read,
    // since rows run upwards.
    ASSERT_TRUE(graphics.readPixels(0.95, -0.05, 2, 2, &readPixels, Orbel::kGL_BGRA,
                                    Orbel::kGL_UNSIGNED_INT_8_8_8_8_REV, camera));
    EXPECT_EQ(read, (std::vector<uint32_t>{0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFFFF0000u}));

    const uint32_t name = graphics.getNextFreeTextureName();
    // The region is 4 x 2 pixels from column 28 and row 9, counted from the bottom. Red starts at
    // column 30 and row 10, so it fills the last two words of the second row.
    ASSERT_TRUE(graphics.copyFramebufferToTexture(name, true, {{4, 2}, {28, 9}}));
    std::vector<uint32_t> copied(8, 0);
    uint32_t* copiedPixels = copied.data();
    // No bind comes between the two calls: the copy is relied upon to leave its texture bound for
    // reading back.
    ASSERT_TRUE(graphics.getPixelsOfCurrentTexture(true, Orbel::kGL_BGRA, Orbel::kGL_UNSIGNED_INT_8_8_8_8_REV,
                                                   &copiedPixels));
    EXPECT_EQ(copied, (std::vector<uint32_t>{0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u,  //
                                             0xFF000000u, 0xFF000000u, 0xFFFF0000u, 0xFFFF0000u}));
    graphics.deleteTextures(1, &name);
}

TEST_F(VisualGraphicsCanvasTest, ResampleScalesUniformBlocksToTheirColours) {
    OffscreenGraphics canvas(8, 8);
    ASSERT_TRUE(canvas.isReady());
    // 4 x 4 picture of four 2 x 2 blocks (bytes R, G, B, A in memory order).
    const uint32_t blocks[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    std::vector<uint32_t> in(16);
    for (int y = 0; y < 4; ++y) {
        // Integer division maps two neighbouring columns or rows to one block: pixel (3, 1) takes
        // block 0 * 2 + 1 = 1, and pixel (1, 2) takes block 1 * 2 + 0 = 2.
        for (int x = 0; x < 4; ++x) in[y * 4 + x] = blocks[(y / 2) * 2 + x / 2];
    }
    std::vector<uint32_t> out(4, 0);
    uint32_t* outPixels = out.data();
    ASSERT_TRUE(canvas.graphics().resample(Orbel::kGL_RGBA, 4, 4, Orbel::kGL_UNSIGNED_BYTE, in.data(), 2, 2,
                                           Orbel::kGL_UNSIGNED_BYTE, &outPixels));
    // Halving both sides makes every output pixel cover exactly one block of a single colour, so
    // the result is exact. Reading a wrong row length or a flipped picture would change the order.
    EXPECT_EQ(out, std::vector<uint32_t>(blocks, blocks + 4));
    EXPECT_FALSE(canvas.graphics().resample(Orbel::kGL_RGBA, 0, 4, Orbel::kGL_UNSIGNED_BYTE, in.data(), 2, 2,
                                            Orbel::kGL_UNSIGNED_BYTE, &outPixels));
}

// ---------------------------------------------------------------------------------------------
// Text and diagnostics
// ---------------------------------------------------------------------------------------------

/// Rows of a bitmap that hold ink, grouped into bands (one per line of text), bottom first.
struct InkBand {
    int firstRow;  // counted from the bottom
    int lastRow;
    // The outermost inked columns over all rows of the band, both inclusive.
    int leftmost;
    int rightmost;
};

// Scans the rows upwards and starts a new band at the first inked row after an empty one. A line
// of text therefore counts as one band just when no row within it is empty: in "Hi" the H fills
// the gap below the dot of the i. Without any ink the result is empty.
std::vector<InkBand> findInkBands(const std::vector<uint32_t>& pixels, int width, int height) {
    std::vector<InkBand> bands;
    bool inBand = false;
    for (int row = 0; row < height; ++row) {
        // Both start values lie outside the row, so the first inked column replaces them, and a
        // rightmost still at -1 marks a row without ink.
        int leftmost = width;
        int rightmost = -1;
        for (int column = 0; column < width; ++column) {
            // The top byte is alpha. Pixels up to about a quarter of full coverage are ignored, so
            // a faint antialiased edge neither joins two lines nor widens one.
            if ((pixels[static_cast<std::size_t>(row) * width + column] >> 24) > 0x40) {
                leftmost = std::min(leftmost, column);
                rightmost = std::max(rightmost, column);
            }
        }
        if (rightmost < 0) {
            inBand = false;
            continue;
        }
        if (!inBand) bands.push_back({row, row, leftmost, rightmost});
        // The reference is taken after push_back, which may move the bands in memory. A band is
        // brought up to date in every row it covers, so one that reaches the last row needs no
        // closing step.
        InkBand& band = bands.back();
        band.lastRow = row;
        band.leftmost = std::min(band.leftmost, leftmost);
        band.rightmost = std::max(band.rightmost, rightmost);
        inBand = true;
    }
    return bands;
}

struct AlignmentCase {
    const char* alignment;
    int expectedEdge;  // 0 left edge, 1 centre, 2 right edge of every line
};

class VisualGraphicsTextTest : public VisualGraphicsCanvasTest,
                               public ::testing::WithParamInterface<AlignmentCase> {};

TEST_P(VisualGraphicsTextTest, MultiLineBitmapRunsFromTheBottomWithEveryLineAligned) {
    constexpr int kWidth = 320;
    constexpr int kHeight = 120;
    OffscreenGraphics canvas(8, 8);
    ASSERT_TRUE(canvas.isReady());
    // First line short, second long: the first must come out on top, in the highest rows.
    const Orbel::VisualString text("Hi\nA longer second line");
    std::vector<uint32_t> bitmap(kWidth * kHeight, 0xDEADBEEFu);
    uint32_t* pixels = bitmap.data();
    ASSERT_TRUE(canvas.graphics().getStringBitmapData(text, kWidth, kHeight, "DejaVu Sans", 24.0, 1.0, 0.0, 0.0,
                                                      GetParam().alignment, &pixels));

    const std::vector<InkBand> bands = findInkBands(bitmap, kWidth, kHeight);
    // The indexes below depend on exactly two bands. Rows are scanned from the bottom, so bands[0]
    // is the second line of the text and bands[1] the first.
    ASSERT_EQ(bands.size(), 2u);
    const InkBand& firstLine = bands[1];
    const InkBand& secondLine = bands[0];
    EXPECT_GT(firstLine.firstRow, secondLine.lastRow);
    EXPECT_GT(firstLine.lastRow, kHeight - 30) << "the first line starts at the top of the bitmap";
    EXPECT_LT(firstLine.rightmost - firstLine.leftmost, secondLine.rightmost - secondLine.leftmost);
    for (const InkBand& line : bands) {
        // Every edge gets the same slack of four pixels for the space around glyphs: up to column
        // 4 on the left, 156 to 164 for the centre, and from 315 on the right, where the last
        // column is 319.
        switch (GetParam().expectedEdge) {
            case 0: EXPECT_LE(line.leftmost, 4); break;
            case 1: EXPECT_NEAR((line.leftmost + line.rightmost) / 2.0, kWidth / 2.0, 4.0); break;
            default: EXPECT_GE(line.rightmost, kWidth - 5); break;
        }
    }
    // Premultiplied red: no green or blue, red never above alpha.
    for (uint32_t pixel : bitmap) {
        // The mask takes in green and blue. It also shows that the whole bitmap was written, since
        // the filler word 0xDEADBEEF has 0xBEEF in those bits.
        ASSERT_EQ(pixel & 0x0000FFFFu, 0u);
        ASSERT_LE(channel(pixel, 16), channel(pixel, 24));
    }
}

// Justified text is checked by its left edge, the same as left-aligned text.
INSTANTIATE_TEST_SUITE_P(Alignments, VisualGraphicsTextTest,
                         ::testing::Values(AlignmentCase{"left", 0}, AlignmentCase{"center", 1},
                                           AlignmentCase{"right", 2}, AlignmentCase{"justified", 0}),
                         [](const ::testing::TestParamInfo<AlignmentCase>& info) {
                             return std::string(info.param.alignment);
                         });

TEST_F(VisualGraphicsCanvasTest, TextBitmapsThatCannotBeMadeReportFailure) {
    OffscreenGraphics canvas(8, 8);
    ASSERT_TRUE(canvas.isReady());
    VisualGraphics& graphics = canvas.graphics();
    const Orbel::VisualString text("text");
    std::vector<uint32_t> bitmap(16, 0xDEADBEEFu);
    uint32_t* pixels = bitmap.data();
    uint32_t* missing = nullptr;

    // One capture covers all five calls, so the count of five lines at the end means one message
    // per refused call, provided none of them logs twice.
    QuorvaneTest::LogCapture log;
    EXPECT_FALSE(graphics.getStringBitmapData(text, 0, 4, "DejaVu Sans", 12.0, 1, 1, 1, "left", &pixels));
    EXPECT_FALSE(graphics.getStringBitmapData(text, 4, 4, "DejaVu Sans", 0.0, 1, 1, 1, "left", &pixels));
    // NaN compares false with every number, so a test for a size of zero or less does not catch
    // it.
    EXPECT_FALSE(graphics.getStringBitmapData(text, 4, 4, "DejaVu Sans", std::nan(""), 1, 1, 1, "left", &pixels));
    EXPECT_FALSE(graphics.getStringBitmapData(text, 4, 4, "DejaVu Sans", 12.0, 1, 1, 1, "left", &missing));
    EXPECT_FALSE(graphics.getStringBitmapData(text, 4, 4, "DejaVu Sans", 12.0, 1, 1, 1, "left", nullptr));
    EXPECT_EQ(log.lines().size(), 5u);
    // A refused call must leave the caller's buffer untouched.
    EXPECT_EQ(bitmap, std::vector<uint32_t>(16, 0xDEADBEEFu));
}

TEST_F(VisualGraphicsCanvasTest, FallbackActorShowWritesYellowTextAboveTheBottomLeftCorner) {
    OffscreenGraphics canvas(640, 120);
    ASSERT_TRUE(canvas.isReady());
    fillCanvas(0.0f, 0.0f, 0.0f, 1.0f);
    const VisualCamera camera;  // an actor's camera: the text must not depend on it
    // The shift would move the text if it were drawn through the current matrix; the position
    // checks below would then fail.
    canvas.graphics().translateMatrix(0.3, 0.2, 0.0);

    canvas.graphics().doFallbackActorShow("COVERART");

    const std::vector<uint32_t> pixels = canvas.readCanvas();
    // The start values lie outside the 640 x 120 canvas, so a canvas without text fails the checks
    // instead of passing with leftover zeros.
    int lowest = 1000, highest = -1, leftmost = 1000, rightmost = -1;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const uint32_t pixel = pixels[static_cast<std::size_t>(y) * canvas.width() + x];
            if (pixel == 0xFF000000u) continue;
            // The comparison is exact because the glyphs are expected without smoothing: a pixel
            // is either background or full yellow.
            ASSERT_EQ(pixel, 0xFFFFFF00u) << x << "," << y;
            lowest = std::min(lowest, y);
            highest = std::max(highest, y);
            leftmost = std::min(leftmost, x);
            rightmost = std::max(rightmost, x);
        }
    }
    EXPECT_GE(leftmost, 10);
    EXPECT_LE(leftmost, 12);
    EXPECT_GE(lowest, 62 - 3);  // glyph descenders reach below the baseline
    EXPECT_LE(highest, 62 + 13);
    // The literal repeats the expected message to get its length: 67 characters of 8 pixels
    // starting at column 10 end near 10 + 536 = 546, within the canvas. A change to the message's
    // length has to be made here as well.
    const int characters = static_cast<int>(std::strlen("COVERART: unimplemented show() method in VisualActor implementation"));
    EXPECT_NEAR(rightmost, 10 + characters * 8, 8);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// State a call leaves behind for the next one
// ---------------------------------------------------------------------------------------------

TEST_F(VisualGraphicsCanvasTest, DrawingATextureLeavesTheWrapModesOfTheTextureBoundBeforeAlone) {
    OffscreenGraphics canvas(16, 16);
    ASSERT_TRUE(canvas.isReady());
    VisualGraphics& graphics = canvas.graphics();
    const std::vector<uint32_t> picture(4 * 4, 0xFF336699u);
    const uint32_t* pixels = picture.data();
    const uint32_t drawn = graphics.getNextFreeTextureName();
    ASSERT_TRUE(graphics.copyARGBBitmapDataToTexture(drawn, 4, 4, false, &pixels));
    GLuint boundBefore = 0;
    glGenTextures(1, &boundBefore);
    glBindTexture(GL_TEXTURE_2D, boundBefore);
    // Both modes differ from the clamping that the draw applies, and from one another, so a change
    // to either shows up.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);

    const VisualCamera camera;
    std::vector<VisualVertex*> quad = makeQuad(camera, 1.0, 1.0);
    graphics.drawTexture(drawn, quad, false, Orbel::kBlend);
    deleteVertices(quad);

    GLint wrap[2] = {0, 0};
    // Wrap modes belong to the texture object and are queried through the binding, so the texture
    // is bound again in case the draw left another one in place.
    glBindTexture(GL_TEXTURE_2D, boundBefore);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap[0]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap[1]);
    EXPECT_EQ(wrap[0], GL_REPEAT);
    EXPECT_EQ(wrap[1], GL_MIRRORED_REPEAT);
    glBindTexture(GL_TEXTURE_2D, drawn);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap[0]);
    EXPECT_EQ(wrap[0], GL_CLAMP);  // the drawn texture got them
    glDeleteTextures(1, &boundBefore);
    graphics.deleteTextures(1, &drawn);
}

TEST_F(VisualGraphicsCanvasTest, AnUploadLeavesTheTextureEnvironmentAsItFoundIt) {
    OffscreenGraphics canvas(16, 16);
    ASSERT_TRUE(canvas.isReady());
    VisualGraphics& graphics = canvas.graphics();
    // Turning rectangles off matches the false passed to the upload below; sides of 3 and 5 are no
    // powers of two, so the picture does not fit its texture exactly.
    graphics.setTextureRectExtensionDisabled(true);
    const std::vector<uint32_t> picture(3 * 5, 0x80FF0000u);
    const uint32_t* pixels = picture.data();
    // Two starting modes are needed: an upload that ended by setting one fixed mode would pass
    // with that mode and fail with the other.
    for (const GLint before : {GL_MODULATE, GL_REPLACE}) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, before);
        const uint32_t name = graphics.getNextFreeTextureName();
        ASSERT_TRUE(graphics.copyARGBBitmapDataToTexture(name, 3, 5, false, &pixels));
        GLint after = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &after);
        EXPECT_EQ(after, before);  // not GL_DECAL, which would ignore the vertex colours of later draws
        graphics.deleteTextures(1, &name);
    }
}

// ---------------------------------------------------------------------------------------------
// OpenGL only where the context is current
// ---------------------------------------------------------------------------------------------

TEST_F(VisualGraphicsCanvasTest, ACallWithoutTheContextCurrentEndsTheTestBuildLoudly) {
    // In this style the child process starts the test program afresh and runs up to the death
    // statement, instead of continuing from a bare fork, which is unreliable once other threads
    // exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The view exists but this thread does not hold its context: as a host thread after a frame.
    OffscreenGraphics canvas(16, 16);
    ASSERT_TRUE(canvas.isReady());
    // Gives up the context that the offscreen canvas left current on this thread, while the canvas
    // itself stays alive.
    Orbel::VisualGraphicsCore::getInstance()->unlockContext();
    // The statement runs in a child process, so the parent survives and its own context state does
    // not change. The message has to name the method that was called; the thread number varies and
    // is matched as digits.
    EXPECT_DEATH(canvas.graphics().getNextFreeTextureName(),
                 "OpenGL call VisualGraphics::getNextFreeTextureName without a current context on thread [0-9]+");
    const uint32_t names[] = {1};
    EXPECT_DEATH(canvas.graphics().deleteTextures(1, names), "VisualGraphics::deleteTextures without a current context");
    // Inside the lock every call is fine again.
    ASSERT_TRUE(Orbel::VisualGraphicsCore::getInstance()->lockContext());
    const uint32_t name = canvas.graphics().getNextFreeTextureName();
    EXPECT_NE(name, 0u);
    // The context is still locked here, which the deletion needs just as much as the creation did.
    canvas.graphics().deleteTextures(1, &name);
}
