// Exported video: the 4:2:0 conversion of the plug-in's frames, the pictures and sound that come
// out of the encoders (read back with ffmpeg and ffprobe), a video without sound, and a file that
// cannot be written, which must fail the export instead of hanging it or leaving a broken video.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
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

/// ffmpeg and ffprobe read the videos back; without them the videos are not checked.
bool haveFFmpeg() { return PlayerTest::programExists("ffmpeg") && PlayerTest::programExists("ffprobe"); }

}  // namespace

TEST(VideoFrameOutputTest, TheVideoShowsTheFramesUpright) {
    if (!haveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed: no video to read back";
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

namespace {

/// ffprobe's view of a video's streams: "codec_name,codec_type[,sample_rate,channels]" a line.
std::string streamsOf(const std::string& video, const std::string& folder) {
    const PlayerTest::RunResult probe = PlayerTest::runProgram(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,sample_rate,channels", "-of",
         "csv=p=0", video},
        {}, folder);
    EXPECT_EQ(probe.exitStatus, 0) << probe.errors;
    return probe.output;
}

/// The seconds of sound in a video, decoded by ffmpeg.
double soundSecondsOf(const std::string& video, const std::string& folder) {
    const std::string raw = folder + "/sound.raw";
    const PlayerTest::RunResult decode = PlayerTest::runProgram(
        {"ffmpeg", "-v", "error", "-y", "-i", video, "-map", "0:a", "-f", "s16le", "-ac", "2", "-ar", "44100", raw}, {},
        folder);
    EXPECT_EQ(decode.exitStatus, 0) << decode.errors;
    return static_cast<double>(PlayerTest::readFile(raw).size()) / (2 * 2 * 44100);
}

/// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
        ::closedir(directory);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// Stereo sound of a constant level.
std::vector<int16_t> tone(uint32_t frames) { return std::vector<int16_t>(frames * 2, 4000); }

}  // namespace

TEST(VideoFrameOutputTest, PicturesAndSoundAreMuxedIntoTheOutputOnlyWhenItIsWhole) {
    if (!haveFFmpeg()) GTEST_SKIP() << "ffprobe is not installed: no video to read back";
    struct Container {
        const char* name;
        const char* streams;  // what ffprobe finds
    };
    const Container containers[] = {
        {"video.mp4", "h264,video\naac,audio,44100,2\n"},
        {"video.webm", "vp9,video\nopus,audio,48000,2\n"},  // Opus takes 48 kHz
    };
    for (const Container& container : containers) {
        PlayerTest::TemporaryFolder folder;
        const std::string video = folder / container.name;
        PlayerTest::writeFile(video, "an earlier video\n");
        VideoFrameOutput output(video);
        std::string error;
        ASSERT_TRUE(output.open(64, 48, 10, error)) << error;
        const std::vector<uint32_t> pixels(64 * 48, 0xFF3060C0u);
        // 2 s of pictures; the sound comes a second at a time after its second, as the player
        // hands it over, the second at another rate (converted to the first's).
        for (int frame = 0; frame < 20; ++frame) {
            ASSERT_TRUE(output.writeFrame(pixels.data(), error)) << error;
            if (frame == 10) output.appendAudio(tone(44100).data(), 44100, 44100);
        }
        output.appendAudio(tone(22050).data(), 22050, 22050);
        EXPECT_EQ(PlayerTest::readFile(video), "an earlier video\n") << "the output is taken only when whole";
        ASSERT_TRUE(output.finish(error)) << container.name << ": " << error;
        EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{container.name}) << "nothing else is left";
        EXPECT_EQ(output.describe(), "20 frames in the video " + video + " (with sound)");
        EXPECT_EQ(streamsOf(video, folder.path), container.streams) << container.name;
        // Two seconds, give or take the encoder's padding of its last frame.
        EXPECT_NEAR(soundSecondsOf(video, folder.path), 2.0, 0.03) << container.name;
    }
}

TEST(VideoFrameOutputTest, AVideoWithoutSoundHasNoSoundTrack) {
    if (!haveFFmpeg()) GTEST_SKIP() << "ffprobe is not installed: no video to read back";
    PlayerTest::TemporaryFolder folder;
    const std::vector<uint32_t> pixels(32 * 32, 0xFF808080u);
    std::string error;
    // No sound at all (as with --follow), and sound that comes only after the pictures have
    // waited their longest for it: the header is written without it.
    for (const bool lateSound : {false, true}) {
        const std::string video = folder / (lateSound ? "late.mp4" : "silent.mp4");
        VideoFrameOutput output(video);
        ASSERT_TRUE(output.open(32, 32, 2, error)) << error;
        for (int frame = 0; frame < 2 * QuorvaneHost::VideoEncoder::kSecondsWaitingForSound + 2; ++frame)
            ASSERT_TRUE(output.writeFrame(pixels.data(), error)) << error;
        if (lateSound) {
            // The encoder thread has taken every picture once a repeat of the last one is accepted.
            ASSERT_TRUE(output.repeatFrame(error)) << error;
            ASSERT_TRUE(output.repeatFrame(error)) << error;
            ASSERT_TRUE(output.repeatFrame(error)) << error;
            output.appendAudio(tone(44100).data(), 44100, 44100);
        }
        ASSERT_TRUE(output.finish(error)) << error;
        EXPECT_EQ(streamsOf(video, folder.path), "h264,video\n") << video;
        EXPECT_EQ(output.describe().find("(with sound)"), std::string::npos) << output.describe();
        if (lateSound) {
            EXPECT_NE(output.describe().find("without the sound"), std::string::npos) << output.describe();
        }
    }
}

TEST(VideoFrameOutputTest, AVideoThatCannotBeWrittenFailsAndLeavesNothing) {
    PlayerTest::TemporaryFolder folder;
    std::string error;
    {
        VideoFrameOutput output(folder / "missing/video.mp4");
        EXPECT_FALSE(output.open(320, 240, 30, error));
        EXPECT_NE(error.find("cannot write " + folder / "missing/video.mp4"), std::string::npos) << error;
    }
    // A disk that fills up while the video grows: the limit of a file's size stands in for it.
    const std::string video = folder / "full.mp4";
    PlayerTest::writeFile(video, "an earlier video\n");
    {
        VideoFrameOutput output(video);
        ASSERT_TRUE(output.open(320, 240, 30, error)) << error;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit oldLimit;
        ::getrlimit(RLIMIT_FSIZE, &oldLimit);
        struct rlimit limit = oldLimit;
        limit.rlim_cur = 20000;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<uint32_t> pixels(320 * 240);
        bool allTaken = true;
        std::string frameError;
        for (uint32_t frame = 0; frame < 60 && allTaken; ++frame) {
            // Noise that does not compress, so that the file outgrows the limit soon.
            for (std::size_t index = 0; index < pixels.size(); ++index)
                pixels[index] = 0xFF000000u | static_cast<uint32_t>(((index + 7) * (frame + 3) * 2654435761u) >> 8);
            allTaken = output.writeFrame(pixels.data(), frameError);
        }
        std::string finishError;
        const bool finished = output.finish(finishError);
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(finished) << "a video that could not be written whole is not done";
        EXPECT_NE(finishError.find("cannot write"), std::string::npos) << finishError;
        if (!allTaken) {
            EXPECT_NE(frameError.find("cannot write"), std::string::npos) << frameError;
        }
    }
    EXPECT_EQ(PlayerTest::readFile(video), "an earlier video\n");
    EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"full.mp4"}) << "no part of the video is left";
}
