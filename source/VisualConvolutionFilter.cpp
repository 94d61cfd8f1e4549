/*
 * Builds a small grid of weights for a chosen effect and runs it over 32-bit pixel words in
 * software. The constructor picks the weights, scale and bias, and setKernel stores the weights
 * together with their size. applyToPixelData checks its input, allocates the result and calls
 * convolve once per pass, which weighs the neighbours of each pixel byte by byte and packs the
 * sums through clamp. Filtering leaves the kernel unchanged.
 */
#include "VisualConvolutionFilter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "VisualErrorHandling.h"

namespace Orbel {

namespace {

constexpr uint8_t kMotionBlurSize = 5;
constexpr uint8_t kFixedKernelSize = 3;

// Lists the values row by row. The weights add up to 4 x corner + 4 x edge + centre, which decides
// what a flat area becomes: a sum of 1 keeps its brightness, a sum of 0 turns it black.
std::vector<float> threeByThree(float corner, float edge, float centre) {
    return {corner, edge, corner, edge, centre, edge, corner, edge, corner};
}

}  // namespace

VisualConvolutionFilter::VisualConvolutionFilter(Effect effect, unsigned char columns, unsigned char rows)
    : numberOfKernelValueColumns(columns), numberOfKernelValueRows(rows) {
    switch (effect) {
        case kNoConvolution: setKernel(columns, rows, {}); break;
        case kBlur: {
            const std::size_t count = static_cast<std::size_t>(columns) * rows;
            // A size with a zero in it has no values, and the scale below would divide by zero.
            if (count == 0) {
                QUORVANE_LOG_AT("Err: blur kernel of %u x %u values", static_cast<unsigned>(columns),
                                static_cast<unsigned>(rows));
                setKernel(columns, rows, {});
                break;
            }
            // The weights are all 1 and the scale does the averaging: for 3 x 3, nine neighbours
            // of 100 add up to 900, and 900 / 9 gives 100 again.
            setKernel(columns, rows, std::vector<float>(count, 1.0f));
            postConvolutionScaleFactor = 1.0f / static_cast<float>(count);
            break;
        }
        case kMotionBlur: {
            std::vector<float> values(kMotionBlurSize * kMotionBlurSize, 0.0f);
            // The index walks the main diagonal (0, 6, 12, 18, 24). Five weights of 1/5 add up to
            // 1, so no scale is needed.
            for (uint8_t i = 0; i < kMotionBlurSize; ++i) values[i * kMotionBlurSize + i] = 1.0f / 5.0f;
            setKernel(kMotionBlurSize, kMotionBlurSize, std::move(values));
            break;
        }
        case kGaussianBlur:
            // 4/16 + 4/8 + 1/4 = 1, so brightness is kept.
            setKernel(kFixedKernelSize, kFixedKernelSize, threeByThree(1.0f / 16.0f, 1.0f / 8.0f, 1.0f / 4.0f));
            break;
        case kHighPass:
            // The weights add up to 0, so a flat area gives 0 and only differences from the
            // surroundings remain.
            setKernel(kFixedKernelSize, kFixedKernelSize, threeByThree(-1.0f / 8.0f, -1.0f / 8.0f, 1.0f));
            break;
        case kEdgeDetect: setKernel(kFixedKernelSize, kFixedKernelSize, threeByThree(-1.0f, -1.0f, 8.0f)); break;
        // Eight times -1 plus 9 is 1: flat areas stay as they are, while differences are
        // amplified.
        case kSharpen: setKernel(kFixedKernelSize, kFixedKernelSize, threeByThree(-1.0f, -1.0f, 9.0f)); break;
        case kEmboss:
            setKernel(kFixedKernelSize, kFixedKernelSize, {-1.0f, -1.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f});
            // These weights add up to 0. The bias lifts a flat area to 128, so that negative sums
            // show as darker values instead of being cut off at 0.
            postConvolutionBias = 128.0f;
            break;
        default:
            QUORVANE_LOG_AT("unknown switch case (%d)", static_cast<int>(effect));
            setKernel(columns, rows, {});
            break;
    }
}

// The stored size always describes the stored values, whatever size the caller asked for, so
// that nothing reads past the kernel.
void VisualConvolutionFilter::setKernel(uint8_t columns, uint8_t rows, std::vector<float> values) {
    kernelValues = std::move(values);
    numberOfKernelValueColumns = columns;
    numberOfKernelValueRows = rows;
    if (kernelValues.empty()) {
        numberOfKernelValueColumns = 0;
        numberOfKernelValueRows = 0;
    }
}

void VisualConvolutionFilter::copyKernelValues(float* out) const {
    // With an empty kernel, out is left untouched.
    if (!out || kernelValues.empty()) return;
    std::memcpy(out, kernelValues.data(), kernelValues.size() * sizeof(float));
}

uint8_t VisualConvolutionFilter::clamp(double value) {
    // The negated comparison also catches NaN, for which value > 0.0 is false; converting NaN to
    // an integer would be undefined.
    if (!(value > 0.0)) return 0;
    if (value >= 255.0) return 255;
    return static_cast<uint8_t>(value);
}

bool VisualConvolutionFilter::applyToPixelData(const uint32_t* pixels, unsigned width, unsigned height,
                                               int /*format*/, int /*type*/, uint32_t** out,
                                               unsigned short passes) const {
    if (!out) return false;
    *out = nullptr;
    if (!pixels || width == 0 || height == 0) {
        QUORVANE_LOG_AT("Err: no pixels to filter (width: %u height: %u)", width, height);
        return false;
    }
    // Widened before multiplying, because 65536 x 65536 would wrap to 0 in 32 bits.
    const std::size_t count = static_cast<std::size_t>(width) * height;
    uint32_t* result = static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t)));
    if (!result) {
        QUORVANE_LOG_AT("Err: unable to allocate filtered pixels (width: %u height: %u)", width, height);
        return false;
    }
    if (kernelValues.empty() || passes == 0) {
        std::memcpy(result, pixels, count * sizeof(uint32_t));
        *out = result;
        return true;
    }
    convolve(pixels, result, width, height);
    if (passes > 1) {
        // convolve reads neighbours it would already have overwritten if it worked in place, so
        // each further pass reads from a copy. One buffer serves all these passes.
        uint32_t* previous = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
        if (!previous) {
            std::free(result);
            QUORVANE_LOG_AT("Err: unable to allocate filtered pixels (width: %u height: %u)", width, height);
            return false;
        }
        for (unsigned short pass = 1; pass < passes; ++pass) {
            std::memcpy(previous, result, count * sizeof(uint32_t));
            convolve(previous, result, width, height);
        }
        std::free(previous);
    }
    *out = result;
    return true;
}

void VisualConvolutionFilter::convolve(const uint32_t* in, uint32_t* out, unsigned width, unsigned height) const {
    const int columns = numberOfKernelValueColumns;
    const int rows = numberOfKernelValueRows;
    // Centres the kernel on the pixel: 5 columns reach from x - 2 to x + 2. An even size reaches
    // one further to the left: 4 columns cover x - 2 to x + 1.
    const long columnOffset = columns / 2;
    const long rowOffset = rows / 2;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            double sums[4] = {0.0, 0.0, 0.0, 0.0};
            for (int row = 0; row < rows; ++row) {
                // Signed, because the result is negative near the top; unsigned arithmetic would
                // wrap.
                const long neighbourY = static_cast<long>(y) + row - rowOffset;
                // The weight of a skipped neighbour is not made up for. In a 3 x 3 blur of a flat
                // 100, a corner pixel sees 4 of 9 neighbours and becomes 400 / 9, stored as 44.
                if (neighbourY < 0 || neighbourY >= static_cast<long>(height)) continue;
                for (int column = 0; column < columns; ++column) {
                    const float weight = kernelValues[static_cast<std::size_t>(row) * columns + column];
                    if (weight == 0.0f) continue;
                    const long neighbourX = static_cast<long>(x) + column - columnOffset;
                    if (neighbourX < 0 || neighbourX >= static_cast<long>(width)) continue;
                    const uint32_t word = in[static_cast<std::size_t>(neighbourY) * width + neighbourX];
                    for (int channel = 0; channel < 4; ++channel) {
                        sums[channel] += weight * static_cast<double>((word >> (channel * 8)) & 0xFFu);
                    }
                }
            }
            uint32_t word = 0;
            for (int channel = 0; channel < 4; ++channel) {
                // Adding 0.5 makes the truncating cast in clamp round to nearest: 99.6 becomes
                // 100.1 and is stored as 100.
                const double value = sums[channel] * postConvolutionScaleFactor + postConvolutionBias + 0.5;
                word |= static_cast<uint32_t>(clamp(value)) << (channel * 8);
            }
            out[static_cast<std::size_t>(y) * width + x] = word;
        }
    }
}

const char* VisualConvolutionFilter::convertEffectToString(Effect effect) {
    switch (effect) {
        case kNoConvolution: return "kNoConvolution";
        case kBlur: return "kBlur";
        case kMotionBlur: return "kMotionBlur";
        case kGaussianBlur: return "kGaussianBlur";
        case kHighPass: return "kHighPass";
        case kEdgeDetect: return "kEdgeDetect";
        case kSharpen: return "kSharpen";
        case kEmboss: return "kEmboss";
    }
    return "unknownConvolutionEffect";
}

}  // namespace Orbel
