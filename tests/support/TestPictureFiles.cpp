/*
 * Draws test pictures in memory, encodes them with libjpeg and libpng, and offers the helpers that
 * damage, store and compare the results. A picture stays a row-by-row array of 32-bit words until
 * an encoder either takes those words as they lie in memory or gets its samples split out by
 * shifts. The finished file is a byte string, which withDeclaredSize can patch without encoding
 * again. PNG, header and file errors are thrown as std::runtime_error.
 */
#include "TestPictureFiles.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace QuorvaneTest {

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// On a little-endian machine the word 0xAARRGGBB lies in memory as blue, green, red, alpha. Naming
// that order to the libraries lets whole words be passed without conversion; the other branch
// names the big-endian order.
constexpr J_COLOR_SPACE kJPEGWordOrder = JCS_EXT_BGRA;
constexpr png_uint_32 kPNGWordOrder = PNG_FORMAT_BGRA;
#else
constexpr J_COLOR_SPACE kJPEGWordOrder = JCS_EXT_ARGB;
constexpr png_uint_32 kPNGWordOrder = PNG_FORMAT_ARGB;
#endif

int channel(uint32_t word, int shift) { return static_cast<int>((word >> shift) & 0xFFu); }

// The weights add up to 1000 and the 500 rounds to nearest, so white stays at 255 and cannot
// overflow the byte. 0xFFE01010 gives (78192 + 500) / 1000 = 78.
uint8_t luminance(uint32_t word) {
    return static_cast<uint8_t>((299 * channel(word, 16) + 587 * channel(word, 8) + 114 * channel(word, 0) + 500) /
                                1000);
}

uint32_t crc32Of(const unsigned char* bytes, std::size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t index = 0; index < length; ++index) {
        crc ^= bytes[index];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied just when the bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void putBigEndian32(std::string& bytes, std::size_t offset, uint32_t value) {
    for (int index = 0; index < 4; ++index) bytes[offset + index] = static_cast<char>(value >> (24 - 8 * index));
}

// Encodes twice: with a null destination libpng only reports the size needed, then the second call
// fills the string. A row stride of 0 means tightly packed rows.
std::string writePNG(png_image& image, const void* buffer, png_int_32 rowStride, const void* colormap) {
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, buffer, rowStride, colormap)) {
        throw std::runtime_error(std::string("PNG size: ") + image.message);
    }
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, buffer, rowStride, colormap)) {
        throw std::runtime_error(std::string("PNG write: ") + image.message);
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace

TestPicture makeQuadrantPicture(uint32_t width, uint32_t height, bool halfTransparentCorner) {
    TestPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<std::size_t>(width) * height);
    // The colour bits are kept and only the alpha is exchanged: 0xFFF0F000 becomes 0x80F0F000.
    const uint32_t bottomRight =
        halfTransparentCorner ? ((kQuadrantBottomRight & 0x00FFFFFFu) | (kHalfTransparentAlpha << 24))
                              : kQuadrantBottomRight;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Halves round down, so with an odd size the right and bottom parts are larger: a
            // width of 5 has columns 0 and 1 on the left and 2 to 4 on the right.
            const bool left = x < width / 2;
            const bool top = y < height / 2;
            picture.pixels[static_cast<std::size_t>(y) * width + x] =
                top ? (left ? kQuadrantTopLeft : kQuadrantTopRight) : (left ? kQuadrantBottomLeft : bottomRight);
        }
    }
    return picture;
}

TestPicture makeTwoColourPicture() {
    TestPicture picture;
    picture.width = 64;
    picture.height = 96;
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) picture.pixels.push_back(y < 64 ? kTwoColourRed : kTwoColourBlue);
    return picture;
}

TestPicture makeCheckerPicture() {
    TestPicture picture;
    picture.width = 128;
    picture.height = 128;
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint32_t cellX = x / 8, cellY = y / 8;
            const uint32_t blue = (cellX + cellY) % 2 ? 200u : 60u;
            // With 16 cells each way, red and green run from 40 to 220, so no channel spills into
            // the next. The pair is unique to a cell, and blue jumps by 140 between side-by-side
            // cells. Cell (3, 5) has red 76, green 100, blue 60.
            picture.pixels.push_back(0xFF000000u | (40u + cellX * 12u) << 16 | (40u + cellY * 12u) << 8 | blue);
        }
    return picture;
}

std::string encodeJPEG(const TestPicture& picture, JPEGKind kind, int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer makes libjpeg allocate and grow the output itself; the caller
    // then owns it and releases it with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    const bool greyscale = kind == JPEGKind::kGreyscale;
    const bool cmyk = kind == JPEGKind::kAdobeCMYK;
    info.input_components = greyscale ? 1 : 4;
    info.in_color_space = greyscale ? JCS_GRAYSCALE : (cmyk ? JCS_CMYK : kJPEGWordOrder);
    // Needs in_color_space to be set, because the file's colour space is chosen from it. It also
    // resets the quantization tables and scan script, so quality and progression must follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (kind == JPEGKind::kProgressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> greyRow(picture.width);
    std::vector<uint8_t> cmykRow(static_cast<std::size_t>(picture.width) * 4);
    // jpeg_write_scanlines advances next_scanline, which makes it the loop's row counter.
    while (info.next_scanline < info.image_height) {
        const uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(info.next_scanline) * picture.width;
        JSAMPROW samples = nullptr;
        if (greyscale) {
            std::transform(row, row + picture.width, greyRow.begin(), luminance);
            samples = greyRow.data();
        } else if (cmyk) {
            // Inverted CMYK without black ink: the stored cyan, magenta, yellow are red, green, blue.
            for (uint32_t x = 0; x < picture.width; ++x) {
                // Here 255 means no ink: pure red is stored as 255, 0, 0, 255, which is no cyan,
                // full magenta and yellow, and no black.
                cmykRow[x * 4] = static_cast<uint8_t>(channel(row[x], 16));
                cmykRow[x * 4 + 1] = static_cast<uint8_t>(channel(row[x], 8));
                cmykRow[x * 4 + 2] = static_cast<uint8_t>(channel(row[x], 0));
                cmykRow[x * 4 + 3] = 255;
            }
            samples = cmykRow.data();
        } else {
            samples = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(row));
        }
        jpeg_write_scanlines(&info, &samples, 1);
    }
    // Finishing flushes the last data and sets the final buffer pointer and size, so the bytes are
    // copied only afterwards.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

std::string encodePNG(const TestPicture& picture, PNGKind kind) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    const std::size_t count = picture.pixels.size();
    switch (kind) {
        case PNGKind::kTrueColourWithAlpha:
            image.format = kPNGWordOrder;
            return writePNG(image, picture.pixels.data(), 0, nullptr);
        case PNGKind::kTrueColour: {
            std::vector<uint8_t> rgb(count * 3);
            for (std::size_t index = 0; index < count; ++index) {
                for (int component = 0; component < 3; ++component) {
                    rgb[index * 3 + component] = static_cast<uint8_t>(channel(picture.pixels[index], 16 - 8 * component));
                }
            }
            image.format = PNG_FORMAT_RGB;
            return writePNG(image, rgb.data(), 0, nullptr);
        }
        case PNGKind::kGreyscale: {
            std::vector<uint8_t> grey(count);
            std::transform(picture.pixels.begin(), picture.pixels.end(), grey.begin(), luminance);
            image.format = PNG_FORMAT_GRAY;
            return writePNG(image, grey.data(), 0, nullptr);
        }
        case PNGKind::kPalette: {
            std::map<uint32_t, uint8_t> indexOfColour;
            std::vector<uint8_t> colormap;
            std::vector<uint8_t> indexes(count);
            for (std::size_t index = 0; index < count; ++index) {
                const uint32_t word = picture.pixels[index];
                auto found = indexOfColour.find(word);
                if (found == indexOfColour.end()) {
                    if (indexOfColour.size() == 256) throw std::runtime_error("more than 256 colours");
                    // The size is taken before the insertion, so colours are numbered from 0 in
                    // order of first appearance. Alpha is part of the key: two words differing
                    // only in alpha use two entries.
                    found = indexOfColour.emplace(word, static_cast<uint8_t>(indexOfColour.size())).first;
                    // Red, green, blue, alpha: the entry layout PNG_FORMAT_RGBA_COLORMAP expects.
                    for (int shift : {16, 8, 0, 24}) colormap.push_back(static_cast<uint8_t>(channel(word, shift)));
                }
                indexes[index] = found->second;
            }
            image.format = PNG_FORMAT_RGBA_COLORMAP;
            image.colormap_entries = static_cast<png_uint_32>(indexOfColour.size());
            return writePNG(image, indexes.data(), 0, colormap.data());
        }
    }
    throw std::runtime_error("unknown PNG kind");
}

std::string withDeclaredSize(const std::string& file, uint32_t width, uint32_t height) {
    std::string bytes = file;
    if (bytes.size() > 33 && bytes.compare(12, 4, "IHDR") == 0) {
        putBigEndian32(bytes, 16, width);
        putBigEndian32(bytes, 20, height);
        // The CRC covers the chunk type and its 13 data bytes, 17 from offset 12, so it is
        // computed after both sizes are in place.
        putBigEndian32(bytes, 29, crc32Of(reinterpret_cast<const unsigned char*>(bytes.data()) + 12, 17));
        return bytes;
    }
    // JPEG: walk the marker segments up to the frame header.
    std::size_t offset = 2;
    while (offset + 9 < bytes.size() && static_cast<unsigned char>(bytes[offset]) == 0xFF) {
        const unsigned marker = static_cast<unsigned char>(bytes[offset + 1]);
        const std::size_t length = (static_cast<unsigned char>(bytes[offset + 2]) << 8) |
                                   static_cast<unsigned char>(bytes[offset + 3]);
        // C4, C8 and CC lie in the same range but are not frame headers; C4, for one, holds
        // Huffman tables.
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            // After marker, length and precision come height and then width, each 16 bits with the
            // high byte first. Larger values keep their low 16 bits.
            bytes[offset + 5] = static_cast<char>(height >> 8);
            bytes[offset + 6] = static_cast<char>(height);
            bytes[offset + 7] = static_cast<char>(width >> 8);
            bytes[offset + 8] = static_cast<char>(width);
            return bytes;
        }
        // The length counts its own two bytes but not the marker's: a segment of length 16 at
        // offset 2 leads to offset 20.
        offset += 2 + length;
    }
    throw std::runtime_error("no header with a size found");
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream stream(path, std::ios::binary);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in its failed state, so this check reports that too.
    if (!stream) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw std::runtime_error("cannot read " + path);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

// Alpha is compared as well, and a difference equal to the tolerance still passes.
bool wordsAreNear(uint32_t actual, uint32_t expected, int tolerance) {
    for (int shift : {0, 8, 16, 24}) {
        if (std::abs(channel(actual, shift) - channel(expected, shift)) > tolerance) return false;
    }
    return true;
}

uint32_t premultiplied(uint32_t word) {
    const uint32_t alpha = word >> 24;
    // Adding 127 rounds the division to nearest: 0x80F0F000 becomes 0x80787800, since (240 * 128 +
    // 127) / 255 is 120.
    auto scale = [alpha](uint32_t component) { return (component * alpha + 127u) / 255u; };
    return (alpha << 24) | (scale((word >> 16) & 0xFFu) << 16) | (scale((word >> 8) & 0xFFu) << 8) |
           scale(word & 0xFFu);
}

}  // namespace QuorvaneTest
