#ifndef QuorvaneHost_DemoTrack_h
#define QuorvaneHost_DemoTrack_h

#include <cstdint>
#include <vector>

#include "LoadedTrack.h"

namespace QuorvaneHost {

/// The built-in demo: a 24-second synthesised track at 120 beats per minute (kick, snare,
/// hi-hat, a bass line and a melody over A minor, F, C and G), a generated cover and a few lines
/// of lyrics, so that a new user sees every part of the visualizer without a file of their own;
/// then a second, shorter track a fourth higher that has no picture, so that the visualizer
/// paints it one. Everything is computed, the same bytes on every run.
class DemoTrack {
public:
    static constexpr uint32_t kSampleRate = 44100;
    static constexpr double kBeatsPerMinute = 120.0;
    static constexpr int kBars = 12;
    static constexpr int kSecondTrackBars = 8;
    static constexpr int kSecondTrackTransposition = 5;  // semitones
    static constexpr uint32_t kCoverSide = 512;

    static LoadedTrack make();
    /// The second track: no cover of its own.
    static LoadedTrack makeSecond();
    /// The audio alone, transposed by the semitones, of the bars.
    static DecodedAudio synthesiseAudio(int semitones = 0, int bars = kBars);
    /// The cover as RGB rows from the top, kCoverSide x kCoverSide.
    static std::vector<uint8_t> paintCover();
    static const char* lyrics();
};

}  // namespace QuorvaneHost

#endif
