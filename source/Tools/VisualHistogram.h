#ifndef VisualHistogram_h
#define VisualHistogram_h

#include <cstdint>
#include <vector>

namespace Orbel {

/// Finds the dominant colours of a picture: its pixel colours are clustered with k-means (at
/// most 128 clusters seeded from the HSL-sorted colours, at most 40 iterations), clusters of
/// nearly the same colour are merged, and the colours come back with their pixel counts and
/// shares, the most frequent first. Pure computation on the caller's data: it runs on a worker
/// and touches no shared state.
class VisualHistogram {
public:
    struct PixelColorHistogramValue {
        /// 0xAARRGGBB, alpha 0xFF.
        uint32_t pixelColor;
        uint32_t pixelCount;
        /// Share of all input pixels, 0 to 100.
        double percentage;
    };

    static constexpr unsigned kMaximumNumberOfClusters = 128;
    static constexpr unsigned kMaximumNumberOfIterations = 40;
    /// Neighbours in a merge pass stay apart when their primary channel differs by more than
    /// this, or either other channel by more than kSecondaryChannelMergeDistance.
    static constexpr int kPrimaryChannelMergeDistance = 19;
    static constexpr int kSecondaryChannelMergeDistance = 11;

    /// Larger hue + saturation + lightness first.
    struct ComparePixelColorsByHSLDescending {
        bool operator()(uint32_t first, uint32_t second) const;
    };
    /// Larger count first; equal counts: larger pixel word first.
    struct CompareHistogramValuesByCountDescending {
        bool operator()(const PixelColorHistogramValue& first, const PixelColorHistogramValue& second) const;
    };
    struct CompareHistogramValuesByRedComponentDescending {
        bool operator()(const PixelColorHistogramValue& first, const PixelColorHistogramValue& second) const;
    };
    struct CompareHistogramValuesByGreenComponentDescending {
        bool operator()(const PixelColorHistogramValue& first, const PixelColorHistogramValue& second) const;
    };
    struct CompareHistogramValuesByBlueComponentDescending {
        bool operator()(const PixelColorHistogramValue& first, const PixelColorHistogramValue& second) const;
    };

    VisualHistogram() = delete;

    /// The histogram of the pixel words (alpha ignored), sorted by count; empty for no pixels.
    /// The input is sorted in place by HSL.
    static std::vector<PixelColorHistogramValue> createHistogramOfRGBPixels(std::vector<uint32_t>& pixels);

    /// The initial cluster colours: of the distinct neighbours U of the sorted pixels, n =
    /// min(|U|, maxCount) colours, every (|U| / n)-th one from the first.
    static void initCentroids(const std::vector<uint32_t>& sortedPixels, unsigned maxCount,
                              std::vector<uint32_t>& centroids);

    /// Three passes (red, green, blue as the primary channel) that merge neighbours of nearly
    /// the same colour in the order of the pass's channel. Answers the merged values; values
    /// holds the input of the last pass.
    static std::vector<PixelColorHistogramValue> thresholdPass(std::vector<PixelColorHistogramValue>& values);

private:
    static std::vector<PixelColorHistogramValue> clusterPixels(const std::vector<uint32_t>& pixels,
                                                               std::vector<uint32_t>& centroids);
    template <typename Compare>
    static std::vector<PixelColorHistogramValue> mergePass(std::vector<PixelColorHistogramValue>& values,
                                                           unsigned primaryShift);
};

}  // namespace Orbel

#endif
