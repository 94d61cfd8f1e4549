#ifndef VisualAudioData_h
#define VisualAudioData_h

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orbel {

/// One audio pulse as the host delivers it, carried from the host's thread to the render
/// thread: waveform and spectrum, each channel after channel. Waveform samples are unsigned
/// 8-bit with 128 as silence; spectrum values are unsigned 8-bit magnitudes.
///
/// Each buffer always holds exactly channels x entries bytes: setting a count resizes it
/// (new bytes are 0), and setWaveformData/setSpectrumData copy that many bytes, so the counts
/// are set first.
class VisualAudioData {
public:
    VisualAudioData() = default;
    VisualAudioData(uint8_t waveformChannels, uint16_t waveformEntries, const unsigned char* waveform,
                    uint8_t spectrumChannels, uint16_t spectrumEntries, const unsigned char* spectrum);

    void setNumberOfWaveformChannels(uint8_t channels);
    void setNumberOfWaveformEntries(uint16_t entries);
    /// Copies channels x entries bytes; a null buffer is refused with a log line.
    void setWaveformData(const unsigned char* waveform);

    void setNumberOfSpectrumChannels(uint8_t channels);
    void setNumberOfSpectrumEntries(uint16_t entries);
    /// Copies channels x entries bytes; a null buffer is refused with a log line.
    void setSpectrumData(const unsigned char* spectrum);

    uint8_t getNumberOfWaveformChannels() const { return numberOfWaveformChannels; }
    uint16_t getNumberOfWaveformEntries() const { return numberOfWaveformEntries; }
    const unsigned char* getWaveformData() const { return waveformData.data(); }

    uint8_t getNumberOfSpectrumChannels() const { return numberOfSpectrumChannels; }
    uint16_t getNumberOfSpectrumEntries() const { return numberOfSpectrumEntries; }
    const unsigned char* getSpectrumData() const { return spectrumData.data(); }

    /// Counts and bytes are equal.
    bool operator==(const VisualAudioData& other) const;
    bool operator!=(const VisualAudioData& other) const { return !(*this == other); }

private:
    static void copyInto(std::vector<unsigned char>& buffer, const unsigned char* bytes, const char* what);

    uint8_t numberOfWaveformChannels = 0;
    uint16_t numberOfWaveformEntries = 0;
    std::vector<unsigned char> waveformData;
    uint8_t numberOfSpectrumChannels = 0;
    uint16_t numberOfSpectrumEntries = 0;
    std::vector<unsigned char> spectrumData;
};

}  // namespace Orbel

#endif
