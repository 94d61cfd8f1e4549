/*
 * Reduces a picture's pixel words to a short list of dominant colours. createHistogramOfRGBPixels
 * orders the words by an HSL key, initCentroids picks seeds from that order, clusterPixels moves
 * pixels between clusters until they settle, and thresholdPass joins close clusters one primary
 * channel at a time. The order of the steps matters: seeding recognises repeated words only when
 * they are adjacent, and merging compares only sorted neighbours. Vectors carry the data from step
 * to step, and some of them are changed in place.
 */
#include "VisualHistogram.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "VisualColorTools.h"

namespace Orbel {

namespace {

constexpr unsigned kRedShift = 16;
constexpr unsigned kGreenShift = 8;
constexpr unsigned kBlueShift = 0;
constexpr std::array<unsigned, 3> kChannelShifts = {kRedShift, kGreenShift, kBlueShift};

// The result is a signed int so that callers can subtract two channels and get a negative
// difference instead of a wrapped one.
int channel(uint32_t pixel, unsigned shift) { return static_cast<int>((pixel >> shift) & 0xFFu); }

double hslSum(uint32_t pixel) {
    double hue = 0.0, saturation = 0.0, lightness = 0.0;
    VisualColorTools::RGBToHSL(channel(pixel, kRedShift) / 255.0, channel(pixel, kGreenShift) / 255.0,
                               channel(pixel, kBlueShift) / 255.0, &hue, &saturation, &lightness);
    return hue + saturation + lightness;
}

// The total must not be 0. clusterPixels keeps to this by asking only for clusters that hold
// pixels: 50 of 200 pixels give 25.0.
double percentageOf(uint64_t count, std::size_t total) {
    return static_cast<double>(count) / static_cast<double>(total) * 100.0;
}

/// Sums of red, green and blue, so that a cluster's colour is the exact mean of its pixels
/// rather than a running mean whose truncations drift.
struct ColorSum {
    // 64 bits wide because a 32-bit sum of channels at 255 would wrap after about 16.8 million
    // pixels.
    uint64_t red = 0;
    uint64_t green = 0;
    uint64_t blue = 0;
    uint64_t count = 0;

    void add(uint32_t pixel) {
        red += static_cast<uint64_t>(channel(pixel, kRedShift));
        green += static_cast<uint64_t>(channel(pixel, kGreenShift));
        blue += static_cast<uint64_t>(channel(pixel, kBlueShift));
        ++count;
    }
    uint32_t mean() const {
        // An empty cluster has no mean; answering 0 avoids a division by zero. Otherwise the
        // division truncates: reds of 10 and 13 give 11.
        if (count == 0) return 0;
        return VisualColorTools::getPixelColor(0xFF, static_cast<uint8_t>(red / count),
                                               static_cast<uint8_t>(green / count),
                                               static_cast<uint8_t>(blue / count));
    }
};

/// The mean colour of two entries weighted by their pixel counts.
uint32_t weightedMeanColor(uint32_t first, uint64_t firstCount, uint32_t second, uint64_t secondCount) {
    // Each channel is weighted by pixels, not by entries: red 200 with 3 pixels and red 190 with 1
    // pixel give (600 + 190) / 4 = 197, truncated.
    const uint64_t total = firstCount + secondCount;
    if (total == 0) return first;
    auto mix = [&](unsigned shift) {
        return static_cast<uint8_t>((channel(first, shift) * firstCount + channel(second, shift) * secondCount) /
                                    total);
    };
    return VisualColorTools::getPixelColor(0xFF, mix(kRedShift), mix(kGreenShift), mix(kBlueShift));
}

// One channel over its limit is enough to keep two colours apart, and the limits themselves still
// merge: with red as the primary channel, a red difference of 19 joins and 20 separates, while
// green or blue separate from 12 on.
bool areNeighboursApart(uint32_t current, uint32_t previous, unsigned primaryShift) {
    for (unsigned shift : kChannelShifts) {
        const int difference = std::abs(channel(current, shift) - channel(previous, shift));
        const int limit = (shift == primaryShift) ? VisualHistogram::kPrimaryChannelMergeDistance
                                                  : VisualHistogram::kSecondaryChannelMergeDistance;
        if (difference > limit) return true;
    }
    return false;
}

/// Index of the centroid a pixel belongs to: starting from its present one, a later centroid
/// wins only when it is strictly closer, so ties keep the earlier choice.
std::size_t nearestCentroid(uint32_t pixel, std::size_t present, const std::vector<uint32_t>& centroids) {
    std::size_t chosen = present;
    double chosenDistance = VisualColorTools::getDistance(pixel, centroids[chosen]);
    for (std::size_t index = 0; index < centroids.size(); ++index) {
        const double distance = VisualColorTools::getDistance(pixel, centroids[index]);
        if (chosenDistance > distance) {
            chosen = index;
            chosenDistance = distance;
        }
    }
    return chosen;
}

}  // namespace

bool VisualHistogram::ComparePixelColorsByHSLDescending::operator()(uint32_t first, uint32_t second) const {
    return hslSum(first) > hslSum(second);
}

bool VisualHistogram::CompareHistogramValuesByCountDescending::operator()(
    const PixelColorHistogramValue& first, const PixelColorHistogramValue& second) const {
    if (first.pixelCount != second.pixelCount) return first.pixelCount > second.pixelCount;
    return first.pixelColor > second.pixelColor;
}

// Looks at one channel only, so colours with the same red count as equal here and keep their
// earlier order under the stable sort of mergePass. The green and blue versions work the same way.
bool VisualHistogram::CompareHistogramValuesByRedComponentDescending::operator()(
    const PixelColorHistogramValue& first, const PixelColorHistogramValue& second) const {
    return channel(first.pixelColor, kRedShift) > channel(second.pixelColor, kRedShift);
}

bool VisualHistogram::CompareHistogramValuesByGreenComponentDescending::operator()(
    const PixelColorHistogramValue& first, const PixelColorHistogramValue& second) const {
    return channel(first.pixelColor, kGreenShift) > channel(second.pixelColor, kGreenShift);
}

bool VisualHistogram::CompareHistogramValuesByBlueComponentDescending::operator()(
    const PixelColorHistogramValue& first, const PixelColorHistogramValue& second) const {
    return channel(first.pixelColor, kBlueShift) > channel(second.pixelColor, kBlueShift);
}

std::vector<VisualHistogram::PixelColorHistogramValue> VisualHistogram::createHistogramOfRGBPixels(
    std::vector<uint32_t>& pixels) {
    if (pixels.empty()) return {};

    // The sum is computed once per pixel, not once per comparison; equal sums are ordered by
    // the pixel word so that the result does not depend on the sort's whims.
    std::vector<std::pair<double, uint32_t>> keyed;
    keyed.reserve(pixels.size());
    for (uint32_t pixel : pixels) keyed.emplace_back(hslSum(pixel), pixel);
    std::sort(keyed.begin(), keyed.end(), [](const auto& first, const auto& second) {
        if (first.first != second.first) return first.first > second.first;
        return first.second > second.second;
    });
    // The sorted order goes back into the caller's vector. Identical words have equal keys and
    // equal tie-breakers, so they now stand side by side, as initCentroids needs.
    for (std::size_t index = 0; index < pixels.size(); ++index) pixels[index] = keyed[index].second;

    std::vector<uint32_t> centroids;
    initCentroids(pixels, kMaximumNumberOfClusters, centroids);
    std::vector<PixelColorHistogramValue> values = clusterPixels(pixels, centroids);
    std::vector<PixelColorHistogramValue> merged = thresholdPass(values);
    // Sorted only now, because merging adds counts together and leaves the entries in the order of
    // the blue channel.
    std::sort(merged.begin(), merged.end(), CompareHistogramValuesByCountDescending());
    return merged;
}

void VisualHistogram::initCentroids(const std::vector<uint32_t>& sortedPixels, unsigned maxCount,
                                    std::vector<uint32_t>& centroids) {
    centroids.clear();
    std::vector<uint32_t> distinct;
    for (std::size_t index = 0; index < sortedPixels.size(); ++index) {
        if (index > 0 && sortedPixels[index] == sortedPixels[index - 1]) continue;
        distinct.push_back(sortedPixels[index]);
    }
    const std::size_t count = std::min<std::size_t>(distinct.size(), maxCount);
    if (count == 0) return;
    // At least 1, since count never exceeds the number of distinct colours, and index * step stays
    // inside the vector. With 300 distinct colours and a maximum of 128, step is 2 and the seeds
    // are colours 0, 2, 4 up to 254.
    const std::size_t step = distinct.size() / count;
    for (std::size_t index = 0; index < count; ++index) centroids.push_back(distinct[index * step]);
}

std::vector<VisualHistogram::PixelColorHistogramValue> VisualHistogram::clusterPixels(
    const std::vector<uint32_t>& pixels, std::vector<uint32_t>& centroids) {
    // Each pixel starts in cluster 0 and leaves it only for a strictly closer centroid. The
    // assignment is kept between iterations, which is how an iteration can tell that nothing
    // moved.
    std::vector<std::size_t> assignment(pixels.size(), 0);
    std::vector<ColorSum> sums(centroids.size());
    // The check for empty centroids protects nearestCentroid, which reads the centroid of the
    // present assignment before it looks at the others.
    for (unsigned iteration = 0; iteration < kMaximumNumberOfIterations && !centroids.empty(); ++iteration) {
        bool anyPixelMoved = false;
        for (std::size_t index = 0; index < pixels.size(); ++index) {
            const std::size_t nearest = nearestCentroid(pixels[index], assignment[index], centroids);
            anyPixelMoved = anyPixelMoved || nearest != assignment[index];
            assignment[index] = nearest;
        }
        // The sums are rebuilt from zero after the whole assignment sweep. The centroids thus stay
        // fixed while pixels are being compared, and the outcome does not depend on the order in
        // which pixels are visited.
        std::fill(sums.begin(), sums.end(), ColorSum());
        for (std::size_t index = 0; index < pixels.size(); ++index) sums[assignment[index]].add(pixels[index]);
        for (std::size_t cluster = 0; cluster < centroids.size(); ++cluster) centroids[cluster] = sums[cluster].mean();
        // With no pixel moved, the sums just rebuilt already describe the final clusters, so
        // leaving after the update loses nothing.
        if (!anyPixelMoved) break;
    }

    // A cluster that lost all its pixels is no colour of the picture.
    std::vector<PixelColorHistogramValue> values;
    for (const ColorSum& sum : sums) {
        if (sum.count == 0) continue;
        values.push_back({sum.mean(), static_cast<uint32_t>(sum.count), percentageOf(sum.count, pixels.size())});
    }
    return values;
}

// Sorts the values in place by the pass's channel, then walks them once, either opening a new
// entry or folding a value into the last one. Counts and percentages are added, so a pass keeps
// their totals. Compare and primaryShift must name the same channel, or the wider limit would
// apply to a channel the values are not sorted by.
template <typename Compare>
std::vector<VisualHistogram::PixelColorHistogramValue> VisualHistogram::mergePass(
    std::vector<PixelColorHistogramValue>& values, unsigned primaryShift) {
    std::vector<PixelColorHistogramValue> merged;
    if (values.empty()) return merged;
    std::stable_sort(values.begin(), values.end(), Compare());
    merged.push_back(values.front());
    uint32_t previousColor = values.front().pixelColor;
    for (std::size_t index = 1; index < values.size(); ++index) {
        const PixelColorHistogramValue& value = values[index];
        if (areNeighboursApart(value.pixelColor, previousColor, primaryShift)) {
            merged.push_back(value);
        } else {
            PixelColorHistogramValue& entry = merged.back();
            // The colour is mixed before the count grows, because the mix needs the entry's old
            // count as its weight.
            entry.pixelColor = weightedMeanColor(entry.pixelColor, entry.pixelCount, value.pixelColor, value.pixelCount);
            entry.pixelCount += value.pixelCount;
            entry.percentage += value.percentage;
        }
        // Neighbours in the sorted order are compared, not a value with the grown entry.
        previousColor = value.pixelColor;
    }
    return merged;
}

std::vector<VisualHistogram::PixelColorHistogramValue> VisualHistogram::thresholdPass(
    std::vector<PixelColorHistogramValue>& values) {
    std::vector<PixelColorHistogramValue> result = mergePass<CompareHistogramValuesByRedComponentDescending>(
        values, kRedShift);
    // Each pass works on the output of the one before, so colours joined by red enter the green
    // pass as one entry with their combined weight.
    values = std::move(result);
    result = mergePass<CompareHistogramValuesByGreenComponentDescending>(values, kGreenShift);
    values = std::move(result);
    result = mergePass<CompareHistogramValuesByBlueComponentDescending>(values, kBlueShift);
    return result;
}

}  // namespace Orbel
