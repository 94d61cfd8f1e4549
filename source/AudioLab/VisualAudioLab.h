#ifndef VisualAudioLab_h
#define VisualAudioLab_h

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "VisualItemIdentifier.h"

namespace Orbel {

class VisualAudioData;

/// Analyses every audio pulse: keeps the recent waveform and spectrum per channel and their
/// mono mix, measures loudness (RMS) per channel and of the mono mix, records loudness peaks,
/// learns the most frequent interval between them and fires a beat impulse (kBeatImpulseEvt)
/// on confident peaks and, between them, at the learned tempo. It also keeps the times of the
/// current track so that the remaining time is known.
///
/// Pulses are analysed on the render thread; resetData() and the size settings come from the
/// host's thread. Both sides take the lab's analysis lock, so a reset never meets a pulse half
/// way. The track times are atomic and read without a lock.
class VisualAudioLab {
public:
    // Tuning of the analysis (milliseconds unless said otherwise).
    static constexpr uint16_t beatTimeTolerance = 25;    ///< intervals closer than this are alike
    static constexpr uint16_t beatThreshold = 300;       ///< minimum distance of two peaks or two confident impulses
    static constexpr uint16_t maximumBeatInterval = 2000;  ///< longer intervals are no beat
    static constexpr uint16_t numberOfMillisecondsOfRMSBuffer = 3000;  ///< the loudness window
    static constexpr uint16_t numberOfRMSBufferEntries = 2000;         ///< slots of the loudness ring
    static constexpr uint16_t maxNumberOfMusicDataHistory = 40;        ///< pulses kept in the histories
    static constexpr uint16_t maxNumberOfBeatsRecordedInAnalyseTimeframe = 200;  ///< slots of the beat ring

    /// Sizes the lab for pulses of at most this many channels and entries per channel. Set by the
    /// main action from the host's init message; changing a size while the lab exists
    /// reallocates its buffers and clears the analysis.
    static void setMaxNumberOfAudioDataChannels(uint16_t channels);
    static void setNumberOfAudioWaveformDataEntries(uint32_t entries);
    static void setNumberOfAudioSpectrumDataEntries(uint32_t entries);
    static uint16_t getMaxNumberOfAudioDataChannels();
    static uint32_t getNumberOfAudioWaveformDataEntries();
    static uint32_t getNumberOfAudioSpectrumDataEntries();

    /// Creates the lab on first use with zero-filled buffers of the current sizes.
    static VisualAudioLab* getInstance();
    static void dispose();

    /// Clears the histories, the loudness and beat rings and the timestamp ID, and restarts the
    /// track clock; called when play of a track starts from the beginning.
    void resetData();

    /// Takes one pulse into the histories and analyses it. A pulse with more channels or entries
    /// than the lab is sized for is dropped with a log line; answers whether it was taken.
    bool processAudioData(const VisualAudioData& audioData);
    /// Posts kBeatImpulseEvt when the beat meter says so; called after every processAudioData.
    static void checkForBeatImpulse();

    /// True when a beat impulse is due now: on a confident peak (at most one per beatThreshold),
    /// or once the learned interval has passed while peaks keep coming.
    bool getBeatMeter();
    /// True when a peak with a high confidence lies within 100 ms of the time.
    bool isBeatMeter(uint32_t timeInMs);
    /// Counts for every recorded peak how many recorded intervals resemble its own.
    void calcBeatConfidence();
    /// The interval of the most confident peak, in ms.
    uint32_t getBestBeatMSInterval();

    void setCurrTimestampIDOfAudioData(uint32_t timestampID);
    uint32_t getCurrTimestampIDOfAudioData();

    void setTotalTimeOfCurrentTrack(uint32_t totalTimeInMS);
    void setStartTimeOfCurrentTrack(uint32_t startTimeInMS);
    void setStopTimeOfCurrentTrack(uint32_t stopTimeInMS);
    uint32_t getTotalTimeOfCurrentTrack() const;
    uint32_t getStartTimeOfCurrentTrack() const;
    uint32_t getStopTimeOfCurrentTrack() const;
    /// True when the total time of the track is not 0.
    bool remainingTimeOfCurrentTrackIsKnown() const;
    /// Total time minus the player's elapsed time; 0 when unknown or already past the end.
    uint32_t getRemainingTimeOfCurrentTrack() const;

    // Read access to the analysis (0 for an index outside the histories).
    /// History slot of the latest pulse; -1 before the first.
    int16_t getCurrMusicDataHistory();
    int8_t getWaveformSample(uint16_t historyIndex, uint16_t channel, uint32_t entry);
    int16_t getMonoWaveformSample(uint16_t historyIndex, uint32_t entry);
    uint8_t getSpectrumValue(uint16_t historyIndex, uint16_t channel, uint32_t entry);
    double getRMS(uint16_t historyIndex, uint16_t channel);
    double getMonoRMS(uint16_t historyIndex);
    /// Mean mono RMS over the last 3000 ms.
    double getAverageMonoRMS();
    /// The margin by which a pulse must exceed the mean loudness to count as a peak.
    double getDeviance();
    /// Number of peaks recorded since the last reset, modulo the beat ring's size.
    uint8_t getBeatRecordIndex();

private:
    struct RMSBufferEntry {
        float rms;
        uint32_t timeInMS;  // since the start of the track; 0 marks a free slot
    };
    struct BeatRecord {
        uint32_t timeInMS;  // since the start of the track
        uint16_t confidence;
    };

    VisualAudioLab();
    ~VisualAudioLab() = default;
    VisualAudioLab(const VisualAudioLab&) = delete;
    VisualAudioLab& operator=(const VisualAudioLab&) = delete;

    static void resizeExistingLab();
    void allocateBuffers();
    void clearAnalysis();
    bool fitsInBuffers(const VisualAudioData& audioData) const;
    void logDroppedPulse(const VisualAudioData& audioData);
    void advanceMusicDataHistory();

    void processWaveformData(uint8_t channels, uint16_t entries, const unsigned char* samples);
    void processSpectrumData(uint8_t channels, uint16_t entries, const unsigned char* values);
    void publishSampleRate(uint32_t millisecondsSincePreviousPulse);
    void updateMeanAbsoluteAmplitudes(uint8_t channels, uint16_t entries, const unsigned char* samples);
    void analyseChannel(uint16_t channel, uint16_t entries, const unsigned char* samples);
    void mixDownToMono(uint8_t channels, uint16_t entries);
    void storeInLoudnessRing(uint32_t nowInMS);
    void updateAverageMonoRMS(uint32_t nowInMS);
    void detectPeak(uint32_t nowInMS);
    void recordBeat(uint32_t nowInMS);

    uint16_t previousBeatSlot(uint16_t slot) const;
    uint32_t beatInterval(uint16_t slot) const;
    uint16_t bestBeatSlot() const;
    bool hasLearnedBeatInterval() const;
    bool peaksAreStillComing(uint32_t nowInMS) const;

    std::size_t waveformIndex(uint16_t historyIndex, uint16_t channel, uint32_t entry) const;
    std::size_t spectrumIndex(uint16_t historyIndex, uint16_t channel, uint32_t entry) const;

    static std::atomic<VisualAudioLab*> theVisualAudioLab;
    static std::atomic<uint16_t> maxNumberOfAudioDataChannels;
    static std::atomic<uint32_t> numberOfAudioWaveformDataEntries;
    static std::atomic<uint32_t> numberOfAudioSpectrumDataEntries;

    std::atomic<uint32_t> totalTimeOfCurrentTrack{0};
    std::atomic<uint32_t> startTimeOfCurrentTrack{0};
    std::atomic<uint32_t> stopTimeOfCurrentTrack{0};
    uint32_t currTimestampIDOfAudioData = 0;  // under audioDataTimestampIDAccessCriticalRegion

    // Everything below is guarded by analysisMutex.
    std::recursive_mutex analysisMutex;
    uint16_t channelCapacity = 0;
    uint32_t waveformEntryCapacity = 0;
    uint32_t spectrumEntryCapacity = 0;
    std::vector<int8_t> waveformDataHistory;       // [history][channel][entry], sample - 128
    std::vector<int16_t> waveformDataMonoHistory;  // [history][entry]
    std::vector<uint8_t> spectrumDataHistory;      // [history][channel][entry]
    std::vector<int32_t> meanAbsoluteAmplitude;    // [channel]
    std::vector<double> rmsHistory;                // [history][channel]
    std::array<double, maxNumberOfMusicDataHistory> monoRMSHistory{};
    double averageMonoRMS = 0.0;
    int16_t currMusicDataHistory = -1;
    std::array<RMSBufferEntry, numberOfRMSBufferEntries> rmsBuffer{};
    uint16_t rmsBufferIndex = 0;
    uint8_t beatRecordIndex = 0;
    std::array<BeatRecord, maxNumberOfBeatsRecordedInAnalyseTimeframe> beatRecords{};
    double deviance;  // kept across tracks: resetData leaves it
    uint32_t numberOfDroppedPulses = 0;

    const VisualItemIdentifier timeSinceStartOfTrackId;
    const VisualItemIdentifier processWaveformDataId;
    const VisualItemIdentifier beatPulseId;
    const VisualItemIdentifier prevPositiveMeterId;
};

}  // namespace Orbel

#endif
