#ifndef VisualOnsetDetector_h
#define VisualOnsetDetector_h

#include <array>
#include <cstdint>
#include <vector>

namespace Orbel {

class VisualAudioData;

/// Finds the beats of the music in the pulses' spectra, for effects that answer the rhythm.
///
/// Each pulse gives one value of spectral flux: the mean rise, over the channels' mixed spectrum
/// below about 5.5 kHz, of every entry above its value in the previous pulse (the entries are on
/// a decibel scale already, so a soft hit counts about as much as a loud one). A pulse is an
/// onset when its flux stands above an adaptive threshold (the median of the recent flux times
/// a factor, plus a floor), above the flux of the pulse before, and at least a minimum gap after
/// the previous onset.
///
/// Onsets alone are no beat: speech and noise have plenty. The recent flux must be periodic:
/// its strongest normalised autocorrelation at a lag between the shortest and the longest beat
/// interval must reach a threshold, and the shortest lag that comes close to the strongest is
/// the beat interval. A strong onset then sets the beat's phase, and from there on only onsets
/// on the beat's grid count; after some missed beats the phase is found anew.
/// The detector keeps no clock of its own; the caller gives each pulse's time.
class VisualOnsetDetector {
public:
    static constexpr uint32_t kFluxHistoryLength = 128;       ///< pulses of flux kept (about 4 s at 30 per second)
    static constexpr uint32_t kThresholdWindow = 10;          ///< pulses the median threshold looks back on
    static constexpr double kThresholdFactor = 1.5;           ///< the flux must exceed the median this many times
    static constexpr double kThresholdFloor = 1.0;            ///< plus this much (8-bit decibel steps per entry)
    static constexpr uint32_t kMinimumOnsetGapInMS = 200;     ///< onsets closer than this are one
    static constexpr uint32_t kShortestBeatIntervalInMS = 300;
    static constexpr uint32_t kLongestBeatIntervalInMS = 1000;
    static constexpr double kMinimumPeriodicity = 0.5;       ///< normalised autocorrelation a rhythm reaches
    /// Only the spectrum below this entry counts (about 5.5 kHz at 44.1 kHz): above it cymbals
    /// and hiss rise and fall all the time.
    static constexpr uint16_t kHighestCountedEntry = 128;
    static constexpr uint32_t kBeatToleranceInMS = 70;        ///< an onset this close to the expected beat is the beat
    static constexpr uint32_t kBeatsBeforeLosingTheGrip = 3;  ///< missed beats after which the phase is found anew
    static constexpr double kOctaveShare = 0.5;               ///< a shorter lag this close to the best one is the beat
    static constexpr double kStrongHitShare = 0.75;           ///< a hit that sets the phase has this share of the strongest

    VisualOnsetDetector() = default;

    /// The detector the render step feeds with every pulse, made on first use. Render thread only.
    static VisualOnsetDetector& shared();
    static void disposeShared();
    /// A new track starts: the shared detector forgets the old one's rhythm before its next
    /// pulse. Any thread (the host's play events come on its own).
    static void requestSharedReset();
    /// Feeds the pulse to the shared detector at the current time and, while the user wants the
    /// effects to pulse with the beat (kBeatAccentPref), posts kBeatAccentEvt on a beat.
    static void checkForBeatAccent(const VisualAudioData& audioData);

    /// Takes one pulse's spectrum (channel after channel, entries 8-bit) at its time and answers
    /// whether the pulse is a beat. A pulse without entries is ignored.
    bool processSpectrum(uint8_t channels, uint16_t entries, const unsigned char* values, uint32_t timeInMS);
    /// Forgets everything (a new track).
    void reset();

    /// The flux of the latest pulse.
    double getLatestFlux() const { return latestFlux; }
    /// How periodic the recent flux is, 0 ... 1 (0 until enough pulses came).
    double getPeriodicity() const { return periodicity; }
    /// The beat interval the periodicity was found at, in ms (0 while unknown).
    uint32_t getBeatIntervalInMS() const { return beatIntervalInMS; }

private:
    double fluxOf(uint8_t channels, uint16_t entries, const unsigned char* values);
    double thresholdNow() const;
    void measurePeriodicity();
    double fluxAgo(uint32_t pulsesAgo) const;
    bool followsTheBeat(uint32_t timeInMS);

    std::vector<float> previousSpectrum;
    std::array<double, kFluxHistoryLength> fluxHistory{};
    std::array<uint32_t, kFluxHistoryLength> timeHistory{};
    uint32_t pulseCount = 0;
    double latestFlux = 0.0;
    double periodicity = 0.0;
    uint32_t beatIntervalInMS = 0;
    bool hasOnset = false;
    uint32_t lastOnsetInMS = 0;
    bool locked = false;
    uint32_t lastBeatInMS = 0;
};

}  // namespace Orbel

#endif
