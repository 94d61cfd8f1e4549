#ifndef QuorvaneHost_PlayPositionClock_h
#define QuorvaneHost_PlayPositionClock_h

#include <chrono>
#include <cstdint>

namespace QuorvaneHost {

/// The estimate of the frame being heard, which the pulses, the seek keys and MPRIS read.
///
/// With sound output it follows the output's measurements (frames written minus the output's
/// latency), smoothing their jitter, and runs on at the sample rate between them once they show
/// the sound moving; without sound (or after the output failed) it is a silent clock that runs at the
/// sample rate from where the sound stopped. Either way the answer never goes back between two
/// restarts (a start or a seek): a measurement behind an earlier answer holds the position until
/// the sound catches up. Times come from the caller, so tests drive it with a clock of their own.
class PlayPositionClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit PlayPositionClock(uint32_t sampleRate = 44100) : sampleRate(sampleRate) {}

    /// Play starts or jumps to the frame: the only way the position goes back. Running or paused
    /// stays as it was.
    void restartAt(uint64_t frame, uint32_t newSampleRate, TimePoint now);
    /// The frame becomes frame 0 and everything goes on as it was: the next track follows on the
    /// output without a break, and positions count in it from here.
    void renumber(uint64_t newFrameZero, TimePoint now);
    void pause(TimePoint now);
    void resume(TimePoint now);
    bool isRunning() const { return running; }

    /// The output's measurement: the frames written so far (from the last restart's frame on,
    /// counted as frame numbers) and its latency in frames, taken at a time.
    void measured(uint64_t writtenFrame, uint64_t latencyFrames, TimePoint at);
    /// The output went away: the silent clock runs on from the position now.
    void runSilently(TimePoint now);
    /// The output is back, its first write at writeFrame: the position follows it again.
    void followSound(uint64_t writeFrame, TimePoint now);
    bool isSilent() const { return silent; }

    uint64_t position(TimePoint now);

private:
    uint64_t estimate(TimePoint now) const;
    uint64_t framesIn(TimePoint from, TimePoint to) const;

    uint32_t sampleRate;
    bool running = false;
    bool silent = true;
    uint64_t lastAnswer = 0;

    // Silent: the frame at baseAt, running at the sample rate while running.
    uint64_t baseFrame = 0;
    TimePoint baseAt;

    // With sound: the heard frame (smoothed over the measurements) at the last measurement, and
    // whether the sound is moving.
    uint64_t heardFrame = 0;
    uint64_t writtenFrame = 0;
    TimePoint heardAt;
    bool soundMoves = false;
    // Before the sound moves: the last measurement, to tell when it starts moving.
    uint64_t probeFrame = 0;
    TimePoint probeAt;
};

}  // namespace QuorvaneHost

#endif
