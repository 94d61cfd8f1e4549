/*
 * Plays decoded 16-bit audio and answers which frame is being heard at this moment. The control
 * methods change the shared play state under one mutex and wake the sound thread, which copies a
 * small chunk under the lock and hands it to PulseAudio without it. The position comes from the
 * last latency measurement when a sound thread exists, otherwise from the steady clock. Starting,
 * pausing and seeking raise the generation number, so a write that was under way at that moment
 * cannot move the position afterwards.
 */
#include "AudioPlayback.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <vector>

namespace QuorvaneHost {

namespace {

// At 44100 Hz this is about 23 ms of sound, so the thread soon looks at the play state again.
constexpr uint64_t kFramesPerWrite = 1024;

pa_simple* connect(uint32_t sampleRate, std::string& error) {
    pa_sample_spec specification;
    specification.format = PA_SAMPLE_S16LE;
    specification.rate = sampleRate;
    specification.channels = DecodedAudio::kChannels;
    // A short buffer (100 ms) keeps pause and seek quick; the latency correction keeps the
    // position on what is heard.
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    // The length is in bytes: a stereo frame of 16-bit samples takes 4, so 44100 Hz gives 17640
    // bytes, which is 4410 frames or 100 ms.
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

}  // namespace

// heardAt can copy clockStart because clockStart is declared first in the class and so is
// initialised first.
AudioPlayback::AudioPlayback() : clockStart(std::chrono::steady_clock::now()), heardAt(clockStart) {}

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
    soundThread = std::thread(&AudioPlayback::runSoundThread, this);
    message = "sound through the PulseAudio server";
    return true;
}

void AudioPlayback::start(std::shared_ptr<const DecodedAudio> newAudio) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        audio = std::move(newAudio);
        playing = true;
        clockStartFrame = 0;
        clockStart = std::chrono::steady_clock::now();
        writeFrame = heardFrame = 0;
        heardAt = clockStart;
        // Sound of the previous track may still wait in the server's buffer; the flush drops it.
        flushRequested = true;
        ++generation;
    }
    wake.notify_all();
}

uint64_t AudioPlayback::clockPosition() const {
    // Called with the mutex held.
    if (!audio) return 0;
    uint64_t position;
    if (hasSound()) {
        position = heardFrame;
        if (playing) {
            // Between two measurements the sound goes on at its rate.
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - heardAt).count();
            // The guess reaches at most 0.2 s ahead, 8820 frames at 44100 Hz, and not past what
            // was written. So right after a start or seek the position stands still until the
            // first chunk is out.
            position += static_cast<uint64_t>(std::min(seconds, 0.2) * audio->sampleRate);
            position = std::min(position, writeFrame);
        }
    } else {
        position = clockStartFrame;
        if (playing) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart).count();
            position += static_cast<uint64_t>(seconds * audio->sampleRate);
        }
    }
    return std::min(position, audio->frameCount());
}

void AudioPlayback::pause() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!playing) return;
        // The position must be taken before playing is cleared, because clockPosition() adds the
        // time since the last measurement only while playing.
        const uint64_t position = clockPosition();
        playing = false;
        clockStartFrame = position;
        // What was written but not heard is dropped; resume writes it again.
        writeFrame = heardFrame = position;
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
        // Both clocks restart here so that the length of the pause is not counted as played time.
        clockStart = heardAt = std::chrono::steady_clock::now();
    }
    wake.notify_all();
}

void AudioPlayback::seek(uint64_t frame) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!audio) return;
        frame = std::min(frame, audio->frameCount());
        clockStartFrame = writeFrame = heardFrame = frame;
        clockStart = heardAt = std::chrono::steady_clock::now();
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
    return clockPosition();
}

bool AudioPlayback::hasEnded() const {
    std::lock_guard<std::mutex> lock(mutex);
    return audio && clockPosition() >= audio->frameCount();
}

void AudioPlayback::runSoundThread() {
    std::vector<int16_t> chunk;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] {
            return quitRequested || flushRequested || (playing && audio && writeFrame < audio->frameCount());
        });
        if (quitRequested) break;
        // A stream keeps the rate it was opened with, so a track of another rate needs a new one.
        // The lock is released while connecting, so that the player's thread is not held up.
        if (audio && audio->sampleRate != streamSampleRate) {
            const uint32_t rate = audio->sampleRate;
            lock.unlock();
            if (stream != nullptr) pa_simple_free(stream);
            std::string error;
            stream = connect(rate, error);
            lock.lock();
            streamSampleRate = stream != nullptr ? rate : 0;
            if (stream == nullptr) {
                // The server went away: go on like the silent clock from here.
                playing = false;
                continue;
            }
        }
        if (flushRequested) {
            // Cleared before the lock is released, so that a flush requested during this one is
            // not lost.
            flushRequested = false;
            lock.unlock();
            if (stream != nullptr) pa_simple_flush(stream, nullptr);
            lock.lock();
            continue;
        }
        if (!playing || !audio || writeFrame >= audio->frameCount()) continue;
        const std::shared_ptr<const DecodedAudio> current = audio;
        const uint64_t start = writeFrame;
        const uint64_t count = std::min(kFramesPerWrite, current->frameCount() - start);
        const uint64_t writeGeneration = generation;
        chunk.assign(current->samples.begin() + static_cast<std::ptrdiff_t>(start * DecodedAudio::kChannels),
                     current->samples.begin() + static_cast<std::ptrdiff_t>((start + count) * DecodedAudio::kChannels));
        const bool lastChunk = start + count >= current->frameCount();
        lock.unlock();
        pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(int16_t), nullptr);
        // The drain waits until the server has played everything, so the end is reported when it
        // is heard, not when it is written.
        if (lastChunk) pa_simple_drain(stream, nullptr);
        const pa_usec_t latency = pa_simple_get_latency(stream, nullptr);
        const auto measuredAt = std::chrono::steady_clock::now();
        lock.lock();
        // Example: a chunk starting at frame 10240 is being written when a seek goes to 500.
        // Without this test the next line would set writeFrame to 11264 and undo the seek.
        if (generation != writeGeneration) continue;  // paused, seeked or restarted meanwhile
        writeFrame = start + count;
        // Microseconds become frames: 50000 at 44100 Hz are 2205 frames still unheard. The next
        // line stops at 0 when the latency exceeds what was written.
        const uint64_t latencyFrames = latency * current->sampleRate / 1000000;
        heardFrame = lastChunk ? writeFrame : (writeFrame > latencyFrames ? writeFrame - latencyFrames : 0);
        heardAt = measuredAt;
    }
    lock.unlock();
    if (stream != nullptr) pa_simple_free(stream);
    stream = nullptr;
}

}  // namespace QuorvaneHost
