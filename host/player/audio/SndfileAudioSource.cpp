#include "SndfileAudioSource.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "AudioDecoder.h"

namespace QuorvaneHost {

SndfileAudioSource::~SndfileAudioSource() {
    if (file != nullptr) sf_close(file);
}

std::unique_ptr<SndfileAudioSource> SndfileAudioSource::open(const std::string& path, std::string& error,
                                                             std::string& warning) {
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    std::unique_ptr<SndfileAudioSource> source(new SndfileAudioSource());
    source->file = sf_open(path.c_str(), SFM_READ, &info);
    if (source->file == nullptr) {
        error = std::string("not a readable audio file (") + sf_strerror(nullptr) + ")";
        return nullptr;
    }
    if (info.channels < 1 || info.channels > 64) {
        error = "unsupported channel count " + std::to_string(info.channels);
        return nullptr;
    }
    if (!AudioDecoder::sampleRateIsUsable(info.samplerate)) {
        error = "unsupported sample rate " + std::to_string(info.samplerate) + " Hz";
        return nullptr;
    }
    // Ogg and some streams announce no length (a huge count): that is not a claim to check.
    const bool lengthIsAnnounced = info.frames > 0 && info.frames < (SF_COUNT_MAX / 4);
    if (lengthIsAnnounced && info.frames > static_cast<sf_count_t>(AudioDecoder::kMaximumDurationInSeconds * info.samplerate)) {
        error = "longer than two hours";
        return nullptr;
    }
    // libsndfile shortens a WAV whose data chunk runs past the end of the file and notes it in
    // its log as "(should be ...)": the rest of the track is missing, what is there still plays.
    char log[4096] = {};
    sf_command(source->file, SFC_GET_LOG_INFO, log, sizeof(log));
    const char* dataLine = std::strstr(log, "data : ");
    if (dataLine != nullptr && std::strstr(dataLine, "(should be") != nullptr)
        warning = "the file is truncated (its header announces more audio than it holds): what is there plays";
    source->channels = info.channels;
    source->sampleRate = static_cast<uint32_t>(info.samplerate);
    source->frameCount = lengthIsAnnounced ? static_cast<uint64_t>(info.frames) : source->measureLength();
    return source;
}

uint64_t SndfileAudioSource::measureLength() {
    // A stream that does not announce its length: the end is found by seeking there, else by
    // decoding through once (a player needs the length for the progress and the track's end).
    sf_count_t frames = sf_seek(file, 0, SEEK_END);
    if (frames <= 0) {
        frames = 0;
        sf_seek(file, 0, SEEK_SET);
        std::vector<int16_t> scratch(4096 * static_cast<std::size_t>(channels));
        for (sf_count_t read; (read = sf_readf_short(file, scratch.data(), 4096)) > 0;) frames += read;
    }
    sf_seek(file, 0, SEEK_SET);
    return static_cast<uint64_t>(frames);
}

uint64_t SndfileAudioSource::read(int16_t* out, uint64_t count, std::string& error) {
    chunk.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels));
    const sf_count_t read = sf_readf_short(file, chunk.data(), static_cast<sf_count_t>(count));
    if (read <= 0) {
        if (sf_error(file) != SF_ERR_NO_ERROR) error = sf_strerror(file);
        return 0;
    }
    for (sf_count_t frame = 0; frame < read; ++frame) {
        const int16_t* in = chunk.data() + frame * channels;
        out[frame * 2] = in[0];
        out[frame * 2 + 1] = channels > 1 ? in[1] : in[0];
    }
    return static_cast<uint64_t>(read);
}

bool SndfileAudioSource::seek(uint64_t frame, std::string& error) {
    // Lapped coders (Vorbis) decode the first block after a seek without the block before it, a
    // click of wrong samples: the seek lands a little earlier and decodes its way to the frame.
    const uint64_t preroll = std::min<uint64_t>(frame, kPrerollFrames);
    if (sf_seek(file, static_cast<sf_count_t>(frame - preroll), SEEK_SET) < 0) {
        error = std::string("cannot seek: ") + sf_strerror(file);
        return false;
    }
    chunk.resize(static_cast<std::size_t>(preroll) * static_cast<std::size_t>(channels));
    if (preroll > 0 && sf_readf_short(file, chunk.data(), static_cast<sf_count_t>(preroll)) != static_cast<sf_count_t>(preroll)) {
        error = std::string("cannot seek: ") + sf_strerror(file);
        return false;
    }
    return true;
}

}  // namespace QuorvaneHost
