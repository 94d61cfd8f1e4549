/*
 * Converts and compares colors, mostly as 32-bit pixels with alpha in the top byte, then red,
 * green and blue. The functions share no state and can be called in any order; those for pixels
 * take them apart into bytes and put them together again through the same two helpers.
 * Floating-point channels run from 0 to 1, and hue is a fraction of the full circle rather than an
 * angle in degrees.
 */
#include "VisualColorTools.h"

#include <algorithm>
#include <cmath>

namespace Orbel {

namespace {

constexpr double kByteScale = 255.0;

uint8_t byteAt(uint32_t pixel, unsigned shift) {
    return static_cast<uint8_t>((pixel >> shift) & 0xFFu);
}

}  // namespace

uint32_t VisualColorTools::getPixelColor(const uint8_t& a, const uint8_t& r, const uint8_t& g, const uint8_t& b) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
}

RGBAColor VisualColorTools::getVertexColor(const uint32_t& pixel) {
    uint8_t a = 0, r = 0, g = 0, b = 0;
    getColorComponentValues(pixel, a, r, g, b);
    return makeRGBAColor(r / kByteScale, g / kByteScale, b / kByteScale, a / kByteScale);
}

void VisualColorTools::getColorComponentValues(const uint32_t& pixel, uint8_t& a, uint8_t& r, uint8_t& g,
                                               uint8_t& b) {
    a = byteAt(pixel, 24);
    r = byteAt(pixel, 16);
    g = byteAt(pixel, 8);
    b = byteAt(pixel, 0);
}

// Euclidean distance of the three color channels, from 0 for equal colors to the square root of 3
// between black and white. Alpha is ignored.
double VisualColorTools::getDistance(const uint32_t& p, const uint32_t& q) {
    double sum = 0.0;
    for (unsigned shift : {16u, 8u, 0u}) {
        const double difference = (byteAt(p, shift) - byteAt(q, shift)) / kByteScale;
        sum += difference * difference;
    }
    return std::sqrt(sum);
}

// Extends a running mean over n pixels by one more: a channel mean of 100 over 3 pixels and a new
// value of 200 give (300 + 200) / 4 = 125. Fractions are cut off, and the result is opaque
// whatever alpha the inputs had.
uint32_t VisualColorTools::getMeanRGBPixelColor(const uint32_t& mean, const uint32_t& value, const uint32_t& n) {
    // 64-bit arithmetic: n x mean and n + 1 overflow 32 bits for long runs.
    const uint64_t count = n;
    auto meanOf = [count](uint8_t previousMean, uint8_t newValue) {
        return static_cast<uint8_t>((count * previousMean + newValue) / (count + 1));
    };
    return getPixelColor(0xFF, meanOf(byteAt(mean, 16), byteAt(value, 16)),
                         meanOf(byteAt(mean, 8), byteAt(value, 8)), meanOf(byteAt(mean, 0), byteAt(value, 0)));
}

void VisualColorTools::convertARGBPixelToRGB(uint32_t& pixel) {
    uint8_t a = 0, r = 0, g = 0, b = 0;
    getColorComponentValues(pixel, a, r, g, b);
    if (a == 0xFF) return;
    if (a == 0) {
        pixel = 0;
        return;
    }
    // The product is formed in a wider type before the division: 200 at alpha 128 gives 25600 /
    // 255, cut to 100.
    auto scaled = [a](uint8_t component) { return static_cast<uint8_t>(component * a / 255u); };
    pixel = getPixelColor(0xFF, scaled(r), scaled(g), scaled(b));
}

void VisualColorTools::convertInterleavedPixels1234To4321(uint32_t* pixels, unsigned long count) {
    if (!pixels) return;
    // Swapping bytes turns 0x11223344 into 0x44332211; a second run restores the pixels.
    for (unsigned long i = 0; i < count; ++i) pixels[i] = __builtin_bswap32(pixels[i]);
}

void VisualColorTools::RGBToHSL(const double& r, const double& g, const double& b, double* h, double* s,
                                double* l) {
    const double maximum = std::max({r, g, b});
    const double minimum = std::min({r, g, b});
    const double lightness = (maximum + minimum) / 2.0;
    double hue = 0.0;
    double saturation = 0.0;
    // Grays skip this block and keep hue and saturation 0, since their delta of 0 would be a
    // divisor.
    if (maximum != minimum) {
        const double delta = maximum - minimum;
        saturation = (lightness < 0.5) ? delta / (maximum + minimum) : delta / (2.0 - maximum - minimum);
        auto share = [maximum, delta](double component) { return ((maximum - component) / 6.0 + delta / 2.0) / delta; };
        const double deltaR = share(r);
        const double deltaG = share(g);
        const double deltaB = share(b);
        // The strongest channel selects the third of the circle. For (1, 0.5, 0) red leads, and
        // the hue is 0.6667 - 0.5833, about 1/12.
        if (r == maximum) {
            hue = deltaB - deltaG;
        } else if (g == maximum) {
            hue = 1.0 / 3.0 + deltaR - deltaB;
        } else {
            hue = 2.0 / 3.0 + deltaG - deltaR;
        }
        // Red with more blue than green comes out negative: (1, 0, 0.5) gives -1/12, wrapped to
        // 11/12.
        if (hue < 0.0) hue += 1.0;
        if (hue > 1.0) hue -= 1.0;
    }
    if (h) *h = hue;
    if (s) *s = saturation;
    if (l) *l = lightness;
}

void VisualColorTools::HSLToRGB(double h, double s, double l, double* r, double* g, double* b) {
    // Keeps only the fraction, so 1.25 and -0.75 both mean 0.25.
    h -= std::floor(h);
    s = std::clamp(s, 0.0, 1.0);
    l = std::clamp(l, 0.0, 1.0);
    const double upper = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
    const double lower = 2.0 * l - upper;
    // One channel of the hue, a third of the circle apart from the next.
    auto channel = [upper, lower](double hue) {
        // The shift by a third can leave the range from 0 to 1, so the hue is wrapped again. For
        // hue 1/12, saturation 1 and lightness 0.5, the shifted hues 5/12, 1/12 and 3/4 give (1,
        // 0.5, 0).
        hue -= std::floor(hue);
        if (hue < 1.0 / 6.0) return lower + (upper - lower) * 6.0 * hue;
        if (hue < 1.0 / 2.0) return upper;
        if (hue < 2.0 / 3.0) return lower + (upper - lower) * (2.0 / 3.0 - hue) * 6.0;
        return lower;
    };
    if (r) *r = channel(h + 1.0 / 3.0);
    if (g) *g = channel(h);
    if (b) *b = channel(h - 1.0 / 3.0);
}

}  // namespace Orbel
