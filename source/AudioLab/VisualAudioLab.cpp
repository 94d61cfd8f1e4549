/*
 * Turns the host's audio pulses into loudness figures and beat impulses, all held by one shared
 * lab object. processAudioData() checks a pulse against the buffer sizes, moves to the next
 * history slot, measures each channel, mixes them to mono and records a peak when the mono
 * loudness stands out from its recent mean; the spectrum is only stored. The gaps between recorded
 * peaks give a tempo, from which getBeatMeter() decides whether an impulse is due. The analysis
 * state is shared under analysisMutex, while singletonMutex() guards creating, resizing and
 * deleting the lab and is taken first where both are held.
 */
#include "VisualAudioLab.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "VisualAudioData.h"
#include "VisualCriticalSection.h"
#include "VisualDataStore.h"
#include "VisualErrorHandling.h"
#include "VisualNotification.h"
#include "VisualPlayerState.h"
#include "VisualTiming.h"

namespace Orbel {

// The pointer and the three sizes live outside the object, so the sizes can be set before a lab
// exists and outlast dispose(); the next lab is built with them.
std::atomic<VisualAudioLab*> VisualAudioLab::theVisualAudioLab{nullptr};
std::atomic<uint16_t> VisualAudioLab::maxNumberOfAudioDataChannels{0};
std::atomic<uint32_t> VisualAudioLab::numberOfAudioWaveformDataEntries{0};
std::atomic<uint32_t> VisualAudioLab::numberOfAudioSpectrumDataEntries{0};

namespace {

// The peak margin starts here and moves by one step per recorded peak (up) and per pulse of a
// quiet stretch (down).
constexpr double kInitialBeatDeviance = 2.1;
constexpr double kBeatDevianceStep = 0.05;
constexpr uint32_t kQuietStretchInMS = 800;

// Floors of the peak margin. Without them the margin sinks without end in a quiet stretch until
// digital silence, dither or a steady tone counts as a peak on every 300 ms and the beat meter
// learns a tempo that is not there. A peak must stand at least one 8-bit step above the mean
// loudness, and at least a tenth of it, which is more than the pulse-to-pulse ripple of a
// steady low tone measured over a pulse's window.
constexpr double kMinimumBeatDeviance = 1.0;
constexpr double kMinimumRelativeBeatDeviance = 0.1;

// A peak confirms the tempo when it lies this close to the time asked about.
constexpr uint32_t kBeatMeterWindowInMS = 100;
// An interval counts as learned when at least this many recorded intervals agree with it.
constexpr uint16_t kMinimumConfidenceOfLearnedInterval = 2;

// An oversized pulse arrives 30 times a second; log the first and then every so many.
constexpr uint32_t kDroppedPulsesPerLogLine = 300;

// Pulses carry at most this many channels and entries per channel.
constexpr uint16_t kLargestPulseChannelCount = std::numeric_limits<uint8_t>::max();
constexpr uint32_t kLargestPulseEntryCount = std::numeric_limits<uint16_t>::max();

// A function-local static is built on first use, so the mutex is ready even if the lab is
// requested during static initialisation.
std::mutex& singletonMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sizes and lifetime

VisualAudioLab::VisualAudioLab()
    : deviance(kInitialBeatDeviance),
      timeSinceStartOfTrackId("timeSinceStartOfTrack"),
      processWaveformDataId("processWaveformData"),
      beatPulseId("BeatPulse"),
      prevPositiveMeterId("prevPositiveMeter") {
    // No lock is needed here: getInstance() publishes the pointer only after the constructor has
    // returned.
    allocateBuffers();
}

VisualAudioLab* VisualAudioLab::getInstance() {
    // Acquire pairs with the release store below, so a thread that sees the pointer also sees the
    // finished buffers. This path takes no lock once the lab exists.
    VisualAudioLab* lab = theVisualAudioLab.load(std::memory_order_acquire);
    if (lab) return lab;
    std::lock_guard<std::mutex> lock(singletonMutex());
    // Checked again because another thread may have created the lab while this one waited; the
    // mutex already gives the ordering, so a relaxed load is enough.
    lab = theVisualAudioLab.load(std::memory_order_relaxed);
    if (!lab) {
        lab = new VisualAudioLab();
        theVisualAudioLab.store(lab, std::memory_order_release);
    }
    return lab;
}

// Pointers obtained earlier from getInstance() dangle afterwards, so no thread may still be using
// the lab. A second call deletes null, which does nothing, and a later getInstance() builds a new
// lab.
void VisualAudioLab::dispose() {
    std::lock_guard<std::mutex> lock(singletonMutex());
    delete theVisualAudioLab.exchange(nullptr, std::memory_order_acq_rel);
}

void VisualAudioLab::setMaxNumberOfAudioDataChannels(uint16_t channels) {
    // exchange() hands back the old value, so repeating the current size leaves the buffers and
    // the analysis alone. The new size is stored before the resize because allocateBuffers() reads
    // it from there.
    if (maxNumberOfAudioDataChannels.exchange(channels) != channels) resizeExistingLab();
}

void VisualAudioLab::setNumberOfAudioWaveformDataEntries(uint32_t entries) {
    if (numberOfAudioWaveformDataEntries.exchange(entries) != entries) resizeExistingLab();
}

void VisualAudioLab::setNumberOfAudioSpectrumDataEntries(uint32_t entries) {
    if (numberOfAudioSpectrumDataEntries.exchange(entries) != entries) resizeExistingLab();
}

uint16_t VisualAudioLab::getMaxNumberOfAudioDataChannels() { return maxNumberOfAudioDataChannels.load(); }
uint32_t VisualAudioLab::getNumberOfAudioWaveformDataEntries() { return numberOfAudioWaveformDataEntries.load(); }
uint32_t VisualAudioLab::getNumberOfAudioSpectrumDataEntries() { return numberOfAudioSpectrumDataEntries.load(); }

void VisualAudioLab::resizeExistingLab() {
    // Held for the whole resize so that dispose() can't delete the lab meanwhile. The order is
    // singleton mutex, then analysis mutex; taking them the other way round elsewhere could
    // deadlock.
    std::lock_guard<std::mutex> singletonLock(singletonMutex());
    VisualAudioLab* lab = theVisualAudioLab.load(std::memory_order_acquire);
    if (!lab) return;
    std::lock_guard<std::recursive_mutex> lock(lab->analysisMutex);
    lab->allocateBuffers();
}

// The caller holds analysisMutex, except in the constructor. With 2 channels and 1024 waveform
// entries the channel history takes 40 x 2 x 1024 = 81920 samples and the mono history 40 x 1024 =
// 40960.
void VisualAudioLab::allocateBuffers() {
    // No pulse can carry more than its 8-bit channel count and 16-bit entry counts allow.
    channelCapacity = std::min<uint16_t>(maxNumberOfAudioDataChannels.load(), kLargestPulseChannelCount);
    waveformEntryCapacity = std::min(numberOfAudioWaveformDataEntries.load(), kLargestPulseEntryCount);
    spectrumEntryCapacity = std::min(numberOfAudioSpectrumDataEntries.load(), kLargestPulseEntryCount);
    const std::size_t history = maxNumberOfMusicDataHistory;
    try {
        waveformDataHistory.assign(history * channelCapacity * waveformEntryCapacity, 0);
        waveformDataMonoHistory.assign(history * waveformEntryCapacity, 0);
        spectrumDataHistory.assign(history * channelCapacity * spectrumEntryCapacity, 0);
        meanAbsoluteAmplitude.assign(channelCapacity, 0);
        rmsHistory.assign(history * channelCapacity, 0.0);
    } catch (const std::bad_alloc&) {
        QUORVANE_LOG_AT("Err: Unable to allocate the audio lab for %u channels of %u waveform and %u spectrum entries",
                        static_cast<unsigned>(channelCapacity), static_cast<unsigned>(waveformEntryCapacity),
                        static_cast<unsigned>(spectrumEntryCapacity));
        // Zero capacities keep the lab consistent with its emptied vectors: fitsInBuffers() then
        // refuses every pulse that carries data, and the indexed getters for channel data answer 0
        // instead of reading past the end.
        channelCapacity = 0;
        waveformEntryCapacity = 0;
        spectrumEntryCapacity = 0;
        waveformDataHistory.clear();
        waveformDataMonoHistory.clear();
        spectrumDataHistory.clear();
        meanAbsoluteAmplitude.clear();
        rmsHistory.clear();
    }
    clearAnalysis();
}

void VisualAudioLab::clearAnalysis() {
    std::fill(waveformDataHistory.begin(), waveformDataHistory.end(), 0);
    std::fill(waveformDataMonoHistory.begin(), waveformDataMonoHistory.end(), 0);
    std::fill(spectrumDataHistory.begin(), spectrumDataHistory.end(), 0);
    std::fill(rmsHistory.begin(), rmsHistory.end(), 0.0);
    monoRMSHistory.fill(0.0);
    beatRecords.fill(BeatRecord{0, 0});
    beatRecordIndex = 0;
    rmsBuffer.fill(RMSBufferEntry{0.0f, 0});
    rmsBufferIndex = 0;
    // -1 makes advanceMusicDataHistory() put the next pulse into slot 0.
    currMusicDataHistory = -1;
}

void VisualAudioLab::resetData() {
    {
        // This lock is released before the analysis lock is taken, so the two are never nested
        // here.
        VisualCriticalSection section(VisualThreadingManager::audioDataTimestampIDAccessCriticalRegion);
        currTimestampIDOfAudioData = 0;
    }
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    clearAnalysis();
    // Restarted under the same lock that cleared the rings. Otherwise a pulse in between could
    // store a time of the old track in the fresh rings, and the intervals and the loudness window
    // would mix two time bases.
    VisualTiming::resetTimestamp(timeSinceStartOfTrackId);
}

// ---------------------------------------------------------------------------------------------
// Pulse intake

void VisualAudioLab::setCurrTimestampIDOfAudioData(uint32_t timestampID) {
    VisualCriticalSection section(VisualThreadingManager::audioDataTimestampIDAccessCriticalRegion);
    // Only a step forward is published: going from 7 to 10 reports 3. An equal or smaller ID is
    // still stored below, but without a report.
    if (currTimestampIDOfAudioData < timestampID) {
        const uint32_t difference = timestampID - currTimestampIDOfAudioData;
        char hit[16];
        std::snprintf(hit, sizeof(hit), "%u", difference < 2 ? 1u : difference);
        VisualDataStore::setProcessInfo("AudioDataHit", hit);
    }
    currTimestampIDOfAudioData = timestampID;
}

uint32_t VisualAudioLab::getCurrTimestampIDOfAudioData() {
    VisualCriticalSection section(VisualThreadingManager::audioDataTimestampIDAccessCriticalRegion);
    return currTimestampIDOfAudioData;
}

bool VisualAudioLab::processAudioData(const VisualAudioData& audioData) {
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    // Checked before the history moves on, so a refused pulse leaves the histories, rings and peak
    // margin as they were.
    if (!fitsInBuffers(audioData)) {
        logDroppedPulse(audioData);
        return false;
    }
    // Must come first: the waveform and spectrum steps both write to the slot chosen here, which
    // keeps the two halves of a pulse at the same history index.
    advanceMusicDataHistory();
    processWaveformData(audioData.getNumberOfWaveformChannels(), audioData.getNumberOfWaveformEntries(),
                        audioData.getWaveformData());
    processSpectrumData(audioData.getNumberOfSpectrumChannels(), audioData.getNumberOfSpectrumEntries(),
                        audioData.getSpectrumData());
    return true;
}

// Compares channels and entries separately, not their product. The histories use a fixed stride
// per channel, so a pulse with few channels but too many entries would spill into the next
// channel's row.
bool VisualAudioLab::fitsInBuffers(const VisualAudioData& audioData) const {
    return audioData.getNumberOfWaveformChannels() <= channelCapacity &&
           audioData.getNumberOfWaveformEntries() <= waveformEntryCapacity &&
           audioData.getNumberOfSpectrumChannels() <= channelCapacity &&
           audioData.getNumberOfSpectrumEntries() <= spectrumEntryCapacity;
}

void VisualAudioLab::logDroppedPulse(const VisualAudioData& audioData) {
    // The counter is tested before it is incremented, so the 1st, 301st and 601st dropped pulses
    // are logged, and the message shows the count including the current one.
    if (numberOfDroppedPulses++ % kDroppedPulsesPerLogLine != 0) return;
    QUORVANE_LOG_AT(
        "Err: Audio pulse dropped: waveform %u x %u, spectrum %u x %u exceed the audio lab's %u channels, "
        "%u waveform and %u spectrum entries (%u pulses dropped)",
        static_cast<unsigned>(audioData.getNumberOfWaveformChannels()),
        static_cast<unsigned>(audioData.getNumberOfWaveformEntries()),
        static_cast<unsigned>(audioData.getNumberOfSpectrumChannels()),
        static_cast<unsigned>(audioData.getNumberOfSpectrumEntries()), static_cast<unsigned>(channelCapacity),
        static_cast<unsigned>(waveformEntryCapacity), static_cast<unsigned>(spectrumEntryCapacity),
        static_cast<unsigned>(numberOfDroppedPulses));
}

void VisualAudioLab::advanceMusicDataHistory() {
    // Slots run from 0 to 39 and then start over, so the oldest pulse is overwritten once 40 are
    // held.
    if (currMusicDataHistory < 0 || currMusicDataHistory + 1 >= maxNumberOfMusicDataHistory) {
        currMusicDataHistory = 0;
    } else {
        currMusicDataHistory++;
    }
}

// ---------------------------------------------------------------------------------------------
// Loudness

void VisualAudioLab::processWaveformData(uint8_t channels, uint16_t entries, const unsigned char* samples) {
    // Read once, so that the loudness slot, the averaging window and a recorded peak all carry the
    // same time for this pulse.
    const uint32_t nowInMS = VisualTiming::getElapsedMilliSecsSinceReset(timeSinceStartOfTrackId);
    publishSampleRate(VisualTiming::getElapsedMilliSecsSinceLastCall(processWaveformDataId));
    // The steps below divide by entries and by channels, so a pulse without samples ends here and
    // can't count as a peak.
    if (entries == 0 || channels == 0) return;

    // The order of these steps matters: analyseChannel() needs the channel means, the mono mix
    // needs the sums of all channels, the average needs this pulse in the ring, and the peak test
    // needs the new average.
    updateMeanAbsoluteAmplitudes(channels, entries, samples);
    for (uint16_t channel = 0; channel < channels; channel++) {
        analyseChannel(channel, entries, samples + static_cast<std::size_t>(channel) * entries);
    }
    mixDownToMono(channels, entries);
    storeInLoudnessRing(nowInMS);
    updateAverageMonoRMS(nowInMS);
    detectPeak(nowInMS);

    // Runs after detectPeak() so that a peak recorded by this pulse has its confidence before the
    // beat meter is asked.
    calcBeatConfidence();
    char bestGuess[16];
    std::snprintf(bestGuess, sizeof(bestGuess), "%u", getBestBeatMSInterval());
    VisualDataStore::setProcessInfo("BestBeatGuess", bestGuess);
}

void VisualAudioLab::publishSampleRate(uint32_t millisecondsSincePreviousPulse) {
    // Two pulses within the same clock step carry no rate; publishing would divide by zero.
    if (millisecondsSincePreviousPulse == 0) return;
    const double pulsesPerSecond = 1000.0 / static_cast<double>(static_cast<float>(millisecondsSincePreviousPulse));
    // The entries per pulse are taken from waveformEntryCapacity. With 512 entries and 20 ms since
    // the previous pulse, 50 pulses a second give 25600.
    const double sampleRate = pulsesPerSecond * static_cast<double>(static_cast<float>(waveformEntryCapacity));
    char value[32];
    std::snprintf(value, sizeof(value), "%lld", static_cast<long long>(sampleRate));
    VisualDataStore::setProcessInfo("Audio sampleRate", value);
}

void VisualAudioLab::updateMeanAbsoluteAmplitudes(uint8_t channels, uint16_t entries, const unsigned char* samples) {
    for (uint16_t channel = 0; channel < channels; channel++) {
        const unsigned char* channelSamples = samples + static_cast<std::size_t>(channel) * entries;
        // The sum starts from the channel's previous mean, and the division truncates. With a
        // previous mean of 10 and samples 138, 118, 128 and 148 it is 10 + 10 + 10 + 0 + 20 = 50,
        // and 50 / 4 gives 12.
        int32_t sum = meanAbsoluteAmplitude[channel];
        for (uint16_t entry = 0; entry < entries; entry++) {
            sum += std::abs(static_cast<int32_t>(channelSamples[entry]) - 128);
        }
        meanAbsoluteAmplitude[channel] = sum / static_cast<int32_t>(entries);
    }
}

// Stores one channel's samples, adds them to the mono row and measures the channel's RMS. Channels
// must arrive in ascending order from 0, because channel 0 starts the mono sum.
void VisualAudioLab::analyseChannel(uint16_t channel, uint16_t entries, const unsigned char* samples) {
    const uint16_t h = static_cast<uint16_t>(currMusicDataHistory);
    const float meanAmplitude = static_cast<float>(meanAbsoluteAmplitude[channel]);
    int16_t* mono = &waveformDataMonoHistory[static_cast<std::size_t>(h) * waveformEntryCapacity];
    int8_t* history = &waveformDataHistory[waveformIndex(h, channel, 0)];
    double sumOfSquares = 0.0;
    int max = 0;
    for (uint16_t entry = 0; entry < entries; entry++) {
        // Moves silence from 128 to 0: byte 0 becomes -128 and 255 becomes 127, which just fits
        // int8_t.
        const int8_t sample = static_cast<int8_t>(static_cast<int>(samples[entry]) - 128);
        history[entry] = sample;
        // Channel 0 assigns instead of adding, which discards what an older pulse left in this
        // slot. The sum fits int16_t even at the limit of 255 channels, where it reaches at most
        // 255 x -128 = -32640.
        mono[entry] = (channel == 0) ? sample : static_cast<int16_t>(mono[entry] + sample);
        // The channel RMS measures how far the sample magnitudes stray from their mean, not the
        // plain signal level: magnitudes that all equal the mean give 0. The mono RMS in
        // mixDownToMono() subtracts no mean.
        const float deviation = std::fabs(static_cast<float>(sample)) - meanAmplitude;
        sumOfSquares += static_cast<double>(deviation) * static_cast<double>(deviation);
        // Starts at 0 and compares signed samples, so the published value is the highest excursion
        // above silence.
        max = std::max(max, static_cast<int>(sample));
    }
    const double rms = std::sqrt(sumOfSquares / entries);
    rmsHistory[static_cast<std::size_t>(h) * channelCapacity + channel] = rms;

    char name[48];
    char value[48];
    std::snprintf(name, sizeof(name), "RMS channel %u", static_cast<unsigned>(channel));
    std::snprintf(value, sizeof(value), "%10.3lf", rms);
    VisualDataStore::setProcessInfo(name, value);
    std::snprintf(name, sizeof(name), "MAX waveform channel %u", static_cast<unsigned>(channel));
    std::snprintf(value, sizeof(value), "%d", max);
    VisualDataStore::setProcessInfo(name, value);
}

// Turns the sums left by analyseChannel() into means, in place, so it may run only once per pulse.
// Integer division truncates toward zero: samples 5 and -2 of two channels give 3 / 2 = 1.
void VisualAudioLab::mixDownToMono(uint8_t channels, uint16_t entries) {
    const uint16_t h = static_cast<uint16_t>(currMusicDataHistory);
    int16_t* mono = &waveformDataMonoHistory[static_cast<std::size_t>(h) * waveformEntryCapacity];
    double sumOfSquares = 0.0;
    for (uint16_t entry = 0; entry < entries; entry++) {
        mono[entry] = static_cast<int16_t>(mono[entry] / static_cast<int>(channels));
        const float magnitude = std::fabs(static_cast<float>(mono[entry]));
        sumOfSquares += static_cast<double>(magnitude) * static_cast<double>(magnitude);
    }
    monoRMSHistory[h] = std::sqrt(sumOfSquares / entries);
}

void VisualAudioLab::storeInLoudnessRing(uint32_t nowInMS) {
    // The ring is separate from the 40-slot history because it must span 3000 ms. Its 2000 slots
    // cover that as long as pulses come no faster than one every 1.5 ms on average.
    rmsBuffer[rmsBufferIndex] = RMSBufferEntry{static_cast<float>(monoRMSHistory[currMusicDataHistory]), nowInMS};
    rmsBufferIndex = static_cast<uint16_t>((rmsBufferIndex + 1) % numberOfRMSBufferEntries);
}

void VisualAudioLab::updateAverageMonoRMS(uint32_t nowInMS) {
    // During the first seconds of a track the window starts at the track's start; subtracting
    // would wrap around and leave no slot in the window.
    const uint32_t windowStart =
        nowInMS >= numberOfMillisecondsOfRMSBuffer ? nowInMS - numberOfMillisecondsOfRMSBuffer : 0;
    double sum = 0.0;
    uint16_t count = 0;
    for (const RMSBufferEntry& entry : rmsBuffer) {
        // The ring is scanned whole, since old slots are never freed but only outdated by their
        // time. At 5000 ms the window starts at 2000, so a slot stamped 2000 is out and one
        // stamped 2001 counts.
        if (entry.timeInMS != 0 && entry.timeInMS > windowStart) {
            sum += entry.rms;
            count++;
        }
    }
    // Only a pulse at the very start of the track has no slot in the window (its time of 0
    // marks a free slot); it is its own mean.
    averageMonoRMS = (count > 0) ? sum / count : monoRMSHistory[currMusicDataHistory];
}

// ---------------------------------------------------------------------------------------------
// Beats

void VisualAudioLab::detectPeak(uint32_t nowInMS) {
    const uint32_t sinceLastPeak = VisualTiming::getElapsedMilliSecsSinceReset(beatPulseId);
    // The largest of the three margins applies. At a mean of 10 and a deviance of 2.1 a pulse must
    // exceed 12.1; at a mean of 30 the relative floor of 3.0 takes over and it must exceed 33.
    const double margin =
        std::max({deviance, kMinimumBeatDeviance, kMinimumRelativeBeatDeviance * averageMonoRMS});
    if (monoRMSHistory[currMusicDataHistory] > averageMonoRMS + margin) {
        // A loud pulse within 300 ms of the last peak is taken as part of that peak: it is not
        // recorded and doesn't change the margin.
        if (sinceLastPeak > beatThreshold) {
            // Each recorded peak makes the next one harder to reach, so the margin adapts to music
            // with many peaks.
            deviance += kBeatDevianceStep;
            VisualTiming::resetTimestamp(beatPulseId);
            recordBeat(nowInMS);
        }
    } else if (sinceLastPeak > kQuietStretchInMS) {
        // Lowered once per pulse, not once per stretch: from 2.1 it takes about 22 quiet pulses to
        // reach the floor of 1.0.
        deviance = std::max(deviance - kBeatDevianceStep, kMinimumBeatDeviance);
    }
}

void VisualAudioLab::recordBeat(uint32_t nowInMS) {
    // Overwrites the oldest record once the ring is full. The confidence stays 0 until
    // calcBeatConfidence() fills it in.
    beatRecords[beatRecordIndex] = BeatRecord{nowInMS, 0};
    // The index is a uint8_t, which is enough for 200 slots; a ring of more than 256 would need a
    // wider type here and in getBeatRecordIndex().
    beatRecordIndex = static_cast<uint8_t>((beatRecordIndex + 1) % maxNumberOfBeatsRecordedInAnalyseTimeframe);
}

uint16_t VisualAudioLab::previousBeatSlot(uint16_t slot) const {
    // Slot 0 follows slot 199, so the ring has no first element.
    return slot == 0 ? maxNumberOfBeatsRecordedInAnalyseTimeframe - 1 : slot - 1;
}

uint32_t VisualAudioLab::beatInterval(uint16_t slot) const {
    // Unsigned on purpose of the range check in calcBeatConfidence(): where the newest record
    // precedes the oldest or a free slot, the difference wraps to a huge number and is rejected
    // there as too long. Two free slots give 0.
    return beatRecords[slot].timeInMS - beatRecords[previousBeatSlot(slot)].timeInMS;
}

void VisualAudioLab::calcBeatConfidence() {
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    std::array<uint32_t, maxNumberOfBeatsRecordedInAnalyseTimeframe> intervals;
    for (uint16_t slot = 0; slot < maxNumberOfBeatsRecordedInAnalyseTimeframe; slot++) {
        beatRecords[slot].confidence = 0;
        intervals[slot] = beatInterval(slot);
    }
    // A slot's confidence is the number of intervals within the tolerance of its own. Counted in
    // a sorted copy by two binary searches, which every pulse can afford; comparing each
    // interval with every other cost most of a pulse.
    std::array<uint32_t, maxNumberOfBeatsRecordedInAnalyseTimeframe> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    for (uint16_t slot = 0; slot < maxNumberOfBeatsRecordedInAnalyseTimeframe; slot++) {
        const uint32_t interval = intervals[slot];
        // Drops free slots and wrapped differences, whose confidence stays 0, and keeps the
        // subtraction below from wrapping.
        if (interval <= beatTimeTolerance || interval >= maximumBeatInterval) continue;
        // Both bounds are exclusive: for an interval of 500 the searches count those from 476 to
        // 524. The interval always finds itself, so an accepted slot has a confidence of at least
        // 1.
        const auto above = std::upper_bound(sorted.begin(), sorted.end(), interval - beatTimeTolerance);
        const auto reached = std::lower_bound(above, sorted.end(), interval + beatTimeTolerance);
        beatRecords[slot].confidence = static_cast<uint16_t>(reached - above);
    }
}

uint16_t VisualAudioLab::bestBeatSlot() const {
    uint16_t best = 0;
    for (uint16_t slot = 1; slot < maxNumberOfBeatsRecordedInAnalyseTimeframe; slot++) {
        // The strict comparison lets the lowest slot win a tie. With no confidence anywhere the
        // answer is slot 0, so callers that need a real tempo must ask hasLearnedBeatInterval()
        // first.
        if (beatRecords[slot].confidence > beatRecords[best].confidence) best = slot;
    }
    return best;
}

uint32_t VisualAudioLab::getBestBeatMSInterval() {
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    return beatInterval(bestBeatSlot());
}

bool VisualAudioLab::hasLearnedBeatInterval() const {
    // An interval counts itself, so a confidence of 2 means that one other recorded interval
    // agrees with it.
    return beatRecords[bestBeatSlot()].confidence >= kMinimumConfidenceOfLearnedInterval;
}

bool VisualAudioLab::peaksAreStillComing(uint32_t nowInMS) const {
    // beatRecordIndex is the next slot to write, so the slot before it holds the newest peak. A
    // time of 0 there means that nothing has been recorded since the last reset.
    const BeatRecord& latest = beatRecords[previousBeatSlot(beatRecordIndex)];
    return latest.timeInMS != 0 && nowInMS - latest.timeInMS < maximumBeatInterval;
}

bool VisualAudioLab::isBeatMeter(uint32_t timeInMs) {
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    uint16_t highest = 0;
    uint16_t lowest = std::numeric_limits<uint16_t>::max();
    uint16_t confidenceAtTime = 0;
    // For a time below 100 ms this wraps to a huge value, so no record matches and the answer is
    // false.
    const uint32_t windowStart = timeInMs - kBeatMeterWindowInMS;
    const uint32_t windowEnd = timeInMs + kBeatMeterWindowInMS;
    for (const BeatRecord& record : beatRecords) {
        highest = std::max(highest, record.confidence);
        lowest = std::min(lowest, record.confidence);
        if (record.timeInMS > windowStart && record.timeInMS < windowEnd) confidenceAtTime = record.confidence;
    }
    // Halfway between the lowest and highest confidence in the ring: with 0 and 8 the threshold is
    // 4, so a peak needs 5. If all confidences are equal, no peak passes.
    const float threshold = static_cast<float>(highest - lowest) * 0.5f + static_cast<float>(lowest);
    return static_cast<float>(confidenceAtTime) > threshold;
}

bool VisualAudioLab::getBeatMeter() {
    // isBeatMeter() and getBestBeatMSInterval() lock again on the same thread, which is why the
    // mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    const uint32_t nowInMS = VisualTiming::getElapsedMilliSecsSinceReset(timeSinceStartOfTrackId);
    const uint32_t sincePreviousImpulse = VisualTiming::getElapsedMilliSecsSinceReset(prevPositiveMeterId);
    bool positive;
    if (isBeatMeter(nowInMS)) {
        // Near a confident peak only the minimum distance counts; the learned tempo is not
        // consulted, so a peak can fire ahead of it.
        positive = sincePreviousImpulse > beatThreshold;
    } else {
        // Between confident peaks the meter keeps the learned tempo, but only once an interval
        // has been learned and while peaks keep coming: silence after the music is no beat.
        positive = hasLearnedBeatInterval() && peaksAreStillComing(nowInMS) &&
                   sincePreviousImpulse > getBestBeatMSInterval();
    }
    // A true answer uses up the impulse, because it restarts the clock both branches measure
    // against. Asking twice for one pulse would give true and then false.
    if (positive) VisualTiming::resetTimestamp(prevPositiveMeterId);
    return positive;
}

void VisualAudioLab::checkForBeatImpulse() {
    // getBeatMeter() has released its lock before the event is posted.
    if (getInstance()->getBeatMeter()) VisualNotification::post(kBeatImpulseEvt);
}

// ---------------------------------------------------------------------------------------------
// Spectrum

void VisualAudioLab::processSpectrumData(uint8_t channels, uint16_t entries, const unsigned char* values) {
    const uint16_t h = static_cast<uint16_t>(currMusicDataHistory);
    for (uint16_t channel = 0; channel < channels; channel++) {
        // The pulse packs its channels by its own entry count, while the history spaces them by
        // spectrumEntryCapacity, so the channels are copied one at a time. An empty spectrum
        // copies nothing.
        std::copy(values + static_cast<std::size_t>(channel) * entries,
                  values + static_cast<std::size_t>(channel + 1) * entries,
                  spectrumDataHistory.begin() + static_cast<std::ptrdiff_t>(spectrumIndex(h, channel, 0)));
    }
}

// ---------------------------------------------------------------------------------------------
// Track times

void VisualAudioLab::setTotalTimeOfCurrentTrack(uint32_t totalTimeInMS) { totalTimeOfCurrentTrack = totalTimeInMS; }
void VisualAudioLab::setStartTimeOfCurrentTrack(uint32_t startTimeInMS) { startTimeOfCurrentTrack = startTimeInMS; }
void VisualAudioLab::setStopTimeOfCurrentTrack(uint32_t stopTimeInMS) { stopTimeOfCurrentTrack = stopTimeInMS; }
uint32_t VisualAudioLab::getTotalTimeOfCurrentTrack() const { return totalTimeOfCurrentTrack; }
uint32_t VisualAudioLab::getStartTimeOfCurrentTrack() const { return startTimeOfCurrentTrack; }
uint32_t VisualAudioLab::getStopTimeOfCurrentTrack() const { return stopTimeOfCurrentTrack; }

// Ask this to tell an unknown length from a track at its end, since
// getRemainingTimeOfCurrentTrack() answers 0 for both.
bool VisualAudioLab::remainingTimeOfCurrentTrackIsKnown() const { return totalTimeOfCurrentTrack != 0; }

uint32_t VisualAudioLab::getRemainingTimeOfCurrentTrack() const {
    // Loaded once so that the zero test and the subtraction use the same total even if another
    // thread sets a new one in between.
    const uint32_t total = totalTimeOfCurrentTrack;
    if (total == 0) return 0;
    const uint32_t elapsed = VisualPlayerState::getInstance()->getElapsedAudioTime();
    // A total of 200000 with 45000 elapsed leaves 155000. The comparison keeps an elapsed time
    // beyond the total from wrapping to a huge remainder.
    return elapsed > total ? 0 : total - elapsed;
}

// ---------------------------------------------------------------------------------------------
// Read access

std::size_t VisualAudioLab::waveformIndex(uint16_t historyIndex, uint16_t channel, uint32_t entry) const {
    // With 2 channels and 512 entries, slot 3, channel 1, entry 10 lies at (3 x 2 + 1) x 512 + 10
    // = 3594. The stride is the capacity, so an index is valid only while the lock is held and no
    // resize comes between.
    return (static_cast<std::size_t>(historyIndex) * channelCapacity + channel) * waveformEntryCapacity + entry;
}

std::size_t VisualAudioLab::spectrumIndex(uint16_t historyIndex, uint16_t channel, uint32_t entry) const {
    return (static_cast<std::size_t>(historyIndex) * channelCapacity + channel) * spectrumEntryCapacity + entry;
}

// Each getter locks by itself, so a new pulse may arrive between this call and the next read.
// Before the first pulse, -1 passed on as a uint16_t becomes 65535, which the getters reject with
// 0.
int16_t VisualAudioLab::getCurrMusicDataHistory() {
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    return currMusicDataHistory;
}

int8_t VisualAudioLab::getWaveformSample(uint16_t historyIndex, uint16_t channel, uint32_t entry) {
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    // Checked under the lock because a resize can change the capacities.
    if (historyIndex >= maxNumberOfMusicDataHistory || channel >= channelCapacity || entry >= waveformEntryCapacity)
        return 0;
    return waveformDataHistory[waveformIndex(historyIndex, channel, entry)];
}

int16_t VisualAudioLab::getMonoWaveformSample(uint16_t historyIndex, uint32_t entry) {
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    if (historyIndex >= maxNumberOfMusicDataHistory || entry >= waveformEntryCapacity) return 0;
    return waveformDataMonoHistory[static_cast<std::size_t>(historyIndex) * waveformEntryCapacity + entry];
}

uint8_t VisualAudioLab::getSpectrumValue(uint16_t historyIndex, uint16_t channel, uint32_t entry) {
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    if (historyIndex >= maxNumberOfMusicDataHistory || channel >= channelCapacity || entry >= spectrumEntryCapacity)
        return 0;
    return spectrumDataHistory[spectrumIndex(historyIndex, channel, entry)];
}

double VisualAudioLab::getRMS(uint16_t historyIndex, uint16_t channel) {
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    if (historyIndex >= maxNumberOfMusicDataHistory || channel >= channelCapacity) return 0.0;
    return rmsHistory[static_cast<std::size_t>(historyIndex) * channelCapacity + channel];
}

double VisualAudioLab::getMonoRMS(uint16_t historyIndex) {
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    if (historyIndex >= maxNumberOfMusicDataHistory) return 0.0;
    return monoRMSHistory[historyIndex];
}

double VisualAudioLab::getAverageMonoRMS() {
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    return averageMonoRMS;
}

// This is only the adaptive part: detectPeak() raises it to its floors, so the margin in force can
// be larger.
double VisualAudioLab::getDeviance() {
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    return deviance;
}

// The slot the next peak will be written to. It goes from 199 back to 0, so a changed value
// signals a new peak, but a smaller one doesn't imply a reset.
uint8_t VisualAudioLab::getBeatRecordIndex() {
    std::lock_guard<std::recursive_mutex> lock(analysisMutex);
    return beatRecordIndex;
}

}  // namespace Orbel
