// Writes the seed corpus of the decoder fuzzer into the folder given as the argument.
#include <cstdio>
#include <string>

#include "TestPictureFiles.h"

using namespace QuorvaneTest;

int main(int argc, char** argv) {
    // argc counts the program name too, so 2 means exactly one argument; with any other count
    // nothing is encoded or written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const TestPicture small = makeQuadrantPicture(16, 12, true);
    // Neither 9 nor 7 is a multiple of the 8-pixel JPEG block, so the grey and CMYK seeds have
    // partly filled blocks at their edges.
    const TestPicture odd = makeQuadrantPicture(9, 7, false);
    // A new seed needs only a row here, as the loop and the printed count follow the array. Its
    // name must differ from the others because it becomes the path.
    const struct {
        const char* name;
        std::string bytes;
    } seeds[] = {
        {"baseline.jpg", encodeJPEG(small, JPEGKind::kBaseline, 80)},
        {"progressive.jpg", encodeJPEG(small, JPEGKind::kProgressive, 80)},
        {"grey.jpg", encodeJPEG(odd, JPEGKind::kGreyscale, 70)},
        {"cmyk.jpg", encodeJPEG(odd, JPEGKind::kAdobeCMYK, 70)},
        {"alpha.png", encodePNG(small, PNGKind::kTrueColourWithAlpha)},
        {"opaque.png", encodePNG(odd, PNGKind::kTrueColour)},
        {"grey.png", encodePNG(odd, PNGKind::kGreyscale)},
        {"palette.png", encodePNG(small, PNGKind::kPalette)},
    };
    for (const auto& seed : seeds) writeFile(folder + "/" + seed.name, seed.bytes);
    std::printf("%zu seeds written to %s\n", sizeof(seeds) / sizeof(seeds[0]), folder.c_str());
    return 0;
}
