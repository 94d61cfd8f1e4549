// The cover pulsing with the music as a user sees it: the real player, headless, plays generated
// tracks to the real plug-in, and a figure of every frame it writes (the lit area of the cover)
// is read back. On a 120 BPM click track with the accents on the figure rises and falls every
// 0.5 s; with them off, or on a track without a beat, it keeps still.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "PlayerTestSupport.h"
#include "TestPictureFiles.h"

using namespace PlayerTest;

namespace {

constexpr int kFramesPerSecond = 30;
constexpr int kSampleRate = 44100;
constexpr double kTrackSeconds = 12.0;
constexpr double kBeatSeconds = 0.5;
// The detector knows the rhythm after a few seconds; the fades at either end are kept short.
constexpr double kFirstAnalysedSecond = 4.0;
constexpr double kLastAnalysedSecond = 11.0;

bool writeMonoAsStereo(const std::string& path, const std::vector<float>& mono) {
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    std::vector<short> samples(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i)
        samples[2 * i] = samples[2 * i + 1] =
            static_cast<short>(std::lround(32767.0f * std::clamp(mono[i], -1.0f, 1.0f)));
    const bool written = sf_writef_short(file, samples.data(), static_cast<sf_count_t>(mono.size())) ==
                         static_cast<sf_count_t>(mono.size());
    return sf_close(file) == 0 && written;
}

/// A short decaying 1.5 kHz click on every beat at 120 BPM, the first at 0.5 s.
std::vector<float> clickTrack() {
    std::vector<float> mono(static_cast<std::size_t>(kTrackSeconds * kSampleRate));
    for (double beat = kBeatSeconds; beat < kTrackSeconds; beat += kBeatSeconds) {
        const auto start = static_cast<std::size_t>(beat * kSampleRate);
        for (std::size_t i = 0; i < kSampleRate / 50 && start + i < mono.size(); ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            mono[start + i] = static_cast<float>(0.8 * std::sin(2 * M_PI * 1500 * t) * std::exp(-t * 300));
        }
    }
    return mono;
}

/// Voiced, noisy syllables of random lengths at random gaps, as speech comes: no beat.
std::vector<float> speechLikeTrack() {
    std::vector<float> mono(static_cast<std::size_t>(kTrackSeconds * kSampleRate));
    std::mt19937 random(3);
    std::uniform_real_distribution<double> syllable(0.08, 0.28), gap(0.03, 0.6), pitch(110.0, 210.0);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    for (double t = 0.3; t < kTrackSeconds - 0.5;) {
        const double length = syllable(random), f0 = pitch(random);
        const auto start = static_cast<std::size_t>(t * kSampleRate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(length * kSampleRate); ++i) {
            const double envelope = std::sin(M_PI * static_cast<double>(i) / (length * kSampleRate));
            const double voiced = std::sin(2 * M_PI * f0 * static_cast<double>(i) / kSampleRate);
            mono[start + i] = static_cast<float>(envelope * (0.3 * voiced + noise(random)));
        }
        t += length + gap(random);
    }
    return mono;
}

std::string framePath(const std::string& folder, int frameNumber) {
    char name[32];
    std::snprintf(name, sizeof(name), "/frame-%06d.png", frameNumber);
    return folder + name;
}

/// The lit area of the frame, in pixels: the cover's size.
double litArea(const Picture& frame) {
    double area = 0.0;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* pixel = frame.pixel(x, y);
            if (pixel[0] + pixel[1] + pixel[2] > 60) area += 1.0;
        }
    return area;
}

/// Normalised autocorrelation of the series at the lag (0 for a series without variance).
double autocorrelation(const std::vector<double>& series, std::size_t lag) {
    double mean = 0.0;
    for (double value : series) mean += value;
    mean /= static_cast<double>(series.size());
    double energy = 0.0, sum = 0.0;
    for (std::size_t i = 0; i < series.size(); ++i) energy += (series[i] - mean) * (series[i] - mean);
    for (std::size_t i = 0; i + lag < series.size(); ++i) sum += (series[i] - mean) * (series[i + lag] - mean);
    return energy > 0.0 ? sum / energy : 0.0;
}

}  // namespace

class PlayerBeatAccentTest : public ::testing::Test {
protected:
    /// The cover's lit area in every frame from kFirstAnalysedSecond to kLastAnalysedSecond.
    std::vector<double> coverAreas(const std::string& name, const std::vector<float>& track, bool accents) {
        const std::string frames = folder / (name + "-frames");
        EXPECT_TRUE(writeMonoAsStereo(folder / (name + ".wav"), track));
        QuorvaneTest::TestPicture cover = QuorvaneTest::makeQuadrantPicture(200, 200, false);
        QuorvaneTest::writeFile(folder / "cover.png", QuorvaneTest::encodePNG(cover, QuorvaneTest::PNGKind::kTrueColour));
        RunResult run = runProgram(
            {QUORVANE_PLAYER_PROGRAM, "--headless", "--plugin", QUORVANE_BUNDLE_DIR, "--config-dir",
             folder / (name + "-config"), "--cover", folder / "cover.png", "--size", "160x120", "--fps",
             std::to_string(kFramesPerSecond), "--pref", std::string("kBeatAccentPref=") + (accents ? "true" : "false"),
             "--pref", "kFadeInTimeOnPlayInMS=300", "--pref", "kFadeOutTimeBeforeEndOfTrackInMS=300", "--output",
             frames, folder / (name + ".wav")},
            {"DISPLAY="}, folder.path, 300.0);
        EXPECT_EQ(run.exitStatus, 0) << run.errors;
        std::vector<double> areas;
        for (int frame = static_cast<int>(kFirstAnalysedSecond * kFramesPerSecond) + 1;
             frame <= static_cast<int>(kLastAnalysedSecond * kFramesPerSecond) + 1; ++frame) {
            Picture picture;
            if (!readPng(framePath(frames, frame), picture)) {
                ADD_FAILURE() << "no frame " << frame;
                break;
            }
            areas.push_back(litArea(picture));
        }
        return areas;
    }

    TemporaryFolder folder;
};

TEST_F(PlayerBeatAccentTest, OnAClickTrackTheCoverSwellsEveryHalfSecond) {
    const std::vector<double> areas = coverAreas("click-on", clickTrack(), true);
    ASSERT_GT(areas.size(), 100u);
    const auto [smallest, largest] = std::minmax_element(areas.begin(), areas.end());
    EXPECT_GT(*largest, *smallest * 1.05) << "the cover swells visibly";
    EXPECT_LT(*largest, *smallest * 1.15) << "by a few percent of its side";
    // The strongest rhythm of the figure between a sixth and five sixths of a second.
    const std::size_t beatLag = static_cast<std::size_t>(kBeatSeconds * kFramesPerSecond);
    std::size_t bestLag = 0;
    for (std::size_t lag = 5; lag <= 25; ++lag)
        if (bestLag == 0 || autocorrelation(areas, lag) > autocorrelation(areas, bestLag)) bestLag = lag;
    EXPECT_NEAR(static_cast<double>(bestLag), static_cast<double>(beatLag), 1.0);
    EXPECT_GT(autocorrelation(areas, beatLag), 0.6);
    EXPECT_LT(autocorrelation(areas, beatLag / 2), 0.2) << "no swell between the beats";
}

TEST_F(PlayerBeatAccentTest, WithTheAccentsOffOrWithoutABeatTheCoverKeepsStill) {
    struct Case {
        const char* name;
        std::vector<float> track;
        bool accents;
    };
    const Case cases[] = {{"click-off", clickTrack(), false}, {"speech-on", speechLikeTrack(), true}};
    for (const Case& run : cases) {
        SCOPED_TRACE(run.name);
        const std::vector<double> areas = coverAreas(run.name, run.track, run.accents);
        ASSERT_GT(areas.size(), 100u);
        const auto [smallest, largest] = std::minmax_element(areas.begin(), areas.end());
        EXPECT_EQ(*largest, *smallest) << "not a single accent";
    }
}
