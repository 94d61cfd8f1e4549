#ifndef QuorvaneHost_MonitorCapture_h
#define QuorvaneHost_MonitorCapture_h

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "DecodedAudio.h"

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace QuorvaneHost {

/// Records what the desktop plays: the monitor of the default output (or another source) through
/// the PulseAudio client library, which PipeWire also serves. The server converts to 16-bit
/// stereo at kSampleRate; the last kWindowFrames frames are kept for the pulses, so that they
/// are analysed exactly as decoded files are. Without a server, or when it goes away, the window
/// is silence.
class MonitorCapture {
public:
    static constexpr uint32_t kSampleRate = 44100;
    static constexpr uint32_t kWindowFrames = 1024;  // what one pulse analyses
    /// The source named by "--audio-source monitor".
    static constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";

    MonitorCapture() = default;
    ~MonitorCapture();
    MonitorCapture(const MonitorCapture&) = delete;
    MonitorCapture& operator=(const MonitorCapture&) = delete;

    /// Connects and starts recording sourceName; false with a reason when there is no server or
    /// no such source.
    bool start(const std::string& sourceName, std::string& error);
    void stop();
    bool isRecording() const { return recording.load(); }

    /// The latest kWindowFrames frames as a short track of their own, the oldest first (silence
    /// where nothing was recorded yet).
    void copyLatest(DecodedAudio& window) const;
    uint64_t getRecordedFrames() const;

private:
    friend struct MonitorCaptureCallbacks;

    void take(const int16_t* samples, std::size_t frameCount);
    bool waitUntilReady(bool forStream, std::string& error);

    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::atomic<bool> recording{false};

    mutable std::mutex ringMutex;
    std::vector<int16_t> ring = std::vector<int16_t>(kWindowFrames * DecodedAudio::kChannels, 0);
    std::size_t ringStart = 0;  // the oldest frame
    uint64_t recordedFrames = 0;
};

}  // namespace QuorvaneHost

#endif
