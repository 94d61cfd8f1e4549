// Cost of one audio pulse in the audio lab: what the render step does for every kAudioDataMsg
// (processAudioData, then checkForBeatImpulse), at the host's 2 x 512 entries.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "VisualAudioData.h"
#include "VisualAudioLab.h"
#include "VisualDataStore.h"
#include "VisualNotificationQueue.h"
#include "VisualTiming.h"

using namespace Orbel;

namespace {

constexpr uint8_t kChannels = 2;
constexpr uint16_t kEntries = 512;
constexpr uint32_t kPulsesPerLoop = 120;  // four seconds of music, two beats a second

/// A time source that moves on by one pulse (1/30 s) every time the clock is updated.
int pulseClock(void* userData, double* seconds) {
    double* now = static_cast<double*>(userData);
    *now += 1.0 / 30.0;
    *seconds = *now;
    return 0;
}

/// Pulses of a noisy tone with a loud beat every 15 pulses (120 BPM).
std::vector<VisualAudioData> makeMusic() {
    std::vector<VisualAudioData> pulses;
    uint32_t noise = 12345;
    for (uint32_t pulse = 0; pulse < kPulsesPerLoop; pulse++) {
        const double loudness = (pulse % 15 == 0) ? 100.0 : 25.0;
        std::vector<unsigned char> waveform(kChannels * kEntries);
        std::vector<unsigned char> spectrum(kChannels * kEntries);
        for (uint32_t index = 0; index < waveform.size(); index++) {
            noise = noise * 1103515245u + 12345u;
            const double tone = std::sin(2.0 * M_PI * 220.0 * (pulse * 1470.0 + index % kEntries) / 44100.0);
            const double value = loudness * tone + static_cast<double>((noise >> 16) % 11) - 5.0;
            waveform[index] = static_cast<unsigned char>(std::lround(128.0 + value));
            spectrum[index] = static_cast<unsigned char>((noise >> 8) & 0xFF);
        }
        pulses.emplace_back(kChannels, kEntries, waveform.data(), kChannels, kEntries, spectrum.data());
    }
    return pulses;
}

/// Empties the queue and answers how many beat impulses it held.
uint64_t countAndDiscardImpulses() {
    uint64_t impulses = 0;
    VisualNotificationQueue::update();
    while (VisualNotificationQueue::size() != 0) {
        if (VisualNotificationQueue::pop().getKey() == kBeatImpulseEvt) impulses++;
    }
    return impulses;
}

void BM_AudioLabPulse(benchmark::State& state) {
    double now = 1000.0;
    VisualTiming::dispose();  // no duration item may remember another run's time
    VisualTiming::setTimeSource(pulseClock, &now);
    VisualAudioLab::setMaxNumberOfAudioDataChannels(kChannels);
    VisualAudioLab::setNumberOfAudioWaveformDataEntries(kEntries);
    VisualAudioLab::setNumberOfAudioSpectrumDataEntries(kEntries);
    VisualAudioLab* lab = VisualAudioLab::getInstance();
    VisualTiming::update();
    lab->resetData();
    const std::vector<VisualAudioData> music = makeMusic();

    uint32_t pulse = 0;
    uint64_t impulses = 0;
    for (auto _ : state) {
        // The host message that carried the pulse advanced the clock.
        VisualTiming::update();
        lab->processAudioData(music[pulse]);
        VisualAudioLab::checkForBeatImpulse();
        if (++pulse == kPulsesPerLoop) {
            pulse = 0;
            impulses += countAndDiscardImpulses();
        }
    }
    impulses += countAndDiscardImpulses();
    // About 2 per second of music (1 per 15 pulses) shows that the beats are found.
    state.counters["impulsesPerSecond"] =
        benchmark::Counter(static_cast<double>(impulses) * 30.0 / static_cast<double>(state.iterations()));
    VisualAudioLab::dispose();
    VisualNotificationQueue::dispose();
    VisualDataStore::dispose();
    VisualTiming::setTimeSource(nullptr, nullptr);
    VisualTiming::dispose();
}
BENCHMARK(BM_AudioLabPulse);

}  // namespace
