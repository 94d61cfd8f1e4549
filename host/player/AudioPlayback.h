#ifndef QuorvaneHost_AudioPlayback_h
#define QuorvaneHost_AudioPlayback_h

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DecodedAudio.h"

struct pa_simple;

namespace QuorvaneHost {

/// Plays the current track and keeps its play position: through PulseAudio (or PipeWire's
/// PulseAudio server) when one answers, otherwise silently on the steady clock, so that the
/// window mode works the same on a machine without sound. With sound, the position is what is
/// heard: the frames written minus the server's latency.
///
/// The sound goes out on a thread of its own; everything else is called from the player's thread.
class AudioPlayback {
public:
    AudioPlayback();
    ~AudioPlayback();
    AudioPlayback(const AudioPlayback&) = delete;
    AudioPlayback& operator=(const AudioPlayback&) = delete;

    /// Tries the sound server (unless withSound is false); answers whether sound will be heard.
    bool open(bool withSound, std::string& message);
    bool hasSound() const { return soundThread.joinable(); }

    /// Starts the track from its beginning.
    void start(std::shared_ptr<const DecodedAudio> audio);
    void pause();
    void resume();
    void seek(uint64_t frame);
    bool isPlaying() const;
    /// The frame being heard now (the frame count at the end).
    uint64_t positionInFrames() const;
    bool hasEnded() const;

private:
    void runSoundThread();
    uint64_t clockPosition() const;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<const DecodedAudio> audio;
    bool playing = false;
    bool quitRequested = false;
    bool flushRequested = false;

    // Silent clock: the position at clockStart plus the time since.
    uint64_t clockStartFrame = 0;
    std::chrono::steady_clock::time_point clockStart;

    // With sound (guarded by mutex): where the next write starts, and what was heard at the last
    // measurement.
    uint64_t writeFrame = 0;
    uint64_t heardFrame = 0;
    std::chrono::steady_clock::time_point heardAt;
    uint64_t generation = 0;  // counts starts and seeks: a write of an older one is dropped
    uint32_t streamSampleRate = 0;
    pa_simple* stream = nullptr;  // used on the sound thread only
    std::thread soundThread;
};

}  // namespace QuorvaneHost

#endif
