/*
 * Picks a decoding library for a file and checks that there is something to play. openFile() first
 * refuses what is missing, not a regular file or empty, then chooses by extension and first bytes,
 * and last probes sources that announce no length. decodeFile() builds on it and reads the whole
 * source into memory.
 */
#include "AudioDecoder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "Mpg123AudioSource.h"
#include "SndfileAudioSource.h"
#include "VorbisAudioSource.h"

namespace QuorvaneHost {

namespace {

// Only a dot in the last path component counts: "/music.d/song" gives an empty string,
// "/music.d/Song.MP3" gives "mp3".
std::string lowerCaseExtension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string extension = path.substr(dot + 1);
    // The unsigned char matters: std::tolower is undefined for negative values, which bytes of
    // UTF-8 names can be.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

bool AudioDecoder::isMpegAudio(const std::string& path) {
    const std::string extension = lowerCaseExtension(path);
    if (extension == "mp3" || extension == "mp2" || extension == "mpga") return true;
    // An ID3v2 tag in front of anything but a known container is an MP3 with a wrong name.
    if (extension == "wav" || extension == "flac" || extension == "ogg" || extension == "oga" ||
        extension == "opus" || extension == "aif" || extension == "aiff")
        return false;
    std::ifstream file(path, std::ios::binary);
    char head[3] = {};
    // A file shorter than three bytes fails the read and counts as not MPEG.
    return file.read(head, sizeof(head)) && std::memcmp(head, "ID3", 3) == 0;
}

bool AudioDecoder::isOggVorbis(const std::string& path) {
    // The first page of an Ogg Vorbis stream holds the identification header "\x01vorbis".
    std::ifstream file(path, std::ios::binary);
    char head[64] = {};
    file.read(head, sizeof(head));
    // A file under 64 bytes sets the stream's fail state, but gcount() still tells how much
    // arrived.
    const std::string bytes(head, static_cast<std::size_t>(file.gcount()));
    return bytes.compare(0, 4, "OggS") == 0 && bytes.find("\x01vorbis") != std::string::npos;
}

std::unique_ptr<AudioSource> AudioDecoder::openFile(const std::string& path, std::string& error, std::string& warning) {
    warning.clear();
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    // Folders, pipes and devices stop here; opening a pipe could block. stat follows links, so a
    // link to a regular file passes.
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return nullptr;
    }
    if (status.st_size == 0) {
        error = "the file is empty";
        return nullptr;
    }
    std::unique_ptr<AudioSource> source;
    if (isMpegAudio(path)) {
        source = Mpg123AudioSource::open(path, error, warning);
    } else {
        // Kept apart from error: when the Vorbis decoder refuses the file, libsndfile gets a try,
        // and its reason is the one reported.
        std::string vorbisError;
        if (isOggVorbis(path)) source = VorbisAudioSource::open(path, vorbisError, warning);
        if (!source) source = SndfileAudioSource::open(path, error, warning);
    }
    // A length of 0 announced is unknown (Ogg); a file that announces frames but has none is empty.
    if (source && source->getFrameCount() == 0) {
        int16_t probe[2 * AudioSource::kChannels];
        std::string readError;
        // The probe consumes up to two frames, so the source must go back to frame 0, or the
        // caller would miss the beginning.
        if (source->read(probe, 2, readError) == 0 || !source->seek(0, readError)) {
            error = "no audio in the file";
            return nullptr;
        }
    }
    return source;
}

bool AudioDecoder::decodeFile(const std::string& path, DecodedAudio& audio, std::string& error) {
    audio = DecodedAudio();
    std::string warning;
    std::unique_ptr<AudioSource> source = openFile(path, error, warning);
    if (!source) return false;
    audio.sampleRate = source->getSampleRate();
    const uint64_t chunkFrames = 4096;
    for (;;) {
        const std::size_t start = audio.samples.size();
        // Grows by a full chunk, then shrinks to what was read: with 4096 frames held and 1000
        // more read, 5096 remain.
        audio.samples.resize(start + chunkFrames * DecodedAudio::kChannels);
        std::string readError;
        const uint64_t read = source->read(audio.samples.data() + start, chunkFrames, readError);
        audio.samples.resize(start + read * DecodedAudio::kChannels);
        // The end of the file and a decoding error both end the loop here; what was decoded before
        // is kept.
        if (read == 0) break;
    }
    if (audio.frameCount() == 0) {
        error = "no audio in the file";
        audio = DecodedAudio();
        return false;
    }
    return true;
}

}  // namespace QuorvaneHost
