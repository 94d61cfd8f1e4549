/*
 * Checks that pictures survive the way into an OpenGL texture and back, and that loading, copying,
 * filtering and scaling leave the container in the expected state. Each test runs twice on an
 * offscreen canvas, with rectangle textures and with power-of-two 2D textures, since the two
 * differ in texture size and in logical coordinates. A test typically uploads words made in
 * memory, works on the container and compares what readBack returns. Pixel rows run from the
 * bottom up throughout, both in uploads and in what is read back. The fixture gives each test a
 * preferences folder of its own and sets the texture kind before any container is made.
 */
#include "VisualTextureContainer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GraphicsSanitizerSupport.h"
#include "LogCapture.h"
#include "OffscreenGraphics.h"
#include "TestPictureFiles.h"
#include "VisualConvolutionFilter.h"
#include "VisualGraphics.h"
#include "VisualPreferences.h"

using Orbel::PixelRect;
using Orbel::VisualConvolutionFilter;
using Orbel::VisualGraphics;
using Orbel::VisualPreferences;
using Orbel::VisualTextureContainer;
using QuorvaneTest::OffscreenGraphics;
namespace fs = std::filesystem;

namespace {

// The pixel buffers handed out by createARGBImagePixels and applyToPixelData are released with
// free, so the default delete[] of unique_ptr would not match.
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
typedef std::unique_ptr<uint32_t[], FreeDeleter> Pixels;

/// Neighbouring pixels all differ and every channel varies, so a flip, a shift or a swapped
/// channel cannot go unnoticed.
std::vector<uint32_t> makeGradient(unsigned width, unsigned height) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            // Example: x = 2, y = 1 gives 0xFF0E0505, from 2 * 7, 1 * 5 and 2 + 3 * 1. The masks
            // let each channel wrap within its byte instead of spilling into the next: x = 37
            // gives 259, stored as 3.
            pixels[static_cast<std::size_t>(y) * width + x] = 0xFF000000u | ((x * 7u) & 0xFFu) << 16 |
                                                               ((y * 5u) & 0xFFu) << 8 | ((x + 3u * y) & 0xFFu);
        }
    }
    return pixels;
}

// Copies the pixels into a vector and frees the buffer. A container that yields no pixels gives an
// empty vector, so a comparison fails cleanly instead of reading through a null pointer.
std::vector<uint32_t> readBack(const VisualTextureContainer& container) {
    Pixels pixels(container.createARGBImagePixels());
    if (!pixels) return {};
    return std::vector<uint32_t>(pixels.get(), pixels.get() + container.getImageWidth() * container.getImageHeight());
}

}  // namespace

/// An offscreen canvas, once with rectangle textures and once with the power-of-two 2D path.
class VisualTextureContainerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvane-textures-XXXXXX").string();
        // mkdtemp writes the name it chose over the X characters, so it needs the string's own
        // writable buffer.
        configFolder = mkdtemp(pattern.data());
        // Set before the canvas is made, so preferences read from then on come from the empty
        // folder and not from the user's own.
        setenv("QUORVANE_CONFIG_DIR", configFolder.c_str(), 1);
        canvas = std::make_unique<OffscreenGraphics>(200, 100);
        ASSERT_TRUE(canvas->isReady());
        // The parameter true keeps rectangle textures and false turns them off. This has to come
        // before a test makes its first container, whose texture kind depends on it.
        graphics().setTextureRectExtensionDisabled(!useRectangleTextures());
    }
    void TearDown() override {
        // Taken down in reverse: first the canvas with its graphics, then the preferences, and the
        // variable and the folder last. The containers are locals of the tests and are already
        // gone by now.
        canvas.reset();
        VisualPreferences::dispose();
        unsetenv("QUORVANE_CONFIG_DIR");
        std::error_code ignored;
        // The overload with an error code does not throw when something cannot be removed, so
        // cleaning up cannot break a test.
        fs::remove_all(configFolder, ignored);
    }
    bool useRectangleTextures() const { return GetParam(); }
    VisualGraphics& graphics() const { return canvas->graphics(); }

    std::string configFolder;
    std::unique_ptr<OffscreenGraphics> canvas;
};

// The last argument turns the parameter into a readable suffix, so a failure names the texture
// kind instead of an index.
INSTANTIATE_TEST_SUITE_P(TextureKinds, VisualTextureContainerTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "RectangleTextures" : "PowerOfTwoTextures";
                         });

TEST_P(VisualTextureContainerTest, UploadedPixelsReadBackExactlyBottomRowFirst) {
    const std::vector<uint32_t> picture = makeGradient(300, 200);
    VisualTextureContainer container;
    ASSERT_TRUE(container.initWithARGBPixelData(picture.data(), 300, 200));
    EXPECT_NE(container.getTextureName(), 0u);
    EXPECT_EQ(container.getUseRectExtension(), useRectangleTextures());
    EXPECT_EQ(container.getImageWidth(), 300u);
    EXPECT_EQ(container.getImageHeight(), 200u);
    // A rectangle texture is as large as the picture and is addressed in texels. A 2D texture
    // grows to the next power of two on each side, 300 to 512 and 200 to 256, and the logical size
    // is the share the picture fills: 0.5859375 by 0.78125.
    if (useRectangleTextures()) {
        EXPECT_EQ(container.getTextureWidth(), 300u);
        EXPECT_DOUBLE_EQ(container.getTextureLogicalWidth(), 300.0);
        EXPECT_DOUBLE_EQ(container.getTextureLogicalHeight(), 200.0);
    } else {
        EXPECT_EQ(container.getTextureWidth(), 512u);
        EXPECT_EQ(container.getTextureHeight(), 256u);
        EXPECT_DOUBLE_EQ(container.getTextureLogicalWidth(), 300.0 / 512.0);
        EXPECT_DOUBLE_EQ(container.getTextureLogicalHeight(), 200.0 / 256.0);
    }
    // The words come back in the order they went in, so neither the upload nor the reading turns
    // the rows over.
    EXPECT_EQ(readBack(container), picture);
}

TEST_P(VisualTextureContainerTest, AOnePixelPictureFillsItsTexture) {
    const uint32_t pixel = 0xFF336699u;
    VisualTextureContainer container;
    ASSERT_TRUE(container.initWithARGBPixelData(&pixel, 1, 1));
    // One texel, or the whole of a 1 x 1 2D texture: 1.0 either way.
    EXPECT_DOUBLE_EQ(container.getTextureLogicalWidth(), 1.0);
    EXPECT_DOUBLE_EQ(container.getTextureLogicalHeight(), 1.0);
    // The braces make a vector with one element of this value; parentheses would make one with
    // that many elements.
    EXPECT_EQ(readBack(container), std::vector<uint32_t>{pixel});
}

TEST_P(VisualTextureContainerTest, ACoverDecodesIntoATextureOfItsSize) {
    const QuorvaneTest::TestPicture cover = QuorvaneTest::makeQuadrantPicture(600, 600, false);
    const std::string jpeg = QuorvaneTest::encodeJPEG(cover, QuorvaneTest::JPEGKind::kProgressive);
    VisualTextureContainer container;
    ASSERT_TRUE(container.initWithEncodedData(jpeg.data(), jpeg.size()));
    EXPECT_EQ(container.getImageWidth(), 600u);
    EXPECT_EQ(container.getImageHeight(), 600u);
    // The next power of two above 600 is 1024, so the picture fills 0.5859375 of each side of a 2D
    // texture.
    const double expectedLogicalSide = useRectangleTextures() ? 600.0 : 600.0 / 1024.0;
    EXPECT_DOUBLE_EQ(container.getTextureLogicalWidth(), expectedLogicalSide);
    EXPECT_EQ(container.getTextureWidth(), useRectangleTextures() ? 600u : 1024u);
    const std::vector<uint32_t> pixels = readBack(container);
    // Fatal on purpose: the lines below index into the vector, and a short or empty one must stop
    // the test here.
    ASSERT_EQ(pixels.size(), 600u * 600u);
    // Bottom row first: the first word is the bottom left (blue) quadrant.
    EXPECT_TRUE(QuorvaneTest::wordsAreNear(pixels[150 * 600 + 150], QuorvaneTest::kQuadrantBottomLeft, 6));
    // Row 450 and column 450 lie in the middle of the top right quadrant, far from its edges. JPEG
    // is lossy, so the colours are compared with a tolerance and not exactly.
    EXPECT_TRUE(QuorvaneTest::wordsAreNear(pixels[450 * 600 + 450], QuorvaneTest::kQuadrantTopRight, 6));
}

TEST_P(VisualTextureContainerTest, BadOrOversizedDataLeavesNoTextureAndALogLine) {
    const QuorvaneTest::TestPicture cover = QuorvaneTest::makeQuadrantPicture(32, 32, false);
    const std::string png = QuorvaneTest::encodePNG(cover, QuorvaneTest::PNGKind::kTrueColour);
    // Only the declared size changes; the encoded picture is still the one of 32 x 32, so the
    // refusal must come from the declared width.
    const std::string wide = QuorvaneTest::withDeclaredSize(png, 20000, 32);  // wider than 16384
    VisualTextureContainer container;
    const uint32_t pixel = 0xFFFFFFFFu;
    // The container starts with a valid texture. The failed load has to take it away, and
    // hasTexture would be false anyway if the container had been empty.
    ASSERT_TRUE(container.initWithARGBPixelData(&pixel, 1, 1));
    {
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(container.initWithEncodedData(png.data(), png.size() / 2));
        EXPECT_TRUE(log.contains("PNG picture refused"));
        // The logged size is the number of bytes passed in, here half of the PNG, which is cut off
        // in the middle.
        EXPECT_TRUE(log.contains("err: anImageRef == NULL (size: " + std::to_string(png.size() / 2) + ")"));
    }
    EXPECT_FALSE(container.hasTexture());
    EXPECT_EQ(container.getImageWidth(), 0u);
    {
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(container.initWithEncodedData(wide.data(), wide.size()));
        EXPECT_TRUE(log.contains("exceeds the maximum texture size"));
    }
    // Without a texture there is nothing to read, and the result is null; readBack relies on this.
    EXPECT_EQ(container.createARGBImagePixels(), nullptr);
}

TEST_P(VisualTextureContainerTest, ACopyIsASecondTextureOfTheSamePicture) {
    const std::vector<uint32_t> picture = makeGradient(30, 20);
    VisualTextureContainer original;
    ASSERT_TRUE(original.initWithARGBPixelData(picture.data(), 30, 20));
    VisualTextureContainer copy(original);
    EXPECT_NE(copy.getTextureName(), 0u);
    // A shared texture name would mean that releasing one container takes the picture from the
    // other.
    EXPECT_NE(copy.getTextureName(), original.getTextureName());
    EXPECT_EQ(copy.getTextureWidth(), original.getTextureWidth());
    EXPECT_DOUBLE_EQ(copy.getTextureLogicalHeight(), original.getTextureLogicalHeight());
    EXPECT_EQ(readBack(copy), picture);

    VisualTextureContainer assigned;
    // Assigned from the copy, not from the original, so that releasing the copy next shows whether
    // assignment made a texture of its own.
    assigned = copy;
    copy.releaseTextureData();  // the copies are independent
    EXPECT_EQ(readBack(assigned), picture);
    const uint32_t nameBefore = assigned.getTextureName();
    // Self-assignment must leave the texture alone. Releasing the old one before copying would
    // destroy the very picture to be copied.
    assigned = assigned;
    EXPECT_EQ(assigned.getTextureName(), nameBefore);

    // Assigning an empty container drops the texture held so far and sets the image size back to
    // 0.
    assigned = VisualTextureContainer();
    EXPECT_FALSE(assigned.hasTexture());
    EXPECT_EQ(assigned.getImageWidth(), 0u);
}

TEST_P(VisualTextureContainerTest, ConvolutionFiltersEveryChannelInPlace) {
    const std::vector<uint32_t> picture = makeGradient(40, 30);
    VisualTextureContainer container;
    ASSERT_TRUE(container.initWithARGBPixelData(picture.data(), 40, 30));
    const uint32_t name = container.getTextureName();
    const VisualConvolutionFilter filter(VisualConvolutionFilter::kEmboss, 3, 3);
    ASSERT_TRUE(container.applyConvolutionFilter(filter));

    // The reference result comes from running the same filter on the words in memory. BGRA with
    // the reversed 8-8-8-8 type describes words of the form 0xAARRGGBB, the layout makeGradient
    // produces.
    uint32_t* expected = nullptr;
    ASSERT_TRUE(filter.applyToPixelData(picture.data(), 40, 30, Orbel::kGL_BGRA, Orbel::kGL_UNSIGNED_INT_8_8_8_8_REV,
                                        &expected, 1));
    // Takes over the buffer that the filter allocated, so it is freed even if a check below fails.
    // The raw pointer stays valid as long as this object lives.
    Pixels expectedPixels(expected);
    EXPECT_EQ(readBack(container), std::vector<uint32_t>(expected, expected + 40 * 30));
    // Guards against a filter that does nothing on both paths, which would satisfy the comparison
    // above.
    EXPECT_NE(readBack(container), picture);
    // The same name shows that the filtered pixels went into the existing texture; no second one
    // was made.
    EXPECT_EQ(container.getTextureName(), name);
    EXPECT_EQ(container.getImageWidth(), 40u);
}

TEST_P(VisualTextureContainerTest, ResamplingReplacesTheTextureWithTheScaledPicture) {
    const QuorvaneTest::TestPicture quadrants = QuorvaneTest::makeQuadrantPicture(64, 32, false);
    // Rows from the bottom for the upload.
    std::vector<uint32_t> bottomUp;
    // The test before the decrement lets an unsigned counter run from 31 down to 0 and stop. Row
    // 31, the bottom one of the picture, is therefore copied first.
    for (uint32_t row = 32; row-- > 0;) {
        bottomUp.insert(bottomUp.end(), quadrants.pixels.begin() + row * 64, quadrants.pixels.begin() + (row + 1) * 64);
    }
    VisualTextureContainer container;
    ASSERT_TRUE(container.initWithARGBPixelData(bottomUp.data(), 64, 32));
    ASSERT_TRUE(container.resampleTexturePixels(PixelRect{16, 8}));
    EXPECT_EQ(container.getImageWidth(), 16u);
    EXPECT_EQ(container.getImageHeight(), 8u);
    const std::vector<uint32_t> scaled = readBack(container);
    ASSERT_EQ(scaled.size(), 128u);
    // From 64 x 32 to 16 x 8, each pixel stands for a block of 4 x 4. The corners lie well inside
    // their quadrants, so no neighbouring colour mixes in and they can be compared exactly.
    EXPECT_EQ(scaled[0], QuorvaneTest::kQuadrantBottomLeft);
    EXPECT_EQ(scaled[15], QuorvaneTest::kQuadrantBottomRight);
    // Row 7 is the top one, as rows count from the bottom: index 112 is its left end and 127 its
    // right end.
    EXPECT_EQ(scaled[7 * 16], QuorvaneTest::kQuadrantTopLeft);
    EXPECT_EQ(scaled[7 * 16 + 15], QuorvaneTest::kQuadrantTopRight);
    // A target with a side of 0 is refused.
    EXPECT_FALSE(container.resampleTexturePixels(PixelRect{0, 8}));
}
