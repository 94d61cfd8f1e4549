#ifndef QuorvaneHost_AudioSource_h
#define QuorvaneHost_AudioSource_h

#include <cstdint>
#include <string>

namespace QuorvaneHost {

/// Audio read piece by piece as 16-bit stereo (mono doubled, more channels cut to the first two),
/// so that a track of any length needs only the memory of the pieces in flight. Used by one
/// thread at a time.
class AudioSource {
public:
    static constexpr int kChannels = 2;

    virtual ~AudioSource() = default;

    virtual uint32_t getSampleRate() const = 0;
    /// The length the file announces in frames (0: unknown). A damaged file may end earlier.
    virtual uint64_t getFrameCount() const = 0;
    /// Reads up to frameCount frames, interleaved, into out; answers the frames read. 0 is the end
    /// of the audio, or a decoding error when error is no longer empty.
    virtual uint64_t read(int16_t* out, uint64_t frameCount, std::string& error) = 0;
    /// The next read starts at this frame; false with a reason when the source cannot go there.
    virtual bool seek(uint64_t frame, std::string& error) = 0;
};

}  // namespace QuorvaneHost

#endif
