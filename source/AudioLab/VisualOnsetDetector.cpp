/*
 * Turns a stream of timed spectra into yes-or-no beat decisions. Each accepted pulse is reduced to
 * one flux value and written with its time into two ring buffers, from which the threshold, the
 * periodicity and the strongest recent hit are computed afresh. An onset must pass the threshold,
 * then the periodicity test, then the grid test in followsTheBeat. The static functions wrap one
 * shared detector that has no lock; other threads reach it only through an atomic reset flag,
 * which is consumed before the next pulse is processed.
 */
#include "VisualOnsetDetector.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "VisualAudioData.h"
#include "VisualNotification.h"
#include "VisualPreferences.h"
#include "VisualTiming.h"

namespace Orbel {

namespace {

// The periodicity is measured once this many pulses of flux have come (about 2 s).
constexpr uint32_t kPulsesBeforePeriodicity = 64;

// The reset is a request, not a call, because the detector's buffers may be in use on the render
// thread.
std::atomic<bool> sharedResetRequested{false};

std::unique_ptr<VisualOnsetDetector>& sharedDetector() {
    static std::unique_ptr<VisualOnsetDetector> detector;
    return detector;
}

}  // namespace

VisualOnsetDetector& VisualOnsetDetector::shared() {
    std::unique_ptr<VisualOnsetDetector>& detector = sharedDetector();
    if (!detector) detector = std::make_unique<VisualOnsetDetector>();
    return *detector;
}

// References obtained from shared() end here; the next shared() call builds an empty detector.
void VisualOnsetDetector::disposeShared() { sharedDetector().reset(); }

void VisualOnsetDetector::requestSharedReset() { sharedResetRequested.store(true); }

void VisualOnsetDetector::checkForBeatAccent(const VisualAudioData& audioData) {
    // Milliseconds of the clock; the detector only ever subtracts them, so a wrap does no harm.
    if (sharedResetRequested.exchange(false)) shared().reset();
    // The cast goes through 64 bits because converting an out-of-range double straight to uint32_t
    // is undefined, while narrowing an integer simply wraps.
    const auto nowInMS =
        static_cast<uint32_t>(static_cast<uint64_t>(std::llround(VisualTiming::getCurrentTime() * 1000.0)));
    const bool beat = shared().processSpectrum(audioData.getNumberOfSpectrumChannels(),
                                               audioData.getNumberOfSpectrumEntries(), audioData.getSpectrumData(),
                                               nowInMS);
    // The pulse has been processed whatever the preference says, so the rhythm is already known
    // when the user turns the accent on.
    if (beat && VisualPreferences::getValue(VisualPreferences::kBeatAccentPref)) VisualNotification::post(kBeatAccentEvt);
}

void VisualOnsetDetector::reset() {
    previousSpectrum.clear();
    fluxHistory.fill(0.0);
    timeHistory.fill(0);
    pulseCount = 0;
    latestFlux = 0.0;
    periodicity = 0.0;
    beatIntervalInMS = 0;
    hasOnset = false;
    lastOnsetInMS = 0;
    locked = false;
    lastBeatInMS = 0;
}

double VisualOnsetDetector::fluxOf(uint8_t channels, uint16_t entries, const unsigned char* values) {
    // A changed entry count also makes a spectrum the first: old and new entries no longer
    // correspond, and the flux is 0.
    const bool first = previousSpectrum.size() != entries;
    if (first) previousSpectrum.assign(entries, 0.0f);
    double rise = 0.0;
    const uint16_t counted = std::min<uint16_t>(entries, kHighestCountedEntry);
    for (uint16_t entry = 0; entry < counted; entry++) {
        float mixed = 0.0f;
        for (uint8_t channel = 0; channel < channels; channel++)
            mixed += static_cast<float>(values[static_cast<std::size_t>(channel) * entries + entry]);
        mixed /= static_cast<float>(channels);
        const float difference = mixed - previousSpectrum[entry];
        if (difference > 0.0f) rise += static_cast<double>(difference);
        previousSpectrum[entry] = mixed;
    }
    // The first spectrum has nothing to rise from: everything in it would count as an onset.
    return first ? 0.0 : rise / counted;
}

// 0 means the latest pulse. With pulseCount 130, fluxAgo(0) reads slot 129 % 128 = 1 and
// fluxAgo(127) slot 2; fluxAgo(128) has been overwritten and gives 0.
double VisualOnsetDetector::fluxAgo(uint32_t pulsesAgo) const {
    if (pulsesAgo >= pulseCount || pulsesAgo >= kFluxHistoryLength) return 0.0;
    return fluxHistory[(pulseCount - 1 - pulsesAgo) % kFluxHistoryLength];
}

double VisualOnsetDetector::thresholdNow() const {
    // The median of the pulses before this one.
    std::array<double, kThresholdWindow> recent{};
    // The current pulse is already counted, so it is left out here; otherwise a hit would raise
    // its own threshold. A median of 4 gives 4 * 1.5 + 1 = 7.
    const uint32_t count = std::min(kThresholdWindow, pulseCount > 0 ? pulseCount - 1 : 0);
    for (uint32_t index = 0; index < count; index++) recent[index] = fluxAgo(index + 1);
    if (count == 0) return kThresholdFloor;
    std::nth_element(recent.begin(), recent.begin() + count / 2, recent.begin() + count);
    return recent[count / 2] * kThresholdFactor + kThresholdFloor;
}

void VisualOnsetDetector::measurePeriodicity() {
    periodicity = 0.0;
    beatIntervalInMS = 0;
    const uint32_t count = std::min(pulseCount, kFluxHistoryLength);
    if (count < kPulsesBeforePeriodicity) return;
    const uint32_t newest = timeHistory[(pulseCount - 1) % kFluxHistoryLength];
    const uint32_t oldest = timeHistory[(pulseCount - count) % kFluxHistoryLength];
    if (newest <= oldest) return;
    const double msPerPulse = static_cast<double>(newest - oldest) / (count - 1);

    double mean = 0.0;
    for (uint32_t index = 0; index < count; index++) mean += fluxAgo(index);
    mean /= count;
    double energy = 0.0;
    for (uint32_t index = 0; index < count; index++) energy += (fluxAgo(index) - mean) * (fluxAgo(index) - mean);
    // A constant flux has no energy and would divide by zero below; the negated test also catches
    // NaN.
    if (!(energy > 0.0)) return;

    // Pulses 33 ms apart give lags 9 to 31, the latter if at least 62 pulses are held. The cap at
    // half the history keeps at least half of the pulses in each overlap.
    const auto shortestLag = static_cast<uint32_t>(std::floor(kShortestBeatIntervalInMS / msPerPulse));
    const auto longestLag = std::min(static_cast<uint32_t>(std::ceil(kLongestBeatIntervalInMS / msPerPulse)), count / 2);
    std::array<double, kFluxHistoryLength> correlations{};
    const uint32_t firstLag = std::max(shortestLag, 1u);
    for (uint32_t lag = firstLag; lag <= longestLag; lag++) {
        double sum = 0.0;
        for (uint32_t index = 0; index + lag < count; index++)
            sum += (fluxAgo(index) - mean) * (fluxAgo(index + lag) - mean);
        // Scaled to the overlap, so that long lags are not put at a disadvantage.
        correlations[lag] = sum / energy * count / (count - lag);
        periodicity = std::max(periodicity, correlations[lag]);
    }
    // A rhythm of period p correlates as well at 2p: the beat is the shortest lag that
    // correlates nearly as well as the best.
    for (uint32_t lag = firstLag; lag <= longestLag; lag++) {
        // If lag 15 correlates at 0.6 and lag 30 at a best of 0.8, 0.6 passes 0.5 * 0.8 = 0.4, so
        // the beat is 15 * 33 = 495 ms, not 990.
        if (correlations[lag] >= kOctaveShare * periodicity) {
            beatIntervalInMS = static_cast<uint32_t>(std::lround(lag * msPerPulse));
            break;
        }
    }
}

bool VisualOnsetDetector::processSpectrum(uint8_t channels, uint16_t entries, const unsigned char* values,
                                          uint32_t timeInMS) {
    if (channels == 0 || entries == 0 || !values) return false;
    latestFlux = fluxOf(channels, entries, values);
    // Both slots are filled before the count moves on, so that fluxAgo(0) is this pulse in
    // everything that follows.
    fluxHistory[pulseCount % kFluxHistoryLength] = latestFlux;
    timeHistory[pulseCount % kFluxHistoryLength] = timeInMS;
    pulseCount++;
    measurePeriodicity();

    const bool rising = latestFlux > fluxAgo(1);
    const bool aboveThreshold = latestFlux > thresholdNow();
    // Unsigned subtraction survives the clock's wrap: from 4294967200 to 104 is still 200 ms.
    const bool apart = !hasOnset || timeInMS - lastOnsetInMS >= kMinimumOnsetGapInMS;
    if (!(rising && aboveThreshold && apart)) return false;
    hasOnset = true;
    lastOnsetInMS = timeInMS;
    // Past this test beatIntervalInMS is set, since the best lag itself satisfies the octave test;
    // followsTheBeat divides by it.
    if (periodicity < kMinimumPeriodicity) {
        locked = false;
        return false;
    }
    return followsTheBeat(timeInMS);
}

bool VisualOnsetDetector::followsTheBeat(uint32_t timeInMS) {
    const uint32_t tolerance = std::max(kBeatToleranceInMS, beatIntervalInMS / 6);
    if (locked) {
        const uint32_t sinceBeat = timeInMS - lastBeatInMS;
        // Rounds to the nearest number of beats. At an interval of 500, an onset after 1040 ms is
        // beat 2, 40 ms off the grid and within the tolerance of 83; one after 700 ms is 200 ms
        // off and rejected.
        const uint32_t beats = (sinceBeat + beatIntervalInMS / 2) / beatIntervalInMS;
        const int64_t gridTime = static_cast<int64_t>(beats) * beatIntervalInMS;
        const auto offGrid = static_cast<uint32_t>(std::abs(static_cast<int64_t>(sinceBeat) - gridTime));
        if (beats >= 1 && offGrid <= tolerance) {
            // The phase moves to the onset's real time, so small tempo drifts do not add up.
            lastBeatInMS = timeInMS;
            return true;
        }
        // Beats that no longer come loosen the grip: the next strong onset sets the phase again.
        if (sinceBeat <= kBeatsBeforeLosingTheGrip * beatIntervalInMS) return false;
        locked = false;
    }
    // The phase is taken from the strongest hits, not from a hi-hat between the beats.
    double strongest = 0.0;
    for (uint32_t index = 0; index < std::min(pulseCount, kFluxHistoryLength); index++)
        strongest = std::max(strongest, fluxAgo(index));
    // The history includes this pulse. If the strongest flux is 20, a hit needs 15 to set the
    // phase.
    if (latestFlux < kStrongHitShare * strongest) return false;
    locked = true;
    lastBeatInMS = timeInMS;
    return true;
}

}  // namespace Orbel
