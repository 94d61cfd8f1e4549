#ifndef VisualColorTools_h
#define VisualColorTools_h

#include <cstdint>

#include "VisualGraphicTypes.h"

namespace Orbel {

/// Helpers for 32-bit pixel words 0xAARRGGBB (alpha in the high byte, blue in the low byte) and
/// for colours.
class VisualColorTools {
public:
    VisualColorTools() = delete;

    static uint32_t getPixelColor(const uint8_t& a, const uint8_t& r, const uint8_t& g, const uint8_t& b);
    /// Each component byte / 255, both halves equal.
    static RGBAColor getVertexColor(const uint32_t& pixel);
    static void getColorComponentValues(const uint32_t& pixel, uint8_t& a, uint8_t& r, uint8_t& g, uint8_t& b);
    /// Euclidean distance of the red, green and blue components scaled to 0..1 (alpha ignored),
    /// so 0.0 .. sqrt(3).
    static double getDistance(const uint32_t& p, const uint32_t& q);
    /// The running mean after n values: per red, green and blue (n x mean + value) / (n + 1),
    /// truncated; alpha 0xFF.
    static uint32_t getMeanRGBPixelColor(const uint32_t& mean, const uint32_t& value, const uint32_t& n);
    /// In place, onto an opaque background: alpha 0 gives 0, alpha 0xFF stays, any other alpha
    /// scales red, green and blue by alpha / 255 and makes the word opaque.
    static void convertARGBPixelToRGB(uint32_t& pixel);
    /// Reverses the byte order of each word.
    static void convertInterleavedPixels1234To4321(uint32_t* pixels, unsigned long count);
    /// Components 0..1 in and out; hue is a fraction of the circle.
    static void RGBToHSL(const double& r, const double& g, const double& b, double* h, double* s, double* l);
    /// The inverse: hue a fraction of the circle (any value, taken modulo 1), saturation and
    /// lightness 0..1 (clamped); red, green and blue 0..1.
    static void HSLToRGB(double h, double s, double l, double* r, double* g, double* b);
};

}  // namespace Orbel

#endif
