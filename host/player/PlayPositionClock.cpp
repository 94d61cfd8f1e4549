#include "PlayPositionClock.h"

#include <algorithm>

namespace QuorvaneHost {

namespace {

// Between two measurements the sound runs on for at most this long: an output that stalls
// (an underrun, a server that hangs) does not let the picture run away.
constexpr double kLongestGuessInSeconds = 0.2;

}  // namespace

uint64_t PlayPositionClock::framesIn(TimePoint from, TimePoint to) const {
    if (to <= from) return 0;
    return static_cast<uint64_t>(std::chrono::duration<double>(to - from).count() * sampleRate);
}

void PlayPositionClock::restartAt(uint64_t frame, uint32_t newSampleRate, TimePoint now) {
    sampleRate = newSampleRate;
    lastAnswer = baseFrame = heardFrame = writtenFrame = frame;
    baseAt = heardAt = now;
    soundMoves = false;
}

void PlayPositionClock::pause(TimePoint now) {
    if (!running) return;
    const uint64_t frame = position(now);
    running = false;
    // What was written but not heard is dropped by the output: play resumes at the heard frame.
    baseFrame = heardFrame = writtenFrame = lastAnswer = frame;
    baseAt = heardAt = now;
    soundMoves = false;
}

void PlayPositionClock::resume(TimePoint now) {
    if (running) return;
    running = true;
    baseAt = heardAt = now;
}

void PlayPositionClock::measured(uint64_t written, uint64_t latencyFrames, TimePoint at) {
    if (silent) return;
    const uint64_t heard = written > latencyFrames ? written - latencyFrames : 0;
    // The sound moves once what is heard advances between measurements; until then nothing is
    // guessed, so the start of play cannot run ahead of the sound and fall back.
    soundMoves = heard > heardFrame;
    heardFrame = heard;
    writtenFrame = written;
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
    heardFrame = writtenFrame = writeFrame;
    heardAt = now;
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
