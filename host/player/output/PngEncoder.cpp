/*
 * Compresses RGB pictures in memory with libpng, stores them as files, and turns bottom-up frame
 * words into the top-down RGB that the encoder takes. writeFile calls encode, which leaves the
 * libpng work to encodeRows; libpng passes its output back through appendToVector into the vector
 * given to encode. No state is kept between calls.
 */
#include "PngEncoder.h"

#include <png.h>
#include <setjmp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace QuorvaneHost {

namespace {

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

/// Runs the libpng calls; kept apart so that no object of ours lives across its setjmp.
bool encodeRows(const uint8_t* rgb, uint32_t width, uint32_t height, int compressionLevel,
                std::vector<uint8_t>* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // A libpng error jumps back to this setjmp with a non-zero value, so a failure in the calls
    // below ends in this clean-up.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendToVector, flushNothing);
    png_set_compression_level(png, compressionLevel);
    // One fixed filter spares libpng from trying several on each row, which suits fast
    // compression.
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t row = 0; row < height; ++row)
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<std::size_t>(row) * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool PngEncoder::encode(const uint8_t* rgb, uint32_t width, uint32_t height, int compressionLevel,
                        std::vector<uint8_t>& png, std::string& error) {
    png.clear();
    if (width == 0 || height == 0) {
        error = "empty picture";
        return false;
    }
    if (!encodeRows(rgb, width, height, compressionLevel, &png)) {
        error = "PNG encoding failed";
        return false;
    }
    return true;
}

bool PngEncoder::writeFile(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height,
                           int compressionLevel, std::string& error) {
    std::vector<uint8_t> png;
    if (!encode(rgb, width, height, compressionLevel, png, error)) return false;
    const std::string temporaryPath = path + ".partial";
    std::FILE* file = std::fopen(temporaryPath.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + temporaryPath + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // Closed even after a short write; buffered bytes may be written out only now, so a full disk
    // can first show here.
    const bool closed = std::fclose(file) == 0;
    // The rename comes last and only after both steps succeeded, so path keeps its earlier content
    // if writing fails.
    if (!written || !closed || std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temporaryPath.c_str());
        return false;
    }
    return true;
}

void PngEncoder::rgbFromFrameRows(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t firstRow,
                                  uint32_t rowCount, std::vector<uint8_t>& rgb) {
    // A buffer already of this size keeps its contents, so successive bands can fill one picture.
    rgb.resize(static_cast<std::size_t>(width) * height * 3);
    for (uint32_t row = firstRow; row < height && row - firstRow < rowCount; ++row) {
        const uint32_t* in = pixels + static_cast<std::size_t>(row - firstRow) * width;
        // pixels starts at firstRow, not at the canvas's row 0. At height 1080, canvas row 0 lands
        // in picture row 1079.
        uint8_t* out = rgb.data() + static_cast<std::size_t>(height - 1 - row) * width * 3;
        for (uint32_t column = 0; column < width; ++column) {
            const uint32_t pixel = in[column];
            // 0xFF336699 gives the bytes 33, 66 and 99 in hex.
            out[column * 3] = static_cast<uint8_t>(pixel >> 16);
            out[column * 3 + 1] = static_cast<uint8_t>(pixel >> 8);
            out[column * 3 + 2] = static_cast<uint8_t>(pixel);
        }
    }
}

}  // namespace QuorvaneHost
