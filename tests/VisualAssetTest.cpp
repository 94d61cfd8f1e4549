/*
 * Checks a visual asset from two sides: by drawing it into an offscreen canvas and reading pixels
 * back, and by looking directly at its box, vertices, image and animations. Each test runs in a
 * fixture that builds a fresh canvas and configuration folder and afterwards disposes the
 * process-wide animation queue, timing and preferences. Pictures reach an asset through setImage,
 * which builds the textured quad that draw puts on the canvas. Timed tests move a test clock by
 * hand and then call processAnimations, so the expected values are exact points on the way and do
 * not depend on the speed of the machine.
 */
#include "VisualAsset.h"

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
#include "TestClock.h"
#include "TestPictureFiles.h"
#include "VisualAnimation.h"
#include "VisualAnimationQueue.h"
#include "VisualGraphics.h"
#include "VisualImage.h"
#include "VisualPreferences.h"
#include "VisualTiming.h"

using namespace Orbel;
using QuorvaneTest::OffscreenGraphics;
namespace fs = std::filesystem;

namespace {

// The shorter side spans 2 coordinate units over 200 pixels, so one unit is 100 pixels. A picture
// of 100 x 100 pixels therefore fills a box of 1 x 1 unit, from -0.5 to 0.5 around the centre.
constexpr int32_t kCanvasWidth = 400;
constexpr int32_t kCanvasHeight = 200;

// Gives a stop value but no start value. The copy test shows what follows: a fade to 0.0 on an
// asset with the default opacity begins at 1.0.
VisualAnimation fade(double stopValue, uint32_t durationInMilliseconds) {
    VisualAnimation animation(kOpacityAnimatedProperty);
    animation.setStopValue(stopValue);
    animation.setDurationInMilliseconds(durationInMilliseconds);
    return animation;
}

VisualAnimation grow(double stopValue) {
    VisualAnimation animation(kSizeAnimatedProperty);
    animation.setStopValue(stopValue);
    animation.setDurationInMilliseconds(1000);
    return animation;
}

// An asset answers null for a property that has no animation, so the test needs no access to the
// queue itself.
bool hasAnimation(const VisualAsset& asset, AnimatedProperty property) {
    return asset.getAnimation(property) != nullptr;
}

}  // namespace

/// An offscreen canvas of 400 x 200 pixels (coordinates -2..2 by -1..1), cleared to transparent
/// black, once with rectangle textures and once with the power-of-two 2D path.
class VisualAssetTest : public ::testing::TestWithParam<bool> {
protected:
    // The configuration folder is set before the canvas exists, so that code reading it during
    // setup already finds the test's own. mkdtemp replaces the X characters in place and needs a
    // writable buffer, hence the named string instead of a temporary. The parameter is true for
    // rectangle textures, while the setter takes "disabled", hence the negation.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvane-asset-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        setenv("QUORVANE_CONFIG_DIR", folder.c_str(), 1);
        canvas = std::make_unique<OffscreenGraphics>(kCanvasWidth, kCanvasHeight);
        ASSERT_TRUE(canvas->isReady());
        graphics().setTextureRectExtensionDisabled(!GetParam());
        graphics().setCanvasBackgroundColor(transparent);
    }
    // The queue, the timing and the preferences outlive a single test, so they are disposed here
    // to keep one test's state out of the next. The preferences go before the variable is unset
    // and the folder is deleted, while the place they belong to still exists.
    void TearDown() override {
        VisualAnimationQueue::dispose();
        VisualTiming::dispose();
        canvas.reset();
        VisualPreferences::dispose();
        unsetenv("QUORVANE_CONFIG_DIR");
        // The overload with an error code does not throw on a failed removal, so a leftover
        // temporary folder cannot fail a test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    VisualGraphics& graphics() const { return canvas->graphics(); }

    /// The file written to disk and read back, decoded as the render step decodes the cover.
    std::unique_ptr<VisualImage> imageFromFile(const std::string& name, const std::string& bytes) const {
        const std::string path = (fs::path(folder) / name).string();
        QuorvaneTest::writeFile(path, bytes);
        const std::string loaded = QuorvaneTest::readFile(path);
        auto image = std::make_unique<VisualImage>();
        image->addData(loaded.data(), loaded.size());
        // Null tells the caller that the bytes could not be decoded. Callers assert on it before
        // using the image.
        if (!image->initWithLoadedEncodedData()) return nullptr;
        return image;
    }
    // Fills the whole picture with one word, alpha in the top byte, then red, green and blue; the
    // default is opaque white. One side is widened before the multiplication so that the product
    // is computed in std::size_t.
    std::unique_ptr<VisualImage> solidImage(uint32_t width, uint32_t height, uint32_t word = 0xFFFFFFFFu) const {
        const std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height, word);
        auto image = std::make_unique<VisualImage>();
        if (!image->initWithARGBPixelData(pixels.data(), width, height)) return nullptr;
        return image;
    }
    // Clearing first keeps pixels of an earlier frame from passing for new ones, which matters
    // where a test draws twice. Resetting the matrix makes each frame start from the same
    // transformation.
    void drawFrame(VisualAsset& asset) {
        graphics().clearCanvasBackground();
        graphics().resetModelViewMatrix();
        asset.draw();
    }
    /// With QUORVANE_SAVE_FRAMES set to a folder, the canvas goes there as a PNG (top row first).
    void saveFrameIfAsked(const std::string& name) const {
        const char* target = std::getenv("QUORVANE_SAVE_FRAMES");
        if (!target) return;
        const std::vector<uint32_t> bottomUp = canvas->readCanvas();
        QuorvaneTest::TestPicture frame;
        frame.width = kCanvasWidth;
        frame.height = kCanvasHeight;
        // The canvas is read from its bottom row up, while a PNG starts at the top, so rows are
        // copied from 199 down to 0. The first one copied begins at word 199 * 400 = 79600. The
        // decrement happens inside the condition, so the body sees row 0 last and never a negative
        // row.
        for (int32_t row = kCanvasHeight; row-- > 0;) {
            frame.pixels.insert(frame.pixels.end(), bottomUp.begin() + row * kCanvasWidth,
                                bottomUp.begin() + (row + 1) * kCanvasWidth);
        }
        // The colours are premultiplied, so over black they are already the visible ones and only
        // the alpha has to be made opaque.
        for (uint32_t& word : frame.pixels) word |= 0xFF000000u;  // shown over black
        QuorvaneTest::writeFile((fs::path(target) / name).string(),
                                QuorvaneTest::encodePNG(frame, QuorvaneTest::PNGKind::kTrueColour));
    }

    std::string folder;
    std::unique_ptr<OffscreenGraphics> canvas;
};

// Runs each test of the suite once per texture path and puts the readable suffix into its name, so
// a failure shows which path broke.
INSTANTIATE_TEST_SUITE_P(TextureKinds, VisualAssetTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "RectangleTextures" : "PowerOfTwoTextures";
                         });

// The four quadrants have different colours, so a flipped or mirrored picture puts a wrong colour
// under at least one probe. JPEG is lossy and gets a tolerance of 8; PNG keeps its values and
// needs just 1 for rounding in the blending. For the translucent yellow, 0xF0 * 0x80 / 0xFF is
// about 120, which is 0x78.
TEST_P(VisualAssetTest, ACoverIsDrawnUprightAndUnmirroredWithPremultipliedTransparency) {
    const QuorvaneTest::TestPicture opaque = QuorvaneTest::makeQuadrantPicture(100, 100, false);
    const QuorvaneTest::TestPicture translucent = QuorvaneTest::makeQuadrantPicture(100, 100, true);
    const struct {
        const char* name;
        std::string bytes;
        uint32_t bottomRight;
        int tolerance;
    } files[] = {
        {"cover.jpg", QuorvaneTest::encodeJPEG(opaque, QuorvaneTest::JPEGKind::kBaseline),
         QuorvaneTest::kQuadrantBottomRight, 8},
        // Over transparent black, premultiplied blending leaves the premultiplied word itself:
        // yellow 0xF0F000 at alpha 0x80.
        {"cover.png", QuorvaneTest::encodePNG(translucent, QuorvaneTest::PNGKind::kTrueColourWithAlpha), 0x80787800u,
         1},
    };
    // The image is decoded anew in each round and the asset lives for one round, so nothing of the
    // JPEG remains when the PNG is drawn.
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        std::unique_ptr<VisualImage> image = imageFromFile(file.name, file.bytes);
        ASSERT_NE(image, nullptr);
        VisualAsset asset;
        asset.setImage(*image);
        drawFrame(asset);
        saveFrameIfAsked(std::string(GetParam() ? "rect-" : "pot-") + file.name + ".png");

        // The 100 x 100 box sits in the middle of the canvas: x 150..250, y 50..150 from the bottom.
        const struct {
            // Counted from the lower left corner of the canvas. The first four points lie in the
            // middle of the quadrants, 25 pixels from the box's edges, where filtering at a border
            // cannot mix colours. The last two lie 50 pixels outside the box and must stay clear.
            int32_t x, y;
            uint32_t expected;
        } probes[] = {
            {175, 125, QuorvaneTest::kQuadrantTopLeft}, {225, 125, QuorvaneTest::kQuadrantTopRight},
            {175, 75, QuorvaneTest::kQuadrantBottomLeft}, {225, 75, file.bottomRight},
            {100, 100, 0x00000000u}, {300, 100, 0x00000000u},
        };
        for (const auto& probe : probes) {
            const uint32_t drawn = canvas->pixelAt(probe.x, probe.y);
            EXPECT_TRUE(QuorvaneTest::wordsAreNear(drawn, probe.expected, file.tolerance))
                << "at " << probe.x << "," << probe.y << std::hex << ": 0x" << drawn << " expected 0x"
                << probe.expected;
        }
    }
}

// Opacity multiplies alpha as well as colour, since the blending is premultiplied: 0xFF becomes
// 0x80 after rounding, 0xC0 becomes 0x60, 0x80 becomes 0x40 and 0x40 becomes 0x20. The probe is
// the centre of the canvas, which a 50 x 50 picture covers.
TEST_P(VisualAssetTest, OpacityHalvesColourAndAlphaOfTheDrawnPicture) {
    std::unique_ptr<VisualImage> image = solidImage(50, 50, 0xFFC08040u);
    ASSERT_NE(image, nullptr);
    VisualAsset asset;
    asset.setImage(*image);
    asset.setOpacityValue(0.5);
    drawFrame(asset);
    EXPECT_TRUE(QuorvaneTest::wordsAreNear(canvas->pixelAt(200, 100), 0x80604020u, 1))
        << std::hex << canvas->pixelAt(200, 100);
}

TEST_P(VisualAssetTest, ANewAssetHasDefaultsAndDrawsNothing) {
    VisualAsset asset;
    EXPECT_DOUBLE_EQ(asset.getOpacityValue(), 1.0);
    EXPECT_DOUBLE_EQ(asset.getScaleFactor(), 1.0);
    EXPECT_DOUBLE_EQ(asset.getRotationAngle(), 0.0);
    EXPECT_FALSE(asset.hasImage());
    EXPECT_EQ(asset.getBox()->getNumberOfVertexChains(), 0u);
    drawFrame(asset);
    // An assertion ends the test at the first wrong pixel; an expectation could report up to 80000
    // of them.
    for (uint32_t word : canvas->readCanvas()) ASSERT_EQ(word, 0u);
}

TEST_P(VisualAssetTest, TheImageQuadCoversTheBoxAndShowsTheUsedPartOfTheTexture) {
    std::unique_ptr<VisualImage> image = solidImage(100, 100);
    ASSERT_NE(image, nullptr);
    VisualAsset asset;
    asset.setImage(*image);
    asset.setImage(*image);  // twice: still one quad
    ASSERT_EQ(asset.getBox()->getNumberOfVertexChains(), 1u);
    const VertexChain* quad = asset.getBox()->getVertexChain(0ul);
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(quad->size(), 4u);
    // Rectangle textures are addressed in pixels, so the far edge is 100. The other path places
    // the picture in a texture with sides of 128 and addresses it by fractions, so the used part
    // ends at 100 / 128 = 0.78125. Going up to 1.0 there would show the unused margin.
    const double logicalSide = GetParam() ? 100.0 : 100.0 / 128.0;
    const struct {
        // The order is top left, bottom left, bottom right, top right. The upper corners carry the
        // larger t, which belongs to the picture standing upright.
        double x, y, s, t;
    } corners[] = {{-0.5, 0.5, 0.0, logicalSide}, {-0.5, -0.5, 0.0, 0.0}, {0.5, -0.5, logicalSide, 0.0},
                   {0.5, 0.5, logicalSide, logicalSide}};
    for (std::size_t index = 0; index < 4; ++index) {
        const VisualVertex& vertex = *(*quad)[index];
        EXPECT_DOUBLE_EQ(vertex.vertexPosition.x, corners[index].x) << index;
        EXPECT_DOUBLE_EQ(vertex.vertexPosition.y, corners[index].y) << index;
        EXPECT_DOUBLE_EQ(vertex.vertexPosition.z, -0.01) << index;
        EXPECT_DOUBLE_EQ(vertex.texCoordPosition.s, corners[index].s) << index;
        EXPECT_DOUBLE_EQ(vertex.texCoordPosition.t, corners[index].t) << index;
    }
}

TEST_P(VisualAssetTest, SettingTheAssetsOwnImageKeepsIt) {
    std::unique_ptr<VisualImage> image = solidImage(40, 20, 0xFF00FF00u);
    ASSERT_NE(image, nullptr);
    VisualAsset asset;
    asset.setImage(*image);
    VisualImage* own = asset.getImage();
    const uint32_t textureName = own->getTextureContainer()->getTextureName();
    // The argument refers to the image that the asset itself owns. Releasing the old image before
    // reading the new one would leave this reference dangling, so the same object and the same
    // texture have to survive the call.
    asset.setImage(*asset.getImage());
    ASSERT_TRUE(asset.hasImage());
    EXPECT_EQ(asset.getImage(), own);
    EXPECT_EQ(asset.getImage()->getTextureContainer()->getTextureName(), textureName);
    EXPECT_EQ(asset.getBox()->getVertexChain(0ul)->size(), 4u);
    drawFrame(asset);
    EXPECT_EQ(canvas->pixelAt(200, 100), 0xFF00FF00u);

    // Removing the image also takes its pixel size out of the box, so no stale size is left for a
    // later layout.
    asset.removeImage();
    EXPECT_FALSE(asset.hasImage());
    EXPECT_EQ(asset.getBox()->getContentPixelWidth(), 0u);
}

// Setting the opacity before the image shows that it is kept by the asset and applied to vertices
// made later. The premultiplied components become 1.0 * 0.25, while the plain red stays 1.0, so a
// later change of opacity can start from the full colour.
TEST_P(VisualAssetTest, OpacityScalesTheVertexColoursAndReachesNewVertices) {
    std::unique_ptr<VisualImage> image = solidImage(10, 10);
    ASSERT_NE(image, nullptr);
    VisualAsset asset;
    asset.setOpacityValue(0.25);
    asset.setImage(*image);  // the quad is built after the opacity was set
    for (const VisualVertex* vertex : *asset.getBox()->getVertexChain(0ul)) {
        EXPECT_DOUBLE_EQ(vertex->vertexColor.rPremultiplied, 0.25);
        EXPECT_DOUBLE_EQ(vertex->vertexColor.aPremultiplied, 0.25);
        EXPECT_DOUBLE_EQ(vertex->vertexColor.r, 1.0);
    }
}

TEST_P(VisualAssetTest, AnimationValuesAndCallbacksUseTheirUnits) {
    VisualAsset asset;
    asset.setRotationAngle(90.0);
    // A rotation is animated in full turns but stored in degrees: 90 / 360 gives 0.25, and the
    // callback's 0.5 below becomes 180.
    EXPECT_DOUBLE_EQ(asset.getCurrentAnimationValueOfProperty(kRotationAnimatedProperty), 0.25);
    VisualAnimatedAsset* animated = &asset;
    VisualAsset::animateRotation(0.5, animated);
    EXPECT_DOUBLE_EQ(asset.getRotationAngle(), 180.0);
    VisualAsset::animateScaleFactor(0.5, animated);
    EXPECT_DOUBLE_EQ(asset.getScaleFactor(), 0.5);
    // The box keeps a scale factor of its own, which has to follow the asset's.
    EXPECT_DOUBLE_EQ(asset.getBox()->getScaleFactor(), 0.5);
    VisualAsset::animateOpacity(0.3, animated);
    EXPECT_DOUBLE_EQ(asset.getCurrentAnimationValueOfProperty(kOpacityAnimatedProperty), 0.3);
    EXPECT_DOUBLE_EQ(asset.getCurrentAnimationValueOfProperty(kSizeAnimatedProperty), 0.5);
    EXPECT_DOUBLE_EQ(asset.getCurrentAnimationValueOfProperty(kCustomAnimatedProperty), 0.0);

    // The capture starts just before the two calls that are expected to complain, so exactly two
    // lines must arrive. A location has no single number as its value and is reported like an
    // undefined property, with 0.0 as the answer.
    QuorvaneTest::LogCapture log;
    EXPECT_DOUBLE_EQ(asset.getCurrentAnimationValueOfProperty(kLocationAnimatedProperty), 0.0);
    EXPECT_DOUBLE_EQ(asset.getCurrentAnimationValueOfProperty(static_cast<AnimatedProperty>(9)), 0.0);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("unknown AnimatedProperty 3 in file: "), std::string::npos);
    EXPECT_NE(lines[1].find("unknown AnimatedProperty 9"), std::string::npos);
}

TEST_P(VisualAssetTest, ACopyIsADistinctOwnerOfItsAnimations) {
    QuorvaneTest::TestClock clock(100.0);
    std::unique_ptr<VisualImage> image = solidImage(20, 20);
    ASSERT_NE(image, nullptr);
    VisualAsset original;
    original.setImage(*image);
    VisualAnimation fadeOut = fade(0.0, 1000);
    original.addAnimation(fadeOut);

    // Held by pointer so that the copy can be destroyed in the middle of the test, while the
    // original's fade is still running.
    auto copy = std::make_unique<VisualAsset>(original);
    EXPECT_NE(copy->getIdentifier(), original.getIdentifier());
    EXPECT_NE(copy->getImage(), original.getImage());
    EXPECT_NE(copy->getImage()->getTextureContainer()->getTextureName(),
              original.getImage()->getTextureContainer()->getTextureName());
    ASSERT_TRUE(hasAnimation(*copy, kOpacityAnimatedProperty));
    ASSERT_TRUE(hasAnimation(original, kOpacityAnimatedProperty));
    EXPECT_NE(copy->getAnimation(kOpacityAnimatedProperty), original.getAnimation(kOpacityAnimatedProperty));

    // A new fade of the copy replaces only the copy's fade.
    VisualAnimation fadeIn = fade(1.0, 500);
    copy->addAnimation(fadeIn);
    clock.tick(250);
    VisualAnimationQueue::processAnimations();
    // A quarter of the original's 1000 milliseconds has passed, so it stands at 1.0 - 0.25 = 0.75.
    // The copy would show the same value if it still followed the fade it was copied with; its new
    // fade heads for 1.0 and keeps it above.
    EXPECT_NEAR(original.getOpacityValue(), 0.75, 1e-9);
    EXPECT_GT(copy->getOpacityValue(), 0.75);

    // Deleting the copy takes its animations along and leaves the original's running.
    copy.reset();
    // Another 250 milliseconds bring the original to 0.5. The queue is processed after the copy is
    // gone, so an animation left behind would act on a deleted asset.
    clock.tick(250);
    VisualAnimationQueue::processAnimations();
    EXPECT_NEAR(original.getOpacityValue(), 0.5, 1e-9);
    EXPECT_TRUE(hasAnimation(original, kOpacityAnimatedProperty));

    VisualAsset assigned;
    const VisualItemIdentifier assignedIdentifier = assigned.getIdentifier();
    // Assignment takes over image and animations but not the identifier: the target stays the item
    // it was and owns its animations separately from the source.
    assigned = original;
    EXPECT_EQ(assigned.getIdentifier(), assignedIdentifier);
    EXPECT_TRUE(assigned.hasImage());
    EXPECT_TRUE(hasAnimation(assigned, kOpacityAnimatedProperty));
    EXPECT_TRUE(hasAnimation(original, kOpacityAnimatedProperty));
}

TEST_P(VisualAssetTest, RemovingAnimationsByPropertyOrAll) {
    QuorvaneTest::TestClock clock(100.0);
    VisualAsset asset;
    VisualAnimation fadeOut = fade(0.0, 1000);
    VisualAnimation larger = grow(2.0);
    asset.addAnimation(fadeOut);
    asset.addAnimation(larger);
    asset.removeAnimations(kOpacityAnimatedProperty);
    EXPECT_FALSE(hasAnimation(asset, kOpacityAnimatedProperty));
    EXPECT_TRUE(hasAnimation(asset, kSizeAnimatedProperty));
    // The same animation object is added a second time, which works because the asset's earlier
    // removal did not touch the caller's object.
    asset.addAnimation(fadeOut);
    // The undefined property stands for all properties here, so both the fade and the size
    // animation go.
    asset.removeAnimations(kUndefinedAnimatedProperty);
    EXPECT_FALSE(hasAnimation(asset, kOpacityAnimatedProperty));
    EXPECT_FALSE(hasAnimation(asset, kSizeAnimatedProperty));
}

TEST_P(VisualAssetTest, ClearReturnsTheAssetToBlank) {
    QuorvaneTest::TestClock clock(100.0);
    std::unique_ptr<VisualImage> image = solidImage(20, 20);
    ASSERT_NE(image, nullptr);
    VisualAsset asset;
    asset.setImage(*image);
    VisualStagePosition position;
    position.horizontalAlignment = kLeftAligned;
    asset.setPosition(position);
    VisualAnimation fadeOut = fade(0.0, 1000);
    asset.addAnimation(fadeOut);
    asset.clear();
    EXPECT_FALSE(hasAnimation(asset, kOpacityAnimatedProperty));
    // A cleared asset has opacity 0.0, unlike a new one with 1.0. Code that reuses it has to set
    // an opacity before anything can be seen.
    EXPECT_DOUBLE_EQ(asset.getOpacityValue(), 0.0);
    EXPECT_FALSE(asset.hasImage());
    EXPECT_EQ(asset.getPosition(), VisualStagePosition());
}

TEST_P(VisualAssetTest, AnEffectsChainReplacesTheQuadUntilItIsRemoved) {
    std::unique_ptr<VisualImage> image = solidImage(100, 100, 0xFFFF0000u);
    ASSERT_NE(image, nullptr);
    VisualAsset asset;
    asset.setImage(*image);
    // The effect's chain covers only the left half of the box.
    const VisualItemIdentifier effectChain;
    VisualStageBox* box = asset.getBox();
    box->initializeVertexChain(effectChain);
    // Each row holds x, y, s and t as fractions of the box and of the picture, not as canvas
    // coordinates. With x ending at 0.5, the chain covers pixels 150 to 200 of a box that reaches
    // to 250.
    const double corners[][4] = {{0.0, 1.0, 0.0, 1.0}, {0.0, 0.0, 0.0, 0.0}, {0.5, 0.0, 0.5, 0.0}, {0.5, 1.0, 0.5, 1.0}};
    for (const auto& corner : corners) {
        box->addVertexToChain(effectChain, box->createVertex(corner[0], corner[1], 0.0, corner[2], corner[3], white));
    }
    drawFrame(asset);
    EXPECT_EQ(canvas->pixelAt(175, 100), 0xFFFF0000u);
    // This point lies in the right half. It would be red if the asset's own quad were still drawn
    // beneath the effect's chain.
    EXPECT_EQ(canvas->pixelAt(225, 100), 0x00000000u);

    // The asset's quad returns without a new setImage, so an effect only has to take its own chain
    // away.
    box->removeVertexChain(effectChain);
    drawFrame(asset);
    EXPECT_EQ(canvas->pixelAt(225, 100), 0xFFFF0000u);
}

TEST_P(VisualAssetTest, ALocationAnimationTweensBetweenTheStagePositions) {
    VisualAsset asset;
    VisualStagePosition start;
    VisualStagePosition stop;
    stop.horizontalCoordOffset = 1.0;
    asset.setStartValueVisualStagePosition(start);
    asset.setStopValueVisualStagePosition(stop);
    // The argument is the fraction of the way: a quarter between the offsets 0.0 and 1.0 gives
    // 0.25.
    asset.updateLocation(0.25);
    EXPECT_DOUBLE_EQ(asset.getPosition().horizontalCoordOffset, 0.25);
    // The asset already stands a quarter of the way along, yet the value is 0.0, so it is not
    // derived from the current position.
    EXPECT_DOUBLE_EQ(asset.getCurrentAnimationValueForAnimatedLocation(start, stop), 0.0);
}
