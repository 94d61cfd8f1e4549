#include "VisualPNGDecoder.h"

#include <png.h>

#include <cstring>
#include <limits>

#include "VisualErrorHandling.h"

namespace Orbel {

namespace {

// libpng writes the four bytes in memory order; these orders read as 0xAARRGGBB words.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr png_uint_32 kHostOrderARGB = PNG_FORMAT_BGRA;
#else
constexpr png_uint_32 kHostOrderARGB = PNG_FORMAT_ARGB;
#endif

constexpr png_uint_32 kBytesPerPixel = 4;

}  // namespace

bool VisualPNGDecoder::decode(const unsigned char* data, std::size_t size, const VisualImageDecoder::Limits& limits,
                              VisualImageDecoder::Picture& picture) {
    if (!data || size == 0) {
        QUORVANE_LOG_AT("Err: no PNG data to decode (size: %zu)", size);
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        QUORVANE_LOG_AT("Err: PNG picture refused (%zu bytes): %s", size, image.message);
        return false;
    }
    if (!VisualImageDecoder::declaredSizeIsAcceptable(image.width, image.height, limits, "PNG")) {
        png_image_free(&image);
        return false;
    }
    // Both sides are at most the maximum side, so a row fits the signed stride libpng takes.
    if (image.width > static_cast<png_uint_32>(std::numeric_limits<png_int_32>::max()) / kBytesPerPixel) {
        QUORVANE_LOG_AT("Err: PNG picture refused: rows of %u pixels are too long", image.width);
        png_image_free(&image);
        return false;
    }
    VisualImageDecoder::PixelBuffer pixels = VisualImageDecoder::allocatePixels(image.width, image.height);
    if (!pixels) {
        png_image_free(&image);
        return false;
    }
    image.format = kHostOrderARGB;
    // The stride counts 8-bit components; a negative one makes libpng store the bottom row
    // first, as textures want it.
    const png_int_32 rowStride = -static_cast<png_int_32>(image.width * kBytesPerPixel);
    if (!png_image_finish_read(&image, nullptr, pixels.get(), rowStride, nullptr)) {
        QUORVANE_LOG_AT("Err: PNG picture refused (%zu bytes): %s", size, image.message);
        return false;
    }
    VisualImageDecoder::premultiplyAlpha(pixels.get(), static_cast<std::size_t>(image.width) * image.height);
    picture.pixels = std::move(pixels);
    picture.width = image.width;
    picture.height = image.height;
    return true;
}

}  // namespace Orbel
