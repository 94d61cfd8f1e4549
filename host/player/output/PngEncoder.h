#ifndef QuorvaneHost_PngEncoder_h
#define QuorvaneHost_PngEncoder_h

#include <cstdint>
#include <string>
#include <vector>

namespace QuorvaneHost {

/// Encodes pictures as PNG with libpng: RGB rows from the top, 8 bits per component.
class PngEncoder {
public:
    /// Fast compression: frames are written at video rates; size matters less than time.
    static constexpr int kFrameCompressionLevel = 1;

    /// rgb holds width * height * 3 bytes, the top row first.
    static bool encode(const uint8_t* rgb, uint32_t width, uint32_t height, int compressionLevel,
                       std::vector<uint8_t>& png, std::string& error);
    /// Writes the PNG to a file (through a temporary name, so that no half file is left).
    static bool writeFile(const std::string& path, const uint8_t* rgb, uint32_t width, uint32_t height,
                          int compressionLevel, std::string& error);

    /// Converts the canvas rows firstRow .. firstRow + rowCount - 1 of a plug-in frame (0xAARRGGBB
    /// words, premultiplied, rows counted from the bottom) into their place in rgb, which holds
    /// the whole picture's RGB rows from the top. The canvas is opaque on screen, so alpha is
    /// dropped.
    static void rgbFromFrameRows(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t firstRow,
                                 uint32_t rowCount, std::vector<uint8_t>& rgb);
};

}  // namespace QuorvaneHost

#endif
