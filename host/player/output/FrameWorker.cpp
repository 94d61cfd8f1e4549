/*
 * Passes frame buffers between the thread that fills them and one thread that writes them. Buffer
 * indices go from freeBuffers to filling to queued and return through release() once their use
 * count is zero. While the thread runs, one mutex guards this state and one condition variable
 * wakes both sides; the filler and the writer run outside the lock. start() comes first, and
 * finish() or abandon() joins the thread, after which start() can begin afresh.
 */
#include "FrameWorker.h"

#include <time.h>

#include <chrono>

namespace QuorvaneHost {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

FrameWorker::~FrameWorker() { abandon(); }

bool FrameWorker::start(Filler aFiller, Writer aWriter, std::size_t bufferCount) {
    // A thread that ended on a refused frame stays joinable until finish() or abandon() joins it,
    // so a restart needs one of them first. Past this check no worker exists, and the state can be
    // reset without the lock.
    if (thread.joinable() || bufferCount == 0) return false;
    filler = std::move(aFiller);
    writer = std::move(aWriter);
    buffers.assign(bufferCount, std::vector<uint8_t>());
    uses.assign(bufferCount, 0);
    freeBuffers.clear();
    for (std::size_t index = 0; index < bufferCount; ++index) freeBuffers.push_back(index);
    queued.clear();
    filling = kNoBuffer;
    lastFrame = kNoBuffer;
    stopping = false;
    failed = false;
    failure.clear();
    submitted = 0;
    written = 0;
    writingSeconds = 0.0;
    waitingSeconds = 0.0;
    fillingSeconds = 0.0;
    threadProcessorSeconds = 0.0;
    thread = std::thread(&FrameWorker::work, this);
    return true;
}

bool FrameWorker::beginFrame(std::string& error) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!thread.joinable()) {
        error = "the frame writer is not running";
        return false;
    }
    if (filling != kNoBuffer) return true;  // the frame begun goes on
    const auto waitStart = std::chrono::steady_clock::now();
    // A failure must end the wait too, because the worker leaves after a refusal and hands back no
    // more buffers.
    changed.wait(lock, [&] { return failed || !freeBuffers.empty(); });
    waitingSeconds += secondsSince(waitStart);
    if (failed) {
        error = failure;
        return false;
    }
    filling = freeBuffers.back();
    freeBuffers.pop_back();
    return true;
}

void FrameWorker::fillRows(const uint32_t* pixels, uint32_t firstRow, uint32_t rowCount) {
    std::size_t index;
    {
        std::lock_guard<std::mutex> lock(mutex);
        index = filling;
    }
    if (index == kNoBuffer) return;
    // The filler runs outside the lock: the buffer is neither free nor queued, so it is ours alone.
    const auto fillStart = std::chrono::steady_clock::now();
    filler(pixels, firstRow, rowCount, buffers[index]);
    const double spent = secondsSince(fillStart);
    std::lock_guard<std::mutex> lock(mutex);
    fillingSeconds += spent;
}

void FrameWorker::endFrame() {
    std::lock_guard<std::mutex> lock(mutex);
    if (filling == kNoBuffer) return;
    const std::size_t index = filling;
    filling = kNoBuffer;
    queued.push_back(index);
    uses[index] += 2;  // queued, and the last frame
    // With two buffers, the first frame takes buffer 1: 2 uses, then 1 once it is written. Queuing
    // the second frame from buffer 0 ends that last use, and buffer 1 is free again.
    if (lastFrame != kNoBuffer) release(lastFrame);
    lastFrame = index;
    ++submitted;
    changed.notify_all();
}

void FrameWorker::cancelFrame() {
    std::lock_guard<std::mutex> lock(mutex);
    if (filling == kNoBuffer) return;
    // A buffer being filled has no uses yet, so it goes straight back; release() would count below
    // zero. lastFrame is unchanged, so a repeat still shows the frame queued before.
    freeBuffers.push_back(filling);
    filling = kNoBuffer;
    changed.notify_all();
}

bool FrameWorker::repeatLastFrame(std::string& error) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!thread.joinable()) {
        error = "the frame writer is not running";
        return false;
    }
    const auto waitStart = std::chrono::steady_clock::now();
    // A repeat takes no free buffer, so the queue length is what limits it: with two buffers it
    // waits while two entries are queued.
    changed.wait(lock, [&] { return failed || queued.size() < buffers.size(); });
    waitingSeconds += secondsSince(waitStart);
    if (failed) {
        error = failure;
        return false;
    }
    if (lastFrame == kNoBuffer) {
        error = "there is no frame to repeat";
        return false;
    }
    queued.push_back(lastFrame);
    // The extra use keeps the buffer from being refilled before this copy is written, even when a
    // newer frame becomes the last one.
    ++uses[lastFrame];
    ++submitted;
    changed.notify_all();
    return true;
}

bool FrameWorker::submit(const uint32_t* pixels, uint32_t rowCount, std::string& error) {
    if (!beginFrame(error)) return false;
    fillRows(pixels, 0, rowCount);
    endFrame();
    return true;
}

void FrameWorker::release(std::size_t index) {
    if (--uses[index] == 0) freeBuffers.push_back(index);
}

void FrameWorker::dropQueued() {
    // A buffer queued three times is released three times here; the last frame keeps the use for
    // its place.
    for (const std::size_t dropped : queued) release(dropped);
    queued.clear();
}

void FrameWorker::work() {
    writeQueuedFrames();
    // This clock counts the calling thread only, so it has to be read here, before the worker
    // ends.
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    std::lock_guard<std::mutex> lock(mutex);
    threadProcessorSeconds = static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

void FrameWorker::writeQueuedFrames() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // Stopping alone does not end the loop while entries remain, which is how finish() gets
        // everything written; abandon() empties the queue first.
        changed.wait(lock, [&] { return stopping || !queued.empty(); });
        if (queued.empty()) return;  // stopping, and everything is written
        const std::size_t index = queued.front();
        queued.pop_front();
        // Numbers start at 1, and a repeated frame gets a number of its own.
        const uint64_t frameNumber = written + 1;
        lock.unlock();
        std::string error;
        const auto writeStart = std::chrono::steady_clock::now();
        // The entry has left the queue but its use still counts, so beginFrame() cannot hand this
        // buffer out while the writer reads it.
        const bool accepted = writer(buffers[index], frameNumber, error);
        const double spent = secondsSince(writeStart);
        lock.lock();
        writingSeconds += spent;
        release(index);
        if (!accepted) {
            failed = true;
            failure = error;
            // What is still queued cannot be written after a refused frame.
            dropQueued();
            changed.notify_all();
            return;
        }
        ++written;
        changed.notify_all();
    }
}

void FrameWorker::stopAndJoin(bool dropQueuedFrames) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (dropQueuedFrames) dropQueued();
        // Set under the lock, so the worker cannot miss the notification between testing its
        // condition and going to sleep.
        stopping = true;
        changed.notify_all();
    }
    // Joined outside the lock, as the worker needs the mutex to finish its last write and note its
    // processor time.
    if (thread.joinable()) thread.join();
}

bool FrameWorker::finish(std::string& error) {
    if (!thread.joinable()) {
        error = "the frame writer is not running";
        return false;
    }
    // A frame begun but not ended is not in the queue and is therefore not written.
    stopAndJoin(false);
    std::lock_guard<std::mutex> lock(mutex);
    if (failed) {
        error = failure;
        return false;
    }
    return true;
}

// Without a running thread this joins nothing, so the destructor may call it after finish() or
// without a start().
void FrameWorker::abandon() { stopAndJoin(true); }

uint64_t FrameWorker::framesWritten() const {
    std::lock_guard<std::mutex> lock(mutex);
    return written;
}

double FrameWorker::secondsWriting() const {
    std::lock_guard<std::mutex> lock(mutex);
    return writingSeconds;
}

double FrameWorker::secondsWaitingForBuffers() const {
    std::lock_guard<std::mutex> lock(mutex);
    return waitingSeconds;
}

double FrameWorker::processorSecondsWriting() const {
    std::lock_guard<std::mutex> lock(mutex);
    return threadProcessorSeconds;
}

double FrameWorker::secondsFilling() const {
    std::lock_guard<std::mutex> lock(mutex);
    return fillingSeconds;
}

}  // namespace QuorvaneHost
