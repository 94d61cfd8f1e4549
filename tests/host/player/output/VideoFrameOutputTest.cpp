// Exported video: the 4:2:0 conversion of the plug-in's frames, the pictures that come out of the
// real ffmpeg, and an encoder that gives up early, which must fail the export instead of hanging it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "PlayerTestSupport.h"
#include "VideoFrameOutput.h"
#include "Yuv420Converter.h"

using QuorvaneHost::VideoFrameOutput;
using QuorvaneHost::Yuv420Converter;

namespace {

struct Colour {
    const char* name;
    uint32_t pixel;
    uint8_t y, u, v;  // BT.601, limited range
};

// The reference values of BT.601 for the primaries, white and black, rounded from the exact
// formulas; 8-bit fixed point may land one step off.
const Colour kColours[] = {
    {"white", 0xFFFFFFFFu, 235, 128, 128}, {"black", 0xFF000000u, 16, 128, 128},
    {"red", 0xFFFF0000u, 82, 90, 240},     {"green", 0xFF00FF00u, 145, 54, 34},
    {"blue", 0xFF0000FFu, 41, 240, 110},
};

struct Planes {
    std::vector<uint8_t> bytes;
    uint32_t width, height;
    uint8_t y(uint32_t x, uint32_t row) const { return bytes[row * width + x]; }
    uint8_t u(uint32_t x, uint32_t row) const { return bytes[width * height + row * (width / 2) + x]; }
    uint8_t v(uint32_t x, uint32_t row) const {
        return bytes[width * height + (width / 2) * (height / 2) + row * (width / 2) + x];
    }
};

Planes convert(const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height) {
    Yuv420Converter converter(width, height);
    Planes planes{{}, converter.pictureWidth(), converter.pictureHeight()};
    converter.convert(pixels.data(), planes.bytes);
    return planes;
}

}  // namespace

TEST(VideoFrameOutputTest, ColoursConvertToTheirReferenceValues) {
    for (const Colour& colour : kColours) {
        // Wide enough for the vector loops and their tails.
        const Planes planes = convert(std::vector<uint32_t>(38 * 4, colour.pixel), 38, 4);
        ASSERT_EQ(planes.bytes.size(), 38u * 4 * 3 / 2);
        for (uint32_t x = 0; x < 38; ++x) ASSERT_NEAR(planes.y(x, 3), colour.y, 1) << colour.name << " x " << x;
        for (uint32_t x = 0; x < 19; ++x) {
            ASSERT_NEAR(planes.u(x, 1), colour.u, 1) << colour.name << " x " << x;
            ASSERT_NEAR(planes.v(x, 1), colour.v, 1) << colour.name << " x " << x;
        }
    }
}

TEST(VideoFrameOutputTest, RowsTurnOverAndAnOddCanvasGetsABlackEdge) {
    // 3 x 3, bottom row first: the bottom row red, the rest white. The picture is 4 x 4, top first.
    const uint32_t red = 0xFFFF0000u, white = 0xFFFFFFFFu;
    const std::vector<uint32_t> pixels = {red, red, red, white, white, white, white, white, white};
    const Planes planes = convert(pixels, 3, 3);
    ASSERT_EQ(planes.width, 4u);
    ASSERT_EQ(planes.height, 4u);
    EXPECT_EQ(planes.y(0, 0), 235);
    EXPECT_EQ(planes.y(2, 1), 235);
    EXPECT_EQ(planes.y(0, 2), 82) << "the bottom row of the canvas is the last row of the picture";
    EXPECT_EQ(planes.y(3, 0), 16) << "the padding column is black";
    EXPECT_EQ(planes.y(1, 3), 16) << "the padding row is black";
    // The top-left block is white; the bottom-right one holds one red pixel and three black ones.
    EXPECT_EQ(planes.u(0, 0), 128);
    EXPECT_EQ(planes.v(0, 0), 128);
    const uint8_t expectedV = Yuv420Converter::redDifference(64, 0, 0);
    EXPECT_EQ(planes.v(1, 1), expectedV);
    EXPECT_GT(planes.v(1, 1), 128);
}

TEST(VideoFrameOutputTest, AFrameInBandsMakesThePictureItMakesWhole) {
    // Even and odd heights with bands of even and odd heights: chroma blocks then span bands.
    struct Canvas {
        uint32_t width, height;
    };
    for (const Canvas canvas : {Canvas{6, 4}, Canvas{5, 5}, Canvas{7, 8}, Canvas{3, 1}}) {
        std::vector<uint32_t> pixels(canvas.width * canvas.height);
        for (std::size_t index = 0; index < pixels.size(); ++index)
            pixels[index] = 0xFF000000u | static_cast<uint32_t>((index * 2654435761u) & 0xFFFFFFu);
        const Planes whole = convert(pixels, canvas.width, canvas.height);
        for (const uint32_t bandRows : {1u, 2u, 3u, 5u}) {
            Yuv420Converter converter(canvas.width, canvas.height);
            std::vector<uint8_t> picture(converter.pictureBytes(), 0x55);  // what a buffer held before
            for (uint32_t firstRow = 0; firstRow < canvas.height; firstRow += bandRows)
                converter.convertRows(pixels.data() + firstRow * canvas.width, firstRow,
                                      std::min(bandRows, canvas.height - firstRow), picture);
            EXPECT_EQ(picture, whole.bytes) << canvas.width << " x " << canvas.height << " in bands of " << bandRows;
        }
    }
}

namespace {

/// ffmpeg and ffprobe are what makes and reads the videos; without them nothing is tested.
bool haveFFmpeg() { return PlayerTest::programExists("ffmpeg") && PlayerTest::programExists("ffprobe"); }

}  // namespace

TEST(VideoFrameOutputTest, TheVideoShowsTheFramesUpright) {
    if (!haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed: no video to check";
    PlayerTest::TemporaryFolder folder;
    constexpr uint32_t kWidth = 64, kHeight = 48, kFrames = 10;
    // Quadrants as seen: red top left, green top right, blue bottom left, white bottom right.
    // The plug-in's rows come bottom first.
    std::vector<uint32_t> pixels(kWidth * kHeight);
    for (uint32_t row = 0; row < kHeight; ++row)
        for (uint32_t column = 0; column < kWidth; ++column) {
            const bool top = row >= kHeight / 2;
            const bool left = column < kWidth / 2;
            pixels[row * kWidth + column] = top ? (left ? 0xFFFF0000u : 0xFF00FF00u) : (left ? 0xFF0000FFu : 0xFFFFFFFFu);
        }
    const std::string video = folder / "quadrants.mp4";
    VideoFrameOutput output(video);
    std::string error;
    ASSERT_TRUE(output.open(kWidth, kHeight, 30, error)) << error;
    for (uint32_t frame = 0; frame < kFrames; ++frame) ASSERT_TRUE(output.writeFrame(pixels.data(), error)) << error;
    ASSERT_TRUE(output.finish(error)) << error;
    EXPECT_EQ(output.describe(), "10 frames in the video " + video);

    const std::string raw = folder / "decoded.rgb";
    const PlayerTest::RunResult decode = PlayerTest::runProgram(
        {"ffmpeg", "-v", "error", "-y", "-i", video, "-f", "rawvideo", "-pix_fmt", "rgb24", raw}, {}, folder.path);
    ASSERT_EQ(decode.exitStatus, 0) << decode.errors;
    const std::string decoded = PlayerTest::readFile(raw);
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(kWidth) * kHeight * 3 * kFrames);
    struct Probe {
        uint32_t x, y;
        uint8_t red, green, blue;
    };
    const Probe probes[] = {{16, 12, 255, 0, 0}, {48, 12, 0, 255, 0}, {16, 36, 0, 0, 255}, {48, 36, 255, 255, 255}};
    for (uint32_t frame = 0; frame < kFrames; ++frame)
        for (const Probe& probe : probes) {
            const auto* rgb = reinterpret_cast<const uint8_t*>(decoded.data()) +
                              ((static_cast<std::size_t>(frame) * kHeight + probe.y) * kWidth + probe.x) * 3;
            EXPECT_NEAR(rgb[0], probe.red, 12) << "frame " << frame << " at " << probe.x << "," << probe.y;
            EXPECT_NEAR(rgb[1], probe.green, 12) << "frame " << frame << " at " << probe.x << "," << probe.y;
            EXPECT_NEAR(rgb[2], probe.blue, 12) << "frame " << frame << " at " << probe.x << "," << probe.y;
        }
}

TEST(VideoFrameOutputTest, AnEncoderThatEndsEarlyFailsTheExport) {
    if (!haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed: no encoder to fail";
    PlayerTest::TemporaryFolder folder;
    // ffmpeg starts, reads the first frame, cannot make its file in a missing folder and exits
    // while frames keep coming.
    VideoFrameOutput output(folder / "missing/video.mp4");
    std::string error;
    ASSERT_TRUE(output.open(320, 240, 30, error)) << error;
    const std::vector<uint32_t> pixels(320 * 240, 0xFF204060u);
    bool allTaken = true;
    for (int frame = 0; frame < 300 && allTaken; ++frame) allTaken = output.writeFrame(pixels.data(), error);
    std::string finishError;
    const bool finished = output.finish(finishError);
    EXPECT_FALSE(finished) << "an export whose encoder gave up is not done";
    EXPECT_NE(finishError.find("ffmpeg"), std::string::npos) << finishError;
    if (!allTaken) {
        EXPECT_NE(error.find("ffmpeg"), std::string::npos) << error;
    }
    EXPECT_NE(::access((folder / "missing/video.mp4").c_str(), F_OK), 0);
}
