#include "VorbisAudioSource.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>

#include "AudioDecoder.h"

namespace QuorvaneHost {

struct VorbisAudioSource::File {
    OggVorbis_File vorbis;
    bool opened = false;
    int channels = 0;
};

VorbisAudioSource::VorbisAudioSource() : file(std::make_unique<File>()) {}

VorbisAudioSource::~VorbisAudioSource() {
    if (file->opened) ov_clear(&file->vorbis);
}

std::unique_ptr<VorbisAudioSource> VorbisAudioSource::open(const std::string& path, std::string& error) {
    std::unique_ptr<VorbisAudioSource> source(new VorbisAudioSource());
    OggVorbis_File& vorbis = source->file->vorbis;
    if (ov_fopen(path.c_str(), &vorbis) != 0) {
        error = "not an Ogg Vorbis file";
        return nullptr;
    }
    source->file->opened = true;
    const vorbis_info* info = ov_info(&vorbis, -1);
    const ogg_int64_t length = ov_pcm_total(&vorbis, -1);
    if (info == nullptr || info->channels < 1 || !AudioDecoder::sampleRateIsUsable(info->rate)) {
        error = "unsupported Vorbis format";
        return nullptr;
    }
    // More than one logical stream (a chained file) may change the format: not for this player.
    if (ov_streams(&vorbis) != 1 || ov_seekable(&vorbis) == 0 || length <= 0) {
        error = "a chained or unseekable Ogg Vorbis file";
        return nullptr;
    }
    if (static_cast<double>(length) > AudioDecoder::kMaximumDurationInSeconds * static_cast<double>(info->rate)) {
        error = "longer than two hours";
        return nullptr;
    }
    source->file->channels = info->channels;
    source->sampleRate = static_cast<uint32_t>(info->rate);
    source->frameCount = static_cast<uint64_t>(length);
    return source;
}

uint64_t VorbisAudioSource::read(int16_t* out, uint64_t count, std::string& error) {
    const int channels = file->channels;
    chunk.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels));
    const int bytesWanted = static_cast<int>(std::min<std::size_t>(chunk.size() * sizeof(int16_t), 1 << 20));
    int section = 0;
    long bytes;
    do {
        bytes = ov_read(&file->vorbis, reinterpret_cast<char*>(chunk.data()), bytesWanted, 0, 2, 1, &section);
    } while (bytes == OV_HOLE);  // a gap in the data: the decoder goes on after it
    if (bytes < 0) {
        error = "the Vorbis data is damaged";
        return 0;
    }
    const uint64_t frames = static_cast<uint64_t>(bytes) / (sizeof(int16_t) * static_cast<std::size_t>(channels));
    for (uint64_t frame = 0; frame < frames; ++frame) {
        const int16_t* in = chunk.data() + frame * static_cast<uint64_t>(channels);
        out[frame * 2] = in[0];
        out[frame * 2 + 1] = channels > 1 ? in[1] : in[0];
    }
    return frames;
}

bool VorbisAudioSource::seek(uint64_t frame, std::string& error) {
    if (ov_pcm_seek(&file->vorbis, static_cast<ogg_int64_t>(frame)) != 0) {
        error = "cannot seek in the Vorbis data";
        return false;
    }
    return true;
}

}  // namespace QuorvaneHost
