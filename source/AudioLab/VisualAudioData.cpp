/*
 * Holds one snapshot of audio as two byte buffers, waveform and spectrum, each sized as channels
 * times entries. The count setters resize the buffers and the data setters fill them through
 * copyInto(), which takes its length from the buffer. Counts must therefore be set before data.
 */
#include "VisualAudioData.h"

#include <algorithm>

#include "VisualErrorHandling.h"

namespace Orbel {

VisualAudioData::VisualAudioData(uint8_t waveformChannels, uint16_t waveformEntries, const unsigned char* waveform,
                                 uint8_t spectrumChannels, uint16_t spectrumEntries, const unsigned char* spectrum) {
    // Counts come before bytes: with 2 channels of 1024 entries the buffer has 2048 bytes when the
    // copy starts, whereas an empty buffer would take nothing.
    setNumberOfWaveformChannels(waveformChannels);
    setNumberOfWaveformEntries(waveformEntries);
    setWaveformData(waveform);
    setNumberOfSpectrumChannels(spectrumChannels);
    setNumberOfSpectrumEntries(spectrumEntries);
    setSpectrumData(spectrum);
}

void VisualAudioData::setNumberOfWaveformChannels(uint8_t channels) {
    numberOfWaveformChannels = channels;
    // Resizing works on the flat buffer and does not rearrange channels: growth appends zero
    // bytes, shrinking cuts the tail. After a change of counts the data should be set again.
    waveformData.resize(static_cast<std::size_t>(numberOfWaveformChannels) * numberOfWaveformEntries);
}

void VisualAudioData::setNumberOfWaveformEntries(uint16_t entries) {
    numberOfWaveformEntries = entries;
    waveformData.resize(static_cast<std::size_t>(numberOfWaveformChannels) * numberOfWaveformEntries);
}

void VisualAudioData::setWaveformData(const unsigned char* waveform) {
    copyInto(waveformData, waveform, "waveform");
}

void VisualAudioData::setNumberOfSpectrumChannels(uint8_t channels) {
    numberOfSpectrumChannels = channels;
    spectrumData.resize(static_cast<std::size_t>(numberOfSpectrumChannels) * numberOfSpectrumEntries);
}

void VisualAudioData::setNumberOfSpectrumEntries(uint16_t entries) {
    numberOfSpectrumEntries = entries;
    spectrumData.resize(static_cast<std::size_t>(numberOfSpectrumChannels) * numberOfSpectrumEntries);
}

void VisualAudioData::setSpectrumData(const unsigned char* spectrum) {
    copyInto(spectrumData, spectrum, "spectrum");
}

// No length is passed, so the caller must provide at least buffer.size() bytes. An empty buffer
// returns before the null check, which makes null acceptable when there is nothing to copy;
// otherwise null is logged and the old contents stay.
void VisualAudioData::copyInto(std::vector<unsigned char>& buffer, const unsigned char* bytes, const char* what) {
    if (buffer.empty()) return;
    if (!bytes) {
        QUORVANE_LOG_AT("Err: No %s data given for %zu bytes of audio data", what, buffer.size());
        return;
    }
    std::copy(bytes, bytes + buffer.size(), buffer.begin());
}

bool VisualAudioData::operator==(const VisualAudioData& other) const {
    // The counts are compared as well as the bytes, because 1 x 1024 and 2 x 512 fill buffers of
    // the same size with a different meaning.
    return numberOfWaveformChannels == other.numberOfWaveformChannels &&
           numberOfWaveformEntries == other.numberOfWaveformEntries && waveformData == other.waveformData &&
           numberOfSpectrumChannels == other.numberOfSpectrumChannels &&
           numberOfSpectrumEntries == other.numberOfSpectrumEntries && spectrumData == other.spectrumData;
}

}  // namespace Orbel
