#include "AudioPlayback.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace QuorvaneHost {

namespace {

constexpr uint64_t kFramesPerWrite = 1024;
constexpr int kChannels = AudioSource::kChannels;

pa_simple* connect(uint32_t sampleRate, std::string& error) {
    pa_sample_spec specification;
    specification.format = PA_SAMPLE_S16LE;
    specification.rate = sampleRate;
    specification.channels = kChannels;
    // A short buffer (100 ms) keeps pause and seek quick; the latency correction keeps the
    // position on what is heard.
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(sampleRate * 4 * 100 / 1000);
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    int code = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Quorvane Player", PA_STREAM_PLAYBACK, nullptr, "Music", &specification,
                                      nullptr, &attributes, &code);
    if (stream == nullptr) error = pa_strerror(code);
    return stream;
}

void scale(int16_t* samples, std::size_t count, double volume) {
    if (volume >= 1.0) return;
    for (std::size_t index = 0; index < count; ++index)
        samples[index] = static_cast<int16_t>(std::lround(samples[index] * volume));
}

}  // namespace

AudioPlayback::AudioPlayback(Clock aClock) : now(std::move(aClock)) {}

AudioPlayback::~AudioPlayback() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        quitRequested = true;
    }
    wake.notify_all();
    if (soundThread.joinable()) soundThread.join();
}

bool AudioPlayback::open(bool withSound, std::string& message) {
    if (!withSound) {
        message = "sound is off";
        return false;
    }
    // A first connection tells whether a server is there at all; the thread makes its own per rate.
    std::string error;
    pa_simple* probe = connect(44100, error);
    if (probe == nullptr) {
        message = "no sound server (" + error + "): playing silently";
        return false;
    }
    pa_simple_free(probe);
    // From now on the position is what the sound output says is heard, from the first sample.
    clock.followSound(0, now());
    soundThread = std::thread(&AudioPlayback::runSoundThread, this);
    message = "sound through the PulseAudio server";
    return true;
}

bool AudioPlayback::planWrite(uint64_t writeFrame, uint64_t currentEnd, bool nextFollows, uint64_t nextEnd,
                              WritePlan& plan) {
    // Past the current track's end the queued one follows, its frames counted on from that end.
    plan.fromNext = writeFrame >= currentEnd;
    if (plan.fromNext && !nextFollows) return false;  // written to the (perhaps shortened) end
    plan.sourceStart = plan.fromNext ? writeFrame - currentEnd : writeFrame;
    plan.sourceEnd = plan.fromNext ? nextEnd : currentEnd;
    plan.streamEnds = plan.fromNext || !nextFollows;
    return plan.sourceStart < plan.sourceEnd;
}

uint64_t AudioPlayback::trackEnd() const { return audio ? audio->getFrameCount() : 0; }

bool AudioPlayback::nextFollows() const {
    return audio && next && next->getSampleRate() == audio->getSampleRate();
}

// Where the frames to write end: the current track's end, or the queued one's counted on from it.
uint64_t AudioPlayback::streamEnd() const { return trackEnd() + (nextFollows() ? next->getFrameCount() : 0); }

void AudioPlayback::queueNext(std::shared_ptr<StreamingAudio> newNext) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (next == newNext) return;
        next = std::move(newNext);
    }
    wake.notify_all();
}

void AudioPlayback::start(std::shared_ptr<StreamingAudio> newAudio) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto at = now();
        const uint64_t end = trackEnd();
        if (newAudio == next && nextFollows() && playing && writeFrame >= end && clock.position(at) >= end) {
            // Heard to the end with the queued track already on its way: it goes on without a break.
            audio = std::move(next);
            clock.renumber(end, at);
            writeFrame -= end;
            renumberedBy += end;
            return;
        }
        next.reset();
        audio = std::move(newAudio);
        playing = true;
        writeFrame = 0;
        clock.restartAt(0, audio->getSampleRate(), at);
        clock.resume(at);
        flushRequested = true;
        ++generation;
    }
    wake.notify_all();
}

void AudioPlayback::pause() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!playing) return;
        const auto at = now();
        playing = false;
        clock.pause(at);
        // What was written but not heard is dropped; resume writes it again.
        writeFrame = std::min(clock.position(at), trackEnd());
        flushRequested = true;
        ++generation;
    }
    wake.notify_all();
}

void AudioPlayback::resume() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (playing || !audio) return;
        playing = true;
        clock.resume(now());
    }
    wake.notify_all();
}

void AudioPlayback::seek(uint64_t frame) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!audio) return;
        frame = std::min(frame, trackEnd());
        audio->seek(frame);
        clock.restartAt(frame, audio->getSampleRate(), now());
        writeFrame = frame;
        flushRequested = true;
        ++generation;
    }
    wake.notify_all();
}

bool AudioPlayback::isPlaying() const {
    std::lock_guard<std::mutex> lock(mutex);
    return playing;
}

uint64_t AudioPlayback::positionInFrames() const {
    std::lock_guard<std::mutex> lock(mutex);
    if (!audio) return 0;
    return std::min(clock.position(now()), trackEnd());
}

bool AudioPlayback::hasEnded() const {
    std::lock_guard<std::mutex> lock(mutex);
    return audio && clock.position(now()) >= trackEnd();
}

void AudioPlayback::setVolume(double newVolume) { volume.store(std::clamp(newVolume, 0.0, 1.0)); }

bool AudioPlayback::connectStream(std::unique_lock<std::mutex>& lock) {
    const uint32_t rate = audio->getSampleRate();
    pa_simple* old = stream;
    stream = nullptr;
    lock.unlock();
    if (old != nullptr) pa_simple_free(old);
    std::string error;
    pa_simple* fresh = connect(rate, error);
    lock.lock();
    stream = fresh;
    streamSampleRate = fresh != nullptr ? rate : 0;
    if (fresh == nullptr) {
        loseStream(lock, error);
        return false;
    }
    if (clock.isSilent()) {
        // Back to sound after the server went away, or a new stream failed: on from the heard frame.
        const auto at = now();
        writeFrame = std::min(clock.position(at), trackEnd());
        clock.followSound(writeFrame, at);
        ++generation;
        if (serverLost) std::fprintf(stderr, "quorvane-player: the sound server is back: playing with sound again\n");
        serverLost = false;
    }
    return true;
}

void AudioPlayback::loseStream(std::unique_lock<std::mutex>& lock, const std::string& reason) {
    // Called with the lock held; the stream is already given up.
    streamSampleRate = 0;
    if (!clock.isSilent()) {
        clock.runSilently(now());
        if (!serverLost)
            std::fprintf(stderr, "quorvane-player: the sound server went away (%s): playing on silently\n",
                         reason.c_str());
        serverLost = true;
    }
    // The server is tried again after a while, or sooner when play changes.
    wake.wait_for(lock, std::chrono::duration<double>(kReconnectIntervalInSeconds),
                  [this] { return quitRequested; });
}

void AudioPlayback::runSoundThread() {
    std::vector<int16_t> chunk(kFramesPerWrite * kChannels);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return quitRequested || flushRequested || (playing && writeFrame < streamEnd()); });
        if (quitRequested) break;
        if (stream == nullptr || streamSampleRate != audio->getSampleRate()) {
            if (audio) connectStream(lock);
            else flushRequested = false;
            continue;
        }
        if (flushRequested) {
            flushRequested = false;
            lock.unlock();
            pa_simple_flush(stream, nullptr);
            lock.lock();
            continue;
        }
        // The lengths are read once: a decoder that meets damage shortens its track at any time,
        // also since the wait above looked at them.
        const bool follows = nextFollows();
        WritePlan plan;
        if (!planWrite(writeFrame, trackEnd(), follows, follows ? next->getFrameCount() : 0, plan)) continue;
        const std::shared_ptr<StreamingAudio> source = plan.fromNext ? next : audio;
        const uint64_t start = writeFrame;
        const uint64_t writeGeneration = generation;
        const uint64_t writeNumbering = renumberedBy;
        lock.unlock();
        // The decoder runs seconds ahead; only after a seek may the piece need a moment.
        const uint64_t count =
            source->copyFrames(plan.sourceStart, std::min(kFramesPerWrite, plan.sourceEnd - plan.sourceStart),
                               chunk.data(), std::chrono::milliseconds(50));
        const bool lastChunk = plan.streamEnds && plan.sourceStart + count >= plan.sourceEnd;
        int code = 0;
        bool failed = false;
        pa_usec_t latency = 0;
        if (count > 0) {
            scale(chunk.data(), count * kChannels, volume.load());
            failed = pa_simple_write(stream, chunk.data(), count * kChannels * sizeof(int16_t), &code) < 0;
            if (!failed && lastChunk) failed = pa_simple_drain(stream, &code) < 0;
            if (!failed) {
                latency = pa_simple_get_latency(stream, &code);
                failed = latency == static_cast<pa_usec_t>(-1);
            }
        }
        const auto measuredAt = now();
        if (failed) {
            pa_simple_free(stream);
            lock.lock();
            stream = nullptr;
            loseStream(lock, pa_strerror(code));
            continue;
        }
        lock.lock();
        if (generation != writeGeneration || count == 0) continue;  // paused, seeked or restarted meanwhile
        // The queued track may have become the current one meanwhile: count in its numbering.
        writeFrame = start + count - (renumberedBy - writeNumbering);
        clock.measured(writeFrame, lastChunk ? 0 : latency * source->getSampleRate() / 1000000, measuredAt);
    }
    lock.unlock();
    if (stream != nullptr) pa_simple_free(stream);
    stream = nullptr;
}

}  // namespace QuorvaneHost
