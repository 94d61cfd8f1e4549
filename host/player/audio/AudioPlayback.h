#ifndef QuorvaneHost_AudioPlayback_h
#define QuorvaneHost_AudioPlayback_h

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "PlayPositionClock.h"
#include "StreamingAudio.h"

struct pa_simple;

namespace QuorvaneHost {

/// Plays the current track and keeps its play position: through PulseAudio (or PipeWire's
/// PulseAudio server) when one answers, otherwise silently on the clock, so that the window mode
/// works the same on a machine without sound. With sound, the position is what is heard: the
/// frames written minus the server's latency. A server that goes away while playing (a failed
/// write, drain or latency query) leaves play on the silent clock from the heard position, with
/// one line; the player tries the server again every few seconds and goes back to sound when it
/// answers.
///
/// The track queued to come next (at the same sample rate) is written to the output right after
/// the current one's last frame, so that a playlist plays without a break: when the current track
/// has been heard to its end, starting the queued one only renumbers the position.
///
/// The sound goes out on a thread of its own; everything else is called from the player's thread.
class AudioPlayback {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr double kReconnectIntervalInSeconds = 2.0;

    explicit AudioPlayback(Clock clock = [] { return std::chrono::steady_clock::now(); });
    ~AudioPlayback();
    AudioPlayback(const AudioPlayback&) = delete;
    AudioPlayback& operator=(const AudioPlayback&) = delete;

    /// Tries the sound server (unless withSound is false); answers whether sound will be heard.
    bool open(bool withSound, std::string& message);
    /// Whether there is sound output to play through (it may be away for a moment).
    bool hasSoundOutput() const { return soundThread.joinable(); }

    /// Starts the track from its beginning; the queued next track goes on from where it is
    /// heard when the current one has been heard to its end.
    void start(std::shared_ptr<StreamingAudio> audio);
    /// The track that follows the current one at its end (null: none); a start of another track
    /// forgets it.
    void queueNext(std::shared_ptr<StreamingAudio> next);
    void pause();
    void resume();
    void seek(uint64_t frame);
    bool isPlaying() const;
    /// The frame being heard now (the frame count at the end); never less than an earlier answer
    /// between a start or seek and the next.
    uint64_t positionInFrames() const;
    bool hasEnded() const;
    /// The loudness of the sound output, 0 ... 1.
    void setVolume(double volume);
    double getVolume() const { return volume.load(); }

    /// Where the sound thread's next write comes from: the current track, or past its end the
    /// queued one (counted on from that end).
    struct WritePlan {
        bool fromNext = false;
        uint64_t sourceStart = 0;  // in the source's own frames
        uint64_t sourceEnd = 0;
        bool streamEnds = false;  // the source's last frame ends the stream
    };
    /// Decides from one reading of the lengths; false when everything up to the end is written,
    /// also when a track shrank under the writer (its decoder met damage).
    static bool planWrite(uint64_t writeFrame, uint64_t currentEnd, bool nextFollows, uint64_t nextEnd,
                          WritePlan& plan);

private:
    void runSoundThread();
    uint64_t trackEnd() const;
    bool nextFollows() const;
    uint64_t streamEnd() const;
    bool connectStream(std::unique_lock<std::mutex>& lock);
    void loseStream(std::unique_lock<std::mutex>& lock, const std::string& reason);

    Clock now;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<StreamingAudio> audio;
    std::shared_ptr<StreamingAudio> next;
    bool playing = false;
    bool quitRequested = false;
    bool flushRequested = false;
    mutable PlayPositionClock clock;

    // With sound (guarded by mutex): where the next write starts.
    uint64_t writeFrame = 0;
    uint64_t generation = 0;  // counts starts and seeks: a write of an older one is dropped
    uint64_t renumberedBy = 0;  // frames the numbering moved at the changes to a queued next track
    uint32_t streamSampleRate = 0;
    bool serverLost = false;
    std::chrono::steady_clock::time_point retryAt;
    std::atomic<double> volume{1.0};
    pa_simple* stream = nullptr;  // used on the sound thread only
    std::thread soundThread;
};

}  // namespace QuorvaneHost

#endif
