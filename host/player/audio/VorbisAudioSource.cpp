#include "VorbisAudioSource.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "AudioDecoder.h"

namespace QuorvaneHost {

namespace {

/// The pages within this many bytes of the end tell whether the stream's last page is there.
constexpr long kTailBytes = 64 * 1024;

/// Whether the file ends with the whole last page of its stream (its end-of-stream flag set),
/// as a file cut short does not.
bool endsWithTheLastPage(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = file.tellg();
    if (!file || size <= 0) return false;
    const std::streamoff start = std::max<std::streamoff>(0, size - kTailBytes);
    std::vector<char> tail(static_cast<std::size_t>(size - start));
    file.seekg(start);
    if (!file.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return false;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(tail.size()));
    std::memcpy(buffer, tail.data(), tail.size());
    ogg_sync_wrote(&sync, static_cast<long>(tail.size()));
    ogg_page page;
    bool lastPageEnds = false;
    // Pages from the first whole one in the tail; a negative answer skips bytes before a page.
    for (long result; (result = ogg_sync_pageseek(&sync, &page)) != 0;)
        if (result > 0) lastPageEnds = ogg_page_eos(&page) != 0;
    const bool partPageLeft = sync.fill > sync.returned;
    ogg_sync_clear(&sync);
    return lastPageEnds && !partPageLeft;
}

}  // namespace

struct VorbisAudioSource::File {
    OggVorbis_File vorbis;
    bool opened = false;
    int channels = 0;
};

VorbisAudioSource::VorbisAudioSource() : file(std::make_unique<File>()) {}

VorbisAudioSource::~VorbisAudioSource() {
    if (file->opened) ov_clear(&file->vorbis);
}

std::unique_ptr<VorbisAudioSource> VorbisAudioSource::open(const std::string& path, std::string& error,
                                                           std::string& warning) {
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
    if (!endsWithTheLastPage(path))
        warning = "the file is truncated (it ends before its stream's last page): what is there plays";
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
