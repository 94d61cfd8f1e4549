#ifndef QuorvaneHost_VideoEncoder_h
#define QuorvaneHost_VideoEncoder_h

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;

namespace QuorvaneHost {

/// Encodes 4:2:0 pictures and 16-bit stereo sound with libavcodec and muxes them with
/// libavformat into one file as they come, inside the player's process: H.264 (x264) and AAC in
/// an MP4, VP9 and Opus in a WebM. Pictures come from one thread (the frame worker's) and sound
/// from another (the render loop's); the two meet only at the muxer, under a lock.
///
/// A file's streams must all be known before its header is written, and the sound's rate is
/// known only with its first piece, which the player hands over after a second of play. Encoded
/// pictures (a few kB each) wait until then; when kSecondsWaitingForSound of pictures come
/// without any sound, or the video ends first, the video has no sound track.
class VideoEncoder {
public:
    static constexpr int kSecondsWaitingForSound = 10;
    static constexpr int64_t kSoundBitRate = 160000;

    explicit VideoEncoder(bool webM);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    /// Opens the picture encoder and the file at path (written over); false with a reason.
    bool open(const std::string& path, uint32_t pictureWidth, uint32_t pictureHeight, int framesPerSecond,
              std::string& error);
    /// Encodes the next picture: its Y plane, then its U and V planes at half width and height.
    bool addPicture(const uint8_t* picture, std::string& error);
    /// Encodes sound that follows what came before: interleaved stereo frames at sampleRate,
    /// which must be the rate of the first call. False with a reason when it cannot; sound that
    /// comes after the video was found silent is left out (lateSound() tells).
    bool addSound(const int16_t* samples, uint64_t frameCount, uint32_t sampleRate, std::string& error);
    /// Encodes what the encoders still hold and completes the file; false with a reason.
    bool finish(std::string& error);

    bool hasSound() const;
    bool lateSound() const;
    /// The encoders' names, e.g. "libx264 and aac", for a message.
    std::string describeCodecs() const;

private:
    /// The sound's encoder, converter and stream for sound at the rate; nothing left on failure.
    bool openSound(uint32_t sampleRate, std::string& error);
    bool makeSoundEncoder(uint32_t sampleRate, std::string& error);
    void closeSound();
    bool encodeSoundFrames(bool flush, std::string& error);
    bool sendToEncoder(AVCodecContext* encoder, const AVFrame* frame, std::string& error);
    /// Takes every packet the encoder has ready to the muxer (or the waiting line).
    bool drain(AVCodecContext* encoder, AVStream* stream, AVPacket* packet, std::string& error);
    /// Under the lock: the header, with the streams made so far, and the pictures that waited.
    bool writeHeader(std::string& error);
    bool writePacket(AVPacket* packet, AVStream* stream, AVCodecContext* encoder, std::string& error);
    void close();

    const bool webM;
    std::string path;
    AVFormatContext* format = nullptr;

    AVCodecContext* pictureEncoder = nullptr;
    AVStream* pictureStream = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* picturePacket = nullptr;
    int64_t picturesSent = 0;

    AVCodecContext* soundEncoder = nullptr;
    AVStream* soundStream = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* soundWaiting = nullptr;  // encoder samples not yet a whole frame
    AVFrame* soundFrame = nullptr;
    AVPacket* soundPacket = nullptr;
    uint32_t soundInputRate = 0;
    int64_t soundSamplesSent = 0;
    bool soundCameLate = false;

    mutable std::mutex muxing;
    bool headerWritten = false;
    std::deque<AVPacket*> picturesWaiting;  // before the header, in the encoder's time base
};

}  // namespace QuorvaneHost

#endif
