// The onset detector on pulse spectra made the way the player makes them (30 pulses per second,
// two channels of 512 entries on an 8-bit decibel scale): a rhythm's beats are found on its grid,
// sounds without a rhythm give none.

#include "VisualOnsetDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

using namespace Orbel;

namespace {

constexpr uint16_t kEntries = 512;
constexpr uint8_t kChannels = 2;
constexpr double kPulseInMS = 1000.0 / 30.0;

/// Fills one channel's spectrum of a pulse; the other channel gets the same.
using SpectrumMaker = std::function<void(uint32_t pulse, std::vector<unsigned char>& channel)>;

/// The pulses (by number) the detector calls beats.
std::vector<uint32_t> beatsOf(VisualOnsetDetector& detector, uint32_t pulses, const SpectrumMaker& make) {
    std::vector<uint32_t> beats;
    std::vector<unsigned char> channel(kEntries);
    std::vector<unsigned char> spectrum(static_cast<std::size_t>(kChannels) * kEntries);
    for (uint32_t pulse = 0; pulse < pulses; pulse++) {
        make(pulse, channel);
        for (uint8_t c = 0; c < kChannels; c++) std::copy(channel.begin(), channel.end(), spectrum.begin() + c * kEntries);
        const auto time = static_cast<uint32_t>(std::lround(pulse * kPulseInMS));
        if (detector.processSpectrum(kChannels, kEntries, spectrum.data(), time)) beats.push_back(pulse);
    }
    return beats;
}

/// A hit every 15 pulses (120 BPM) from the first, over a quiet floor; a hit lasts two pulses.
SpectrumMaker clicks(uint32_t firstHit, uint32_t silentFrom = UINT32_MAX, uint32_t silentUntil = 0) {
    return [=](uint32_t pulse, std::vector<unsigned char>& channel) {
        const bool silent = pulse >= silentFrom && pulse < silentUntil;
        const bool hit = !silent && pulse >= firstHit && (pulse - firstHit) % 15 < 2;
        std::fill(channel.begin(), channel.end(), static_cast<unsigned char>(hit ? 200 : 40));
    };
}

TEST(VisualOnsetDetectorTest, AClickTrackGivesABeatOnEveryClickOnceTheRhythmIsKnown) {
    VisualOnsetDetector detector;
    const std::vector<uint32_t> beats = beatsOf(detector, 900, clicks(7));  // 30 s
    ASSERT_FALSE(beats.empty());
    EXPECT_LE(beats.front(), 7u + 5 * 15) << "known after a few seconds";
    for (uint32_t beat : beats) EXPECT_EQ((beat - 7) % 15, 0u) << "on a click, pulse " << beat;
    const std::size_t clicksAfterFirstBeat = (900 - beats.front() + 14) / 15;
    EXPECT_EQ(beats.size(), clicksAfterFirstBeat) << "and on every one after it";
    EXPECT_NEAR(detector.getBeatIntervalInMS(), 500.0, 34.0);
    EXPECT_GT(detector.getPeriodicity(), 0.8);
}

TEST(VisualOnsetDetectorTest, SoundsWithoutARhythmGiveNoBeat) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> level(60, 140);
    std::uniform_int_distribution<int> gap(3, 20);
    uint32_t nextBurst = 0;
    const std::vector<std::pair<const char*, SpectrumMaker>> cases = {
        {"silence", [](uint32_t, std::vector<unsigned char>& c) { std::fill(c.begin(), c.end(), 0); }},
        {"a steady tone",
         [](uint32_t, std::vector<unsigned char>& c) {
             std::fill(c.begin(), c.end(), 0);
             c[10] = 250;
         }},
        {"noise",
         [&](uint32_t, std::vector<unsigned char>& c) {
             for (auto& value : c) value = static_cast<unsigned char>(level(random));
         }},
        // Bursts at irregular gaps, as syllables of speech come.
        {"irregular bursts",
         [&](uint32_t pulse, std::vector<unsigned char>& c) {
             const bool burst = pulse == nextBurst;
             if (burst) nextBurst = pulse + static_cast<uint32_t>(gap(random));
             std::fill(c.begin(), c.end(), static_cast<unsigned char>(burst ? 190 : 50));
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        VisualOnsetDetector detector;
        EXPECT_EQ(beatsOf(detector, 900, make).size(), 0u);
    }
}

TEST(VisualOnsetDetectorTest, AfterABreakTheBeatIsFoundAgainInItsNewPhase) {
    VisualOnsetDetector detector;
    // 120 BPM from pulse 7; silent from 10 s to 13 s; then on again 5 pulses later in the bar.
    const SpectrumMaker music = [](uint32_t pulse, std::vector<unsigned char>& channel) {
        const bool before = pulse < 300 && pulse >= 7 && (pulse - 7) % 15 < 2;
        const bool after = pulse >= 392 && (pulse - 392) % 15 < 2;
        std::fill(channel.begin(), channel.end(), static_cast<unsigned char>(before || after ? 200 : 40));
    };
    const std::vector<uint32_t> beats = beatsOf(detector, 900, music);
    std::vector<uint32_t> late;
    for (uint32_t beat : beats) {
        if (beat < 300) {
            EXPECT_EQ((beat - 7) % 15, 0u) << beat;
        }
        if (beat >= 300) {
            EXPECT_GE(beat, 392u) << "nothing in the break";
            EXPECT_EQ((beat - 392) % 15, 0u) << "only on the new grid: " << beat;
            late.push_back(beat);
        }
    }
    ASSERT_FALSE(late.empty());
    EXPECT_LE(late.front(), 392u + 5 * 15) << "the new phase is found within a few seconds";
}

TEST(VisualOnsetDetectorTest, EmptyPulsesAreIgnoredAndResetForgetsTheRhythm) {
    VisualOnsetDetector detector;
    EXPECT_FALSE(detector.processSpectrum(0, kEntries, nullptr, 0));
    EXPECT_FALSE(detector.processSpectrum(kChannels, 0, nullptr, 0));
    beatsOf(detector, 300, clicks(0));
    ASSERT_GT(detector.getPeriodicity(), 0.8);
    detector.reset();
    EXPECT_EQ(detector.getPeriodicity(), 0.0);
    EXPECT_EQ(detector.getBeatIntervalInMS(), 0u);
    // The first spectrum after a reset has nothing to rise from: however loud, it is no onset.
    std::vector<unsigned char> loud(static_cast<std::size_t>(kChannels) * kEntries, 255);
    EXPECT_FALSE(detector.processSpectrum(kChannels, kEntries, loud.data(), 0));
    EXPECT_EQ(detector.getLatestFlux(), 0.0);
}

}  // namespace
