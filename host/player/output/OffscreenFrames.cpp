/*
 * Streams the rows a view hands over straight into a FrameOutput, and fills in for draws that
 * yield no complete frame. drawAndWrite sets the output under the mutex, runs the draw and waits
 * on the condition variable; receiveBand, on whichever thread the view calls it, writes bands
 * while that output is set. A non-null output means that a draw still wants its frame, and
 * endDelivery clears it to end the wait.
 */
#include "OffscreenFrames.h"

#include <chrono>

namespace QuorvaneHost {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

OffscreenFrames::OffscreenFrames(int32_t aWidth, int32_t aHeight, std::chrono::milliseconds aFirstPatience,
                                 std::chrono::milliseconds aPatience, Clock aClock)
    : width(aWidth),
      height(aHeight),
      firstPatience(aFirstPatience),
      patience(aPatience),
      clock(aClock ? std::move(aClock) : Clock(steadySeconds)) {}

void OffscreenFrames::receiveBand(void* userData, const uint32_t* pixels, int32_t width, int32_t height,
                                  int32_t firstRow, int32_t rowCount) {
    auto* frames = static_cast<OffscreenFrames*>(userData);
    // Read before taking the mutex, so that time spent waiting for the lock counts as the host's
    // and not as the plug-in's read-back.
    const double arrived = frames->clock();
    std::lock_guard<std::mutex> lock(frames->mutex);
    // With no draw waiting, late bands are dropped here. The range test subtracts instead of
    // adding firstRow and rowCount, whose sum could overflow.
    if (frames->output == nullptr || pixels == nullptr || width != frames->width || height != frames->height ||
        rowCount <= 0 || firstRow < 0 || firstRow > height - rowCount)
        return;
    if (firstRow == 0 && frames->nextRow < 0) {
        if (!frames->output->beginFrame(frames->outputError)) {
            frames->outputFailed = true;
            frames->endDelivery(false);
            return;
        }
        frames->nextRow = 0;
    }
    // The frame starts over (its rows are written again), or a band is out of order: then the
    // frame cannot be whole, and the draw counts as one that delivered none.
    if (firstRow == 0) {
        frames->nextRow = 0;
        frames->firstBandArrived = arrived;
        frames->bandCount = 0;
        frames->secondsInSink = 0.0;
    }
    // With 256 rows written, a band at row 512 cancels the frame. The output stays set, so a band
    // at row 0 can still begin another frame in the same draw.
    if (firstRow != frames->nextRow) {
        if (frames->nextRow >= 0) frames->output->cancelFrame();
        frames->nextRow = -1;
        return;
    }
    frames->output->writeRows(pixels, static_cast<uint32_t>(firstRow), static_cast<uint32_t>(rowCount));
    frames->nextRow = firstRow + rowCount;
    frames->lastBandReturned = frames->clock();
    ++frames->bandCount;
    frames->secondsInSink += frames->lastBandReturned - arrived;
    if (frames->nextRow == height) {
        frames->output->endFrame();
        frames->endDelivery(true);
    }
}

void OffscreenFrames::endDelivery(bool written) {
    output = nullptr;
    nextRow = -1;
    delivered = written;
    arrived.notify_all();
}

bool OffscreenFrames::drawAndWrite(const std::function<bool()>& draw, FrameOutput& frameOutput, Delivery& delivery,
                                   std::string& error) {
    const double drawStart = clock();
    {
        std::lock_guard<std::mutex> lock(mutex);
        output = &frameOutput;
        nextRow = -1;
        delivered = false;
        outputFailed = false;
    }
    // The mutex is free during the draw, because receiveBand locks it for each band, possibly on
    // this same thread.
    if (!draw()) {
        std::lock_guard<std::mutex> lock(mutex);
        if (nextRow >= 0) output->cancelFrame();
        endDelivery(false);
        delivery = Delivery::kNotDrawn;
        return true;
    }
    std::unique_lock<std::mutex> lock(mutex);
    // missing never goes back down: after three missing frames in total, not necessarily in a row,
    // later draws stop waiting for a frame to start.
    const auto wait = missing >= 3 ? std::chrono::milliseconds(0) : (draws == 0 ? firstPatience : patience);
    ++draws;
    const auto frameIsOver = [&] { return output == nullptr; };
    arrived.wait_for(lock, wait, frameIsOver);
    // A view on a timer of its own may be in the middle of handing a frame over: it may finish.
    if (!frameIsOver() && nextRow >= 0) arrived.wait_for(lock, patience, frameIsOver);
    if (!frameIsOver()) {
        if (nextRow >= 0) output->cancelFrame();
        endDelivery(false);
    }
    delivery = Delivery::kDelivered;
    if (outputFailed) {
        error = outputError;
        return false;
    }
    if (delivered) {
        accountReadBack(drawStart);
        anyFrameWritten = true;
        return true;
    }
    delivery = ++missing == 1 ? Delivery::kFirstMissing : Delivery::kMissing;
    if (!(anyFrameWritten ? frameOutput.repeatFrame(error) : writeBlackFrame(frameOutput, error))) return false;
    anyFrameWritten = true;
    return true;
}

// Four bands, the first arriving at 1.000 s and the last returning at 1.050 s, with 0.020 s in the
// sink, leave 0.030 s for the three later bands; times 4/3, the frame counts as 0.040 s.
void OffscreenFrames::accountReadBack(double drawStart) {
    if (bandCount < 2 || firstBandArrived < drawStart) return;  // one band, or a frame of a view on its own timer
    const double laterBands = lastBandReturned - firstBandArrived - secondsInSink;
    readBackSeconds += laterBands * bandCount / (bandCount - 1);
}

bool OffscreenFrames::writeBlackFrame(FrameOutput& frameOutput, std::string& error) const {
    const std::vector<uint32_t> blackRow(static_cast<std::size_t>(width), 0xFF000000u);
    if (!frameOutput.beginFrame(error)) return false;
    for (int32_t row = 0; row < height; ++row) frameOutput.writeRows(blackRow.data(), static_cast<uint32_t>(row), 1);
    frameOutput.endFrame();
    return true;
}

}  // namespace QuorvaneHost
