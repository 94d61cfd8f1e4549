// The thread that writes exported frames: order, filled copies, the bound on its queue, repeated
// and dropped frames and refused frames; and the PNG output on it, whose files must be byte for
// byte what the straightforward encoding of each frame gives, however its rows came in.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "FrameWorker.h"
#include "PlayerTestSupport.h"
#include "PngEncoder.h"
#include "PngFrameOutput.h"

using QuorvaneHost::FrameWorker;
using QuorvaneHost::PngEncoder;
using QuorvaneHost::PngFrameOutput;
using PlayerTest::numberedFrame;

namespace {

/// Lets the writer take one frame at a time, so that the test decides when the queue drains.
class Gate {
public:
    void open(int frames) {
        std::lock_guard<std::mutex> lock(mutex);
        permits += frames;
        changed.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return permits > 0; });
        --permits;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int permits = 0;
};

}  // namespace

TEST(FrameWorkerTest, FramesArriveInOrderAsSubmittedWhileTheQueueStaysBounded) {
    constexpr std::size_t kPixels = 257;
    constexpr uint32_t kFrames = 24;
    Gate gate;
    std::mutex seenMutex;
    std::vector<std::vector<uint8_t>> seen;
    std::vector<uint64_t> numbers;
    FrameWorker worker;
    ASSERT_TRUE(worker.start(
        [&](const uint32_t* pixels, uint32_t, uint32_t, std::vector<uint8_t>& buffer) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(pixels);
            buffer.assign(bytes, bytes + kPixels * sizeof(uint32_t));
        },
        [&](const std::vector<uint8_t>& buffer, uint64_t number, std::string&) {
            gate.pass();
            std::lock_guard<std::mutex> lock(seenMutex);
            seen.push_back(buffer);
            numbers.push_back(number);
            return true;
        }));
    std::atomic<uint32_t> submitted{0};
    std::thread producer([&] {
        // One source buffer, overwritten right after each hand-off: the worker must keep a copy.
        std::vector<uint32_t> source;
        for (uint32_t frame = 1; frame <= kFrames; ++frame) {
            source = numberedFrame(frame, kPixels);
            std::string error;
            ASSERT_TRUE(worker.submit(source.data(), 1, error)) << error;
            std::fill(source.begin(), source.end(), 0u);
            submitted = frame;
        }
    });
    // With the writer held, the producer gets no further than one frame being written plus the
    // free buffers: submit waits instead of growing the queue.
    for (uint32_t released = 0; released < kFrames; ++released) {
        EXPECT_LE(submitted.load(), released + FrameWorker::kDefaultBufferCount);
        gate.open(1);
    }
    producer.join();
    std::string error;
    ASSERT_TRUE(worker.finish(error)) << error;
    ASSERT_EQ(seen.size(), kFrames);
    EXPECT_EQ(worker.framesWritten(), kFrames);
    for (uint32_t frame = 1; frame <= kFrames; ++frame) {
        EXPECT_EQ(numbers[frame - 1], frame);
        const std::vector<uint32_t> expected = numberedFrame(frame, kPixels);
        const auto* bytes = reinterpret_cast<const uint8_t*>(expected.data());
        EXPECT_EQ(seen[frame - 1], std::vector<uint8_t>(bytes, bytes + kPixels * sizeof(uint32_t))) << "frame " << frame;
    }
}

TEST(FrameWorkerTest, ARefusedFrameStopsTheWorkAndItsReasonReachesTheProducer) {
    constexpr std::size_t kPixels = 16;
    FrameWorker worker;
    ASSERT_TRUE(worker.start([](const uint32_t* pixels, uint32_t, uint32_t, std::vector<uint8_t>& buffer) {
                                 buffer.assign(1, *pixels & 0xFF);
                             },
                             [](const std::vector<uint8_t>&, uint64_t number, std::string& error) {
                                 if (number < 3) return true;
                                 error = "the disk is full";
                                 return false;
                             }));
    const std::vector<uint32_t> frame(kPixels, 0xFF336699u);
    std::string error;
    uint32_t accepted = 0;
    // Frame 3 is refused; at most the frames in the free buffers are taken after it.
    while (accepted < 50 && worker.submit(frame.data(), 1, error)) ++accepted;
    EXPECT_GE(accepted, 3u);
    EXPECT_LE(accepted, 3u + FrameWorker::kDefaultBufferCount);
    EXPECT_EQ(error, "the disk is full");
    std::string finishError;
    EXPECT_FALSE(worker.finish(finishError));
    EXPECT_EQ(finishError, "the disk is full");
    EXPECT_EQ(worker.framesWritten(), 2u);
    EXPECT_FALSE(worker.submit(frame.data(), 1, error)) << "a finished worker takes no frames";
    EXPECT_FALSE(worker.repeatLastFrame(error)) << "nor repeats one";
}

TEST(FrameWorkerTest, ARepeatedFrameIsTheLastOneAgainAndACancelledOneIsNeverWritten) {
    Gate gate;
    std::vector<uint32_t> seen;
    FrameWorker worker;
    ASSERT_TRUE(worker.start([](const uint32_t* pixels, uint32_t, uint32_t,
                                std::vector<uint8_t>& buffer) { buffer.assign(1, static_cast<uint8_t>(*pixels)); },
                             [&](const std::vector<uint8_t>& buffer, uint64_t, std::string&) {
                                 gate.pass();
                                 seen.push_back(buffer[0]);
                                 return true;
                             }));
    std::string error;
    EXPECT_FALSE(worker.repeatLastFrame(error)) << "nothing to repeat before the first frame";
    const uint32_t one = 1, two = 2, spoilt = 99;
    // With the writer held, frame 1 stays queued twice while frame 2 is filled: the repeat must
    // not take a buffer the next frame then fills.
    ASSERT_TRUE(worker.submit(&one, 1, error)) << error;
    ASSERT_TRUE(worker.repeatLastFrame(error)) << error;
    std::thread producer([&] {
        std::string producerError;
        ASSERT_TRUE(worker.submit(&two, 1, producerError)) << producerError;
        ASSERT_TRUE(worker.beginFrame(producerError)) << producerError;
        worker.fillRows(&spoilt, 0, 1);
        worker.cancelFrame();
        ASSERT_TRUE(worker.repeatLastFrame(producerError)) << producerError;
    });
    gate.open(4);
    producer.join();
    ASSERT_TRUE(worker.finish(error)) << error;
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 1, 2, 2}));
    EXPECT_EQ(worker.framesWritten(), 4u);
}

TEST(FrameWorkerTest, PngFramesWrittenOnTheWorkerAreTheStraightforwardEncoding) {
    PlayerTest::TemporaryFolder folder;
    constexpr uint32_t kWidth = 33;  // odd sides: rows of no round length
    constexpr uint32_t kHeight = 17;
    constexpr uint32_t kFrames = 12;
    PngFrameOutput output(folder / "frames");
    std::string error;
    ASSERT_TRUE(output.open(kWidth, kHeight, 30, error)) << error;
    for (uint32_t frame = 1; frame <= kFrames; ++frame) {
        const std::vector<uint32_t> pixels = numberedFrame(frame, kWidth * kHeight);
        // Whole, or in bands of a frame's own height (1 row, 2 rows, ...) from the bottom up.
        const uint32_t bandRows = frame % 4 == 0 ? kHeight : frame % 4;
        ASSERT_TRUE(output.beginFrame(error)) << error;
        for (uint32_t firstRow = 0; firstRow < kHeight; firstRow += bandRows)
            output.writeRows(pixels.data() + firstRow * kWidth, firstRow, std::min(bandRows, kHeight - firstRow));
        output.endFrame();
    }
    ASSERT_TRUE(output.finish(error)) << error;
    EXPECT_EQ(output.describe().rfind("12 frames in ", 0), 0u) << output.describe();
    for (uint32_t frame = 1; frame <= kFrames; ++frame) {
        std::vector<uint8_t> rgb;
        std::vector<uint8_t> expected;
        PngEncoder::rgbFromFrameRows(numberedFrame(frame, kWidth * kHeight).data(), kWidth, kHeight, 0, kHeight, rgb);
        ASSERT_TRUE(PngEncoder::encode(rgb.data(), kWidth, kHeight, PngEncoder::kFrameCompressionLevel, expected, error));
        const std::string written = PlayerTest::readFile(folder / ("frames/" + PngFrameOutput::frameFileName(frame)));
        EXPECT_EQ(written, std::string(expected.begin(), expected.end())) << "frame " << frame;
    }
    EXPECT_NE(::access((folder / ("frames/" + PngFrameOutput::frameFileName(kFrames + 1))).c_str(), F_OK), 0);
}

TEST(FrameWorkerTest, APngFrameThatCannotBeWrittenFailsTheExport) {
    PlayerTest::TemporaryFolder folder;
    PngFrameOutput output(folder / "frames");
    std::string error;
    ASSERT_TRUE(output.open(8, 8, 30, error)) << error;
    ASSERT_EQ(::rmdir((folder / "frames").c_str()), 0);  // gone after the run began
    const std::vector<uint32_t> pixels(64, 0xFF808080u);
    bool allTaken = true;
    for (int frame = 0; frame < 5 && allTaken; ++frame) allTaken = output.writeFrame(pixels.data(), error);
    std::string finishError;
    const bool finished = output.finish(finishError);
    EXPECT_FALSE(allTaken && finished) << "a lost frame must not pass as written";
    const std::string reason = allTaken ? finishError : error;
    EXPECT_NE(reason.find("frame-00000"), std::string::npos) << reason;
}
