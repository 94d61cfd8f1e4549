// Compares the beats our audio lab and our onset detector find with those of aubio's beat
// tracker (aubiotrack, from Debian's aubio-tools) on generated tracks of known tempo, and prints
// a Markdown table of F-measures (a detection within 70 ms of a beat matches it, one to one).
//
//   beat-detector-comparison [folder for the generated WAV files]
//
// Pulses are made as the player makes them (30 per second, PulseAnalyzer) and taken by the
// audio lab at their own time on an injected clock, so a run is exactly repeatable.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DecodedAudio.h"
#include "PulseAnalyzer.h"
#include "VisualAudioData.h"
#include "VisualAudioLab.h"
#include "VisualOnsetDetector.h"
#include "VisualTiming.h"

using QuorvaneHost::DecodedAudio;
using QuorvaneHost::PulseAnalyzer;

namespace {

// Divisible by kPulsesPerSecond, so each pulse falls on a whole sample: 44100 / 30 = 1470 samples
// apart.
constexpr uint32_t kSampleRate = 44100;
constexpr double kTrackSeconds = 30.0;
constexpr double kBeatSeconds = 0.5;  // 120 BPM
// Must stay below half of kBeatSeconds (0.25 s). Then one detection is within reach of at most one
// beat, which score() relies on.
constexpr double kToleranceSeconds = 0.070;
// As is usual in beat tracking evaluations, the first seconds are a tracker's to settle in.
constexpr double kIgnoredStartSeconds = 5.0;
// Detections are timed by their pulse, so they come in steps of 33 ms, a little under half the
// tolerance.
constexpr int kPulsesPerSecond = 30;

// A generated piece with its reference beats. The sounds are mixed by adding, so mono may pass its
// range until toDecoded() clips it.
struct Track {
    std::string name;
    std::vector<float> mono;  // -1 ... 1
    // In seconds, ascending. Empty means that the track has no beat, and cell() then reports a
    // detection count instead of an F-measure.
    std::vector<double> beats;
};

// ----- sounds

void addClick(std::vector<float>& out, double at, float gain) {
    const auto start = static_cast<std::size_t>(at * kSampleRate);
    // 882 samples, or 20 ms. By then the envelope is down to exp(-6), about 0.0025, so the cut
    // leaves hardly a step. The second condition drops whatever would run past the end of the
    // track.
    for (std::size_t i = 0; i < kSampleRate / 50 && start + i < out.size(); i++) {
        const double t = static_cast<double>(i) / kSampleRate;
        out[start + i] += gain * static_cast<float>(std::sin(2 * M_PI * 1500 * t) * std::exp(-t * 300));
    }
}

void addKick(std::vector<float>& out, double at, float gain) {
    const auto start = static_cast<std::size_t>(at * kSampleRate);
    double phase = 0.0;
    for (std::size_t i = 0; i < kSampleRate / 4 && start + i < out.size(); i++) {
        const double t = static_cast<double>(i) / kSampleRate;
        // The pitch falls from 150 Hz towards 50 Hz, so the phase is summed sample by sample.
        // Computing it as frequency times t would bend the pitch wrongly while the frequency
        // changes.
        phase += 2 * M_PI * (50 + 100 * std::exp(-t * 40)) / kSampleRate;
        out[start + i] += gain * static_cast<float>(std::sin(phase) * std::exp(-t * 18));
    }
}

// Takes one noise value from the caller's generator for every sample written, so adding,
// reordering or lengthening a burst changes the noise of all the bursts after it.
void addNoiseBurst(std::vector<float>& out, double at, double seconds, double decay, float gain, double highPass,
                   std::mt19937& random) {
    std::normal_distribution<float> noise(0.0f, 0.35f);
    const auto start = static_cast<std::size_t>(at * kSampleRate);
    float previous = 0.0f;
    for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * kSampleRate) && start + i < out.size(); i++) {
        const double t = static_cast<double>(i) / kSampleRate;
        const float white = noise(random);
        // With highPass at 0.95 a steady level shrinks to 0.05 of itself while the fastest
        // alternation grows to 1.95; with 0.3 the factors are 0.7 and 1.3.
        const float filtered = white - static_cast<float>(highPass) * previous;  // a crude tilt to the highs
        previous = white;
        out[start + i] += gain * filtered * static_cast<float>(std::exp(-t * decay));
    }
}

std::vector<double> quarterNotes(double first) {
    std::vector<double> beats;
    // Steps of 0.5 are exact in binary, so the sum does not drift. Starting at 0.5 the last beat
    // is at 29.5 s, 59 beats in all.
    for (double t = first; t < kTrackSeconds - 0.1; t += kBeatSeconds) beats.push_back(t);
    return beats;
}

// The elements start at zero, which the add functions need because they only add to what is there.
std::vector<float> silentTrack() { return std::vector<float>(static_cast<std::size_t>(kTrackSeconds * kSampleRate)); }

Track clickTrack() {
    Track track{"120 BPM click track", silentTrack(), quarterNotes(0.5)};
    for (double beat : track.beats) addClick(track.mono, beat, 0.8f);
    return track;
}

Track syncopatedDrums() {
    // A fixed seed gives the same noise on each run; a generator of its own keeps the track
    // independent of which others are made.
    std::mt19937 random(7);
    Track track{"syncopated drums", silentTrack(), quarterNotes(0.5)};
    // A bar lasts 2 s and the limit leaves room for a whole one: the last starts at 26.5 s, with
    // its final kick at 28.375 s.
    for (double bar = 0.5; bar < kTrackSeconds - 2.0; bar += 4 * kBeatSeconds) {
        // Kick on 1, on the "and" of 2 and on the last sixteenth of 4; snare on 2 and 4;
        // hi-hats on the eighths, the off-beats louder.
        for (double kick : {0.0, 1.5, 3.75}) addKick(track.mono, bar + kick * kBeatSeconds, 0.7f);
        for (double snare : {1.0, 3.0}) addNoiseBurst(track.mono, bar + snare * kBeatSeconds, 0.15, 25, 0.6f, 0.3, random);
        for (int eighth = 0; eighth < 8; eighth++)
            addNoiseBurst(track.mono, bar + eighth * kBeatSeconds / 2, 0.04, 120, eighth % 2 ? 0.25f : 0.12f, 0.95,
                          random);
    }
    return track;
}

Track fourOnTheFloorUnderPad() {
    std::mt19937 random(11);
    Track track{"four-on-the-floor under a loud pad", silentTrack(), quarterNotes(0.5)};
    for (double beat : track.beats) addKick(track.mono, beat, 0.3f);
    // A sustained chord of detuned partials, twice as loud as the kick, changing every 4 s and
    // swelling slowly.
    const double chords[][3] = {{220.0, 277.2, 329.6}, {196.0, 246.9, 293.7}, {174.6, 220.0, 261.6}};
    for (std::size_t i = 0; i < track.mono.size(); i++) {
        const double t = static_cast<double>(i) / kSampleRate;
        // The whole part of t / 4 picks the chord and wraps after three: at 13 s, 3 % 3 gives the
        // first chord again.
        const auto& chord = chords[static_cast<int>(t / 4.0) % 3];
        double value = 0.0;
        for (double f : chord)
            for (double detune : {-0.6, 0.0, 0.7}) value += std::sin(2 * M_PI * (f + detune) * t);
        const double swell = 0.75 + 0.25 * std::sin(2 * M_PI * t / 7.3);
        // Nine partials at a swell of at most 1 peak at 0.06 * 9 = 0.54. With the kick's 0.3 the
        // sum stays below 1, so this track is not clipped.
        track.mono[i] += static_cast<float>(0.06 * swell * value);
    }
    (void)random;
    return track;
}

// Syllables of random length, pitch and spacing, in phrases of 3 to 11. Nothing recurs at a fixed
// interval, so any detection counts as a false one.
Track speechLikeNoise() {
    std::mt19937 random(3);
    Track track{"speech-like noise (no beat)", silentTrack(), {}};
    std::uniform_real_distribution<double> syllable(0.08, 0.28);
    std::uniform_real_distribution<double> gap(0.03, 0.35);
    std::uniform_real_distribution<double> pitch(110.0, 210.0);
    std::uniform_int_distribution<int> phraseLength(3, 11);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    double t = 0.3;
    while (t < kTrackSeconds - 1.0) {
        const int syllables = phraseLength(random);
        // The time limit is tested here as well because a phrase can last almost 7 s (11 syllables
        // of up to 0.28 s, each with a gap of up to 0.35 s).
        for (int s = 0; s < syllables && t < kTrackSeconds - 1.0; s++) {
            const double length = syllable(random);
            const double f0 = pitch(random);
            const auto start = static_cast<std::size_t>(t * kSampleRate);
            // No test against the track's end is needed: t is below 29 s and a syllable lasts at
            // most 0.28 s. Raising either limit would call for one.
            for (std::size_t i = 0; i < static_cast<std::size_t>(length * kSampleRate); i++) {
                const double x = static_cast<double>(i) / (length * kSampleRate);
                const double envelope = std::sin(M_PI * x);  // a soft rise and fall
                const double voiced = std::sin(2 * M_PI * f0 * i / kSampleRate) +
                                      0.5 * std::sin(4 * M_PI * f0 * i / kSampleRate) +
                                      0.3 * std::sin(6 * M_PI * f0 * i / kSampleRate);
                track.mono[start + i] += static_cast<float>(envelope * (0.2 * voiced)) + envelope * noise(random);
            }
            t += length + gap(random);
        }
        t += std::uniform_real_distribution<double>(0.4, 1.1)(random);  // a breath
    }
    return track;
}

// ----- detectors

DecodedAudio toDecoded(const Track& track) {
    DecodedAudio audio;
    audio.sampleRate = kSampleRate;
    audio.samples.resize(track.mono.size() * 2);
    for (std::size_t i = 0; i < track.mono.size(); i++) {
        // Overlapping sounds can add up to more than 1, which would not fit into int16_t after
        // scaling. Full scale becomes 32767 or -32767, and 0.5 becomes 16384.
        const float clipped = std::max(-1.0f, std::min(1.0f, track.mono[i]));
        // The same sample goes to left and right, interleaved.
        audio.samples[2 * i] = audio.samples[2 * i + 1] = static_cast<int16_t>(std::lround(clipped * 32767.0f));
    }
    return audio;
}

// Set by runOurs() and handed out by readClock(). It moves only from pulse to pulse, so the time
// seen through it does not depend on how fast the loop runs.
double theClockSeconds = 0.0;
int readClock(void*, double* seconds) {
    *seconds = theClockSeconds;
    return 0;
}

// Times in seconds from the start of the track, without the 100 s the injected clock starts at, so
// they compare directly with Track::beats.
struct Detections {
    std::vector<double> lab;
    std::vector<double> onsets;
};

// Feeds both detectors the same analysed pulses, one after the other. The lab is a shared instance
// and is reset first; the onset detector and the analyzer are new for each track, so nothing they
// hold carries over.
Detections runOurs(const DecodedAudio& audio) {
    using namespace Orbel;
    VisualTiming::setTimeSource(readClock, nullptr);
    theClockSeconds = 100.0;
    VisualTiming::update();
    VisualAudioLab::setMaxNumberOfAudioDataChannels(2);
    VisualAudioLab::setNumberOfAudioWaveformDataEntries(PulseAnalyzer::kWaveformEntries);
    VisualAudioLab::setNumberOfAudioSpectrumDataEntries(PulseAnalyzer::kSpectrumEntries);
    VisualAudioLab* lab = VisualAudioLab::getInstance();
    lab->resetData();
    VisualOnsetDetector detector;
    PulseAnalyzer analyzer;
    Detections found;
    const auto pulses = static_cast<uint64_t>(audio.durationInSeconds() * kPulsesPerSecond);
    for (uint64_t pulse = 0; pulse < pulses; pulse++) {
        const double seconds = static_cast<double>(pulse) / kPulsesPerSecond;
        // The clock has to move before the lab gets the pulse, or the lab would work with the
        // previous pulse's time.
        theClockSeconds = 100.0 + seconds;
        VisualTiming::update();
        VisualPluginAudioData data;
        // The position is a sample index: pulse 3, at 0.1 s, is analysed at sample 4410.
        analyzer.analyze(audio, static_cast<uint64_t>(std::llround(seconds * kSampleRate)), data);
        VisualAudioData pulseData(2, PulseAnalyzer::kWaveformEntries, &data.waveformData[0][0], 2,
                                  PulseAnalyzer::kSpectrumEntries, &data.spectrumData[0][0]);
        lab->processAudioData(pulseData);
        if (lab->getBeatMeter()) found.lab.push_back(seconds);
        // The onset detector takes its time as an argument, in milliseconds from the track's
        // start: 0, 33, 67, 100.
        if (detector.processSpectrum(2, PulseAnalyzer::kSpectrumEntries, &data.spectrumData[0][0],
                                     static_cast<uint32_t>(std::lround(seconds * 1000.0))))
            found.onsets.push_back(seconds);
    }
    VisualAudioLab::dispose();
    VisualTiming::setTimeSource(nullptr, nullptr);
    return found;
}

bool writeWave(const std::string& path, const DecodedAudio& audio) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(audio.sampleRate);
    info.channels = DecodedAudio::kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    // Counts frames, not single samples: one frame holds a sample for each channel.
    sf_writef_short(file, audio.samples.data(), static_cast<sf_count_t>(audio.frameCount()));
    // Closing completes the file, which has to happen before aubiotrack opens it.
    sf_close(file);
    return true;
}

/// aubiotrack's beats, or false when it cannot be run.
bool runAubio(const std::string& path, std::vector<double>& beats) {
    // The quotes keep a folder name with spaces in one argument; error messages are dropped so
    // they do not land between the table's rows.
    const std::string command = "aubiotrack -i '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    double t;
    while (std::fscanf(pipe, "%lf", &t) == 1) beats.push_back(t);
    // popen() succeeds even when the program is not installed, as it only starts a shell. The
    // missing program shows here, as a non-zero exit status.
    return pclose(pipe) == 0;
}

// ----- evaluation

std::vector<double> trimmed(const std::vector<double>& times) {
    // Applied to reference and detections alike, so what is found while settling in counts neither
    // for nor against a detector. Of 59 beats 50 remain, from 5.0 to 29.5 s.
    std::vector<double> kept;
    for (double t : times)
        if (t >= kIgnoredStartSeconds) kept.push_back(t);
    return kept;
}

// All of it refers to the times left after trimming, detections included.
struct Score {
    double precision, recall, f;
    std::size_t detections;
};

// Gives each beat in turn the nearest unused detection within the tolerance. Extra detections
// lower the precision, missed beats the recall. A detector firing at double tempo matches all 50
// beats with 100 detections: P 0.50, R 1.00, F 0.67.
Score score(const std::vector<double>& reference, const std::vector<double>& detected) {
    const std::vector<double> beats = trimmed(reference);
    const std::vector<double> found = trimmed(detected);
    std::vector<bool> used(found.size(), false);
    std::size_t matched = 0;
    for (double beat : beats) {
        // An index past the end stands for no match yet.
        std::size_t best = found.size();
        for (std::size_t i = 0; i < found.size(); i++) {
            if (used[i] || std::fabs(found[i] - beat) > kToleranceSeconds) continue;
            if (best == found.size() || std::fabs(found[i] - beat) < std::fabs(found[best] - beat)) best = i;
        }
        if (best != found.size()) {
            used[best] = true;
            matched++;
        }
    }
    // Empty lists and a zero sum give 0 instead of a division by zero, which would print as nan.
    const double precision = found.empty() ? 0.0 : static_cast<double>(matched) / found.size();
    const double recall = beats.empty() ? 0.0 : static_cast<double>(matched) / beats.size();
    const double f = precision + recall > 0.0 ? 2 * precision * recall / (precision + recall) : 0.0;
    return Score{precision, recall, f, found.size()};
}

std::string cell(const Track& track, const std::vector<double>& detected, bool available) {
    if (!available) return "not run";
    char text[96];
    const Score s = score(track.beats, detected);
    // Only the 25 s after the ignored start are counted, so 10 detections make 24 per minute.
    const double perMinute = static_cast<double>(s.detections) * 60.0 / (kTrackSeconds - kIgnoredStartSeconds);
    if (track.beats.empty())
        std::snprintf(text, sizeof(text), "%zu detections (%.0f per minute)", s.detections, perMinute);
    else
        std::snprintf(text, sizeof(text), "**%.2f** (P %.2f, R %.2f)", s.f, s.precision, s.recall);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const std::vector<std::function<Track()>> makers = {clickTrack, syncopatedDrums, fourOnTheFloorUnderPad,
                                                        speechLikeNoise};
    std::printf("| track | audio lab beat impulses | our onset detector | aubiotrack |\n");
    std::printf("|---|---|---|---|\n");
    for (const auto& make : makers) {
        const Track track = make();
        const DecodedAudio audio = toDecoded(track);
        // The distance from the first maker is the track's number, giving beats-0.wav to
        // beats-3.wav. It needs make to be a reference into makers; a copy would have an unrelated
        // address.
        const std::string path = folder + "/beats-" + std::to_string(&make - &makers[0]) + ".wav";
        std::vector<double> aubioBeats;
        // If the file cannot be opened for writing, aubiotrack is not started and its cell reads
        // "not run"; our detectors work from memory and still fill theirs.
        const bool aubioRan = writeWave(path, audio) && runAubio(path, aubioBeats);
        const Detections ours = runOurs(audio);
        std::printf("| %s | %s | %s | %s |\n", track.name.c_str(), cell(track, ours.lab, true).c_str(),
                    cell(track, ours.onsets, true).c_str(), cell(track, aubioBeats, aubioRan).c_str());
        // Shows each row as soon as its track is done, even when the output goes to a file or a
        // pipe.
        std::fflush(stdout);
    }
    return 0;
}
