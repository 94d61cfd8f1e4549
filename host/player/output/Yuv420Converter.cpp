#include "Yuv420Converter.h"

#include <algorithm>

namespace QuorvaneHost {

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

inline uint32_t redOf(uint32_t pixel) { return (pixel >> 16) & 0xFFu; }
inline uint32_t greenOf(uint32_t pixel) { return (pixel >> 8) & 0xFFu; }
inline uint32_t blueOf(uint32_t pixel) { return pixel & 0xFFu; }

// BT.601 limited range in 8.8 fixed point. Every sum fits 16 bits (luma at most 56228, chroma
// within +-28688), which lets the compiler work on eight pixels at once.
inline int lumaOf(int red, int green, int blue) {
    return (static_cast<uint16_t>(66 * red + 129 * green + 25 * blue + 128) >> 8) + 16;
}
inline int blueDifferenceOf(int red, int green, int blue) {
    return (static_cast<int16_t>(-38 * red - 74 * green + 112 * blue + 128) >> 8) + 128;
}
inline int redDifferenceOf(int red, int green, int blue) {
    return (static_cast<int16_t>(112 * red - 94 * green - 18 * blue + 128) >> 8) + 128;
}

}  // namespace

Yuv420Converter::Yuv420Converter(uint32_t aWidth, uint32_t aHeight)
    : width(aWidth), height(aHeight), pictureWidthInPixels((aWidth + 1) & ~1u), pictureHeightInPixels((aHeight + 1) & ~1u) {}

std::size_t Yuv420Converter::pictureBytes() const {
    const std::size_t lumaBytes = static_cast<std::size_t>(pictureWidthInPixels) * pictureHeightInPixels;
    return lumaBytes + lumaBytes / 2;
}

uint8_t Yuv420Converter::luma(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint8_t>(lumaOf(static_cast<int>(red), static_cast<int>(green), static_cast<int>(blue)));
}

uint8_t Yuv420Converter::blueDifference(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint8_t>(
        blueDifferenceOf(static_cast<int>(red), static_cast<int>(green), static_cast<int>(blue)));
}

uint8_t Yuv420Converter::redDifference(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint8_t>(redDifferenceOf(static_cast<int>(red), static_cast<int>(green), static_cast<int>(blue)));
}

namespace {

/// One row of luma.
void convertLumaRow(const uint32_t* source, uint32_t count, uint8_t* target) {
    for (uint32_t column = 0; column < count; ++column) {
        const uint32_t pixel = source[column];
        target[column] = static_cast<uint8_t>(lumaOf(static_cast<int>(redOf(pixel)), static_cast<int>(greenOf(pixel)),
                                                     static_cast<int>(blueOf(pixel))));
    }
}

/// The chroma of one 2 x 2 block from the sums of its components (each at most 4 x 255).
inline void storeChroma(uint16_t redSum, uint16_t greenSum, uint16_t blueSum, uint8_t& blueTarget,
                        uint8_t& redTarget) {
    const int red = (redSum + 2) >> 2;
    const int green = (greenSum + 2) >> 2;
    const int blue = (blueSum + 2) >> 2;
    blueTarget = static_cast<uint8_t>(blueDifferenceOf(red, green, blue));
    redTarget = static_cast<uint8_t>(redDifferenceOf(red, green, blue));
}

/// One row of each chroma plane from two source rows (the lower one null below an odd canvas:
/// black padding).
void convertChromaRow(const uint32_t* upper, const uint32_t* lower, uint32_t width, uint32_t chromaWidth,
                      uint8_t* blueTarget, uint8_t* redTarget) {
    const uint32_t wholeBlocks = lower ? width / 2 : 0;
    // The blocks inside the canvas, without a test per pixel.
    for (uint32_t block = 0; block < wholeBlocks; ++block) {
        const uint32_t a = upper[2 * block];
        const uint32_t b = upper[2 * block + 1];
        const uint32_t c = lower[2 * block];
        const uint32_t d = lower[2 * block + 1];
        const auto sum = [&](unsigned shift) {
            return static_cast<uint16_t>(((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu) + ((c >> shift) & 0xFFu) +
                                         ((d >> shift) & 0xFFu));
        };
        storeChroma(sum(16), sum(8), sum(0), blueTarget[block], redTarget[block]);
    }
    // The blocks at an odd edge, where black stands in for the missing pixels.
    for (uint32_t block = wholeBlocks; block < chromaWidth; ++block) {
        const uint32_t column = block * 2;
        const bool hasRight = column + 1 < width;
        const uint32_t pixels[4] = {upper[column], hasRight ? upper[column + 1] : kOpaqueBlack,
                                    lower ? lower[column] : kOpaqueBlack,
                                    lower && hasRight ? lower[column + 1] : kOpaqueBlack};
        uint16_t redSum = 0;
        uint16_t greenSum = 0;
        uint16_t blueSum = 0;
        for (const uint32_t pixel : pixels) {
            redSum = static_cast<uint16_t>(redSum + redOf(pixel));
            greenSum = static_cast<uint16_t>(greenSum + greenOf(pixel));
            blueSum = static_cast<uint16_t>(blueSum + blueOf(pixel));
        }
        storeChroma(redSum, greenSum, blueSum, blueTarget[block], redTarget[block]);
    }
}

}  // namespace

void Yuv420Converter::convert(const uint32_t* pixels, std::vector<uint8_t>& yuv) {
    convertRows(pixels, 0, height, yuv);
}

void Yuv420Converter::convertRows(const uint32_t* pixels, uint32_t firstRow, uint32_t rowCount,
                                  std::vector<uint8_t>& yuv) {
    yuv.resize(pictureBytes());
    if (firstRow >= height || rowCount == 0) return;
    rowCount = std::min(rowCount, height - firstRow);
    const std::size_t lumaBytes = static_cast<std::size_t>(pictureWidthInPixels) * pictureHeightInPixels;
    const uint32_t chromaWidth = pictureWidthInPixels / 2;
    uint8_t* const lumaPlane = yuv.data();
    uint8_t* const blueDifferencePlane = lumaPlane + lumaBytes;
    uint8_t* const redDifferencePlane = blueDifferencePlane + lumaBytes / 4;
    const uint8_t blackLuma = luma(0, 0, 0);
    const auto canvasRow = [&](uint32_t row) { return pixels + static_cast<std::size_t>(row - firstRow) * width; };
    // Canvas row r is picture row height - 1 - r: the picture is upright, the canvas bottom first.
    // Below an odd canvas the picture has a black row of its own.
    if (firstRow == 0 && pictureHeightInPixels != height)
        std::fill(lumaPlane + lumaBytes - pictureWidthInPixels, lumaPlane + lumaBytes, blackLuma);
    for (uint32_t row = firstRow; row < firstRow + rowCount; ++row) {
        const uint32_t pictureRow = height - 1 - row;
        uint8_t* const target = lumaPlane + static_cast<std::size_t>(pictureRow) * pictureWidthInPixels;
        convertLumaRow(canvasRow(row), width, target);
        if (pictureWidthInPixels != width) target[width] = blackLuma;
        // A chroma block is made at its upper row (an even picture row), from the row below it:
        // the black row below an odd canvas, the row before in this band, or the band before's.
        if (pictureRow % 2 != 0) continue;
        const uint32_t* lower = nullptr;
        if (row > firstRow)
            lower = canvasRow(row - 1);
        else if (row > 0)
            lower = rowBelowBand.data();
        const std::size_t chromaRow = static_cast<std::size_t>(pictureRow / 2) * chromaWidth;
        convertChromaRow(canvasRow(row), lower, width, chromaWidth, blueDifferencePlane + chromaRow,
                         redDifferencePlane + chromaRow);
    }
    const uint32_t topRow = firstRow + rowCount - 1;
    if ((height - 1 - topRow) % 2 != 0) {
        // The band ends below the upper row of a block: the next band needs this row.
        rowBelowBand.assign(canvasRow(topRow), canvasRow(topRow) + width);
    }
}

}  // namespace QuorvaneHost
