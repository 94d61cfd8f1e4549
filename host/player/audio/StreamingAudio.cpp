/*
 * Decodes a track on a background thread into a ring and hands frames to players from there. One
 * mutex guards the window, the flags and the ring: the decoder appends at the window's end, while
 * release and seek move its start and wake the decoder when there may be room. The decoder lets go
 * of the mutex while the source works, so players can copy frames meanwhile, and a generation
 * number tells it afterwards whether a restart has made its result stale. Waiting readers are
 * woken after a stored piece and after the end of decoding.
 */
#include "StreamingAudio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QuorvaneHost {

namespace {

constexpr int kChannels = AudioSource::kChannels;

}  // namespace

// The initializers build on each other in the order the members are declared: the rate is read
// from the source already moved in, and the capacity from that rate. At 44100 Hz, 8 seconds make
// 352800 frames; a very short time ahead still leaves room for one piece.
StreamingAudio::StreamingAudio(std::unique_ptr<AudioSource> aSource, std::string aLabel, double secondsAhead)
    : source(std::move(aSource)),
      label(std::move(aLabel)),
      sampleRate(source->getSampleRate()),
      announcedFrameCount(source->getFrameCount()),
      capacity(std::max<uint64_t>(kFramesPerPiece, static_cast<uint64_t>(secondsAhead * sampleRate))),
      ring(static_cast<std::size_t>(capacity) * kChannels),
      frameCount(announcedFrameCount) {
    // Started last, since the thread uses the other members at once.
    decoder = std::thread(&StreamingAudio::runDecoder, this);
}

StreamingAudio::~StreamingAudio() {
    {
        // The flag is set under the mutex so that the decoder cannot miss it between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    decoderWake.notify_all();
    // A read or seek under way in the source finishes first; the members must outlive the thread.
    decoder.join();
}

uint64_t StreamingAudio::getFrameCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return frameCount;
}

double StreamingAudio::durationInSeconds() const {
    return static_cast<double>(getFrameCount()) / static_cast<double>(sampleRate);
}

// Multiplying before dividing keeps the milliseconds: 66150 frames at 44100 Hz give 1500.
uint32_t StreamingAudio::durationInMS() const { return static_cast<uint32_t>(getFrameCount() * 1000 / sampleRate); }

std::string StreamingAudio::getDecodingError() const {
    std::lock_guard<std::mutex> lock(mutex);
    return decodingError;
}

void StreamingAudio::seek(uint64_t frame) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The window's end counts as inside, because the next frame to be decoded is exactly that
        // one and no restart is needed.
        if (frame >= windowStart && frame <= windowEnd) {
            windowStart = frame;
        } else {
            // The window becomes empty at the target, and clearing the end flag lets decoding go
            // on even after the track had ended. The new generation makes the decoder drop a piece
            // it is reading right now.
            windowStart = windowEnd = seekTarget = frame;
            seekPending = true;
            ended = false;
            ++generation;
        }
    }
    decoderWake.notify_all();
}

void StreamingAudio::release(uint64_t frame) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (frame <= windowStart) return;
        // The start never passes the end: with a window of 1000 to 5000, releasing up to 6000
        // leaves it empty at 5000.
        windowStart = std::min(frame, windowEnd);
    }
    decoderWake.notify_all();
}

uint64_t StreamingAudio::copyFrames(uint64_t start, uint64_t count, int16_t* out, std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex);
    // A request larger than the ring could never be complete, so waiting for all of it would
    // always use up the patience.
    const uint64_t wanted = std::min(count, capacity);
    // Frames that can still come: not released, within what the ring can hold, before the end.
    piecesArrived.wait_for(lock, patience, [&] {
        // With a capacity of 352800 and a window starting at 0, a request for 4096 frames from
        // 350000 does not wait: its end, 354096, cannot fit until frames are released.
        return windowEnd >= start + wanted || ended || start < windowStart || start + wanted > windowStart + capacity;
    });
    uint64_t available = 0;
    if (start >= windowStart && start < windowEnd) available = std::min(wanted, windowEnd - start);
    for (uint64_t index = 0; index < available; ++index) {
        // Slots follow from the frame number alone, so moving the window copies nothing; with a
        // capacity of 352800, frame 352800 takes the slot of frame 0.
        const uint64_t slot = (start + index) % capacity;
        out[index * kChannels] = ring[slot * kChannels];
        out[index * kChannels + 1] = ring[slot * kChannels + 1];
    }
    lock.unlock();
    // The silence goes into the caller's buffer alone, so the mutex is no longer needed.
    std::memset(out + available * kChannels, 0, (count - available) * kChannels * sizeof(int16_t));
    return available;
}

uint64_t StreamingAudio::copyInto(uint64_t start, uint64_t count, DecodedAudio& piece,
                                  std::chrono::milliseconds patience) {
    piece.sampleRate = sampleRate;
    piece.samples.resize(static_cast<std::size_t>(count) * kChannels);
    return copyFrames(start, count, piece.samples.data(), patience);
}

void StreamingAudio::storePiece(const int16_t* frames, uint64_t count) {
    // Called with the mutex held; the room was there when the piece was asked for and only grows.
    for (uint64_t index = 0; index < count; ++index) {
        const uint64_t slot = (windowEnd + index) % capacity;
        ring[slot * kChannels] = frames[index * kChannels];
        ring[slot * kChannels + 1] = frames[index * kChannels + 1];
    }
    windowEnd += count;
    // A track that turns out longer than announced grows as it is decoded.
    frameCount = std::max(frameCount, windowEnd);
}

void StreamingAudio::noteEnd(const std::string& error) {
    // Called with the mutex held: the track ends where decoding ended.
    ended = true;
    const bool early = windowEnd < announcedFrameCount;
    frameCount = windowEnd;
    // The first reason is kept and printed once; an end without an error at or after the announced
    // length is a normal end and leaves no reason.
    if (!decodingError.empty() || (error.empty() && !early)) return;
    const double at = static_cast<double>(windowEnd) / sampleRate;
    const double announced = static_cast<double>(announcedFrameCount) / sampleRate;
    decodingError = error.empty() ? "the audio ends early" : error;
    std::fprintf(stderr, "quorvane-player: %s: decoding stops at %.1f s of %.1f s (%s): the rest is skipped\n",
                 label.c_str(), at, announced, decodingError.c_str());
}

void StreamingAudio::runDecoder() {
    std::vector<int16_t> piece(static_cast<std::size_t>(kFramesPerPiece) * kChannels);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // After the end the decoder sleeps even with room left, until a seek clears the flag or
        // the object goes away.
        decoderWake.wait(lock, [this] { return quit || seekPending || (!ended && hasRoom()); });
        if (quit) break;
        const uint64_t pieceGeneration = generation;
        std::string error;
        if (seekPending) {
            // Cleared before unlocking, so that a seek arriving while the source is still seeking
            // sets it again and gets its own round.
            seekPending = false;
            const uint64_t target = seekTarget;
            lock.unlock();
            const bool sought = source->seek(target, error);
            lock.lock();
            // A failed seek that a newer one has replaced must not end the track.
            if (generation == pieceGeneration && !sought) {
                noteEnd(error);
                piecesArrived.notify_all();
            }
            continue;
        }
        // Near a full ring the piece shrinks to the room left: 350000 of 352800 frames held leaves
        // 2800, so unreleased frames are not overwritten.
        const uint64_t wanted = std::min(kFramesPerPiece, capacity - (windowEnd - windowStart));
        lock.unlock();
        const uint64_t read = source->read(piece.data(), wanted, error);
        lock.lock();
        if (generation != pieceGeneration) continue;  // a seek came meanwhile: the piece is of the old place
        if (read == 0)
            noteEnd(error);
        else
            storePiece(piece.data(), read);
        piecesArrived.notify_all();
    }
}

}  // namespace QuorvaneHost
