/*
 * Serves a decoded track held in memory as frames read in sequence, with the position kept inside
 * the track.
 */
#include "MemoryAudioSource.h"

#include <algorithm>
#include <cstring>

namespace QuorvaneHost {

MemoryAudioSource::MemoryAudioSource(std::shared_ptr<const DecodedAudio> someAudio) : audio(std::move(someAudio)) {}

uint64_t MemoryAudioSource::read(int16_t* out, uint64_t frameCount, std::string&) {
    // With 100 frames left, a request for 256 copies 100; at the end the count is 0.
    const uint64_t count = std::min(frameCount, audio->frameCount() - std::min(position, audio->frameCount()));
    if (count > 0)
        std::memcpy(out, audio->samples.data() + position * kChannels, count * kChannels * sizeof(int16_t));
    position += count;
    return count;
}

bool MemoryAudioSource::seek(uint64_t frame, std::string&) {
    position = std::min(frame, audio->frameCount());
    return true;
}

}  // namespace QuorvaneHost
