#ifndef TestPictureFiles_h
#define TestPictureFiles_h

#include <cstdint>
#include <string>
#include <vector>

namespace QuorvaneTest {

/// Pictures made by the tests themselves, encoded with the real encoders (libjpeg-turbo,
/// libpng) into the bytes a host would send. Pixels here are 0xAARRGGBB words, not
/// premultiplied, top row first, as files store them.
struct TestPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(uint32_t x, uint32_t yFromTop) const { return pixels[static_cast<std::size_t>(yFromTop) * width + x]; }
};

/// The quadrant colours of makeQuadrantPicture (opaque).
constexpr uint32_t kQuadrantTopLeft = 0xFFE00000u;      // red
constexpr uint32_t kQuadrantTopRight = 0xFF00C000u;     // green
constexpr uint32_t kQuadrantBottomLeft = 0xFF0000E0u;   // blue
constexpr uint32_t kQuadrantBottomRight = 0xFFF0F000u;  // yellow
/// The alpha of the bottom right quadrant when it is half transparent.
constexpr uint32_t kHalfTransparentAlpha = 0x80u;

/// Four coloured quadrants, so that any flip or mirror shows. With halfTransparentCorner the
/// bottom right quadrant has alpha kHalfTransparentAlpha.
TestPicture makeQuadrantPicture(uint32_t width, uint32_t height, bool halfTransparentCorner);

/// The colours of makeTwoColourPicture (opaque).
constexpr uint32_t kTwoColourRed = 0xFFE01010u;
constexpr uint32_t kTwoColourBlue = 0xFF1010E0u;

/// 64 x 96, red over blue, the red part twice the blue part: scaled to half the size the border
/// falls between two rows, so no third colour blends in.
TestPicture makeTwoColourPicture();

/// 128 x 128 in cells of 8 pixels, each cell a colour of its own: edges lie everywhere, so any
/// move of a crop shows, wherever it lies (a crop inside one quadrant of the quadrant picture is
/// one flat colour, and its moves are invisible).
TestPicture makeCheckerPicture();

/// kAdobeCMYK: four-channel CMYK with the Adobe marker, stored inverted as Adobe's programs do.
enum class JPEGKind { kBaseline, kProgressive, kGreyscale, kAdobeCMYK };
enum class PNGKind { kTrueColourWithAlpha, kTrueColour, kGreyscale, kPalette };

/// The picture as a JPEG file (alpha dropped; greyscale keeps the luminance).
std::string encodeJPEG(const TestPicture& picture, JPEGKind kind, int quality = 95);
/// The picture as a PNG file. kPalette writes an indexed file with a tRNS chunk for the
/// picture's distinct colours (at most 256).
std::string encodePNG(const TestPicture& picture, PNGKind kind);

/// The bytes with the declared width and height in the header replaced (PNG: IHDR with its
/// CRC fixed; JPEG: the SOF segment), so that only the declared size is wrong.
std::string withDeclaredSize(const std::string& file, uint32_t width, uint32_t height);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

/// Per channel within the tolerance.
bool wordsAreNear(uint32_t actual, uint32_t expected, int tolerance);
/// Premultiplies red, green and blue by alpha, rounded.
uint32_t premultiplied(uint32_t word);

}  // namespace QuorvaneTest

#endif
