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

    /// Converts plug-in frame pixels (0xAARRGGBB words, premultiplied, bottom row first) to RGB
    /// rows from the top. The canvas is opaque on screen, so alpha is dropped.
    static void rgbFromFramePixels(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& rgb);
};

}  // namespace QuorvaneHost

#endif
