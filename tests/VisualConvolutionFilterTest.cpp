#include "VisualConvolutionFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "LogCapture.h"
#include "VisualGraphicTypes.h"

using Orbel::VisualConvolutionFilter;

namespace {

// The filtered buffer, freed the way its callers free it.
struct Filtered {
    uint32_t* pixels = nullptr;
    ~Filtered() { std::free(pixels); }
    uint32_t at(unsigned x, unsigned y, unsigned width) const { return pixels[y * width + x]; }
};

std::vector<float> kernelOf(const VisualConvolutionFilter& filter) {
    std::vector<float> values(filter.getNumberOfKernelValueColumns() * filter.getNumberOfKernelValueRows());
    filter.copyKernelValues(values.data());
    return values;
}

TEST(VisualConvolutionFilter, KernelsOfTheEffects) {
    const VisualConvolutionFilter emboss(VisualConvolutionFilter::kEmboss, 3, 3);
    EXPECT_EQ(kernelOf(emboss), (std::vector<float>{-1, -1, 0, -1, 0, 1, 0, 1, 1}));
    EXPECT_EQ(emboss.getPostConvolutionBias(), 128.0f);

    const VisualConvolutionFilter blur(VisualConvolutionFilter::kBlur, 3, 2);
    EXPECT_EQ(kernelOf(blur), std::vector<float>(6, 1.0f));
    EXPECT_FLOAT_EQ(blur.getPostConvolutionScaleFactor(), 1.0f / 6.0f);

    const VisualConvolutionFilter motion(VisualConvolutionFilter::kMotionBlur, 3, 3);
    EXPECT_EQ(motion.getNumberOfKernelValueRows(), 5);
    EXPECT_EQ(motion.getNumberOfKernelValueColumns(), 5);
    const std::vector<float> diagonal = kernelOf(motion);
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            EXPECT_EQ(diagonal[row * 5 + column], row == column ? 0.2f : 0.0f);
        }
    }
    // The fixed 3 x 3 kernels report their own size, whatever size was asked for.
    const VisualConvolutionFilter sharpen(VisualConvolutionFilter::kSharpen, 5, 1);
    EXPECT_EQ(sharpen.getNumberOfKernelValueColumns(), 3);
    EXPECT_EQ(kernelOf(sharpen), (std::vector<float>{-1, -1, -1, -1, 9, -1, -1, -1, -1}));
}

TEST(VisualConvolutionFilter, UnknownEffectIsLoggedAndLeavesTheKernelEmpty) {
    QuorvaneTest::LogCapture log;
    const VisualConvolutionFilter filter(static_cast<VisualConvolutionFilter::Effect>(42), 3, 3);
    EXPECT_TRUE(log.contains("unknown switch case (42) in file: "));
    EXPECT_EQ(filter.getNumberOfKernelValueRows(), 0);
    EXPECT_STREQ(VisualConvolutionFilter::convertEffectToString(static_cast<VisualConvolutionFilter::Effect>(42)),
                 "unknownConvolutionEffect");
}

TEST(VisualConvolutionFilter, BoxBlurKeepsTheInteriorAndDarkensTheBorder) {
    constexpr unsigned kSide = 4;
    const std::vector<uint32_t> grey(kSide * kSide, 0x80808080u);
    const VisualConvolutionFilter blur(VisualConvolutionFilter::kBlur, 3, 3);
    Filtered out;
    ASSERT_TRUE(blur.applyToPixelData(grey.data(), kSide, kSide, Orbel::kGL_BGRA, Orbel::kGL_UNSIGNED_BYTE,
                                      &out.pixels, 1));
    EXPECT_EQ(out.at(1, 1, kSide), 0x80808080u);
    EXPECT_EQ(out.at(2, 2, kSide), 0x80808080u);
    EXPECT_EQ(out.at(0, 1, kSide), 0x55555555u);  // 6 of 9 neighbours: 128 x 6 / 9 = 85.3
    EXPECT_EQ(out.at(3, 3, kSide), 0x39393939u);  // 4 of 9 neighbours: 56.9, rounded to 57
}

// One bright pixel in the middle of a black 3 x 3 picture: each output pixel sees it through
// exactly one kernel value, so the output maps the kernel (mirrored) and shows clamping.
TEST(VisualConvolutionFilter, EmbossResultsAreClampedToTheByteRangeAtBothEnds) {
    std::vector<uint32_t> picture(9, 0x00000000u);
    picture[4] = 0x00FFFFFFu;
    const VisualConvolutionFilter emboss(VisualConvolutionFilter::kEmboss, 3, 3);
    Filtered out;
    ASSERT_TRUE(emboss.applyToPixelData(picture.data(), 3, 3, 0, 0, &out.pixels, 1));
    // Alpha stays 0 + bias everywhere.
    EXPECT_EQ(out.at(0, 0, 3), 0x80FFFFFFu);  // kernel value +1 (row 2, column 2): 255 + 128 clamps to 255
    EXPECT_EQ(out.at(2, 2, 3), 0x80000000u);  // kernel value -1 (row 0, column 0): -255 + 128 clamps to 0
    EXPECT_EQ(out.at(2, 0, 3), 0x80808080u);  // kernel value 0 (row 2, column 0): the bias alone
    EXPECT_EQ(out.at(1, 1, 3), 0x80808080u);  // the centre value is 0
    EXPECT_EQ(out.at(1, 0, 3), 0x80FFFFFFu);  // kernel value +1 (row 2, column 1)
    EXPECT_EQ(out.at(0, 1, 3), 0x80FFFFFFu);  // kernel value +1 (row 1, column 2)
}

TEST(VisualConvolutionFilter, SharpenedEdgeNeverWrapsToWhite) {
    // A step from 200 to 10: the dark side next to the edge sums far below zero.
    const uint32_t bright = 0xFFC8C8C8u;
    const uint32_t dark = 0xFF0A0A0Au;
    const std::vector<uint32_t> picture = {bright, bright, dark, dark, bright, bright, dark, dark,
                                           bright, bright, dark, dark};
    const VisualConvolutionFilter sharpen(VisualConvolutionFilter::kSharpen, 3, 3);
    Filtered out;
    ASSERT_TRUE(sharpen.applyToPixelData(picture.data(), 4, 3, 0, 0, &out.pixels, 1));
    EXPECT_EQ(out.at(2, 1, 4) & 0x00FFFFFFu, 0x00000000u);  // 9 x 10 - 5 x 10 - 3 x 200 < 0
    EXPECT_EQ(out.at(1, 1, 4) & 0x00FFFFFFu, 0x00FFFFFFu);  // 9 x 200 - 5 x 200 - 3 x 10 > 255
}

TEST(VisualConvolutionFilter, FurtherPassesFilterThePreviousResult) {
    constexpr unsigned kWidth = 5;
    std::vector<uint32_t> line(kWidth, 0u);
    line[2] = 0x000000FFu;
    const VisualConvolutionFilter blur(VisualConvolutionFilter::kBlur, 3, 1);
    Filtered twice;
    ASSERT_TRUE(blur.applyToPixelData(line.data(), kWidth, 1, 0, 0, &twice.pixels, 2));
    // After one pass 85 at x 1..3; after the second 28, 57, 85, 57, 28.
    EXPECT_EQ(twice.at(0, 0, kWidth), 28u);
    EXPECT_EQ(twice.at(1, 0, kWidth), 57u);
    EXPECT_EQ(twice.at(2, 0, kWidth), 85u);
}

TEST(VisualConvolutionFilter, EmptyKernelCopiesAndMissingPixelsAreRefused) {
    const std::vector<uint32_t> picture = {0x01020304u, 0xA0B0C0D0u};
    const VisualConvolutionFilter none(VisualConvolutionFilter::kNoConvolution, 3, 3);
    Filtered copy;
    ASSERT_TRUE(none.applyToPixelData(picture.data(), 2, 1, 0, 0, &copy.pixels, 1));
    EXPECT_EQ(copy.at(1, 0, 2), 0xA0B0C0D0u);

    QuorvaneTest::LogCapture log;
    uint32_t stale = 0;
    uint32_t* refused = &stale;  // a refusal leaves no stale pointer behind
    EXPECT_FALSE(none.applyToPixelData(nullptr, 2, 1, 0, 0, &refused, 1));
    EXPECT_EQ(refused, nullptr);
    EXPECT_FALSE(none.applyToPixelData(picture.data(), 0, 1, 0, 0, &refused, 1));
    EXPECT_TRUE(log.contains("Err: no pixels to filter (width: 0 height: 1) in file: "));
}

TEST(VisualConvolutionFilter, ClampLimitsToAByte) {
    EXPECT_EQ(VisualConvolutionFilter::clamp(-3.2), 0);
    EXPECT_EQ(VisualConvolutionFilter::clamp(0.99), 0);
    EXPECT_EQ(VisualConvolutionFilter::clamp(254.9), 254);
    EXPECT_EQ(VisualConvolutionFilter::clamp(1e300), 255);
    EXPECT_EQ(VisualConvolutionFilter::clamp(std::nan("")), 0);
}

}  // namespace
