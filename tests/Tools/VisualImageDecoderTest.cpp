/*
 * Builds small test pictures in memory, encodes them as JPEG or PNG and checks what the decoder
 * makes of them. Decoded words are 0xAARRGGBB with colours already multiplied by alpha and the
 * bottom row first, so comparisons go through decodedAt, which flips the row. The refusal tests
 * damage the encoded bytes or alter the size they declare, then look for a log line as well as the
 * false result. The last two tests call format detection and premultiplication directly, without a
 * picture file.
 */
#include "VisualImageDecoder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "LogCapture.h"
#include "TestPictureFiles.h"

using Orbel::VisualImageDecoder;
using QuorvaneTest::JPEGKind;
using QuorvaneTest::LogCapture;
using QuorvaneTest::PNGKind;
using QuorvaneTest::TestPicture;
using QuorvaneTest::encodeJPEG;
using QuorvaneTest::encodePNG;
using QuorvaneTest::withDeclaredSize;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

/// Files are written to disk and read back, as the host hands over what it read from a file.
class VisualImageDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, and the
        // path it returns points into that buffer. Assigning it to folder copies the path before
        // pattern goes out of scope.
        std::string pattern = (fs::temp_directory_path() / "quorvane-decoder-XXXXXX").string();
        folder = mkdtemp(pattern.data());
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure instead of throwing, so a folder that
        // can't be removed doesn't turn into an exception during teardown.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string roundTripThroughFile(const std::string& name, const std::string& bytes) const {
        const std::string path = (fs::path(folder) / name).string();
        QuorvaneTest::writeFile(path, bytes);
        return QuorvaneTest::readFile(path);
    }
    // Puts the limits last so that they can be left out; tests that don't concern size use the
    // decoder's defaults.
    static bool decode(const std::string& bytes, VisualImageDecoder::Picture& picture,
                       const VisualImageDecoder::Limits& limits = VisualImageDecoder::getDefaultLimits()) {
        return VisualImageDecoder::decode(bytes.data(), bytes.size(), limits, picture);
    }

    std::string folder;
};

/// The decoded word at x and y counted from the top, in a picture whose rows run from the bottom.
uint32_t decodedAt(const VisualImageDecoder::Picture& picture, uint32_t x, uint32_t yFromTop) {
    // In a picture 64 wide and 48 high, the top left pixel is at (48 - 1 - 0) * 64 + 0 = 3008, the
    // start of the last stored row. yFromTop must be below the height, or the unsigned subtraction
    // wraps round. The row is widened to size_t before it is multiplied by the width.
    return picture.pixels[static_cast<std::size_t>(picture.height - 1 - yFromTop) * picture.width + x];
}

// The weights add up to 1000 and the added 500 rounds to the nearest level. Yellow 0xF0F000 gives
// (299 * 240 + 587 * 240 + 500) / 1000 = 213, or 0xD5 in all three colour bytes. The input's alpha
// is dropped and the result is opaque.
uint32_t grey(uint32_t word) {
    const uint32_t red = (word >> 16) & 0xFF, green = (word >> 8) & 0xFF, blue = word & 0xFF;
    const uint32_t level = (299 * red + 587 * green + 114 * blue + 500) / 1000;
    return 0xFF000000u | (level << 16) | (level << 8) | level;
}

// One way of encoding the same picture, with what the encoding loses: colour when greyscale is
// set, transparency when keepsAlpha is not. The tolerance is the difference still accepted by
// wordsAreNear, wider for the lossy JPEG kinds and zero for the PNG kinds stored without alpha.
struct EncodedCase {
    const char* name;
    std::function<std::string(const TestPicture&)> encode;
    bool greyscale;
    bool keepsAlpha;
    int tolerance;
};

}  // namespace

TEST_F(VisualImageDecoderTest, EveryKindOfFileDecodesUprightIntoPremultipliedWordsBottomRowFirst) {
    const TestPicture picture = QuorvaneTest::makeQuadrantPicture(kWidth, kHeight, true);
    const EncodedCase cases[] = {
        {"baseline.jpg", [](const TestPicture& p) { return encodeJPEG(p, JPEGKind::kBaseline); }, false, false, 6},
        {"progressive.jpg", [](const TestPicture& p) { return encodeJPEG(p, JPEGKind::kProgressive); }, false, false, 6},
        {"grey.jpg", [](const TestPicture& p) { return encodeJPEG(p, JPEGKind::kGreyscale); }, true, false, 3},
        {"cmyk.jpg", [](const TestPicture& p) { return encodeJPEG(p, JPEGKind::kAdobeCMYK); }, false, false, 6},
        {"alpha.png", [](const TestPicture& p) { return encodePNG(p, PNGKind::kTrueColourWithAlpha); }, false, true, 1},
        {"opaque.png", [](const TestPicture& p) { return encodePNG(p, PNGKind::kTrueColour); }, false, false, 0},
        {"grey.png", [](const TestPicture& p) { return encodePNG(p, PNGKind::kGreyscale); }, true, false, 0},
        {"palette.png", [](const TestPicture& p) { return encodePNG(p, PNGKind::kPalette); }, false, true, 1},
    };
    for (const EncodedCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string bytes = roundTripThroughFile(testCase.name, testCase.encode(picture));
        VisualImageDecoder::Picture decoded;
        // A failure ends the test here and at the two size checks, because the probes below index
        // into the pixels and rely on both the buffer and its dimensions.
        ASSERT_TRUE(decode(bytes, decoded));
        ASSERT_EQ(decoded.width, kWidth);
        ASSERT_EQ(decoded.height, kHeight);
        // The centre of each quadrant, away from the colour edges that JPEG blurs.
        const uint32_t probes[][2] = {{kWidth / 4, kHeight / 4}, {3 * kWidth / 4, kHeight / 4},
                                      {kWidth / 4, 3 * kHeight / 4}, {3 * kWidth / 4, 3 * kHeight / 4}};
        // For 64 by 48 the probes are (16, 12), (48, 12), (16, 36) and (48, 36). A picture decoded
        // upside down or mirrored would put another quadrant's colour under them.
        for (const auto& probe : probes) {
            uint32_t expected = picture.at(probe[0], probe[1]);
            // The expected word has to be built in this order. A half transparent 0x80F0F000 saved
            // without alpha comes back as full 0xFFF0F000, so alpha is made opaque before
            // premultiplying; the other way round the colours would already have been halved to
            // 0x78.
            if (!testCase.keepsAlpha) expected |= 0xFF000000u;
            if (testCase.greyscale) expected = grey(expected);
            expected = QuorvaneTest::premultiplied(expected);
            EXPECT_TRUE(QuorvaneTest::wordsAreNear(decodedAt(decoded, probe[0], probe[1]), expected,
                                                   testCase.tolerance))
                << std::hex << "at " << std::dec << probe[0] << "," << probe[1] << ": 0x" << std::hex
                << decodedAt(decoded, probe[0], probe[1]) << " expected 0x" << expected;
        }
    }
}

TEST_F(VisualImageDecoderTest, HalfTransparentPixelsComeOutPremultiplied) {
    const TestPicture picture = QuorvaneTest::makeQuadrantPicture(8, 8, true);
    VisualImageDecoder::Picture decoded;
    // The encoded bytes go straight to the decoder here. PNG is lossless, so the two pixels below
    // can be compared exactly, without a tolerance.
    ASSERT_TRUE(decode(encodePNG(picture, PNGKind::kTrueColourWithAlpha), decoded));
    // Yellow 0xF0F000 at alpha 0x80: each colour byte halves, as blending with GL_ONE expects.
    EXPECT_EQ(decodedAt(decoded, 7, 7), 0x80787800u);
    // The constant is compared as it stands, without premultiplying, which works because full
    // alpha leaves colours unchanged.
    EXPECT_EQ(decodedAt(decoded, 0, 0), QuorvaneTest::kQuadrantTopLeft);
}

TEST_F(VisualImageDecoderTest, DamagedFilesAreRefusedWithALogLine) {
    const TestPicture picture = QuorvaneTest::makeQuadrantPicture(kWidth, kHeight, true);
    const std::string jpeg = encodeJPEG(picture, JPEGKind::kBaseline);
    const std::string progressive = encodeJPEG(picture, JPEGKind::kProgressive);
    const std::string png = encodePNG(picture, PNGKind::kTrueColourWithAlpha);
    std::string pngWithBadCRC = png;
    // XOR with a value other than zero is certain to change the byte, whatever it was, and the
    // file keeps its length, so only the content can give the damage away.
    pngWithBadCRC[png.size() / 2] ^= 0x55;  // inside the compressed picture data
    std::string jpegWithBadEntropyData = jpeg;
    for (std::size_t index = jpeg.size() / 2; index < jpeg.size() / 2 + 40; ++index) {
        jpegWithBadEntropyData[index] = static_cast<char>(0xFF);  // markers where data should be
    }
    // Together with the 0xFF before it this forms the JPEG end of image marker, so the picture
    // data stops halfway although more bytes follow.
    jpegWithBadEntropyData[jpeg.size() / 2 + 40] = static_cast<char>(0xD9);

    // Each row pairs damaged bytes with the text its refusal must log. Cutting the last two bytes
    // of a JPEG removes just its end marker, and the first 8 bytes of a PNG are its signature with
    // no chunk after it. Input that matches neither signature, including none at all, gets a
    // message of its own.
    const struct {
        const char* name;
        std::string bytes;
        const char* logged;
    } cases[] = {
        {"truncated JPEG", jpeg.substr(0, jpeg.size() / 2), "JPEG picture refused"},
        {"truncated progressive JPEG", progressive.substr(0, progressive.size() * 2 / 3), "JPEG picture refused"},
        {"JPEG without its end", jpeg.substr(0, jpeg.size() - 2), "JPEG picture refused"},
        {"JPEG header only", jpeg.substr(0, 200), "JPEG picture refused"},
        {"JPEG with damaged data", jpegWithBadEntropyData, "JPEG picture refused"},
        {"truncated PNG", png.substr(0, png.size() / 2), "PNG picture refused"},
        {"PNG with a bad checksum", pngWithBadCRC, "PNG picture refused"},
        {"PNG signature only", png.substr(0, 8), "PNG picture refused"},
        {"neither format", std::string("GIF89a and then some bytes"), "neither JPEG nor PNG"},
        {"no bytes", std::string(), "neither JPEG nor PNG"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        VisualImageDecoder::Picture decoded;
        // A capture made anew for each case keeps a line logged by an earlier case from satisfying
        // this one.
        LogCapture log;
        EXPECT_FALSE(decode(testCase.bytes, decoded));
        EXPECT_TRUE(log.contains(testCase.logged)) << testCase.name;
        // A refusal must leave the caller's fresh picture without pixels and with zero width, so
        // there is nothing half decoded to use or to free.
        EXPECT_EQ(decoded.pixels, nullptr);
        EXPECT_EQ(decoded.width, 0u);
    }
}

TEST_F(VisualImageDecoderTest, OversizedPicturesAreRefusedOnTheirDeclaredSizeBeforeDecoding) {
    const TestPicture picture = QuorvaneTest::makeQuadrantPicture(16, 16, false);
    // The first limit applies to each side and the second to the product of both, so a picture can
    // pass one and fail the other.
    const VisualImageDecoder::Limits limits = {16384, VisualImageDecoder::kMaximumPixelCount};
    // Each row is meant to trip one limit. 60000 by 16 is 960000 pixels and 16 by 100000 is
    // 1600000, both far below 36000000, so only the side can refuse them. 8000 by 8000 is 64000000
    // pixels with sides well under 16384, and 6001 by 6000 is 36006000, just over the count.
    const struct {
        const char* name;
        std::string bytes;
        const char* logged;
    } cases[] = {
        // 60000 pixels wide would be 14 GB of pixels: refused by its side, not by a failed malloc.
        {"JPEG wider than a texture", withDeclaredSize(encodeJPEG(picture, JPEGKind::kBaseline), 60000, 16),
         "exceeds the maximum texture size of 16384"},
        {"PNG higher than a texture", withDeclaredSize(encodePNG(picture, PNGKind::kTrueColour), 16, 100000),
         "exceeds the maximum texture size of 16384"},
        {"PNG with too many pixels", withDeclaredSize(encodePNG(picture, PNGKind::kTrueColour), 8000, 8000),
         "more than 36000000 pixels"},
        {"progressive JPEG with too many pixels",
         withDeclaredSize(encodeJPEG(picture, JPEGKind::kProgressive), 6001, 6000), "more than 36000000 pixels"},
        {"JPEG of no height", withDeclaredSize(encodeJPEG(picture, JPEGKind::kBaseline), 16, 0), "JPEG picture"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        VisualImageDecoder::Picture decoded;
        LogCapture log;
        EXPECT_FALSE(decode(testCase.bytes, decoded, limits));
        EXPECT_TRUE(log.contains(testCase.logged));
        // A line about memory would mean that an allocation had been tried, so its absence shows
        // that the size check came first.
        EXPECT_FALSE(log.contains("no memory"));
    }
}

TEST_F(VisualImageDecoderTest, APictureExactlyAtTheLimitsIsAccepted) {
    // 64 by 48 meets the side limit and the pixel limit of 3072 exactly, so both limits are
    // inclusive.
    const VisualImageDecoder::Limits limits = {64, 64 * 48};
    VisualImageDecoder::Picture decoded;
    EXPECT_TRUE(decode(encodePNG(QuorvaneTest::makeQuadrantPicture(64, 48, false), PNGKind::kTrueColour), decoded,
                       limits));
    LogCapture log;
    // 65 is one over the side limit, and 48 * 65 = 3120 is over the pixel limit too. The log line
    // expected below names the side.
    EXPECT_FALSE(decode(encodePNG(QuorvaneTest::makeQuadrantPicture(48, 65, false), PNGKind::kTrueColour), decoded,
                        limits));
    EXPECT_TRUE(log.contains("exceeds the maximum texture size of 64"));
}

TEST(VisualImageDecoderFormatTest, TheSignatureChoosesTheDecoder) {
    const unsigned char jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(VisualImageDecoder::detectFormat(jpeg, sizeof(jpeg)), VisualImageDecoder::kJPEGImageFormat);
    EXPECT_EQ(VisualImageDecoder::detectFormat(png, sizeof(png)), VisualImageDecoder::kPNGImageFormat);
    // A signature that is one byte short is not recognised, so detection can't match on a prefix
    // alone.
    EXPECT_EQ(VisualImageDecoder::detectFormat(png, sizeof(png) - 1), VisualImageDecoder::kUnknownImageFormat);
    // A null pointer must be answered without reading from it, even when the length claims 8
    // bytes.
    EXPECT_EQ(VisualImageDecoder::detectFormat(nullptr, 8), VisualImageDecoder::kUnknownImageFormat);
    EXPECT_STREQ(VisualImageDecoder::convertImageFormatToString(static_cast<VisualImageDecoder::ImageFormat>(9)),
                 "unknownImageFormat");
}

TEST(VisualImageDecoderPremultiplyTest, ColoursAreScaledByAlphaAndRounded) {
    // With alpha 0xFF a word stays as it is, and with alpha 0 its colours vanish. At alpha 0x80,
    // 0xFF becomes 128 and 0x80 becomes 128 * 128 / 255 = 64.25, rounded to 0x40. At alpha 1, full
    // white still leaves 1 in each colour.
    uint32_t words[] = {0xFF123456u, 0x00FFFFFFu, 0x80FF8000u, 0x01FFFFFFu};
    // The words are changed in place; the second argument counts words, not bytes.
    VisualImageDecoder::premultiplyAlpha(words, 4);
    EXPECT_EQ(words[0], 0xFF123456u);
    EXPECT_EQ(words[1], 0x00000000u);
    EXPECT_EQ(words[2], 0x80804000u);
    EXPECT_EQ(words[3], 0x01010101u);
}
