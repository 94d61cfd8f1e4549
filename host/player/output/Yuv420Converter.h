#ifndef QuorvaneHost_Yuv420Converter_h
#define QuorvaneHost_Yuv420Converter_h

#include <cstdint>
#include <vector>

namespace QuorvaneHost {

/// Turns plug-in frames (0xAARRGGBB words, bottom row first) into the planar 4:2:0 pictures the
/// video encoder takes: a Y plane and then the U and V planes at half width and height, rows
/// from the top, ITU-R BT.601 in limited range (what ffmpeg assumes for untagged "yuv420p" and
/// used itself for our BGRA frames when it converted them). Doing it here, in the same pass that turns the rows over,
/// sends the encoder 12 bits a pixel instead of 32 and spares it a conversion of its own.
/// A canvas with an odd side gets one black column or row, as 4:2:0 needs even sides.
/// One frame is converted at a time (it keeps a row between bands).
class Yuv420Converter {
public:
    Yuv420Converter(uint32_t width, uint32_t height);

    uint32_t pictureWidth() const { return pictureWidthInPixels; }
    uint32_t pictureHeight() const { return pictureHeightInPixels; }
    std::size_t pictureBytes() const;

    /// Fills yuv (resized to pictureBytes()) from width * height pixel words.
    void convert(const uint32_t* pixels, std::vector<uint8_t>& yuv);
    /// Fills the part of yuv (resized to pictureBytes()) that the canvas rows firstRow ..
    /// firstRow + rowCount - 1 (rowCount * width words, counted from the bottom) make. The bands
    /// of a frame come in order from the bottom row up; a 2 x 2 chroma block that spans two
    /// bands is made when its upper row arrives, from a copy of the row below it.
    void convertRows(const uint32_t* pixels, uint32_t firstRow, uint32_t rowCount, std::vector<uint8_t>& yuv);

    /// One pixel's luma and chroma, for the tests and for a reader of the formulas.
    static uint8_t luma(uint32_t red, uint32_t green, uint32_t blue);
    static uint8_t blueDifference(uint32_t red, uint32_t green, uint32_t blue);
    static uint8_t redDifference(uint32_t red, uint32_t green, uint32_t blue);

private:
    uint32_t width;
    uint32_t height;
    uint32_t pictureWidthInPixels;
    uint32_t pictureHeightInPixels;
    std::vector<uint32_t> rowBelowBand;  // the top row of the band before, when it opens a chroma block
};

}  // namespace QuorvaneHost

#endif
