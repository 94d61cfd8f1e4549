/*
 * Turns encoded picture bytes into a Picture, choosing the JPEG or PNG decoder by the leading
 * bytes of the data. decode is the entry point and leaves an empty Picture behind on failure. The
 * size check, pixel allocation and alpha premultiplication are separate helpers that work on plain
 * sizes and 32-bit pixel words, independent of the format.
 */
#include "VisualImageDecoder.h"

#include <cstring>

#include "VisualErrorHandling.h"
#include "VisualJPEGDecoder.h"
#include "VisualPNGDecoder.h"

namespace Orbel {

namespace {

constexpr unsigned char kJPEGSignature[] = {0xFF, 0xD8, 0xFF};
constexpr unsigned char kPNGSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// N is deduced from the signature array. The size is compared first, so memcmp never reads past
// the end of data shorter than the signature.
template <std::size_t N>
bool startsWith(const void* data, std::size_t size, const unsigned char (&signature)[N]) {
    return size >= N && std::memcmp(data, signature, N) == 0;
}

/// (component x alpha) / 255, rounded to the nearest integer without a division.
uint32_t multiplyByAlpha(uint32_t component, uint32_t alpha) {
    // Holds for components and alphas of 0 to 255. For 100 and 130 the product with the added half
    // is 13128; adding 13128 >> 8 = 51 gives 13179, and 13179 >> 8 is 51, the rounded value of
    // 50.98.
    const uint32_t product = component * alpha + 128u;
    return (product + (product >> 8)) >> 8;
}

}  // namespace

VisualImageDecoder::Limits VisualImageDecoder::getDefaultLimits() {
    return Limits{kDefaultMaximumSide, kMaximumPixelCount};
}

VisualImageDecoder::ImageFormat VisualImageDecoder::detectFormat(const void* data, std::size_t size) {
    if (!data) return kUnknownImageFormat;
    if (startsWith(data, size, kJPEGSignature)) return kJPEGImageFormat;
    if (startsWith(data, size, kPNGSignature)) return kPNGImageFormat;
    return kUnknownImageFormat;
}

bool VisualImageDecoder::decode(const void* data, std::size_t size, const Limits& limits, Picture& picture) {
    picture = Picture();
    bool decoded = false;
    switch (detectFormat(data, size)) {
        case kJPEGImageFormat:
            decoded = VisualJPEGDecoder::decode(static_cast<const unsigned char*>(data), size, limits, picture);
            break;
        case kPNGImageFormat:
            decoded = VisualPNGDecoder::decode(static_cast<const unsigned char*>(data), size, limits, picture);
            break;
        default:
            QUORVANE_LOG_AT("Err: picture data of %zu bytes is neither JPEG nor PNG", size);
            return false;
    }
    // A decoder may have filled part of the picture before it failed; the reset discards that.
    if (!decoded) picture = Picture();
    return decoded;
}

bool VisualImageDecoder::declaredSizeIsAcceptable(uint64_t width, uint64_t height, const Limits& limits,
                                                  const char* formatName) {
    if (width == 0 || height == 0) {
        QUORVANE_LOG_AT("Err: %s picture declares an empty size of %llu x %llu pixels", formatName,
                        static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
        return false;
    }
    // A side equal to the limit is accepted. This test has to come before the multiplication
    // below, which relies on bounded sides.
    if (width > limits.maximumSide || height > limits.maximumSide) {
        QUORVANE_LOG_AT("Err: %s picture of %llu x %llu pixels is refused: a side exceeds the maximum texture size "
                        "of %u",
                        formatName, static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                        limits.maximumSide);
        return false;
    }
    // Both sides are at most 2^32 here, so the product cannot overflow 64 bits.
    if (width * height > limits.maximumPixelCount) {
        QUORVANE_LOG_AT("Err: %s picture of %llu x %llu pixels is refused: more than %llu pixels", formatName,
                        static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                        static_cast<unsigned long long>(limits.maximumPixelCount));
        return false;
    }
    return true;
}

VisualImageDecoder::PixelBuffer VisualImageDecoder::allocatePixels(uint32_t width, uint32_t height) {
    // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0.
    const std::size_t count = static_cast<std::size_t>(width) * height;
    PixelBuffer pixels(static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t))));
    // A failed allocation is logged and still returned, so the caller has to test the buffer. On
    // success the pixels are uninitialised.
    if (!pixels) {
        QUORVANE_LOG_AT("Err: no memory for a picture of %u x %u pixels", width, height);
    }
    return pixels;
}

// Works in place and must run once per picture, as a second run would darken translucent pixels
// again. The word 0x80FF0000 becomes 0x80800000, and a pixel with alpha 0 becomes 0.
void VisualImageDecoder::premultiplyAlpha(uint32_t* pixels, std::size_t count) {
    if (!pixels) return;
    for (std::size_t index = 0; index < count; ++index) {
        const uint32_t word = pixels[index];
        const uint32_t alpha = word >> 24;
        if (alpha == 0xFFu) continue;
        const uint32_t red = multiplyByAlpha((word >> 16) & 0xFFu, alpha);
        const uint32_t green = multiplyByAlpha((word >> 8) & 0xFFu, alpha);
        const uint32_t blue = multiplyByAlpha(word & 0xFFu, alpha);
        pixels[index] = (alpha << 24) | (red << 16) | (green << 8) | blue;
    }
}

const char* VisualImageDecoder::convertImageFormatToString(ImageFormat format) {
    switch (format) {
        case kUnknownImageFormat: return "kUnknownImageFormat";
        case kJPEGImageFormat: return "kJPEGImageFormat";
        case kPNGImageFormat: return "kPNGImageFormat";
    }
    // Reached only by a value that is none of the enumerators handled above.
    return "unknownImageFormat";
}

}  // namespace Orbel
