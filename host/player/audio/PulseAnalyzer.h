#ifndef QuorvaneHost_PulseAnalyzer_h
#define QuorvaneHost_PulseAnalyzer_h

#include <cstdint>
#include <vector>

#include "DecodedAudio.h"
#include "iTunesVisualAPI.h"

struct fftw_plan_s;

namespace QuorvaneHost {

/// Computes the audio data block of a pulse at a play position: for each of the two channels,
/// 512 waveform values and 512 spectrum values, unsigned 8-bit.
///
/// Waveform: the 512 samples that start at the play position, value = 128 + round(127 * s) for a
/// sample s in -1 ... +1, so silence is 128 in every entry, full scale reaches 1 and 255.
///
/// Spectrum: an FFT (FFTW) of the 1024 samples that start at the play position, Hann-windowed.
/// Entry k covers the frequency k * sampleRate / 1024 (43.07 Hz apart at 44.1 kHz; entry 511 is
/// just below half the sample rate). The magnitude is taken as the amplitude of a sine in that
/// bin (|X_k| * 2 / sum of the window, so a full-scale sine gives 1.0) and mapped to 8 bits on
/// a decibel scale: 0 dBFS and above is 255, -80 dBFS and below is 0, linear in dB between
/// (255 * (dB + 80) / 80, rounded). Silence gives 0 everywhere.
///
/// Past the end of the track the missing samples count as silence.
class PulseAnalyzer {
public:
    static constexpr uint32_t kWaveformEntries = kVisualNumWaveformEntries;
    static constexpr uint32_t kSpectrumEntries = kVisualNumSpectrumEntries;
    static constexpr uint32_t kFFTSize = 2 * kSpectrumEntries;
    static constexpr uint8_t kWaveformZero = 128;
    static constexpr double kSpectrumFloorInDecibels = -80.0;

    PulseAnalyzer();
    ~PulseAnalyzer();
    PulseAnalyzer(const PulseAnalyzer&) = delete;
    PulseAnalyzer& operator=(const PulseAnalyzer&) = delete;

    /// Fills the block for the play position (a frame index of the audio).
    void analyze(const DecodedAudio& audio, uint64_t positionInFrames, VisualPluginAudioData& data);

    static uint8_t waveformValue(float sample);
    /// amplitude: the amplitude of a sine, 1.0 = full scale.
    static uint8_t spectrumValue(double amplitude);
    /// The spectrum entry a frequency falls into at a sample rate.
    static uint32_t spectrumEntryOfFrequency(double frequencyInHz, uint32_t sampleRate);

private:
    std::vector<double> window;
    double windowSum = 0.0;
    double* fftInput = nullptr;   // fftw_malloc'd, kFFTSize values
    void* fftOutput = nullptr;    // fftw_complex[kFFTSize / 2 + 1]
    fftw_plan_s* plan = nullptr;
};

}  // namespace QuorvaneHost

#endif
