/*
 * Checks how a list of 32-bit pixels, with red, green and blue in the lower three bytes, is boiled
 * down to a few entries of colour, count and percentage. Some tests go through
 * createHistogramOfRGBPixels() from pixels to sorted entries; others call initCentroids(), which
 * picks the starting colours, thresholdPass(), which merges close entries, and the sort orders on
 * their own. The inputs are built so that counts, shares and mean colours can be worked out by
 * hand. No test depends on another, as each makes its own vectors.
 */
#include "VisualHistogram.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using Orbel::VisualHistogram;
typedef VisualHistogram::PixelColorHistogramValue Value;

namespace {

std::vector<uint32_t> repeated(uint32_t pixel, std::size_t count) { return std::vector<uint32_t>(count, pixel); }

void append(std::vector<uint32_t>& pixels, uint32_t pixel, std::size_t count) {
    pixels.insert(pixels.end(), count, pixel);
}

double totalPercentage(const std::vector<Value>& values) {
    // The start value has to be 0.0: with a plain 0 the sum would be an int and lose the fraction
    // at every step.
    return std::accumulate(values.begin(), values.end(), 0.0,
                           [](double sum, const Value& value) { return sum + value.percentage; });
}

}  // namespace

TEST(VisualHistogramTest, NoPixelsGiveAnEmptyHistogram) {
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(VisualHistogram::createHistogramOfRGBPixels(pixels).empty());
    // Filled beforehand to show that initCentroids() discards what the vector held, even when
    // there are no pixels to take seeds from.
    std::vector<uint32_t> centroids = {1, 2};
    VisualHistogram::initCentroids(pixels, 128, centroids);
    EXPECT_TRUE(centroids.empty());
    std::vector<Value> values;
    EXPECT_TRUE(VisualHistogram::thresholdPass(values).empty());
}

TEST(VisualHistogramTest, OneColourIsOneEntryOfAllPixels) {
    std::vector<uint32_t> pixels = repeated(0xFF3C78B4u, 1024);
    const std::vector<Value> histogram = VisualHistogram::createHistogramOfRGBPixels(pixels);
    ASSERT_EQ(histogram.size(), 1u);
    EXPECT_EQ(histogram[0].pixelColor, 0xFF3C78B4u);
    EXPECT_EQ(histogram[0].pixelCount, 1024u);
    EXPECT_DOUBLE_EQ(histogram[0].percentage, 100.0);
}

TEST(VisualHistogramTest, TwoColoursInEqualPartsAreOrderedByTheLargerWord) {
    std::vector<uint32_t> pixels;
    // Interleaved with blue first, so the expected order cannot come from the order of the input.
    // With 512 pixels each, only the tie rule can put red in front.
    for (int index = 0; index < 512; ++index) {
        pixels.push_back(0xFF0000FCu);  // blue
        pixels.push_back(0xFFFC0000u);  // red: the larger word
    }
    const std::vector<Value> histogram = VisualHistogram::createHistogramOfRGBPixels(pixels);
    ASSERT_EQ(histogram.size(), 2u);
    EXPECT_EQ(histogram[0].pixelColor, 0xFFFC0000u);
    EXPECT_EQ(histogram[1].pixelColor, 0xFF0000FCu);
    for (const Value& value : histogram) {
        EXPECT_EQ(value.pixelCount, 512u);
        EXPECT_DOUBLE_EQ(value.percentage, 50.0);
    }
}

TEST(VisualHistogramTest, SeveralColoursComeBackMostFrequentFirstWithTheirShares) {
    const struct {
        uint32_t color;
        std::size_t count;
    } colors[] = {{0xFF2040F0u, 400}, {0xFFF0F0F0u, 300}, {0xFF10C010u, 200}, {0xFFC01010u, 100}, {0xFF000000u, 24}};
    std::vector<uint32_t> pixels;
    // The table is already in the expected order, so entry and table row share an index below. The
    // counts add up to 1024, a power of two, which keeps the shares exact: 400 pixels are 39.0625
    // percent.
    for (const auto& color : colors) append(pixels, color.color, color.count);
    const std::vector<Value> histogram = VisualHistogram::createHistogramOfRGBPixels(pixels);
    ASSERT_EQ(histogram.size(), 5u);
    for (std::size_t index = 0; index < histogram.size(); ++index) {
        EXPECT_EQ(histogram[index].pixelColor, colors[index].color) << index;
        EXPECT_EQ(histogram[index].pixelCount, colors[index].count) << index;
        EXPECT_DOUBLE_EQ(histogram[index].percentage, colors[index].count * 100.0 / 1024.0) << index;
    }
}

TEST(VisualHistogramTest, NearlyEqualColoursMergeIntoOneEntryWeightedByTheirCounts) {
    // Red, green and blue differ by 8, 4 and 4: one colour to the eye.
    std::vector<uint32_t> pixels = repeated(0xFF804020u, 300);
    // The expected mean, channel by channel: red (128 x 300 + 136 x 100) / 400 = 130, green (64 x
    // 300 + 68 x 100) / 400 = 65, blue (32 x 300 + 36 x 100) / 400 = 33, which is 0x82, 0x41 and
    // 0x21.
    append(pixels, 0xFF884424u, 100);
    const std::vector<Value> histogram = VisualHistogram::createHistogramOfRGBPixels(pixels);
    ASSERT_EQ(histogram.size(), 1u);
    EXPECT_EQ(histogram[0].pixelCount, 400u);
    EXPECT_DOUBLE_EQ(histogram[0].percentage, 100.0);
    // The merged colour lies where the pixels are: three quarters of them are the first colour.
    EXPECT_EQ(histogram[0].pixelColor, 0xFF824121u);
}

TEST(VisualHistogramTest, MergingComparesNeighboursInEachChannelsOrder) {
    // 200 apart from 180 by 20 in red: apart; 180 and 170 by 10: merged. Green differs by 12
    // between the last two: apart in the green pass although red would merge them.
    std::vector<Value> values = {{0xFFC80000u, 10, 10.0}, {0xFFB40000u, 10, 10.0}, {0xFFAA0000u, 30, 30.0},
                                 {0xFF100010u, 25, 25.0}, {0xFF101C10u, 25, 25.0}};
    const std::vector<Value> merged = VisualHistogram::thresholdPass(values);
    // Five entries less the one merger of 180 and 170.
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_DOUBLE_EQ(totalPercentage(merged), 100.0);
    uint32_t mergedReds = 0;
    for (const Value& value : merged) {
        // Finds the merged entry by its count, 10 + 30, which no other entry has, so the test does
        // not rely on the order of the result. If nothing was merged, the colour stays 0 and the
        // check below fails.
        if (value.pixelCount == 40) mergedReds = value.pixelColor;
    }
    EXPECT_EQ(mergedReds, 0xFFAC0000u);  // (180 x 10 + 170 x 30) / 40 = 172
}

TEST(VisualHistogramTest, WithManyColoursTheSeedsAreEveryNthDistinctColour) {
    std::vector<uint32_t> sorted;
    for (uint32_t index = 0; index < 300; ++index) {
        sorted.push_back(0xFF000000u | index);
        sorted.push_back(0xFF000000u | index);  // repeats are skipped
    }
    std::vector<uint32_t> centroids;
    // Equal colours lie next to each other in this input, which is what lets repeats be skipped.
    // Of 600 words 300 are distinct, and 300 / 128 gives a step of 2 in whole numbers, so the last
    // seed is colour 254 and those after it are not used.
    VisualHistogram::initCentroids(sorted, 128, centroids);
    ASSERT_EQ(centroids.size(), 128u);
    for (uint32_t index = 0; index < 128; ++index) EXPECT_EQ(centroids[index], 0xFF000000u | (index * 2));

    // More seeds asked for than there are colours: each distinct colour becomes one. The vector
    // still holds the 128 seeds of the first call, which have to be replaced and not added to.
    VisualHistogram::initCentroids(sorted, 500, centroids);
    EXPECT_EQ(centroids.size(), 300u);
}

TEST(VisualHistogramTest, AGradientIsSummarisedInAFewEntriesThatCoverEveryPixel) {
    std::vector<uint32_t> pixels;
    for (uint32_t index = 0; index < 2048; ++index) {
        // index / 8 runs from 0 to 255 and the mask rounds it down to a multiple of 4, giving 64
        // levels of 32 pixels each. Red rises while blue falls: index 40 gives level 4 and the
        // pixel 0xFF0400F8.
        const uint32_t level = (index / 8) & 0xFC;
        pixels.push_back(0xFF000000u | (level << 16) | ((255 - level) & 0xFC));
    }
    const std::vector<Value> histogram = VisualHistogram::createHistogramOfRGBPixels(pixels);
    ASSERT_FALSE(histogram.empty());
    EXPECT_LE(histogram.size(), VisualHistogram::kMaximumNumberOfClusters);
    uint32_t counted = 0;
    for (std::size_t index = 0; index < histogram.size(); ++index) {
        counted += histogram[index].pixelCount;
        EXPECT_GT(histogram[index].pixelCount, 0u);
        if (index > 0) {
            EXPECT_GE(histogram[index - 1].pixelCount, histogram[index].pixelCount);
        }
    }
    // No pixel is lost or counted twice on the way through clustering and merging.
    EXPECT_EQ(counted, 2048u);
    EXPECT_NEAR(totalPercentage(histogram), 100.0, 1e-9);
}

TEST(VisualHistogramTest, SortOrders) {
    // Each order is called directly; true means that the first argument is placed before the
    // second.
    VisualHistogram::ComparePixelColorsByHSLDescending byHSL;
    EXPECT_TRUE(byHSL(0xFFFFFFFFu, 0xFF000000u));  // white: lightness 1
    EXPECT_FALSE(byHSL(0xFF000000u, 0xFFFFFFFFu));
    VisualHistogram::CompareHistogramValuesByCountDescending byCount;
    // The larger count wins although its word is the smaller one. With equal counts, as in the
    // next line, the larger word goes first.
    EXPECT_TRUE(byCount({0xFF000001u, 5, 0.0}, {0xFF000002u, 4, 0.0}));
    EXPECT_TRUE(byCount({0xFF000002u, 4, 0.0}, {0xFF000001u, 4, 0.0}));
    // Only green decides here: the second colour is the larger word but has no green at all.
    EXPECT_TRUE(VisualHistogram::CompareHistogramValuesByGreenComponentDescending()({0xFF00FF00u, 0, 0.0},
                                                                                   {0xFFFF00FFu, 0, 0.0}));
}
