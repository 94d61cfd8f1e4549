#include "Mpg123AudioSource.h"

#include <mpg123.h>

#include <mutex>

#include "AudioDecoder.h"

namespace QuorvaneHost {

namespace {

/// Samples of one MPEG-1 layer III frame: a shorter gap between claim and scan is rounding.
constexpr off_t kSamplesPerFrame = 1152;

}  // namespace

Mpg123AudioSource::~Mpg123AudioSource() {
    if (handle == nullptr) return;
    mpg123_close(handle);
    mpg123_delete(handle);
}

std::unique_ptr<Mpg123AudioSource> Mpg123AudioSource::open(const std::string& path, std::string& error,
                                                           std::string& warning) {
    static std::once_flag libraryInitialised;
    std::call_once(libraryInitialised, [] { mpg123_init(); });

    std::unique_ptr<Mpg123AudioSource> source(new Mpg123AudioSource());
    int status = MPG123_OK;
    source->handle = mpg123_new(nullptr, &status);
    mpg123_handle* handle = source->handle;
    if (handle == nullptr) {
        error = std::string("the MP3 decoder cannot start: ") + mpg123_plain_strerror(status);
        return nullptr;
    }
    // Quiet: the decoder's own warnings would go to our terminal; its errors come back to us.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Always stereo: the decoder doubles a mono stream itself.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t index = 0; index < rateCount; ++index)
        mpg123_format(handle, rates[index], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle, path.c_str()) != MPG123_OK) {
        error = std::string("not a readable MP3 file (") + mpg123_strerror(handle) + ")";
        return nullptr;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) {
        error = "no MPEG audio found in the file";
        return nullptr;
    }
    if (!AudioDecoder::sampleRateIsUsable(rate)) {
        error = "unsupported MPEG audio format";
        return nullptr;
    }
    // Before the scan the length is the Info tag's claim, where the encoder wrote one (it tells
    // its delay then); without one it is only an estimate from the file's size.
    long encoderDelay = -1;
    double unused = 0.0;
    const bool hasInfoTag = mpg123_getstate(handle, MPG123_ENC_DELAY, &encoderDelay, &unused) == MPG123_OK &&
                            encoderDelay >= 0;
    const off_t announcedLength = mpg123_length(handle);
    // The scan reads the frame headers only (no decoding): exact length and a seek index.
    if (mpg123_scan(handle) != MPG123_OK) {
        error = std::string("the MP3 file cannot be scanned: ") + mpg123_strerror(handle);
        return nullptr;
    }
    const off_t length = mpg123_length(handle);
    if (hasInfoTag && length > 0 && announcedLength - length > kSamplesPerFrame)
        warning = "the file is truncated (its header announces more audio than it holds): what is there plays";
    if (length > 0 && static_cast<double>(length) > AudioDecoder::kMaximumDurationInSeconds * static_cast<double>(rate)) {
        error = "longer than two hours";
        return nullptr;
    }
    source->sampleRate = static_cast<uint32_t>(rate);
    source->frameCount = length > 0 ? static_cast<uint64_t>(length) : 0;
    return source;
}

uint64_t Mpg123AudioSource::read(int16_t* out, uint64_t count, std::string& error) {
    const std::size_t wanted = static_cast<std::size_t>(count) * kChannels * sizeof(int16_t);
    std::size_t done = 0;
    for (;;) {
        std::size_t piece = 0;
        const int status =
            mpg123_read(handle, reinterpret_cast<unsigned char*>(out) + done, wanted - done, &piece);
        done += piece;
        if (status == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(handle, &rate, &channels, &encoding);
            if (static_cast<uint32_t>(rate) != sampleRate) {
                error = "the sample rate changes inside the file";
                break;
            }
            if (done < wanted) continue;
        } else if (status != MPG123_OK && status != MPG123_DONE) {
            if (done == 0) error = mpg123_strerror(handle);
        }
        break;
    }
    return done / (kChannels * sizeof(int16_t));
}

bool Mpg123AudioSource::seek(uint64_t frame, std::string& error) {
    if (mpg123_seek(handle, static_cast<off_t>(frame), SEEK_SET) < 0) {
        error = std::string("cannot seek: ") + mpg123_strerror(handle);
        return false;
    }
    return true;
}

}  // namespace QuorvaneHost
