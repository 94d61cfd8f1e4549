/*
 * Computes a complete track without any input file. synthesiseAudio() adds short drum and tone
 * buffers into two channels of doubles, then limits, fades and converts them to 16-bit samples;
 * paintCover() computes each pixel from its position. make() and makeSecond() wrap the sound in a
 * streaming source through demoTrackOf(), and make() adds lyrics and the encoded cover. The noise
 * runs from one fixed seed through all the drum hits, so the order in which they are rendered is
 * part of the result.
 */
#include "DemoTrack.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "MemoryAudioSource.h"
#include "PngEncoder.h"

namespace QuorvaneHost {

namespace {

constexpr double kTwoPi = 2.0 * M_PI;

/// A small deterministic noise source for the drums.
class NoiseSource {
public:
    explicit NoiseSource(uint32_t seed) : state(seed) {}
    // A 32-bit xorshift step. A state of 0 would stay 0 for good, so the seed must not be 0.
    // Dividing by 2^31 and subtracting 1 brings the value into the range from -1 to 1.
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }

private:
    uint32_t state;
};

// Twelve semitones double the frequency: 0 gives 440 Hz, 12 gives 880 Hz and -24 gives 110 Hz.
double noteFrequency(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

/// Adds a sound to both channels, panned (-1 left ... +1 right).
void mix(std::vector<double>& left, std::vector<double>& right, std::size_t start, const std::vector<double>& sound,
         double pan) {
    // Equal-power panning: the squares of the two gains add up to 1, so loudness does not depend
    // on the position. A pan of 0 gives 0.707 on both sides, 0.4 gives about 0.548 left and 0.837
    // right.
    const double leftGain = std::sqrt(0.5 * (1.0 - pan));
    const double rightGain = std::sqrt(0.5 * (1.0 + pan));
    // A sound that reaches past the end of the track is cut off there.
    for (std::size_t index = 0; index < sound.size() && start + index < left.size(); ++index) {
        left[start + index] += sound[index] * leftGain;
        right[start + index] += sound[index] * rightGain;
    }
}

std::vector<double> kick(double rate) {
    std::vector<double> sound(static_cast<std::size_t>(0.35 * rate));
    double phase = 0.0;
    for (std::size_t index = 0; index < sound.size(); ++index) {
        const double t = index / rate;
        const double frequency = 45.0 + 85.0 * std::exp(-t / 0.04);
        // The pitch falls from 130 Hz towards 45 Hz, so the phase is summed step by step;
        // multiplying the current frequency by t would bend the sweep.
        phase += kTwoPi * frequency / rate;
        sound[index] = 0.9 * std::sin(phase) * std::exp(-t / 0.12);
    }
    return sound;
}

// The noise source comes by reference and runs on, so that each hit differs from the one before.
std::vector<double> snare(double rate, NoiseSource& noise) {
    std::vector<double> sound(static_cast<std::size_t>(0.25 * rate));
    for (std::size_t index = 0; index < sound.size(); ++index) {
        const double t = index / rate;
        sound[index] = 0.32 * noise.next() * std::exp(-t / 0.06) + 0.25 * std::sin(kTwoPi * 185.0 * t) * std::exp(-t / 0.05);
    }
    return sound;
}

std::vector<double> hiHat(double rate, NoiseSource& noise) {
    std::vector<double> sound(static_cast<std::size_t>(0.08 * rate));
    double previous = 0.0;
    for (std::size_t index = 0; index < sound.size(); ++index) {
        const double t = index / rate;
        const double white = noise.next();
        sound[index] = 0.16 * (white - previous) * std::exp(-t / 0.018);  // differenced noise: only the highs
        previous = white;
    }
    return sound;
}

/// A plucked tone with a few harmonics, an attack and an exponential decay.
std::vector<double> tone(double rate, double frequency, double seconds, double amplitude, int harmonics, double decay) {
    std::vector<double> sound(static_cast<std::size_t>(seconds * rate));
    for (std::size_t index = 0; index < sound.size(); ++index) {
        const double t = index / rate;
        double value = 0.0;
        for (int harmonic = 1; harmonic <= harmonics; ++harmonic)
            value += std::sin(kTwoPi * frequency * harmonic * t) / harmonic;
        // The 8 ms rise and the 20 ms fall bring both ends of the note to zero, which avoids
        // clicks. The decay alone would not: a bass note of 0.225 s with a decay of 0.25 s still
        // stands at about 0.41 when it ends.
        const double attack = std::min(1.0, t / 0.008);
        const double release = std::min(1.0, (seconds - t) / 0.02);
        sound[index] = amplitude * value * attack * release * std::exp(-t / decay);
    }
    return sound;
}

}  // namespace

DecodedAudio DemoTrack::synthesiseAudio(int semitones, int bars) {
    const double rate = kSampleRate;
    const double beatSeconds = 60.0 / kBeatsPerMinute;
    const int beats = bars * 4;
    // At 120 beats per minute a beat lasts 0.5 s, so 12 bars make 48 beats, 24 s and 1,058,400
    // frames.
    const std::size_t frames = static_cast<std::size_t>(beats * beatSeconds * rate);
    std::vector<double> left(frames, 0.0), right(frames, 0.0);
    NoiseSource noise(0x51A7E5u);
    auto at = [&](double beat) { return static_cast<std::size_t>(beat * beatSeconds * rate); };

    // Chords per bar: A minor, F, C, G (bass roots in semitones from A4).
    const int bassRoots[4] = {-24, -28, -21, -26};
    // A two-bar phrase of the A minor pentatonic in eighth notes (semitones from A4; 99 = rest).
    const int melody[2][8] = {{0, 3, 5, 7, 99, 5, 3, 0}, {-2, 0, 3, 99, 0, -5, -2, 99}};
    // Rendered once, as the kick is the same on every beat; snare and hi-hat are rendered anew for
    // each hit.
    const std::vector<double> kickSound = kick(rate);

    for (int beat = 0; beat < beats; ++beat) {
        const int bar = beat / 4;
        mix(left, right, at(beat), kickSound, 0.0);
        // Beats count from 0, so the snare falls on the second and fourth beat of a bar. The first
        // bar has only kick and bass.
        if (bar >= 1 && (beat % 4 == 1 || beat % 4 == 3)) mix(left, right, at(beat), snare(rate, noise), 0.1);
        if (bar >= 1) mix(left, right, at(beat + 0.5), hiHat(rate, noise), -0.5);
        // The transposition is added to the root: -24 is 110 Hz, and 5 semitones up, -19, is about
        // 146.8 Hz.
        const int root = bassRoots[bar % 4] + semitones;
        for (int eighth = 0; eighth < 2; ++eighth)
            mix(left, right, at(beat + 0.5 * eighth), tone(rate, noteFrequency(root), beatSeconds * 0.45, 0.22, 4, 0.25),
                0.0);
    }
    // The tune enters in the third bar, and bar 2 being even, it starts with the first half of the
    // phrase.
    for (int bar = 2; bar < bars; ++bar) {
        const int* phrase = melody[bar % 2];
        // A track of 8 bars ends with bar 7 and never reaches the lift.
        const int octave = (bar >= 8 ? 12 : 0) + semitones;  // the last bars lift the tune an octave
        for (int eighth = 0; eighth < 8; ++eighth) {
            if (phrase[eighth] == 99) continue;
            // Four beats to a bar and half a beat to an eighth: bar 2, eighth 3 starts at beat
            // 9.5, which is 4.75 s. The note lasts 0.9 beats and so rings into the next eighth.
            const double start = bar * 4 + eighth * 0.5;
            mix(left, right, at(start),
                tone(rate, noteFrequency(phrase[eighth] + octave), beatSeconds * 0.9, 0.16, 2, 0.4), 0.4);
        }
    }

    DecodedAudio audio;
    audio.sampleRate = kSampleRate;
    audio.samples.resize(frames * DecodedAudio::kChannels);
    const double fadeOutSeconds = 2.0;
    for (std::size_t index = 0; index < frames; ++index) {
        const double t = index / rate;
        // The smaller of fade-in and fade-out applies, and 1 in between. In a 24 s track the
        // factor is 0 at the start, 1 from 0.05 s to 22 s and 0.5 at 23 s.
        const double fade = std::min(1.0, std::min(t / 0.05, (frames / rate - t) / fadeOutSeconds));
        // tanh: a soft limit instead of hard clipping where the parts add up.
        audio.samples[index * 2] = static_cast<int16_t>(std::lround(32000.0 * std::tanh(left[index]) * fade));
        // tanh() stays within -1 and 1, so the sample stays within 32000 either way and fits 16
        // bits.
        audio.samples[index * 2 + 1] = static_cast<int16_t>(std::lround(32000.0 * std::tanh(right[index]) * fade));
    }
    return audio;
}

// The layers are computed in order for each pixel: the sun replaces the sky, while wave and grid
// add light to what is there. Moving the sun after the wave would hide the wave where they meet.
std::vector<uint8_t> DemoTrack::paintCover() {
    const uint32_t side = kCoverSide;
    std::vector<uint8_t> rgb(static_cast<std::size_t>(side) * side * 3);
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            const double u = (x + 0.5) / side, v = (y + 0.5) / side;  // v = 0 at the top
            // Night sky from deep blue to magenta at the horizon.
            double red = 0.05 + 0.75 * v * v, green = 0.02 + 0.1 * v, blue = 0.25 + 0.35 * v;
            // The sun: a disc above the horizon, yellow to orange, cut by dark stripes low down.
            const double dx = u - 0.5, dy = v - 0.5;
            const double distance = std::sqrt(dx * dx + dy * dy);
            if (distance < 0.28 && v < 0.62) {
                // The pattern repeats every 1/30 of the height, and the dark share grows
                // downwards: 30% at v = 0.42 and 70% at v = 0.52.
                const bool stripe = v > 0.42 && std::fmod((v - 0.42) * 60.0, 2.0) < 0.6 + (v - 0.42) * 8.0;
                if (!stripe) {
                    red = 1.0;
                    green = 0.85 - 1.1 * (v - 0.22);
                    blue = 0.25;
                }
            }
            // A glowing sound wave across the picture.
            const double wave = 0.72 + 0.06 * std::sin(u * 6.0 * kTwoPi) * std::sin(u * M_PI);
            const double glow = std::exp(-std::pow((v - wave) / 0.012, 2.0));
            red += 0.2 * glow;
            green += 0.9 * glow;
            blue += 1.0 * glow;
            // A grid floor below the horizon.
            if (v > 0.62) {
                const double depth = (v - 0.62) / 0.38;
                // The added 100.5 keeps the argument of fmod() positive on the left half as well,
                // where a negative remainder would upset the line spacing. Dividing by a term that
                // grows with depth widens the columns towards the viewer.
                const double lineX = std::fabs(std::fmod((u - 0.5) / (0.15 + depth) * 4.0 + 100.5, 1.0) - 0.5);
                const double lineY = std::fabs(std::fmod(std::sqrt(depth) * 8.0, 1.0) - 0.5);
                if (lineX > 0.47 || lineY > 0.46) {
                    red += 0.5 * depth;
                    blue += 0.7 * depth;
                }
            }
            uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * side + x) * 3];
            // The glow can push a channel above 1, so it is clamped before the conversion to a
            // byte.
            pixel[0] = static_cast<uint8_t>(std::lround(255.0 * std::clamp(red, 0.0, 1.0)));
            pixel[1] = static_cast<uint8_t>(std::lround(255.0 * std::clamp(green, 0.0, 1.0)));
            pixel[2] = static_cast<uint8_t>(std::lround(255.0 * std::clamp(blue, 0.0, 1.0)));
        }
    }
    return rgb;
}

const char* DemoTrack::lyrics() {
    return "Every beat becomes a light\n"
           "Every light becomes a wave\n"
           "Colours turning through the night\n"
           "Hold the rhythm that we gave\n"
           "\n"
           "Pulse of light, pulse of sound\n"
           "Spinning covers round and round\n"
           "Pulse of light, pulse of sound\n"
           "Quorvane plays the world around";
}

namespace {

LoadedTrack demoTrackOf(DecodedAudio sound, const char* name, const char* album) {
    LoadedTrack track;
    auto audio = std::make_shared<StreamingAudio>(
        std::make_unique<MemoryAudioSource>(std::make_shared<const DecodedAudio>(std::move(sound))), "the demo");
    track.description.name = name;
    track.description.artist = "Quorvane";
    track.description.album = album;
    track.description.composer = "Quorvane";
    track.description.year = 2024;
    track.description.totalTimeInMS = audio->durationInMS();
    track.audio = audio;
    return track;
}

}  // namespace

LoadedTrack DemoTrack::makeSecond() {
    return demoTrackOf(synthesiseAudio(kSecondTrackTransposition, kSecondTrackBars), "Afterglow",
                       "Built-in Demo, Night Side");
}

LoadedTrack DemoTrack::make() {
    LoadedTrack track = demoTrackOf(synthesiseAudio(), "Pulse of Light", "Built-in Demo");
    track.lyrics = lyrics();
    const std::vector<uint8_t> rgb = paintCover();
    std::vector<uint8_t> png;
    std::string error;
    // When encoding or the check fails, the cover stays empty and the track is returned without
    // it.
    if (PngEncoder::encode(rgb.data(), kCoverSide, kCoverSide, 6, png, error)) track.cover.assign(std::move(png), error);
    return track;
}

}  // namespace QuorvaneHost
