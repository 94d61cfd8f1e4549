#include "VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdlib>

namespace QuorvaneHost {

namespace {

std::string errorText(int result) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, text, sizeof(text));
    return text;
}

/// The rate the encoder takes that is closest to the sound's, as ffmpeg chooses it (Opus takes
/// 48 kHz for 44.1 kHz; AAC takes the usual rates as they are).
int closestRate(const AVCodec* codec, int rate) {
    if (codec->supported_samplerates == nullptr) return rate;
    int best = codec->supported_samplerates[0];
    for (const int* candidate = codec->supported_samplerates; *candidate != 0; ++candidate)
        if (std::abs(*candidate - rate) < std::abs(best - rate)) best = *candidate;
    return best;
}

/// 16-bit samples where the encoder takes them (no conversion), else the encoder's first format.
AVSampleFormat soundFormatFor(const AVCodec* codec) {
    if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format)
        if (*format == AV_SAMPLE_FMT_S16) return AV_SAMPLE_FMT_S16;
    return codec->sample_fmts[0];
}

/// The stream's tag of its encoder, as ffmpeg writes it ("Lavc59.37.100 libx264").
void nameEncoder(AVStream* stream, const AVCodec* codec) {
    av_dict_set(&stream->metadata, "encoder", (std::string(LIBAVCODEC_IDENT) + " " + codec->name).c_str(), 0);
}

}  // namespace

VideoEncoder::VideoEncoder(bool isWebM) : webM(isWebM) {}

VideoEncoder::~VideoEncoder() { close(); }

bool VideoEncoder::open(const std::string& aPath, uint32_t pictureWidth, uint32_t pictureHeight, int framesPerSecond,
                        std::string& error) {
    path = aPath;
    // As ffmpeg -loglevel error: the encoders' closing statistics are no news for the user.
    av_log_set_level(AV_LOG_ERROR);
    int result = avformat_alloc_output_context2(&format, nullptr, webM ? "webm" : "mp4", nullptr);
    if (result < 0 || format == nullptr) {
        error = "libavformat cannot write this kind of video: " + errorText(result);
        return false;
    }
    const char* const codecName = webM ? "libvpx-vp9" : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
    if (codec == nullptr) {
        error = std::string("this libavcodec has no ") + codecName + " encoder";
        return false;
    }
    pictureEncoder = avcodec_alloc_context3(codec);
    if (pictureEncoder == nullptr) {
        error = "out of memory for the video encoder";
        return false;
    }
    pictureEncoder->width = static_cast<int>(pictureWidth);
    pictureEncoder->height = static_cast<int>(pictureHeight);
    pictureEncoder->pix_fmt = AV_PIX_FMT_YUV420P;
    pictureEncoder->time_base = AVRational{1, framesPerSecond};
    pictureEncoder->framerate = AVRational{framesPerSecond, 1};
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) pictureEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (webM) {
        av_dict_set(&options, "deadline", "realtime", 0);
        av_dict_set(&options, "cpu-used", "8", 0);
        av_dict_set(&options, "row-mt", "1", 0);
        av_dict_set(&options, "crf", "32", 0);
        pictureEncoder->bit_rate = 0;      // constant quality
        pictureEncoder->thread_count = 0;  // as many as the machine has cores, as ffmpeg sets it
    } else {
        // x264 at CRF 20, bounded for an export that renders at the same time on a machine of
        // few cores:
        // - one thread: the render step keeps the other core busy; x264's default on 2 cores is
        //   3 frame threads, each holding frames of its own.
        // - rc-lookahead 4, bframes 2, b-pyramid none instead of the preset's 10, 3 and normal:
        //   every frame x264 holds costs about 12 MB at 1920x1080.
        // - force-cfr: our frames come at a constant rate; x264 otherwise holds one frame more
        //   for timestamps that might vary (the same file, 7 MB less at 1920x1080).
        // Measured with 300 frames of a cover and a title at 1920x1080 (2 cores, busy machine):
        // x264's peak memory 294 MB -> 149 MB (143 MB with force-cfr), processor time 6.2 s ->
        // 4.5 s, file size -8%, PSNR against the frames 52.9 dB -> 51.6 dB.
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", "20", 0);
        av_dict_set(&options, "x264-params", "rc-lookahead=4:bframes=2:b-pyramid=none:force-cfr=1", 0);
        pictureEncoder->thread_count = 1;
    }
    result = avcodec_open2(pictureEncoder, codec, &options);
    av_dict_free(&options);
    if (result < 0) {
        error = std::string("cannot start the ") + codecName + " encoder: " + errorText(result);
        return false;
    }
    pictureStream = avformat_new_stream(format, nullptr);
    picture = av_frame_alloc();
    picturePacket = av_packet_alloc();
    if (pictureStream == nullptr || picture == nullptr || picturePacket == nullptr) {
        error = "out of memory for the video";
        return false;
    }
    pictureStream->time_base = pictureEncoder->time_base;
    pictureStream->avg_frame_rate = pictureEncoder->framerate;
    avcodec_parameters_from_context(pictureStream->codecpar, pictureEncoder);
    nameEncoder(pictureStream, codec);
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = pictureEncoder->width;
    picture->height = pictureEncoder->height;
    av_dict_set(&format->metadata, "encoder", LIBAVFORMAT_IDENT, 0);
    // The name is a file's, whatever it looks like: libavformat opens it through its file
    // protocol alone, never as a URL of another kind.
    AVDictionary* fileOptions = nullptr;
    av_dict_set(&fileOptions, "protocol_whitelist", "file", 0);
    result = avio_open2(&format->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE, nullptr, &fileOptions);
    av_dict_free(&fileOptions);
    if (result < 0) {
        error = "cannot write " + path + ": " + errorText(result);
        return false;
    }
    return true;
}

bool VideoEncoder::addPicture(const uint8_t* pixels, std::string& error) {
    const int width = pictureEncoder->width;
    const int height = pictureEncoder->height;
    // The frame points into the caller's buffer; libavcodec copies what it keeps.
    uint8_t* const luma = const_cast<uint8_t*>(pixels);
    picture->data[0] = luma;
    picture->data[1] = luma + static_cast<std::size_t>(width) * height;
    picture->data[2] = picture->data[1] + static_cast<std::size_t>(width / 2) * (height / 2);
    picture->linesize[0] = width;
    picture->linesize[1] = width / 2;
    picture->linesize[2] = width / 2;
    picture->pts = picturesSent++;
    return sendToEncoder(pictureEncoder, picture, error) && drain(pictureEncoder, pictureStream, picturePacket, error);
}

bool VideoEncoder::openSound(uint32_t sampleRate, std::string& error) {
    if (makeSoundEncoder(sampleRate, error)) return true;
    closeSound();  // the next piece of sound may try again; the file has no sound stream yet
    return false;
}

bool VideoEncoder::makeSoundEncoder(uint32_t sampleRate, std::string& error) {
    const char* const codecName = webM ? "libopus" : "aac";
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
    if (codec == nullptr) {
        error = std::string("this libavcodec has no ") + codecName + " encoder";
        return false;
    }
    soundEncoder = avcodec_alloc_context3(codec);
    if (soundEncoder == nullptr) {
        error = "out of memory for the sound encoder";
        return false;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;  // not const: swr_alloc_set_opts2 takes it so
    av_channel_layout_copy(&soundEncoder->ch_layout, &stereo);
    soundEncoder->sample_rate = closestRate(codec, static_cast<int>(sampleRate));
    soundEncoder->sample_fmt = soundFormatFor(codec);
    soundEncoder->bit_rate = kSoundBitRate;
    soundEncoder->time_base = AVRational{1, soundEncoder->sample_rate};
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) soundEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(soundEncoder, codec, nullptr);
    if (result < 0) {
        error = std::string("cannot start the ") + codecName + " encoder: " + errorText(result);
        return false;
    }
    result = swr_alloc_set_opts2(&resampler, &soundEncoder->ch_layout, soundEncoder->sample_fmt,
                                 soundEncoder->sample_rate, &stereo, AV_SAMPLE_FMT_S16, static_cast<int>(sampleRate), 0,
                                 nullptr);
    if (result >= 0) result = swr_init(resampler);
    if (result < 0) {
        error = "cannot convert the sound for the encoder: " + errorText(result);
        return false;
    }
    const int frameSize = soundEncoder->frame_size > 0 ? soundEncoder->frame_size : 1024;
    soundWaiting = av_audio_fifo_alloc(soundEncoder->sample_fmt, stereo.nb_channels, frameSize);
    soundFrame = av_frame_alloc();
    soundPacket = av_packet_alloc();
    if (soundWaiting == nullptr || soundFrame == nullptr || soundPacket == nullptr) {
        error = "out of memory for the sound";
        return false;
    }
    soundFrame->format = soundEncoder->sample_fmt;
    soundFrame->sample_rate = soundEncoder->sample_rate;
    av_channel_layout_copy(&soundFrame->ch_layout, &stereo);
    soundFrame->nb_samples = frameSize;
    if ((result = av_frame_get_buffer(soundFrame, 0)) < 0) {
        error = "out of memory for the sound: " + errorText(result);
        return false;
    }
    // The stream last: a file cannot take one back.
    soundStream = avformat_new_stream(format, nullptr);
    if (soundStream == nullptr) {
        error = "out of memory for the sound";
        return false;
    }
    soundStream->time_base = soundEncoder->time_base;
    avcodec_parameters_from_context(soundStream->codecpar, soundEncoder);
    nameEncoder(soundStream, codec);
    soundInputRate = sampleRate;
    return true;
}

bool VideoEncoder::addSound(const int16_t* samples, uint64_t frameCount, uint32_t sampleRate, std::string& error) {
    if (frameCount == 0) return true;
    {
        std::lock_guard<std::mutex> lock(muxing);
        if (soundInputRate == 0) {
            if (headerWritten) {
                soundCameLate = true;
                return true;
            }
            if (!openSound(sampleRate, error) || !writeHeader(error)) return false;
        }
    }
    if (sampleRate != soundInputRate) {
        error = "the sound changed its rate from " + std::to_string(soundInputRate) + " to " +
                std::to_string(sampleRate) + " Hz";
        return false;
    }
    // In pieces the converter's int counts hold, through a buffer of the encoder's format.
    constexpr uint64_t kPiece = 1 << 16;
    const int capacity = static_cast<int>(av_rescale_rnd(kPiece, soundEncoder->sample_rate, sampleRate, AV_ROUND_UP)) + 256;
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, 2, capacity, soundEncoder->sample_fmt, 0) < 0) {
        error = "out of memory for the sound";
        return false;
    }
    bool fine = true;
    for (uint64_t done = 0; fine && done < frameCount; done += kPiece) {
        const int count = static_cast<int>(std::min(kPiece, frameCount - done));
        const uint8_t* input[] = {reinterpret_cast<const uint8_t*>(samples + done * 2)};
        const int made = swr_convert(resampler, converted, capacity, input, count);
        fine = made >= 0 && av_audio_fifo_write(soundWaiting, reinterpret_cast<void**>(converted), made) == made;
        if (!fine) error = "cannot convert the sound for the encoder";
        fine = fine && encodeSoundFrames(false, error);
    }
    av_freep(&converted[0]);
    av_freep(&converted);
    return fine;
}

bool VideoEncoder::encodeSoundFrames(bool flush, std::string& error) {
    const int frameSize = soundEncoder->frame_size > 0 ? soundEncoder->frame_size : 1024;
    const bool smallLastFrame = (soundEncoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    for (;;) {
        const int waiting = av_audio_fifo_size(soundWaiting);
        if (waiting == 0 || (waiting < frameSize && !flush)) return true;
        soundFrame->nb_samples = frameSize;
        int result = av_frame_make_writable(soundFrame);
        const int count = std::min(waiting, frameSize);
        if (result >= 0) result = av_audio_fifo_read(soundWaiting, reinterpret_cast<void**>(soundFrame->data), count);
        if (result < 0) {
            error = "cannot take the sound to the encoder: " + errorText(result);
            return false;
        }
        // The end of the sound: a shorter frame where the encoder takes one, else silence after it.
        if (count < frameSize && smallLastFrame)
            soundFrame->nb_samples = count;
        else if (count < frameSize)
            av_samples_set_silence(soundFrame->data, count, frameSize - count, 2, soundEncoder->sample_fmt);
        soundFrame->pts = soundSamplesSent;
        soundSamplesSent += soundFrame->nb_samples;
        if (!sendToEncoder(soundEncoder, soundFrame, error) || !drain(soundEncoder, soundStream, soundPacket, error))
            return false;
    }
}

bool VideoEncoder::sendToEncoder(AVCodecContext* encoder, const AVFrame* frame, std::string& error) {
    const int result = avcodec_send_frame(encoder, frame);
    if (result >= 0) return true;
    error = std::string("the ") + encoder->codec->name + " encoder failed: " + errorText(result);
    return false;
}

bool VideoEncoder::drain(AVCodecContext* encoder, AVStream* stream, AVPacket* packet, std::string& error) {
    for (;;) {
        const int result = avcodec_receive_packet(encoder, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) {
            error = std::string("the ") + encoder->codec->name + " encoder failed: " + errorText(result);
            return false;
        }
        packet->stream_index = stream->index;
        std::lock_guard<std::mutex> lock(muxing);
        if (!headerWritten && stream == pictureStream) {
            if (picturesSent < static_cast<int64_t>(kSecondsWaitingForSound) * pictureEncoder->framerate.num) {
                AVPacket* waiting = av_packet_alloc();
                if (waiting == nullptr) {
                    error = "out of memory for the video";
                    return false;
                }
                av_packet_move_ref(waiting, packet);
                picturesWaiting.push_back(waiting);
                continue;
            }
            // So long without sound: there is none to wait for.
            if (!writeHeader(error)) return false;
        }
        if (!writePacket(packet, stream, encoder, error)) return false;
    }
}

bool VideoEncoder::writeHeader(std::string& error) {
    const int result = avformat_write_header(format, nullptr);
    headerWritten = true;
    if (result < 0) {
        error = "cannot write " + path + ": " + errorText(result);
        return false;
    }
    bool fine = true;
    for (AVPacket* waiting : picturesWaiting) {
        fine = fine && writePacket(waiting, pictureStream, pictureEncoder, error);
        av_packet_free(&waiting);
    }
    picturesWaiting.clear();
    return fine;
}

bool VideoEncoder::writePacket(AVPacket* packet, AVStream* stream, AVCodecContext* encoder, std::string& error) {
    // The muxer may have chosen a finer time base for the stream than the encoder's.
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    const int result = av_interleaved_write_frame(format, packet);
    if (result >= 0) return true;
    error = "cannot write " + path + ": " + errorText(result);
    return false;
}

bool VideoEncoder::finish(std::string& error) {
    if (format == nullptr || format->pb == nullptr) {
        error = "the video was not opened";
        return false;
    }
    bool fine = sendToEncoder(pictureEncoder, nullptr, error) && drain(pictureEncoder, pictureStream, picturePacket, error);
    if (fine && soundInputRate != 0) {
        // The converter's last samples (it holds a few while it changes the rate), then the
        // encoder's.
        uint8_t** converted = nullptr;
        if (av_samples_alloc_array_and_samples(&converted, nullptr, 2, 4096, soundEncoder->sample_fmt, 0) >= 0) {
            int made;
            while (fine && (made = swr_convert(resampler, converted, 4096, nullptr, 0)) > 0)
                fine = av_audio_fifo_write(soundWaiting, reinterpret_cast<void**>(converted), made) == made;
            av_freep(&converted[0]);
            av_freep(&converted);
        }
        fine = fine && encodeSoundFrames(true, error) && sendToEncoder(soundEncoder, nullptr, error) &&
               drain(soundEncoder, soundStream, soundPacket, error);
    }
    {
        std::lock_guard<std::mutex> lock(muxing);
        if (fine && !headerWritten) fine = writeHeader(error);
    }
    if (fine) {
        const int result = av_write_trailer(format);
        if (result < 0) {
            error = "cannot write " + path + ": " + errorText(result);
            fine = false;
        }
    }
    const int closed = avio_closep(&format->pb);
    if (fine && closed < 0) {
        error = "cannot write " + path + ": " + errorText(closed);
        fine = false;
    }
    return fine;
}

bool VideoEncoder::hasSound() const {
    std::lock_guard<std::mutex> lock(muxing);
    return soundStream != nullptr && headerWritten;
}

bool VideoEncoder::lateSound() const {
    std::lock_guard<std::mutex> lock(muxing);
    return soundCameLate;
}

std::string VideoEncoder::describeCodecs() const {
    std::string codecs = pictureEncoder != nullptr ? pictureEncoder->codec->name : "";
    if (soundEncoder != nullptr) codecs += std::string(" and ") + soundEncoder->codec->name;
    return codecs;
}

void VideoEncoder::close() {
    for (AVPacket* waiting : picturesWaiting) av_packet_free(&waiting);
    picturesWaiting.clear();
    if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
    avformat_free_context(format);
    format = nullptr;
    avcodec_free_context(&pictureEncoder);
    av_frame_free(&picture);
    av_packet_free(&picturePacket);
    closeSound();
}

void VideoEncoder::closeSound() {
    avcodec_free_context(&soundEncoder);
    swr_free(&resampler);
    if (soundWaiting != nullptr) av_audio_fifo_free(soundWaiting);
    soundWaiting = nullptr;
    av_frame_free(&soundFrame);
    av_packet_free(&soundPacket);
    soundStream = nullptr;
    soundInputRate = 0;
}

}  // namespace QuorvaneHost
