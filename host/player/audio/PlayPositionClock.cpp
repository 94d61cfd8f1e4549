#include "PlayPositionClock.h"

#include <algorithm>

namespace QuorvaneHost {

namespace {

// Between two measurements the sound runs on for at most this long: an output that stalls
// (an underrun, a server that hangs) does not let the picture run away.
constexpr double kLongestGuessInSeconds = 0.2;
constexpr double kLargestSmoothedErrorInSeconds = 0.05;

}  // namespace

uint64_t PlayPositionClock::framesIn(TimePoint from, TimePoint to) const {
    if (to <= from) return 0;
    return static_cast<uint64_t>(std::chrono::duration<double>(to - from).count() * sampleRate);
}

void PlayPositionClock::restartAt(uint64_t frame, uint32_t newSampleRate, TimePoint now) {
    sampleRate = newSampleRate;
    lastAnswer = baseFrame = heardFrame = writtenFrame = probeFrame = frame;
    baseAt = heardAt = probeAt = now;
    soundMoves = false;
}

void PlayPositionClock::renumber(uint64_t newFrameZero, TimePoint now) {
    const auto renumbered = [newFrameZero](uint64_t frame) { return frame > newFrameZero ? frame - newFrameZero : 0; };
    // Both clocks run on from the position now; what was written keeps its distance ahead.
    lastAnswer = baseFrame = heardFrame = renumbered(position(now));
    baseAt = heardAt = now;
    writtenFrame = renumbered(writtenFrame);
    probeFrame = renumbered(probeFrame);
}

void PlayPositionClock::pause(TimePoint now) {
    if (!running) return;
    const uint64_t frame = position(now);
    running = false;
    // What was written but not heard is dropped by the output: play resumes at the heard frame.
    baseFrame = heardFrame = writtenFrame = probeFrame = lastAnswer = frame;
    baseAt = heardAt = probeAt = now;
    soundMoves = false;
}

void PlayPositionClock::resume(TimePoint now) {
    if (running) return;
    running = true;
    baseAt = heardAt = probeAt = now;
}

void PlayPositionClock::measured(uint64_t written, uint64_t latencyFrames, TimePoint at) {
    if (silent) return;
    writtenFrame = written;
    const uint64_t heard = written > latencyFrames ? written - latencyFrames : 0;
    if (!soundMoves) {
        // The sound moves once what is heard advances about as fast as time between two
        // measurements: a server that starts its stream late, or reports a latency behind the
        // writes at first, does not make the start of play run ahead and fall back.
        // Until then the position stays where play started.
        const uint64_t elapsed = framesIn(probeAt, at);
        const uint64_t advance = heard > probeFrame ? heard - probeFrame : 0;
        soundMoves = advance >= sampleRate / 1000 && advance <= 2 * elapsed + sampleRate / 200;
        probeFrame = heard;
        probeAt = at;
        if (soundMoves) {
            heardFrame = heard;
            heardAt = at;
        }
        return;
    }
    // Measurements jitter by the server's period: small differences are followed gently, so the
    // position runs smoothly at the sample rate; a large one (an underrun, a stall) is taken whole.
    const uint64_t predicted = estimate(at);
    const int64_t error = static_cast<int64_t>(heard) - static_cast<int64_t>(predicted);
    const int64_t largest = static_cast<int64_t>(kLargestSmoothedErrorInSeconds * sampleRate);
    const bool large = error > largest || error < -largest;
    heardFrame = large ? heard : static_cast<uint64_t>(static_cast<int64_t>(predicted) + error / 8);
    heardAt = at;
}

void PlayPositionClock::runSilently(TimePoint now) {
    if (silent) return;
    baseFrame = position(now);
    baseAt = now;
    silent = true;
}

void PlayPositionClock::followSound(uint64_t writeFrame, TimePoint now) {
    lastAnswer = std::max(lastAnswer, position(now));
    silent = false;
    heardFrame = writtenFrame = probeFrame = writeFrame;
    heardAt = probeAt = now;
    soundMoves = false;
}

uint64_t PlayPositionClock::estimate(TimePoint now) const {
    if (silent) return baseFrame + (running ? framesIn(baseAt, now) : 0);
    if (!running || !soundMoves) return heardFrame;
    const uint64_t longest = static_cast<uint64_t>(kLongestGuessInSeconds * sampleRate);
    return std::min(heardFrame + std::min(framesIn(heardAt, now), longest), writtenFrame);
}

uint64_t PlayPositionClock::position(TimePoint now) {
    lastAnswer = std::max(lastAnswer, estimate(now));
    return lastAnswer;
}

}  // namespace QuorvaneHost
