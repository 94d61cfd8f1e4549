/*
 * Turns the stretch of a track at the play position into the waveform and spectrum bytes of a
 * pulse. The constructor prepares the window, its sum, two FFTW buffers and one plan bound to
 * them; each analysis refills the input buffer channel by channel, runs the plan and scales the
 * result. Because the buffers belong to the object, one analyzer must not analyze on two threads
 * at once.
 */
#include "PulseAnalyzer.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>

namespace QuorvaneHost {

namespace {

// FFTW's planner is not thread-safe; analyzers may be made on several threads (tests, players).
std::mutex& plannerMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

PulseAnalyzer::PulseAnalyzer() : window(kFFTSize) {
    for (uint32_t index = 0; index < kFFTSize; ++index) {
        // Dividing by the size rather than the size minus one gives the periodic Hann window,
        // whose 1024 values add up to 512.
        window[index] = 0.5 - 0.5 * std::cos(2.0 * M_PI * index / kFFTSize);
        windowSum += window[index];
    }
    std::lock_guard<std::mutex> lock(plannerMutex());
    fftInput = static_cast<double*>(fftw_malloc(sizeof(double) * kFFTSize));
    fftOutput = fftw_malloc(sizeof(fftw_complex) * (kFFTSize / 2 + 1));
    plan = fftw_plan_dft_r2c_1d(static_cast<int>(kFFTSize), fftInput, static_cast<fftw_complex*>(fftOutput),
                                FFTW_ESTIMATE);
}

PulseAnalyzer::~PulseAnalyzer() {
    // Destroying a plan touches the planner's shared state too, so it takes the same lock as
    // making one.
    std::lock_guard<std::mutex> lock(plannerMutex());
    fftw_destroy_plan(plan);
    fftw_free(fftInput);
    fftw_free(fftOutput);
}

uint8_t PulseAnalyzer::waveformValue(float sample) {
    // Decoded samples may lie beyond full scale, so the clamp comes before the cast: 1.2 gives
    // 280, which becomes 255 instead of wrapping to 24.
    const double value = std::lround(128.0 + 127.0 * static_cast<double>(sample));
    return static_cast<uint8_t>(value < 0.0 ? 0.0 : (value > 255.0 ? 255.0 : value));
}

uint8_t PulseAnalyzer::spectrumValue(double amplitude) {
    // Written as a negation so that NaN gives 0 as well, and the logarithm never sees zero.
    if (!(amplitude > 0.0)) return 0;
    const double decibels = 20.0 * std::log10(amplitude);
    // An amplitude of 0.1 is -20 dB: 255 * 60 / 80 = 191.25, so 191.
    const double scaled = std::round(255.0 * (decibels - kSpectrumFloorInDecibels) / -kSpectrumFloorInDecibels);
    return static_cast<uint8_t>(scaled < 0.0 ? 0.0 : (scaled > 255.0 ? 255.0 : scaled));
}

uint32_t PulseAnalyzer::spectrumEntryOfFrequency(double frequencyInHz, uint32_t sampleRate) {
    // For example 1000 Hz at 44100 Hz: 1000 * 1024 / 44100 = 23.2, so entry 23.
    return static_cast<uint32_t>(std::lround(frequencyInHz * kFFTSize / sampleRate));
}

void PulseAnalyzer::analyze(const DecodedAudio& audio, uint64_t positionInFrames, VisualPluginAudioData& data) {
    data.numWaveformChannels = DecodedAudio::kChannels;
    data.numSpectrumChannels = DecodedAudio::kChannels;
    const auto* bins = static_cast<const fftw_complex*>(fftOutput);
    for (int channel = 0; channel < DecodedAudio::kChannels; ++channel) {
        for (uint32_t index = 0; index < kWaveformEntries; ++index)
            data.waveformData[channel][index] = waveformValue(audio.sampleAt(positionInFrames + index, channel));
        for (uint32_t index = 0; index < kFFTSize; ++index)
            fftInput[index] = window[index] * audio.sampleAt(positionInFrames + index, channel);
        // The plan reads and writes the buffers it was made with, so the second channel overwrites
        // the first one's bins; they must be converted before the next round.
        fftw_execute(plan);
        for (uint32_t index = 0; index < kSpectrumEntries; ++index) {
            const double magnitude = std::hypot(bins[index][0], bins[index][1]);
            data.spectrumData[channel][index] = spectrumValue(2.0 * magnitude / windowSum);
        }
    }
}

}  // namespace QuorvaneHost
