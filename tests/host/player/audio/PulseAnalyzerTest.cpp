// The pulse data of the player: waveform and spectrum values computed from decoded audio.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PulseAnalyzer.h"

using QuorvaneHost::DecodedAudio;
using QuorvaneHost::PulseAnalyzer;

namespace {

DecodedAudio sines(uint32_t sampleRate, double seconds, double leftFrequency, double rightFrequency, double amplitude) {
    DecodedAudio audio;
    audio.sampleRate = sampleRate;
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    audio.samples.resize(frames * 2);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double t = static_cast<double>(frame) / sampleRate;
        audio.samples[frame * 2] = static_cast<int16_t>(std::lround(32767.0 * amplitude * std::sin(2 * M_PI * leftFrequency * t)));
        audio.samples[frame * 2 + 1] =
            static_cast<int16_t>(std::lround(32767.0 * amplitude * std::sin(2 * M_PI * rightFrequency * t)));
    }
    return audio;
}

int peakEntry(const uint8_t* spectrum) {
    int peak = 0;
    for (int entry = 1; entry < 512; ++entry)
        if (spectrum[entry] > spectrum[peak]) peak = entry;
    return peak;
}

}  // namespace

TEST(PulseAnalyzerTest, SinesPeakInTheirSpectrumEntryOnTheirOwnChannel) {
    // Entry k covers k * rate / 1024 Hz: 441 Hz is 10.24 entries at 44.1 kHz, 4410 Hz is 102.4.
    const struct {
        uint32_t sampleRate;
        double leftFrequency, rightFrequency;
        int leftPeak, rightPeak;
    } cases[] = {
        {44100, 441.0, 4410.0, 10, 102},
        {44100, 4410.0, 441.0, 102, 10},
        {48000, 1000.0, 12000.0, 21, 256},
    };
    PulseAnalyzer analyzer;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.leftFrequency);
        const DecodedAudio audio = sines(testCase.sampleRate, 0.5, testCase.leftFrequency, testCase.rightFrequency, 0.5);
        VisualPluginAudioData data;
        analyzer.analyze(audio, 4410, data);
        EXPECT_EQ(data.numWaveformChannels, 2);
        EXPECT_EQ(data.numSpectrumChannels, 2);
        EXPECT_EQ(peakEntry(data.spectrumData[0]), testCase.leftPeak);
        EXPECT_EQ(peakEntry(data.spectrumData[1]), testCase.rightPeak);
        EXPECT_EQ(static_cast<uint32_t>(testCase.leftPeak),
                  PulseAnalyzer::spectrumEntryOfFrequency(testCase.leftFrequency, testCase.sampleRate));
        // A half-scale sine is -6 dBFS: near the top of the scale; far from it the spectrum is low.
        EXPECT_GE(data.spectrumData[0][testCase.leftPeak], 225);
        EXPECT_LE(data.spectrumData[0][testCase.leftPeak + 40], 100);
        // Waveform: about 128 +- 0.5 * 127 over the 512 samples (at 10 samples a period the
        // samples miss the crest by up to 5 %).
        int lowest = 255, highest = 0;
        for (int entry = 0; entry < 512; ++entry) {
            lowest = std::min<int>(lowest, data.waveformData[0][entry]);
            highest = std::max<int>(highest, data.waveformData[0][entry]);
        }
        EXPECT_NEAR(lowest, 65, 4);
        EXPECT_NEAR(highest, 191, 4);
    }
}

TEST(PulseAnalyzerTest, SilenceIsTheWaveformZeroAndAnEmptySpectrum) {
    DecodedAudio silence;
    silence.sampleRate = 44100;
    silence.samples.assign(44100 * 2, 0);
    PulseAnalyzer analyzer;
    VisualPluginAudioData data;
    // In the track, and past its end (where the play position can be for a moment).
    for (const uint64_t position : {uint64_t{0}, uint64_t{44000}, uint64_t{100000}}) {
        std::memset(&data, 0x55, sizeof(data));
        analyzer.analyze(silence, position, data);
        for (int channel = 0; channel < 2; ++channel) {
            for (int entry = 0; entry < 512; ++entry) {
                ASSERT_EQ(data.waveformData[channel][entry], PulseAnalyzer::kWaveformZero) << channel << " " << entry;
                ASSERT_EQ(data.spectrumData[channel][entry], 0) << channel << " " << entry;
            }
        }
    }
}

TEST(PulseAnalyzerTest, EightBitScales) {
    EXPECT_EQ(PulseAnalyzer::waveformValue(0.0f), 128);
    EXPECT_EQ(PulseAnalyzer::waveformValue(1.0f), 255);
    EXPECT_EQ(PulseAnalyzer::waveformValue(-1.0f), 1);
    EXPECT_EQ(PulseAnalyzer::waveformValue(-32768.0f / 32768.0f), 1);
    EXPECT_EQ(PulseAnalyzer::spectrumValue(1.0), 255);      // 0 dBFS
    EXPECT_EQ(PulseAnalyzer::spectrumValue(4.0), 255);      // above full scale: clamped
    EXPECT_EQ(PulseAnalyzer::spectrumValue(0.1), 191);      // -20 dB: 255 * 60 / 80
    EXPECT_EQ(PulseAnalyzer::spectrumValue(1e-4), 0);       // the -80 dB floor
    EXPECT_EQ(PulseAnalyzer::spectrumValue(1e-9), 0);
    EXPECT_EQ(PulseAnalyzer::spectrumValue(0.0), 0);
    EXPECT_EQ(PulseAnalyzer::spectrumValue(std::nan("")), 0);
}
