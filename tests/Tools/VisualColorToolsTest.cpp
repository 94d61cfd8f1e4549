/*
 * Checks the colour helpers, which work on 32-bit pixels holding alpha, red, green and blue from
 * the highest byte to the lowest, and on components between 0 and 1. The cases cover packing and
 * unpacking, distance, a running mean, blending onto black, byte reversal and conversion to and
 * from HSL. The helpers are static and each test passes in what it needs, so the tests share no
 * state and can run in any order.
 */
#include "VisualColorTools.h"

#include <gtest/gtest.h>

#include <cmath>

using Orbel::RGBAColor;
using Orbel::VisualColorTools;

namespace {

TEST(VisualColorTools, PackingAndUnpackingKeepEachByteInItsPlace) {
    const uint32_t pixel = VisualColorTools::getPixelColor(0x12, 0x34, 0x56, 0x78);
    EXPECT_EQ(pixel, 0x12345678u);
    uint8_t a = 0, r = 0, g = 0, b = 0;
    VisualColorTools::getColorComponentValues(0x80FF4000u, a, r, g, b);
    EXPECT_EQ(a, 0x80);
    EXPECT_EQ(r, 0xFF);
    EXPECT_EQ(g, 0x40);
    EXPECT_EQ(b, 0x00);
}

TEST(VisualColorTools, VertexColourHasEqualHalvesFromTheRightBytes) {
    const RGBAColor color = VisualColorTools::getVertexColor(0x33FF0080u);
    EXPECT_DOUBLE_EQ(color.a, 0x33 / 255.0);
    // Red stays 1.0 although alpha is only 0x33 / 255 = 0.2, so the colour is not multiplied by
    // alpha. The fields named Premultiplied hold the same values as the plain ones.
    EXPECT_EQ(color.r, 1.0);
    EXPECT_EQ(color.g, 0.0);
    EXPECT_DOUBLE_EQ(color.b, 128.0 / 255.0);
    EXPECT_EQ(color.rPremultiplied, color.r);
    EXPECT_EQ(color.bPremultiplied, color.b);
    EXPECT_EQ(color.aPremultiplied, color.a);
}

TEST(VisualColorTools, DistanceIgnoresAlphaAndSpansUpToSquareRootOfThree) {
    // Each component is scaled to 0..1 before the distance is taken, so black to white is sqrt(1 +
    // 1 + 1). Alpha is left out, as the next check shows.
    EXPECT_DOUBLE_EQ(VisualColorTools::getDistance(0xFF000000u, 0xFFFFFFFFu), std::sqrt(3.0));
    EXPECT_EQ(VisualColorTools::getDistance(0x00123456u, 0xFF123456u), 0.0);
    // Components are compared as unsigned bytes: 0x00 against 0xFF is a full step, not -1.
    EXPECT_DOUBLE_EQ(VisualColorTools::getDistance(0xFF00FF00u, 0xFFFF0000u), std::sqrt(2.0));
}

TEST(VisualColorTools, RunningMeanIsOpaqueAndSurvivesLongRuns) {
    // The third argument is the number of pixels already in the mean: (1 * 0 + 255) / 2 = 127
    // after truncation, which is 0x7F. With a count of 0 the new pixel replaces the mean, and its
    // alpha is forced to 0xFF.
    EXPECT_EQ(VisualColorTools::getMeanRGBPixelColor(0xFF000000u, 0xFFFFFFFFu, 1), 0xFF7F7F7Fu);
    EXPECT_EQ(VisualColorTools::getMeanRGBPixelColor(0x00000000u, 0x00FF8040u, 0), 0xFFFF8040u);
    // n x mean and n + 1 need more than 32 bits here.
    EXPECT_EQ(VisualColorTools::getMeanRGBPixelColor(0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu), 0xFFFEFEFEu);
}

TEST(VisualColorTools, ARGBToRGBBlendsOntoOpaqueBlack) {
    struct Case {
        uint32_t in;
        uint32_t out;
    };
    const Case cases[] = {
        {0x80FF0000u, 0xFF800000u},  // red 255 at alpha 128 gives opaque red 128
        {0x00FFFFFFu, 0x00000000u},  // fully transparent gives 0
        {0xFF123456u, 0xFF123456u},  // opaque stays
        {0x01FFFFFFu, 0xFF010101u},
    };
    for (const Case& c : cases) {
        uint32_t pixel = c.in;
        // Changes the pixel in place, scaling each colour by alpha / 255: 255 * 128 / 255 = 128.
        // Alpha 0 is a case of its own and clears the whole word instead of giving opaque black.
        VisualColorTools::convertARGBPixelToRGB(pixel);
        EXPECT_EQ(pixel, c.out) << std::hex << c.in;
    }
}

TEST(VisualColorTools, ByteOrderReversalTouchesExactlyTheGivenWords) {
    uint32_t pixels[3] = {0x11223344u, 0xAABBCCDDu, 0x01020304u};
    // The second argument counts 32-bit pixels, not bytes; the third array element is there to
    // show that nothing past the count is written.
    VisualColorTools::convertInterleavedPixels1234To4321(pixels, 2);
    EXPECT_EQ(pixels[0], 0x44332211u);
    EXPECT_EQ(pixels[1], 0xDDCCBBAAu);
    EXPECT_EQ(pixels[2], 0x01020304u);
}

TEST(VisualColorTools, RGBToHSL) {
    struct Case {
        double r, g, b;
        // Hue is a fraction of the full circle, not degrees, so green is 1/3 and blue 2/3. For (1,
        // 0, 0.5) the raw hue is (0 - 0.5) / 6 = -1/12, which wraps to 11/12.
        double h, s, l;
    };
    const Case cases[] = {
        {1.0, 0.0, 0.0, 0.0, 1.0, 0.5},
        {0.0, 0.0, 1.0, 2.0 / 3.0, 1.0, 0.5},
        {0.0, 1.0, 0.0, 1.0 / 3.0, 1.0, 0.5},
        {1.0, 0.0, 0.5, 11.0 / 12.0, 1.0, 0.5},   // hue below 0 wraps round the circle
        {0.5, 0.5, 0.5, 0.0, 0.0, 0.5},           // grey has neither hue nor saturation
        {0.2, 0.1, 0.1, 0.0, 1.0 / 3.0, 0.15},    // dark: saturation over max + min
        {1.0, 0.8, 0.8, 0.0, 1.0, 0.9},           // light: saturation over 2 - max - min
    };
    for (const Case& c : cases) {
        // Starting at -1, which no expected result equals, makes an output that was never written
        // fail its check.
        double h = -1.0, s = -1.0, l = -1.0;
        VisualColorTools::RGBToHSL(c.r, c.g, c.b, &h, &s, &l);
        EXPECT_NEAR(h, c.h, 1e-12) << c.r << ", " << c.g << ", " << c.b;
        EXPECT_NEAR(s, c.s, 1e-12) << c.r << ", " << c.g << ", " << c.b;
        EXPECT_NEAR(l, c.l, 1e-12) << c.r << ", " << c.g << ", " << c.b;
        // And back: the inverse gives the colour again.
        double r = -1.0, g = -1.0, b = -1.0;
        VisualColorTools::HSLToRGB(h, s, l, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-12);
        EXPECT_NEAR(g, c.g, 1e-12);
        EXPECT_NEAR(b, c.b, 1e-12);
    }
    // Hues outside the circle wrap round it.
    double r = 0.0, g = 0.0, b = 0.0;
    // A hue of -2/3 is the same point as 1/3, pure green, so red and blue have to come out as 0.
    VisualColorTools::HSLToRGB(-2.0 / 3.0, 1.0, 0.5, &r, &g, &b);
    EXPECT_NEAR(g, 1.0, 1e-12);
    EXPECT_NEAR(r + b, 0.0, 1e-12);
}

}  // namespace
