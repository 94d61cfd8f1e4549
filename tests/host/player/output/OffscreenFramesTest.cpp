// The host's keeper of the offscreen frames: a frame handed over in bands is written whole, one
// per draw, also when a view on a timer of its own hands it over from its thread; a draw that
// delivers none repeats the last frame (black before the first); bands of another size, or with
// a gap, never make a frame. The read-back it accounts is the plug-in's time between the bands.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "OffscreenFrames.h"
#include "PlayerTestSupport.h"
#include "PngEncoder.h"
#include "PngFrameOutput.h"

using QuorvaneHost::OffscreenFrames;
using QuorvaneHost::PngEncoder;
using QuorvaneHost::PngFrameOutput;

namespace {

constexpr int32_t kWidth = 5;
constexpr int32_t kHeight = 6;

void band(OffscreenFrames& frames, const std::vector<uint32_t>& pixels, int32_t firstRow, int32_t rowCount,
          int32_t width = kWidth) {
    OffscreenFrames::receiveBand(&frames, pixels.data() + firstRow * kWidth, width, kHeight, firstRow, rowCount);
}

/// What a view does: the frame in bands of bandRows from the bottom up.
void handOver(OffscreenFrames& frames, const std::vector<uint32_t>& pixels, int32_t bandRows) {
    for (int32_t firstRow = 0; firstRow < kHeight; firstRow += bandRows)
        band(frames, pixels, firstRow, std::min(bandRows, kHeight - firstRow));
}

std::string pngOf(const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> png;
    std::string error;
    PngEncoder::rgbFromFrameRows(pixels.data(), kWidth, kHeight, 0, kHeight, rgb);
    EXPECT_TRUE(PngEncoder::encode(rgb.data(), kWidth, kHeight, PngEncoder::kFrameCompressionLevel, png, error));
    return std::string(png.begin(), png.end());
}

}  // namespace

TEST(OffscreenFramesTest, EachDrawWritesOneWholeFrameOrRepeatsTheLast) {
    PlayerTest::TemporaryFolder folder;
    PngFrameOutput output(folder / "frames");
    std::string error;
    ASSERT_TRUE(output.open(kWidth, kHeight, 30, error)) << error;
    // No patience: these draws hand their bands over while they run, as a stepped view does.
    OffscreenFrames frames(kWidth, kHeight, std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    const std::vector<uint32_t> black(kWidth * kHeight, 0xFF000000u);
    const std::vector<uint32_t> first = PlayerTest::numberedFrame(1, kWidth * kHeight);
    const std::vector<uint32_t> second = PlayerTest::numberedFrame(2, kWidth * kHeight);
    using Delivery = OffscreenFrames::Delivery;
    struct Draw {
        const char* what;
        std::function<void()> draw;
        Delivery delivery;
        const std::vector<uint32_t>& written;
    };
    const Draw draws[] = {
        {"nothing before any frame", [] {}, Delivery::kFirstMissing, black},
        {"a frame in bands of 4 and 2 rows", [&] { handOver(frames, first, 4); }, Delivery::kDelivered, first},
        {"nothing", [] {}, Delivery::kMissing, first},
        {"a frame of another width", [&] { band(frames, second, 0, kHeight, kWidth - 1); }, Delivery::kMissing, first},
        {"bands that do not start at the bottom", [&] { band(frames, second, 2, 4); }, Delivery::kMissing, first},
        {"bands with a gap",
         [&] {
             band(frames, second, 0, 2);
             band(frames, second, 4, 2);
         },
         Delivery::kMissing, first},
        {"a frame that starts over",
         [&] {
             band(frames, first, 0, 3);
             handOver(frames, second, 2);
         },
         Delivery::kDelivered, second},
        {"a frame in rows of one, then another frame",
         [&] {
             handOver(frames, first, 1);
             handOver(frames, second, 3);
         },
         Delivery::kDelivered, first},
    };
    for (const Draw& draw : draws) {
        Delivery delivery = Delivery::kDelivered;
        const auto drawn = [&draw] {
            draw.draw();
            return true;
        };
        EXPECT_TRUE(frames.drawAndWrite(drawn, output, delivery, error)) << draw.what << ": " << error;
        EXPECT_EQ(delivery, draw.delivery) << draw.what;
    }
    ASSERT_TRUE(output.finish(error)) << error;
    EXPECT_EQ(frames.missingCount(), 5u);
    for (std::size_t index = 0; index < std::size(draws); ++index)
        EXPECT_EQ(PlayerTest::readFile(folder / ("frames/" + PngFrameOutput::frameFileName(index + 1))),
                  pngOf(draws[index].written))
            << draws[index].what;
}

TEST(OffscreenFramesTest, AFrameFromAViewOnATimerOfItsOwnIsWaitedFor) {
    PlayerTest::TemporaryFolder folder;
    PngFrameOutput output(folder / "frames");
    std::string error;
    ASSERT_TRUE(output.open(kWidth, kHeight, 30, error)) << error;
    OffscreenFrames frames(kWidth, kHeight);
    const std::vector<uint32_t> first = PlayerTest::numberedFrame(1, kWidth * kHeight);
    // The draw returns at once; the view's own thread hands the frame over afterwards.
    std::thread view;
    OffscreenFrames::Delivery delivery = OffscreenFrames::Delivery::kMissing;
    EXPECT_TRUE(frames.drawAndWrite(
                    [&] {
                        view = std::thread([&] { handOver(frames, first, 2); });
                        return true;
                    },
                    output, delivery, error))
        << error;
    view.join();
    EXPECT_EQ(delivery, OffscreenFrames::Delivery::kDelivered);
    ASSERT_TRUE(output.finish(error)) << error;
    EXPECT_EQ(PlayerTest::readFile(folder / ("frames/" + PngFrameOutput::frameFileName(1))), pngOf(first));
}

namespace {

/// An output whose hand-off takes a millisecond of the test's clock a band, as a slow
/// conversion would; it writes nothing.
class SlowHandOff : public QuorvaneHost::FrameOutput {
public:
    explicit SlowHandOff(double& aNow) : now(aNow) {}
    bool open(uint32_t aWidth, uint32_t aHeight, int, std::string&) override {
        width = aWidth;
        height = aHeight;
        return worker.start([this](const uint32_t*, uint32_t, uint32_t, std::vector<uint8_t>&) { now += 0.001; },
                            [](const std::vector<uint8_t>&, uint64_t, std::string&) { return true; });
    }
    void appendAudio(const int16_t*, uint64_t, uint32_t) override {}
    bool finish(std::string& error) override { return worker.finish(error); }
    std::string describe() const override { return {}; }

private:
    double& now;
};

}  // namespace

TEST(OffscreenFramesTest, TheReadBackIsThePluginsTimeBetweenBandsNotTheHosts) {
    double now = 100.0;
    SlowHandOff output(now);
    std::string error;
    ASSERT_TRUE(output.open(kWidth, kHeight, 30, error)) << error;
    OffscreenFrames frames(kWidth, kHeight, std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                           [&now] { return now; });
    const std::vector<uint32_t> pixels = PlayerTest::numberedFrame(1, kWidth * kHeight);
    // 10 ms of render, then three bands of two rows each read back in 2 ms; the host spends 1 ms
    // in the sink for each. The first band's read-back is hidden in the render and counted as
    // long as the others: 6 ms of read-back a frame.
    const auto drawInBands = [&] {
        now += 0.010;
        for (int32_t firstRow = 0; firstRow < kHeight; firstRow += 2) {
            if (firstRow > 0) now += 0.002;
            band(frames, pixels, firstRow, 2);
        }
        return true;
    };
    OffscreenFrames::Delivery delivery = OffscreenFrames::Delivery::kMissing;
    for (int draw = 0; draw < 2; ++draw) ASSERT_TRUE(frames.drawAndWrite(drawInBands, output, delivery, error)) << error;
    EXPECT_NEAR(frames.secondsReadingBack(), 2 * 0.006, 1e-9);
    // A draw that delivers nothing, or the whole frame in one band, reads back nothing that can be told apart.
    ASSERT_TRUE(frames.drawAndWrite(
        [&] {
            now += 0.010;
            return true;
        },
        output, delivery, error))
        << error;
    ASSERT_TRUE(frames.drawAndWrite(
        [&] {
            now += 0.010;
            band(frames, pixels, 0, kHeight);
            return true;
        },
        output, delivery, error))
        << error;
    EXPECT_NEAR(frames.secondsReadingBack(), 2 * 0.006, 1e-9);
    ASSERT_TRUE(output.finish(error)) << error;
}

// A run that ends while its frame waits for the plug-in gives the draw up: nothing is written for
// it, not even a repeat, and it is no missing frame.
TEST(OffscreenFramesTest, ADrawGivenUpWritesNothing) {
    PlayerTest::TemporaryFolder folder;
    PngFrameOutput output(folder / "frames");
    std::string error;
    ASSERT_TRUE(output.open(kWidth, kHeight, 30, error)) << error;
    OffscreenFrames frames(kWidth, kHeight, std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    const std::vector<uint32_t> first = PlayerTest::numberedFrame(1, kWidth * kHeight);
    OffscreenFrames::Delivery delivery = OffscreenFrames::Delivery::kMissing;
    EXPECT_TRUE(frames.drawAndWrite(
        [&] {
            handOver(frames, first, 2);
            return true;
        },
        output, delivery, error));
    EXPECT_EQ(delivery, OffscreenFrames::Delivery::kDelivered);
    EXPECT_TRUE(frames.drawAndWrite(
        [&] {
            band(frames, first, 0, 2);  // half a frame, then the run ends
            return false;
        },
        output, delivery, error));
    EXPECT_EQ(delivery, OffscreenFrames::Delivery::kNotDrawn);
    ASSERT_TRUE(output.finish(error)) << error;
    EXPECT_EQ(frames.missingCount(), 0u);
    EXPECT_TRUE(PlayerTest::readFile(folder / ("frames/" + PngFrameOutput::frameFileName(2))).empty());
    EXPECT_EQ(PlayerTest::readFile(folder / ("frames/" + PngFrameOutput::frameFileName(1))), pngOf(first));
}
