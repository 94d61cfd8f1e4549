/*
 * Keeps the newest stretch of a PulseAudio recording in a ring that another thread can copy at any
 * moment. Starting connects a context, then a stream, sleeping on the main loop's lock until the
 * callbacks signal a state change. From then on the loop's thread pushes each fragment into the
 * ring. The ring has its own mutex, so a copy does not wait for the sound server; the main loop's
 * lock guards the PulseAudio objects instead.
 */
#include "MonitorCapture.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <cstdio>
#include <cstring>

namespace QuorvaneHost {

// The main loop's thread calls these with its lock held; userData is the capture that registered
// them.
struct MonitorCaptureCallbacks {
    static void contextState(pa_context*, void* userData) {
        pa_threaded_mainloop_signal(static_cast<MonitorCapture*>(userData)->mainloop, 0);
    }

    static void streamState(pa_stream* stream, void* userData) {
        auto* capture = static_cast<MonitorCapture*>(userData);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // The exchange lets the message appear once, and only for a recording that was under way:
        // a failure during start is reported by waitUntilReady, and stop clears the flag
        // beforehand.
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && capture->recording.exchange(false))
            std::fprintf(stderr, "quorvane-player: the sound server ended the recording; the pulses are silent now\n");
        pa_threaded_mainloop_signal(capture->mainloop, 0);
    }

    static void readable(pa_stream* stream, size_t, void* userData) {
        auto* capture = static_cast<MonitorCapture*>(userData);
        const void* data = nullptr;
        size_t length = 0;
        while (pa_stream_readable_size(stream) > 0) {
            // Length 0 means an empty buffer, where there is nothing to drop.
            if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) return;
            // A hole (data null) is a gap in the recording: nothing to keep.
            if (data != nullptr)
                capture->take(static_cast<const int16_t*>(data),
                              length / (sizeof(int16_t) * DecodedAudio::kChannels));
            // Holes are dropped too, otherwise the next peek would return the same fragment again.
            pa_stream_drop(stream);
        }
    }
};

MonitorCapture::~MonitorCapture() { stop(); }

// The caller holds the main loop's lock; the wait gives it up while asleep and takes it back
// before returning. The state is read afresh after each wake, since a signal does not tell which
// change caused it.
bool MonitorCapture::waitUntilReady(bool forStream, std::string& error) {
    for (;;) {
        if (forStream) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) return true;
            if (!PA_STREAM_IS_GOOD(state)) break;
        } else {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state)) break;
        }
        pa_threaded_mainloop_wait(mainloop);
    }
    error = pa_strerror(pa_context_errno(context));
    return false;
}

bool MonitorCapture::start(const std::string& sourceName, std::string& error) {
    stop();
    mainloop = pa_threaded_mainloop_new();
    if (mainloop == nullptr) {
        error = "the PulseAudio client library cannot make a main loop";
        return false;
    }
    context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "Quorvane");
    pa_context_set_state_callback(context, MonitorCaptureCallbacks::contextState, this);
    // No server started on our behalf: following the desktop means the desktop's server.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = std::string("no sound server: ") + pa_strerror(pa_context_errno(context));
        stop();
        return false;
    }
    // Locked before the thread starts, so no state change can slip in between a check and its
    // wait.
    pa_threaded_mainloop_lock(mainloop);
    if (pa_threaded_mainloop_start(mainloop) < 0) {
        pa_threaded_mainloop_unlock(mainloop);
        error = "the PulseAudio client thread does not start";
        stop();
        return false;
    }
    std::string reason;
    if (!waitUntilReady(false, reason)) {
        // Each failure path unlocks before stop, which joins the loop's thread: that thread needs
        // the lock to finish.
        pa_threaded_mainloop_unlock(mainloop);
        error = "no sound server: " + reason;
        stop();
        return false;
    }
    const pa_sample_spec format = {PA_SAMPLE_S16LE, kSampleRate, DecodedAudio::kChannels};
    stream = pa_stream_new(context, "Quorvane visualizer input", &format, nullptr);
    if (stream == nullptr) {
        error = std::string("no recording stream: ") + pa_strerror(pa_context_errno(context));
        pa_threaded_mainloop_unlock(mainloop);
        stop();
        return false;
    }
    pa_stream_set_state_callback(stream, MonitorCaptureCallbacks::streamState, this);
    pa_stream_set_read_callback(stream, MonitorCaptureCallbacks::readable, this);
    // Small fragments: the pulses should show what sounds now, not a tenth of a second ago.
    pa_buffer_attr buffer;
    // All bits set is PulseAudio's mark for "server's default", so only the fragment size is
    // chosen here: 512 frames are 2048 bytes, about 12 ms.
    std::memset(&buffer, 0xFF, sizeof(buffer));
    buffer.fragsize = 512 * sizeof(int16_t) * DecodedAudio::kChannels;
    if (pa_stream_connect_record(stream, sourceName.c_str(), &buffer, PA_STREAM_ADJUST_LATENCY) < 0 ||
        !waitUntilReady(true, reason)) {
        // Still empty when the connect call itself failed, as only waitUntilReady fills it in.
        if (reason.empty()) reason = pa_strerror(pa_context_errno(context));
        pa_threaded_mainloop_unlock(mainloop);
        error = "cannot record from " + sourceName + ": " + reason;
        stop();
        return false;
    }
    // Set under the lock, so a stream failure arriving right afterwards finds the flag true and
    // clears it.
    recording = true;
    pa_threaded_mainloop_unlock(mainloop);
    return true;
}

// Also cleans up a half-finished start, and may be called repeatedly. Once the loop's thread has
// ended no callback can run, so the rest needs no lock; the loop goes last because context and
// stream use it.
void MonitorCapture::stop() {
    recording = false;
    if (mainloop != nullptr) pa_threaded_mainloop_stop(mainloop);
    if (stream != nullptr) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    if (context != nullptr) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    if (mainloop != nullptr) {
        pa_threaded_mainloop_free(mainloop);
        mainloop = nullptr;
    }
}

void MonitorCapture::take(const int16_t* samples, std::size_t frameCount) {
    std::lock_guard<std::mutex> lock(ringMutex);
    const std::size_t channels = DecodedAudio::kChannels;
    // Only the newest window matters: older frames of a long read are skipped.
    if (frameCount > kWindowFrames) {
        samples += (frameCount - kWindowFrames) * channels;
        // Skipped frames still count: a read of 1500 skips 476 and stores 1024, adding 1500 in
        // all.
        recordedFrames += frameCount - kWindowFrames;
        frameCount = kWindowFrames;
    }
    for (std::size_t frame = 0; frame < frameCount; ++frame) {
        std::memcpy(&ring[ringStart * channels], samples + frame * channels, channels * sizeof(int16_t));
        // The slot after the newest frame holds the oldest, which the next write replaces.
        ringStart = (ringStart + 1) % kWindowFrames;
    }
    recordedFrames += frameCount;
}

void MonitorCapture::copyLatest(DecodedAudio& window) const {
    std::lock_guard<std::mutex> lock(ringMutex);
    const std::size_t channels = DecodedAudio::kChannels;
    window.sampleRate = kSampleRate;
    window.samples.resize(kWindowFrames * channels);
    // Unrolls the ring: with ringStart at 300, slots 300 to 1023 come first (724 frames), then
    // slots 0 to 299.
    const std::size_t firstPart = (kWindowFrames - ringStart) * channels;
    std::memcpy(window.samples.data(), &ring[ringStart * channels], firstPart * sizeof(int16_t));
    std::memcpy(window.samples.data() + firstPart, ring.data(), ringStart * channels * sizeof(int16_t));
}

uint64_t MonitorCapture::getRecordedFrames() const {
    std::lock_guard<std::mutex> lock(ringMutex);
    return recordedFrames;
}

}  // namespace QuorvaneHost
