/*
 * Decodes an audio file into interleaved 16-bit stereo at the file's own sample rate. decodeFile
 * checks the file, lets isMpegAudio choose between mpg123 and libsndfile, and empties the result
 * again if the chosen decoder fails. Both decoders append through appendAsStereo and refuse
 * unusable rates, overlong audio and files that hold clearly less than they announce. On failure
 * the reason is in error.
 */
#include "AudioDecoder.h"

#include <mpg123.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>

namespace QuorvaneHost {

namespace {

// A dot before the last slash belongs to a folder: "/music.old/track" has no extension, while
// "/music.old/track.MP3" gives "mp3".
std::string lowerCaseExtension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool sampleRateIsUsable(long rate) {
    return rate >= AudioDecoder::kMinimumSampleRate && rate <= AudioDecoder::kMaximumSampleRate;
}

// Lets each early return close the file; unique_ptr does not call it for a null handle.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

struct Mpg123Deleter {
    void operator()(mpg123_handle* handle) const {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};

}  // namespace

// Mono is doubled into both channels; of more than two channels the first two are kept and the
// rest dropped. With six channels, frame 2 starts at sample 12 and gives samples 12 and 13.
void AudioDecoder::appendAsStereo(const int16_t* frames, std::size_t frameCount, int channels, DecodedAudio& audio) {
    const std::size_t start = audio.samples.size();
    audio.samples.resize(start + frameCount * DecodedAudio::kChannels);
    // Taken after the resize, which may move the buffer.
    int16_t* out = audio.samples.data() + start;
    for (std::size_t frame = 0; frame < frameCount; ++frame) {
        const int16_t* in = frames + frame * static_cast<std::size_t>(channels);
        out[frame * 2] = in[0];
        out[frame * 2 + 1] = channels > 1 ? in[1] : in[0];
    }
}

bool AudioDecoder::isMpegAudio(const std::string& path) {
    const std::string extension = lowerCaseExtension(path);
    if (extension == "mp3" || extension == "mp2" || extension == "mpga") return true;
    // An ID3v2 tag in front of anything but a known container is an MP3 with a wrong name.
    if (extension == "wav" || extension == "flac" || extension == "ogg" || extension == "oga" ||
        extension == "opus" || extension == "aif" || extension == "aiff")
        return false;
    std::ifstream file(path, std::ios::binary);
    char head[3] = {};
    // A file that cannot be opened or has fewer than three bytes fails the read and counts as not
    // MPEG, which leaves the error report to libsndfile.
    return file.read(head, sizeof(head)) && std::memcmp(head, "ID3", 3) == 0;
}

bool AudioDecoder::decodeFile(const std::string& path, DecodedAudio& audio, std::string& error) {
    // Drops audio from an earlier call, so that no failure below can leave old samples behind.
    audio = DecodedAudio();
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    // Keeps out folders, devices and pipes; opening a pipe could block until someone writes to it.
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return false;
    }
    if (status.st_size == 0) {
        error = "the file is empty";
        return false;
    }
    const bool decoded =
        isMpegAudio(path) ? decodeWithMpg123(path, audio, error) : decodeWithSndfile(path, audio, error);
    if (!decoded) {
        // A decoder that fails halfway has already appended samples; callers get either the whole
        // audio or none.
        audio = DecodedAudio();
        return false;
    }
    if (audio.frameCount() == 0) {
        error = "no audio in the file";
        audio = DecodedAudio();
        return false;
    }
    // Without an announced length the buffer grows in steps and can end with much spare capacity;
    // this asks for it to be returned.
    audio.samples.shrink_to_fit();
    return true;
}

bool AudioDecoder::decodeWithSndfile(const std::string& path, DecodedAudio& audio, std::string& error) {
    SF_INFO info;
    // For reading, libsndfile expects the format field to be zero before sf_open.
    std::memset(&info, 0, sizeof(info));
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        // With no handle to ask, a null argument fetches the error of the failed open.
        error = std::string("not a readable audio file (") + sf_strerror(nullptr) + ")";
        return false;
    }
    // The upper limit also bounds the chunk buffer below: 4096 frames of 64 channels are 262144
    // samples.
    if (info.channels < 1 || info.channels > 64) {
        error = "unsupported channel count " + std::to_string(info.channels);
        return false;
    }
    if (!sampleRateIsUsable(info.samplerate)) {
        error = "unsupported sample rate " + std::to_string(info.samplerate) + " Hz";
        return false;
    }
    // The limit in frames depends on the rate: two hours at 44100 Hz are 317520000 frames.
    const sf_count_t maximumFrames = static_cast<sf_count_t>(kMaximumDurationInSeconds * info.samplerate);
    // Ogg and some streams announce no length (a huge count): that is not a claim to check.
    const bool lengthIsAnnounced = info.frames > 0 && info.frames < (SF_COUNT_MAX / 4);
    if (lengthIsAnnounced && info.frames > maximumFrames) {
        error = "longer than two hours";
        return false;
    }
    // libsndfile shortens a WAV whose data chunk runs past the end of the file and notes it in
    // its log as "(should be ...)": that is a truncated file, not a short one.
    char log[4096] = {};
    sf_command(file.get(), SFC_GET_LOG_INFO, log, sizeof(log));
    // The second search starts at the data chunk's entry, so a size remark logged before it does
    // not count as truncation.
    if (std::strstr(log, "data : ") && std::strstr(std::strstr(log, "data : "), "(should be")) {
        error = "the file is truncated (its header announces more audio than it holds)";
        return false;
    }
    audio.sampleRate = static_cast<uint32_t>(info.samplerate);
    // Reserved only after the length check, so a header cannot demand more memory than the
    // duration limit allows.
    if (lengthIsAnnounced) audio.samples.reserve(static_cast<std::size_t>(info.frames) * DecodedAudio::kChannels);

    const sf_count_t chunkFrames = 4096;
    std::vector<int16_t> chunk(static_cast<std::size_t>(chunkFrames * info.channels));
    sf_count_t total = 0;
    for (;;) {
        const sf_count_t read = sf_readf_short(file.get(), chunk.data(), chunkFrames);
        // Zero means the end and also a failed read; sf_error tells them apart after the loop.
        if (read <= 0) break;
        total += read;
        // Needed besides the header check, because streams without an announced length are only
        // measured while decoding.
        if (total > maximumFrames) {
            error = "longer than two hours";
            return false;
        }
        appendAsStereo(chunk.data(), static_cast<std::size_t>(read), info.channels, audio);
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        error = std::string("decoding failed after ") + std::to_string(total / info.samplerate) +
                " s: " + sf_strerror(file.get());
        return false;
    }
    if (lengthIsAnnounced && total < info.frames) {
        error = "the file is truncated: " + std::to_string(total) + " of " + std::to_string(info.frames) +
                " frames decode";
        return false;
    }
    return true;
}

bool AudioDecoder::decodeWithMpg123(const std::string& path, DecodedAudio& audio, std::string& error) {
    static std::once_flag libraryInitialised;
    // The library is set up once per process, even if several threads decode their first file
    // together.
    std::call_once(libraryInitialised, [] { mpg123_init(); });

    int status = MPG123_OK;
    std::unique_ptr<mpg123_handle, Mpg123Deleter> handle(mpg123_new(nullptr, &status));
    if (!handle) {
        error = std::string("the MP3 decoder cannot start: ") + mpg123_plain_strerror(status);
        return false;
    }
    // Quiet: the decoder's own warnings would go to our terminal; its errors come back to us.
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clears the accepted formats, then allows each rate in mono or stereo as signed 16-bit only.
    // The cast to int16_t in the read loop depends on this.
    mpg123_format_none(handle.get());
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t index = 0; index < rateCount; ++index)
        mpg123_format(handle.get(), rates[index], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle.get(), path.c_str()) != MPG123_OK) {
        error = std::string("not a readable MP3 file (") + mpg123_strerror(handle.get()) + ")";
        return false;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    // Finds the first MPEG frame, so a file that opens but contains no audio is caught here.
    if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) != MPG123_OK) {
        error = "no MPEG audio found in the file";
        return false;
    }
    if (!sampleRateIsUsable(rate) || channels < 1 || channels > 2) {
        error = "unsupported MPEG audio format";
        return false;
    }
    audio.sampleRate = static_cast<uint32_t>(rate);
    // Negative when the length is unknown, which skips the truncation check after the loop. That
    // check leaves a tenth of tolerance: with 1000000 frames announced, fewer than 900000 decoded
    // is an error.
    const off_t announcedFrames = mpg123_length(handle.get());
    const uint64_t maximumFrames = static_cast<uint64_t>(kMaximumDurationInSeconds * static_cast<double>(rate));

    std::vector<unsigned char> buffer(65536);
    for (;;) {
        std::size_t done = 0;
        status = mpg123_read(handle.get(), buffer.data(), buffer.size(), &done);
        // A format change is a status, not a failure. The channel count may change, since the
        // output is stereo either way, but the result has a single sample rate, so a new rate ends
        // the decoding.
        if (status == MPG123_NEW_FORMAT) {
            long newRate = 0;
            int newChannels = 0;
            mpg123_getformat(handle.get(), &newRate, &newChannels, &encoding);
            if (newRate != rate) {
                error = "the sample rate changes inside the file";
                return false;
            }
            channels = newChannels;
        }
        // From bytes to frames: a full buffer of 65536 bytes holds 16384 stereo or 32768 mono
        // frames.
        const std::size_t frames = done / (sizeof(int16_t) * static_cast<std::size_t>(channels));
        appendAsStereo(reinterpret_cast<const int16_t*>(buffer.data()), frames, channels, audio);
        if (audio.frameCount() > maximumFrames) {
            error = "longer than two hours";
            return false;
        }
        // Tested after the append, because the final status can arrive together with the last
        // samples.
        if (status == MPG123_DONE) break;
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
            error = std::string("decoding failed: ") + mpg123_strerror(handle.get());
            return false;
        }
    }
    // The Xing/Info header of an encoder states the exact length; a file cut short falls behind it.
    if (announcedFrames > 0 && static_cast<double>(audio.frameCount()) < 0.9 * static_cast<double>(announcedFrames)) {
        error = "the file is truncated: " + std::to_string(audio.frameCount()) + " of " +
                std::to_string(static_cast<long long>(announcedFrames)) + " frames decode";
        return false;
    }
    return true;
}

}  // namespace QuorvaneHost
