/*
 * Feeds synthetic audio pulses to the process-wide audio lab on a test clock and checks what it
 * learns: beats, loudness, histories, size limits and track times. A sample function computes each
 * byte, makePulse packs the bytes into one pulse, and feedPulse advances the clock, has the lab
 * analyse the pulse and then looks for a beat impulse in the notification queue. The lab, the
 * queue, the data store, the player state and the timing are shared state, so the fixture disposes
 * of them around each test. Sizes have to be set before the lab is fetched and reset. Tests that
 * loop over cases call SetUp and TearDown themselves to give each case a fresh lab.
 */
#include "VisualAudioLab.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "TestClock.h"
#include "VisualAudioData.h"
#include "VisualDataStore.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"
#include "VisualTiming.h"

using namespace Orbel;

namespace {

constexpr double kPulseIntervalInMS = 1000.0 / 30.0;  // the host's 30 pulses per second
constexpr uint16_t kEntries = 512;
constexpr uint8_t kChannels = 2;
constexpr unsigned char kSilence = 128;

/// Sample of one channel at one entry of the pulse with the given number.
using SampleFunction = std::function<unsigned char(uint32_t pulse, uint8_t channel, uint16_t entry)>;

// Lays the bytes out channel after channel: entry e of channel c sits at c * entries + e. The
// spectrum ignores the sample function and holds the fixed pattern (entry + channel) & 0xFF, so a
// test can tell from one value whether channel and entry were addressed correctly. Both vectors
// end with this function, so the pulse it returns must not depend on their memory.
VisualAudioData makePulse(uint32_t pulse, const SampleFunction& sample, uint8_t channels = kChannels,
                          uint16_t entries = kEntries) {
    std::vector<unsigned char> waveform(static_cast<std::size_t>(channels) * entries);
    std::vector<unsigned char> spectrum(static_cast<std::size_t>(channels) * entries);
    for (uint8_t channel = 0; channel < channels; channel++) {
        for (uint16_t entry = 0; entry < entries; entry++) {
            waveform[channel * entries + entry] = sample(pulse, channel, entry);
            spectrum[channel * entries + entry] = static_cast<unsigned char>((entry + channel) & 0xFF);
        }
    }
    return VisualAudioData(channels, entries, waveform.data(), channels, entries, spectrum.data());
}

unsigned char silence(uint32_t, uint8_t, uint16_t) { return kSilence; }

/// A click track: a short loud burst at the start of every pulse that holds a beat.
class ClickTrack {
public:
    // In the initializer the inner pulseIntervalInMS is the parameter, not the member. 120 beats
    // per minute give 60000 / 120 = 500 ms between beats.
    explicit ClickTrack(double beatsPerMinute, double pulseIntervalInMS = kPulseIntervalInMS)
        : beatIntervalInMS(60000.0 / beatsPerMinute), pulseIntervalInMS(pulseIntervalInMS) {}

    /// Pulse n covers the time from n to n + 1 pulse intervals after the start; the first beat
    /// falls one beat interval after the start.
    bool hasClick(uint32_t pulse) const {
        const double start = pulse * pulseIntervalInMS;
        const double end = start + pulseIntervalInMS;
        // Rounds the start up to the next multiple of the beat interval. At 120 BPM pulse 15
        // starts at 500 ms, so the first beat is 500 and the pulse has a click. Without the 1e-9,
        // a quotient a hair above 1 would round up to 2 and the click would be lost.
        const double firstBeat = std::ceil(start / beatIntervalInMS - 1e-9) * beatIntervalInMS;
        // The first condition rules out a beat at time 0, so pulse 0 is silent. The second leaves
        // a beat that falls on the end to the next pulse: pulse 14 ends at 500 ms and has no
        // click, pulse 15 has it.
        return firstBeat >= beatIntervalInMS && firstBeat < end - 1e-9;
    }

    // The channel is ignored, so both channels carry the same burst and it does not cancel out in
    // the mono mix.
    unsigned char operator()(uint32_t pulse, uint8_t, uint16_t entry) const {
        if (!hasClick(pulse) || entry >= kClickLength) return kSilence;
        return (entry % 2) ? 228 : 28;  // +-100 around silence
    }

    const double beatIntervalInMS;
    const double pulseIntervalInMS;

private:
    static constexpr uint16_t kClickLength = 64;
};

/// A steady sine of the given frequency, sampled at 44.1 kHz: each pulse holds 512 consecutive
/// samples, and pulses start 1470 samples apart as they do at 30 pulses per second.
SampleFunction steadyTone(double frequency, double amplitude) {
    return [frequency, amplitude](uint32_t pulse, uint8_t, uint16_t entry) {
        // Counting samples across pulses keeps the phase of the sine continuous, though only 512
        // of every 1470 samples are handed over.
        const double sampleNumber = pulse * 1470.0 + entry;
        const double value = amplitude * std::sin(2.0 * M_PI * frequency * sampleNumber / 44100.0);
        // The amplitude must not exceed 127: with 128 the crest would be 256, which wraps to 0 in
        // a byte.
        return static_cast<unsigned char>(std::lround(128.0 + value));
    };
}

/// Dither: every sample one step above, at or below silence.
SampleFunction dither() {
    // Copies of the returned function share this one generator, so they continue a single sequence
    // instead of each repeating it. The fixed seed makes that sequence the same in every run.
    auto generator = std::make_shared<std::mt19937>(42);
    return [generator](uint32_t, uint8_t, uint16_t) {
        return static_cast<unsigned char>(127 + (*generator)() % 3);
    };
}

class VisualAudioLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Destroys the old clock before its successor is built below. Assigning the new one alone
        // would construct it while the old one still existed.
        clock.reset();
        VisualAudioLab::dispose();
        VisualTiming::dispose();
        VisualNotificationQueue::dispose();
        VisualDataStore::dispose();
        VisualPlayerState::dispose();
        VisualAudioLab::setMaxNumberOfAudioDataChannels(kChannels);
        VisualAudioLab::setNumberOfAudioWaveformDataEntries(kEntries);
        VisualAudioLab::setNumberOfAudioSpectrumDataEntries(kEntries);
        clock = std::make_unique<QuorvaneTest::TestClock>(1000.0);
        // Fetched anew each time, because the previous instance was disposed of above.
        lab = VisualAudioLab::getInstance();
        lab->resetData();
    }

    // Can run twice for one test, once at the end of a case loop and once by the framework, so
    // each step has to bear repetition. The lab pointer is left as it is and may be used again
    // only after the next SetUp.
    void TearDown() override {
        VisualAudioLab::dispose();
        VisualNotificationQueue::dispose();
        VisualDataStore::dispose();
        VisualPlayerState::dispose();
        clock.reset();
        VisualTiming::dispose();
    }

    /// What the host and the render step do for one pulse: the host message advances the clock,
    /// the render step hands the pulse to the lab and asks for a beat impulse. Answers whether
    /// an impulse reached the notification queue.
    bool feedPulse(const VisualAudioData& pulse, double millisecondsSincePreviousPulse = kPulseIntervalInMS) {
        // The clock moves first, so the lab sees the pulse at its own time. The check for an
        // impulse comes after the analysis, and draining the queue at once ties an impulse to the
        // pulse that caused it.
        clock->tick(millisecondsSincePreviousPulse);
        // The answer is not looked at, so a pulse refused for its size goes unnoticed here; the
        // size tests call processAudioData directly.
        lab->processAudioData(pulse);
        VisualAudioLab::checkForBeatImpulse();
        return drainBeatImpulses() > 0;
    }

    /// Feeds pulses 1 to count and answers the numbers of the pulses that fired an impulse.
    std::vector<uint32_t> feedPulses(uint32_t count, const SampleFunction& sample,
                                     double pulseIntervalInMS = kPulseIntervalInMS) {
        std::vector<uint32_t> impulses;
        // Numbering starts at 1 because feedPulse ticks before the analysis: pulse n is analysed n
        // intervals after the start, which is when ClickTrack lets it begin.
        for (uint32_t pulse = 1; pulse <= count; pulse++) {
            if (feedPulse(makePulse(pulse, sample), pulseIntervalInMS)) impulses.push_back(pulse);
        }
        return impulses;
    }

    static int drainBeatImpulses() {
        int impulses = 0;
        VisualNotificationQueue::update();
        while (VisualNotificationQueue::size() != 0) {
            // Notifications with other keys are removed too, but not counted, so the queue is
            // empty afterwards.
            if (VisualNotificationQueue::pop().getKey() == kBeatImpulseEvt) impulses++;
        }
        return impulses;
    }

    static std::string processInfo(const char* name) {
        std::string value;
        // The placeholder makes a value that was never published differ from an empty one in a
        // comparison.
        return VisualDataStore::getProcessInfo(name, value) ? value : std::string("<none>");
    }

    std::unique_ptr<QuorvaneTest::TestClock> clock;
    VisualAudioLab* lab = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Beats

struct TempoCase {
    const char* name;
    double beatsPerMinute;
    double pulseIntervalInMS;
    // Rounded to whole milliseconds: 60000 / 90 = 666.67 becomes 667.
    uint32_t expectedIntervalInMS;
    // Has to leave more than 200 clicks after the learning phase. 110 s at 120 BPM hold 220 beats,
    // 145 s at 90 BPM hold 217.
    uint32_t seconds;
};

// GoogleTest finds this through the namespace of the type and prints the case name in messages
// instead of the raw bytes of the struct.
void PrintTo(const TempoCase& tempo, std::ostream* os) { *os << tempo.name; }

class VisualAudioLabTempoTest : public VisualAudioLabTest, public ::testing::WithParamInterface<TempoCase> {};

// Long enough for the beat ring (200 peaks) to fill and wrap. Pulses 31.25 ms apart keep every
// time exact, so that the time since the last impulse equals the learned interval on the click.
INSTANTIATE_TEST_SUITE_P(ClickTracks, VisualAudioLabTempoTest,
                         ::testing::Values(TempoCase{"At120BPM", 120.0, kPulseIntervalInMS, 500, 110},
                                           TempoCase{"At90BPM", 90.0, kPulseIntervalInMS, 667, 145},
                                           TempoCase{"At120BPMExactClock", 120.0, 31.25, 500, 110}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(VisualAudioLabTempoTest, LearnsTheIntervalAndFiresOnlyOnTheClicks) {
    const TempoCase& tempo = GetParam();
    const ClickTrack clicks(tempo.beatsPerMinute, tempo.pulseIntervalInMS);
    const uint32_t pulses = static_cast<uint32_t>(tempo.seconds * 1000.0 / tempo.pulseIntervalInMS);
    // std::cref spares a copy of the click track; the track must outlive the call, as it does
    // here.
    const std::vector<uint32_t> impulses = feedPulses(pulses, std::cref(clicks), tempo.pulseIntervalInMS);

    EXPECT_NEAR(lab->getBestBeatMSInterval(), tempo.expectedIntervalInMS, 1u);
    EXPECT_EQ(processInfo("BestBeatGuess"), std::to_string(lab->getBestBeatMSInterval()));

    // Once the tempo is learned (three beats in), every impulse is on a click and every click
    // gets its impulse.
    const uint32_t learned = static_cast<uint32_t>(3 * clicks.beatIntervalInMS / tempo.pulseIntervalInMS) + 1;
    // With the exact clock 110 s are 3520 pulses, a beat falls on every 16th and learned is 48 + 1
    // = 49. The clicks that count are then beats 4 to 220, at pulses 64 to 3520, which makes 217.
    std::set<uint32_t> clickPulses;
    for (uint32_t pulse = learned; pulse <= pulses; pulse++) {
        if (clicks.hasClick(pulse)) clickPulses.insert(pulse);
    }
    std::set<uint32_t> impulsePulses;
    for (uint32_t pulse : impulses) {
        if (pulse >= learned) impulsePulses.insert(pulse);
    }
    // Comparing whole sets catches both a click without an impulse and an impulse without a click.
    EXPECT_EQ(impulsePulses, clickPulses);
    EXPECT_GT(clickPulses.size(), 200u) << "the beat ring must have wrapped";
}

struct QuietCase {
    const char* name;
    SampleFunction sample;
};

void PrintTo(const QuietCase& quiet, std::ostream* os) { *os << quiet.name; }

class VisualAudioLabQuietTest : public VisualAudioLabTest, public ::testing::WithParamInterface<QuietCase> {};

INSTANTIATE_TEST_SUITE_P(NoBeats, VisualAudioLabQuietTest,
                         ::testing::Values(QuietCase{"DigitalSilence", silence}, QuietCase{"Dither", dither()},
                                           QuietCase{"Tone440Hz", steadyTone(440.0, 100.0)},
                                           QuietCase{"Tone100Hz", steadyTone(100.0, 100.0)},
                                           QuietCase{"Tone40HzQuiet", steadyTone(40.0, 20.0)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(VisualAudioLabQuietTest, SignalWithoutBeatsFiresNoImpulse) {
    // 60 s at 30 pulses per second, 1800 pulses.
    const std::vector<uint32_t> impulses = feedPulses(60 * 30, GetParam().sample);
    // The message is evaluated only when the check fails, that is when there is at least one
    // impulse, so front() is not called on an empty vector.
    EXPECT_TRUE(impulses.empty()) << impulses.size() << " impulses, the first at pulse " << impulses.front();
    EXPECT_EQ(lab->getBeatRecordIndex(), 0) << "no peak may be recorded";
    EXPECT_GE(lab->getDeviance(), 1.0) << "the peak margin must not sink without end";
}

TEST_F(VisualAudioLabTest, ImpulsesStopSoonAfterTheBeatsStop) {
    const ClickTrack clicks(120.0);
    // 10 s of clicks; 20 s of silence follow. Beats fall on every 15th pulse, so the last click is
    // pulse 300 itself.
    const uint32_t clickPulses = 10 * 30;
    auto clicksThenSilence = [&](uint32_t pulse, uint8_t channel, uint16_t entry) {
        return pulse <= clickPulses ? clicks(pulse, channel, entry) : kSilence;
    };
    const std::vector<uint32_t> impulses = feedPulses(clickPulses + 20 * 30, clicksThenSilence);

    uint32_t lastClick = 0;
    for (uint32_t pulse = 1; pulse <= clickPulses; pulse++) {
        if (clicks.hasClick(pulse)) lastClick = pulse;
    }
    // Stops the test here when there is no impulse, since back() below needs one.
    ASSERT_FALSE(impulses.empty());
    // The subtraction is unsigned: if the last impulse came before the last click, the result
    // would wrap to a huge number and fail the check below as well.
    const double lastImpulseAfterLastClickInMS = (impulses.back() - lastClick) * kPulseIntervalInMS;
    EXPECT_LT(lastImpulseAfterLastClickInMS, VisualAudioLab::maximumBeatInterval)
        << "the learned tempo may carry on briefly, not through 20 s of silence";
}

TEST_F(VisualAudioLabTest, NoFreeRunningImpulseBeforeAnIntervalIsLearned) {
    // One loud pulse after a second of silence: a peak, but no interval has been seen twice.
    auto onePeak = [](uint32_t pulse, uint8_t channel, uint16_t entry) {
        // Pulse 15 of a 120 BPM track starts at 500 ms and so holds a click. Its burst is borrowed
        // here and played at pulse 30, one second after the start.
        return pulse == 30 ? ClickTrack(120.0)(15, channel, entry) : kSilence;
    };
    const std::vector<uint32_t> impulses = feedPulses(10 * 30, onePeak);
    EXPECT_EQ(lab->getBeatRecordIndex(), 1);
    // The peak itself may be announced; nothing may follow it at a made-up tempo.
    for (uint32_t pulse : impulses) EXPECT_EQ(pulse, 30u);
}

TEST_F(VisualAudioLabTest, IntervalsOfTwoSecondsOrMoreAreNoTempo) {
    struct Case {
        uint32_t intervalInMS;
        bool isTempo;
    };
    for (const Case& tempoCase : {Case{1900, true}, Case{2100, false}}) {
        SetUp();
        // Converts the interval to beats per minute, which ClickTrack turns back into the
        // interval: 60000 / 1900 = 31.58 BPM, again 1900 ms.
        const ClickTrack clicks(60000.0 / tempoCase.intervalInMS);
        const std::vector<uint32_t> impulses = feedPulses(40 * 30, std::cref(clicks));
        if (tempoCase.isTempo) {
            EXPECT_NEAR(lab->getBestBeatMSInterval(), 1900u, 1u);
            // 40 s hold 21 clicks 1900 ms apart, so the bound leaves room for those heard before
            // the interval is learned.
            EXPECT_GE(impulses.size(), 15u);
        } else {
            EXPECT_TRUE(impulses.empty()) << "clicks 2100 ms apart gave " << impulses.size() << " impulses";
        }
        TearDown();
    }
}

TEST_F(VisualAudioLabTest, PeaksCloserThanTheBeatThresholdAreRecordedOnce) {
    struct Case {
        double gapInMS;
        uint8_t recordedPeaks;
    };
    const ClickTrack clicks(120.0);
    // The pulse number only selects the content, a burst. When the lab hears it depends on the
    // clock alone, so the same pulse can be fed twice at any distance.
    const VisualAudioData loud = makePulse(15, std::cref(clicks));
    const VisualAudioData quiet = makePulse(0, silence);
    // The two gaps bracket the threshold: after 250 ms the second burst must be ignored, after 350
    // ms it must count.
    for (const Case& gapCase : {Case{250.0, 1}, Case{350.0, 2}}) {
        SetUp();
        for (int pulse = 0; pulse < 30; pulse++) feedPulse(quiet);
        // Read after the second of quiet, so that whatever the silence did to the margin stays out
        // of the difference below.
        const double devianceBefore = lab->getDeviance();
        feedPulse(loud);
        feedPulse(loud, gapCase.gapInMS);
        EXPECT_EQ(lab->getBeatRecordIndex(), gapCase.recordedPeaks) << "gap " << gapCase.gapInMS;
        // Each recorded peak raises the margin by 0.05, so the gap of 250 ms expects 0.05 and the
        // gap of 350 ms expects 0.10. An ignored peak must not raise it.
        EXPECT_NEAR(lab->getDeviance() - devianceBefore, 0.05 * gapCase.recordedPeaks, 1e-9);
        TearDown();
    }
}

TEST_F(VisualAudioLabTest, LoudnessWindowIsDefinedFromTheStartOfTheTrack) {
    const ClickTrack clicks(120.0);
    feedPulses(30, std::cref(clicks));  // the first second
    // The average is asked for after only 30 pulses and must be a number even this early in the
    // track.
    EXPECT_FALSE(std::isnan(lab->getAverageMonoRMS()));
    EXPECT_GT(lab->getAverageMonoRMS(), 0.0);
    EXPECT_GE(lab->getBeatRecordIndex(), 1) << "a click within the first 3 s is a peak";
}

// ---------------------------------------------------------------------------------------------
// Histories and loudness

TEST_F(VisualAudioLabTest, HistoryIsARingOfFortyPulses) {
    // -1 means that no pulse is stored yet, so the index has to be checked before it is used as a
    // slot.
    EXPECT_EQ(lab->getCurrMusicDataHistory(), -1);
    feedPulse(makePulse(0, silence));
    EXPECT_EQ(lab->getCurrMusicDataHistory(), 0);
    // 39 more pulses make 40 in all, which puts the last one in slot 39.
    for (int pulse = 2; pulse <= 40; pulse++) feedPulse(makePulse(0, silence));
    EXPECT_EQ(lab->getCurrMusicDataHistory(), 39);
    feedPulse(makePulse(0, silence));
    EXPECT_EQ(lab->getCurrMusicDataHistory(), 0) << "the 41st pulse goes into slot 0 again";
}

TEST_F(VisualAudioLabTest, MonoMixIsTheTruncatedAverageOfTheChannels) {
    struct Case {
        int left, right, mono;
    };
    // The odd sums show the direction of rounding: -1 and -2 add up to -3, and half of it is cut
    // towards zero to -1, where rounding down would give -2. Likewise -128 and 127 give 0.
    const std::vector<Case> cases{{100, -100, 0}, {100, 50, 75}, {1, 2, 1}, {-1, -2, -1}, {-128, 127, 0}};
    for (const Case& mix : cases) {
        auto stereo = [&](uint32_t, uint8_t channel, uint16_t) {
            // Bytes are centred on 128, so the extremes -128 and 127 become 0 and 255 and just
            // fit.
            return static_cast<unsigned char>(128 + (channel == 0 ? mix.left : mix.right));
        };
        feedPulse(makePulse(0, stereo));
        const uint16_t slot = static_cast<uint16_t>(lab->getCurrMusicDataHistory());
        EXPECT_EQ(lab->getWaveformSample(slot, 0, 7), mix.left);
        EXPECT_EQ(lab->getWaveformSample(slot, 1, 7), mix.right);
        EXPECT_EQ(lab->getMonoWaveformSample(slot, 7), mix.mono) << mix.left << " and " << mix.right;
        // All samples of the pulse are equal, so its loudness is simply the absolute value of the
        // mix.
        EXPECT_DOUBLE_EQ(lab->getMonoRMS(slot), std::abs(mix.mono));
    }
}

TEST_F(VisualAudioLabTest, ChannelLoudnessAndProcessInformation) {
    // Channel 0: half the samples at silence, half at +100: the mean absolute amplitude is 50
    // and every sample deviates from it by 50. Channel 1: silence.
    auto halfLoud = [](uint32_t, uint8_t channel, uint16_t entry) {
        return static_cast<unsigned char>(channel == 0 && entry % 2 ? 228 : 128);
    };
    // Fed twice so that there is a time between two pulses from which a sample rate can be worked
    // out.
    feedPulse(makePulse(0, halfLoud));
    feedPulse(makePulse(0, halfLoud));
    const uint16_t slot = static_cast<uint16_t>(lab->getCurrMusicDataHistory());
    EXPECT_DOUBLE_EQ(lab->getRMS(slot, 0), 50.0);
    EXPECT_DOUBLE_EQ(lab->getRMS(slot, 1), 0.0);
    // The mix alternates between 0 and (100 + 0) / 2 = 50, and the root of the mean square is
    // about 35.36. The channel value is a different measure: a root mean square of channel 0 would
    // be about 70.71, not 50.
    EXPECT_DOUBLE_EQ(lab->getMonoRMS(slot), std::sqrt(50.0 * 50.0 / 2.0));
    EXPECT_EQ(processInfo("RMS channel 0"), "    50.000");
    EXPECT_EQ(processInfo("RMS channel 1"), "     0.000");
    EXPECT_EQ(processInfo("MAX waveform channel 0"), "100");
    EXPECT_EQ(processInfo("MAX waveform channel 1"), "0");
    // 1000 / 33 ms x 512 entries.
    EXPECT_EQ(processInfo("Audio sampleRate"), "15515");
    // These values come from the fixed pattern of makePulse, not from the waveform: 10 + 1 = 11,
    // and 300 wraps to 44.
    EXPECT_EQ(lab->getSpectrumValue(slot, 1, 10), 11);
    EXPECT_EQ(lab->getSpectrumValue(slot, 0, 300), 300 & 0xFF);
}

TEST_F(VisualAudioLabTest, PulsesWithoutTimeBetweenThemPublishNoSampleRate) {
    feedPulse(makePulse(0, silence));
    feedPulse(makePulse(0, silence));
    const std::string rate = processInfo("Audio sampleRate");
    // No time passes before this pulse, so there is no interval to divide by and the rate
    // published earlier has to stay.
    feedPulse(makePulse(0, silence), 0.0);
    EXPECT_EQ(processInfo("Audio sampleRate"), rate);
    EXPECT_EQ(lab->getCurrMusicDataHistory(), 2) << "the pulse itself is still analysed";
}

TEST_F(VisualAudioLabTest, ResetClearsTheAnalysisButKeepsTheMargin) {
    const ClickTrack clicks(120.0);
    feedPulses(5 * 30, std::cref(clicks));
    // Any ID other than 0 would do; it lets the check below tell a reset from an ID that was never
    // set.
    lab->setCurrTimestampIDOfAudioData(77);
    const double deviance = lab->getDeviance();
    ASSERT_GT(lab->getBeatRecordIndex(), 0);

    lab->resetData();
    EXPECT_EQ(lab->getCurrMusicDataHistory(), -1);
    EXPECT_EQ(lab->getBeatRecordIndex(), 0);
    EXPECT_EQ(lab->getCurrTimestampIDOfAudioData(), 0u);
    EXPECT_EQ(lab->getMonoRMS(0), 0.0);
    // The margin is the one value here that must survive the reset unchanged.
    EXPECT_EQ(lab->getDeviance(), deviance);
}

TEST_F(VisualAudioLabTest, AudioDataHitCountsTheStepOfTheTimestamp) {
    struct Step {
        uint32_t timestampID;
        const char* hit;
    };
    // After the reset the stored ID is 0; a lower ID than the stored one publishes nothing.
    for (const Step& step : {Step{1, "1"}, Step{2, "1"}, Step{5, "3"}, Step{4, "3"}, Step{5, "1"}}) {
        // The steps build on each other: from 2 to 5 publishes 3. Going back to 4 publishes
        // nothing, so the old 3 is still read, but 4 is stored all the same, and the next step to
        // 5 counts 1.
        lab->setCurrTimestampIDOfAudioData(step.timestampID);
        EXPECT_EQ(processInfo("AudioDataHit"), step.hit) << "at " << step.timestampID;
        EXPECT_EQ(lab->getCurrTimestampIDOfAudioData(), step.timestampID);
    }
}

TEST_F(VisualAudioLabTest, HostThreadResetsWhileTheRenderThreadAnalyses) {
    // The host's thread advances the clock, takes over timestamp IDs and starts tracks; the
    // render thread analyses pulses at the same time. A reset must never meet a pulse half way.
    const ClickTrack clicks(120.0);
    std::vector<VisualAudioData> pulses;
    for (uint32_t pulse = 1; pulse <= 60; pulse++) pulses.push_back(makePulse(pulse, std::cref(clicks)));
    std::atomic<bool> hostDone{false};
    std::thread host([&] {
        for (uint32_t message = 1; message <= 3000; message++) {
            clock->tick(kPulseIntervalInMS);
            lab->setCurrTimestampIDOfAudioData(message);
            if (message % 100 == 0) lab->resetData();
            // Messages 700 and 2100 set 1024 entries, 1400 and 2800 set 512 again. The limit does
            // not drop below the 512 entries of the pulses, so they fit throughout.
            if (message % 700 == 0) VisualAudioLab::setNumberOfAudioSpectrumDataEntries(message % 1400 ? 1024 : kEntries);
        }
        hostDone = true;
    });
    uint32_t taken = 0;
    // Goes on until the host thread is done, and for at least 100 rounds even if that thread
    // finishes first.
    for (uint32_t round = 0; !hostDone || round < 100; round++) {
        if (lab->processAudioData(pulses[round % pulses.size()])) taken++;
        VisualAudioLab::checkForBeatImpulse();
        const int16_t slot = lab->getCurrMusicDataHistory();
        // Whatever the moment of a reset, the index must be -1 or a slot within the ring.
        ASSERT_TRUE(slot >= -1 && slot < VisualAudioLab::maxNumberOfMusicDataHistory);
    }
    host.join();
    drainBeatImpulses();
    EXPECT_GT(taken, 0u);
}

// ---------------------------------------------------------------------------------------------
// Pulses that do not fit

TEST_F(VisualAudioLabTest, OversizedPulseIsDroppedWithALogLine) {
    struct Case {
        uint8_t waveformChannels;
        uint16_t waveformEntries;
        uint8_t spectrumChannels;
        uint16_t spectrumEntries;
    };
    // One buffer serves waveform and spectrum of all cases; the largest reads 2 * 1024 = 2048 of
    // its 4096 bytes.
    const std::vector<unsigned char> bytes(4 * 1024, 200);
    // Each case breaks exactly one of the limits of 2 channels and 512 entries, so each of the
    // four checks has to work by itself.
    for (const Case& pulse : {Case{3, 512, 2, 512}, Case{2, 513, 2, 512}, Case{2, 512, 3, 512},
                              Case{2, 512, 2, 1024}}) {
        SetUp();
        const VisualAudioData data(pulse.waveformChannels, pulse.waveformEntries, bytes.data(),
                                   pulse.spectrumChannels, pulse.spectrumEntries, bytes.data());
        // Created anew for each case, so that each has to produce its own log line.
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(lab->processAudioData(data));
        EXPECT_TRUE(log.contains("Err: Audio pulse dropped"));
        EXPECT_EQ(lab->getCurrMusicDataHistory(), -1);
        TearDown();
    }
}

TEST_F(VisualAudioLabTest, SmallerPulsesFitAndNewSizesTakeEffectAtOnce) {
    // The configured sizes are upper limits, not exact sizes: one channel of 256 entries fits into
    // 2 by 512.
    EXPECT_TRUE(lab->processAudioData(makePulse(0, silence, 1, 256)));

    const VisualAudioData wide = makePulse(0, silence, 2, 1024);
    {
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(lab->processAudioData(wide));
    }
    VisualAudioLab::setNumberOfAudioWaveformDataEntries(1024);
    VisualAudioLab::setNumberOfAudioSpectrumDataEntries(1024);
    EXPECT_TRUE(lab->processAudioData(wide));
    // Slot 0 had gone to the small pulse. The wide pulse is expected there again, so a change of
    // sizes has to start the history over. The pattern gives 1001 & 0xFF = 233.
    EXPECT_EQ(lab->getSpectrumValue(0, 1, 1000), (1000 + 1) & 0xFF);
}

TEST_F(VisualAudioLabTest, AudioDataKeepsCountsAndBytesTogether) {
    const VisualAudioData pulse = makePulse(3, steadyTone(440.0, 50.0));
    VisualAudioData copy(pulse);
    EXPECT_EQ(copy, pulse);
    VisualAudioData assigned;
    assigned = pulse;
    EXPECT_EQ(assigned, pulse);
    // Only a count changes, not the bytes, and that alone must make the two unequal.
    assigned.setNumberOfSpectrumEntries(100);
    EXPECT_NE(assigned, pulse);

    VisualAudioData missing;
    // The counts are set first, so the object expects 1 * 4 bytes when the null pointer arrives.
    missing.setNumberOfWaveformChannels(1);
    missing.setNumberOfWaveformEntries(4);
    QuorvaneTest::LogCapture log;
    missing.setWaveformData(nullptr);
    EXPECT_TRUE(log.contains("Err: No waveform data"));
}

// ---------------------------------------------------------------------------------------------
// Track times

TEST_F(VisualAudioLabTest, RemainingTimeOfTheTrack) {
    struct Case {
        uint32_t total, position, remaining;
        bool known;
    };
    // A total of 0 means that the length is not known. A position past the end must give 0: the
    // unsigned difference 10000 - 12000 would wrap to 4294965296.
    for (const Case& track : {Case{0, 4000, 0, false}, Case{10000, 4000, 6000, true}, Case{10000, 10000, 0, true},
                              Case{10000, 12000, 0, true}}) {
        lab->setTotalTimeOfCurrentTrack(track.total);
        // The total is kept by the lab but the position by the player state, so both have to be
        // set before the remaining time is read.
        VisualPlayerState::getInstance()->setTrackPlayPositionInMS(track.position);
        EXPECT_EQ(lab->remainingTimeOfCurrentTrackIsKnown(), track.known);
        EXPECT_EQ(lab->getRemainingTimeOfCurrentTrack(), track.remaining)
            << track.total << " ms track at " << track.position << " ms";
    }
}

}  // namespace
