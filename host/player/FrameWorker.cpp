/*
 * Writes frames on a thread of its own, so that a slow writer holds the caller up only when no
 * buffer is free. A fixed set of buffers circulates: submit() takes a free one, fills it and
 * queues it, and the worker writes it and frees it again. The order is start(), submit() for the
 * frames, then finish() to write what is queued or abandon() to drop it.
 */
#include "FrameWorker.h"

#include <chrono>

namespace QuorvaneHost {

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

FrameWorker::~FrameWorker() { abandon(); }

bool FrameWorker::start(Filler aFiller, Writer aWriter, std::size_t bufferCount) {
    // Without a buffer submit() would wait forever. The fields below are set without the lock
    // because no worker is running yet.
    if (thread.joinable() || bufferCount == 0) return false;
    filler = std::move(aFiller);
    writer = std::move(aWriter);
    buffers.assign(bufferCount, std::vector<uint8_t>());
    freeBuffers.clear();
    for (std::size_t index = 0; index < bufferCount; ++index) freeBuffers.push_back(index);
    queued.clear();
    stopping = false;
    failed = false;
    failure.clear();
    submitted = 0;
    written = 0;
    writingSeconds = 0.0;
    waitingSeconds = 0.0;
    fillingSeconds = 0.0;
    thread = std::thread(&FrameWorker::work, this);
    return true;
}

bool FrameWorker::submit(const uint32_t* pixels, std::string& error) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!thread.joinable()) {
        error = "the frame writer is not running";
        return false;
    }
    const auto waitStart = std::chrono::steady_clock::now();
    // With 3 buffers, a fourth frame waits here until the worker has written one. A failure also
    // ends the wait.
    changed.wait(lock, [&] { return failed || !freeBuffers.empty(); });
    waitingSeconds += secondsSince(waitStart);
    if (failed) {
        error = failure;
        return false;
    }
    const std::size_t index = freeBuffers.back();
    freeBuffers.pop_back();
    // The filler runs outside the lock: the buffer is neither free nor queued, so it is ours alone.
    lock.unlock();
    const auto fillStart = std::chrono::steady_clock::now();
    filler(pixels, buffers[index]);
    const double spent = secondsSince(fillStart);
    lock.lock();
    fillingSeconds += spent;
    queued.push_back(index);
    ++submitted;
    changed.notify_all();
    // True means queued, not written: a later write failure shows in the next submit() or in
    // finish().
    return true;
}

void FrameWorker::work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return stopping || !queued.empty(); });
        if (queued.empty()) return;  // stopping, and everything is written
        const std::size_t index = queued.front();
        queued.pop_front();
        const uint64_t frameNumber = written + 1;
        // The slow write runs unlocked, so submit() can fill other buffers meanwhile; an index
        // taken off the queue belongs to the worker until it is freed.
        lock.unlock();
        std::string error;
        const auto writeStart = std::chrono::steady_clock::now();
        const bool accepted = writer(buffers[index], frameNumber, error);
        const double spent = secondsSince(writeStart);
        lock.lock();
        writingSeconds += spent;
        freeBuffers.push_back(index);
        if (!accepted) {
            failed = true;
            failure = error;
            // What is still queued cannot be written after a refused frame.
            for (const std::size_t dropped : queued) freeBuffers.push_back(dropped);
            queued.clear();
            changed.notify_all();
            return;
        }
        ++written;
        changed.notify_all();
    }
}

void FrameWorker::stopAndJoin(bool dropQueued) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (dropQueued) {
            for (const std::size_t dropped : queued) freeBuffers.push_back(dropped);
            queued.clear();
        }
        stopping = true;
        changed.notify_all();
    }
    // Joined without the lock, which the worker needs to end its loop. A write already under way
    // is completed even when the queue was dropped.
    if (thread.joinable()) thread.join();
}

bool FrameWorker::finish(std::string& error) {
    if (!thread.joinable()) {
        error = "the frame writer is not running";
        return false;
    }
    // The queue is written out first, so a failure of the last frames is known below. After the
    // join a second finish() finds no thread and answers false.
    stopAndJoin(false);
    std::lock_guard<std::mutex> lock(mutex);
    if (failed) {
        error = failure;
        return false;
    }
    return true;
}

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

double FrameWorker::secondsFilling() const {
    std::lock_guard<std::mutex> lock(mutex);
    return fillingSeconds;
}

}  // namespace QuorvaneHost
