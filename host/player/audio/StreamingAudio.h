#ifndef QuorvaneHost_StreamingAudio_h
#define QuorvaneHost_StreamingAudio_h

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioSource.h"
#include "DecodedAudio.h"

namespace QuorvaneHost {

/// A track's audio decoded on a thread of its own into a bounded ring: the frames from the play
/// position on, a few seconds ahead, never the whole track, so memory does not depend on the
/// track's length and nobody who plays or seeks waits for decoding beyond a piece.
///
/// The ring holds the decoded window [start, end). Players read frames in it, release what lies
/// behind the play position (the decoder then fills ahead again) and seek: a frame inside the
/// window is there at once, any other restarts the decoder there. A decoding error ends the
/// track where decoding stopped, with one line on standard error.
class StreamingAudio {
public:
    static constexpr double kSecondsAhead = 8.0;
    static constexpr uint64_t kFramesPerPiece = 4096;

    /// Starts decoding from the first frame. label names the track in the line about damage.
    StreamingAudio(std::unique_ptr<AudioSource> source, std::string label, double secondsAhead = kSecondsAhead);
    ~StreamingAudio();
    StreamingAudio(const StreamingAudio&) = delete;
    StreamingAudio& operator=(const StreamingAudio&) = delete;

    uint32_t getSampleRate() const { return sampleRate; }
    /// The track's length: what the file announces until decoding finds where it really ends.
    uint64_t getFrameCount() const;
    double durationInSeconds() const;
    uint32_t durationInMS() const;
    uint64_t getCapacityInFrames() const { return capacity; }

    /// Play goes on from this frame.
    void seek(uint64_t frame);
    /// Frames before this one are not needed any more.
    void release(uint64_t frame);
    /// Copies count frames from start into out (interleaved stereo), waiting up to patience for
    /// the decoder; answers how many frames from start on came from the track: the rest (not
    /// decoded, released or past the end) is silence.
    uint64_t copyFrames(uint64_t start, uint64_t count, int16_t* out,
                        std::chrono::milliseconds patience = std::chrono::milliseconds(0));
    /// The same into a piece of audio of its own (for the pulse analysis).
    uint64_t copyInto(uint64_t start, uint64_t count, DecodedAudio& piece,
                      std::chrono::milliseconds patience = std::chrono::milliseconds(0));
    /// The reason decoding stopped early (empty while none).
    std::string getDecodingError() const;

private:
    void runDecoder();
    bool hasRoom() const { return windowEnd - windowStart < capacity; }
    void storePiece(const int16_t* frames, uint64_t count);
    void noteEnd(const std::string& error);

    std::unique_ptr<AudioSource> source;  // used on the decoder thread only
    const std::string label;
    const uint32_t sampleRate;
    const uint64_t announcedFrameCount;
    const uint64_t capacity;

    mutable std::mutex mutex;
    std::condition_variable decoderWake;
    std::condition_variable piecesArrived;
    std::vector<int16_t> ring;  // frame f at (f % capacity) * 2
    uint64_t windowStart = 0;
    uint64_t windowEnd = 0;
    uint64_t frameCount;
    uint64_t generation = 0;  // counts restarts: a piece decoded for an older one is dropped
    bool seekPending = false;
    uint64_t seekTarget = 0;
    bool ended = false;
    bool quit = false;
    std::string decodingError;
    std::thread decoder;
};

}  // namespace QuorvaneHost

#endif
