/*
 * Generates small audio files and then tags them in place. writeTaggedTrack has libsndfile write a
 * sine, or for MP3 writes silent frames itself, and then reopens the finished file with TagLib to
 * add the tags. FLAC takes its own path with Vorbis comments and a picture block, while the other
 * kinds share fillID3v2. The audio must be complete and closed first, because TagLib edits an
 * existing file. Failures come back as false with a reason in the error text.
 */
#include "TaggedTrackFiles.h"

#include <sndfile.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <cstring>
#include <fstream>

namespace QuorvaneBench {

namespace {

// The container comes from format alone, not from the extension of the path. The defaults of
// TaggedTrack give lround(0.5 * 22050) = 11025 mono samples with a peak of 12000, clear of the
// 16-bit limit of 32767.
bool writeSine(const std::string& path, int format, const TaggedTrack& track, std::string& error) {
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.samplerate = track.sampleRate;
    info.channels = 1;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // With no handle to ask, sf_strerror(nullptr) gives the reason for the failed open.
        error = std::string("cannot write audio: ") + sf_strerror(nullptr);
        return false;
    }
    const auto frames = static_cast<sf_count_t>(std::lround(track.seconds * track.sampleRate));
    std::vector<short> samples(static_cast<std::size_t>(frames));
    for (sf_count_t frame = 0; frame < frames; ++frame)
        samples[static_cast<std::size_t>(frame)] = static_cast<short>(
            std::lround(12000.0 * std::sin(2.0 * M_PI * track.frequency * static_cast<double>(frame) / track.sampleRate)));
    const bool written = sf_writef_short(file, samples.data(), frames) == frames;
    // sf_close stands first in the condition so that the file is closed even after a short write.
    // Its result counts because closing can still write data and the header.
    if (sf_close(file) != 0 || !written) {
        error = "cannot write audio samples";
        return false;
    }
    return true;
}

/// Silent MPEG-1 Layer III frames: 128 kbit/s, 44.1 kHz, mono, no padding (417 bytes each).
bool writeSilentMP3(const std::string& path, const TaggedTrack& track, std::string& error) {
    // 144 * 128000 / 44100 is 417.96, cut to 417 without padding. A frame holds 1152 samples,
    // about 26.1 ms, so 0.5 s needs 19.14 frames and is rounded up to 20. The track's sample rate
    // and frequency are not used here.
    constexpr std::size_t kFrameBytes = 417;
    constexpr double kFrameSeconds = 1152.0 / 44100.0;
    const auto frames = static_cast<std::size_t>(std::ceil(track.seconds / kFrameSeconds));
    std::string frame(kFrameBytes, '\0');
    const unsigned char header[] = {0xFF, 0xFB, 0x90, 0xC4};
    std::memcpy(&frame[0], header, sizeof(header));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (std::size_t index = 0; index < frames; ++index) file << frame;
    // The stream buffers its output, so a failed open or write is checked after the flush.
    if (!file.flush()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// The encoding must be named, as TagLib reads a std::string as Latin-1 by default and would garble
// other characters.
TagLib::String utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

TagLib::ByteVector bytesOf(const std::vector<uint8_t>& bytes) {
    return TagLib::ByteVector(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned int>(bytes.size()));
}

// The tag takes ownership of frames given to addFrame, so they are made with new and not deleted
// here. Empty composer, cover or lyrics add no frame.
void fillID3v2(TagLib::ID3v2::Tag* tag, const TaggedTrack& track) {
    tag->setTitle(utf8(track.title));
    tag->setArtist(utf8(track.artist));
    tag->setAlbum(utf8(track.album));
    tag->setYear(track.year);
    if (!track.composer.empty()) {
        auto* composer = new TagLib::ID3v2::TextIdentificationFrame("TCOM", TagLib::String::UTF8);
        composer->setText(utf8(track.composer));
        tag->addFrame(composer);
    }
    if (!track.cover.empty()) {
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setMimeType(track.coverMimeType);
        picture->setPicture(bytesOf(track.cover));
        tag->addFrame(picture);
    }
    if (!track.lyrics.empty()) {
        auto* lyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        lyrics->setText(utf8(track.lyrics));
        tag->addFrame(lyrics);
    }
}

bool tagFlac(const std::string& path, const TaggedTrack& track) {
    TagLib::FLAC::File file(path.c_str());
    if (!file.isValid()) return false;
    // true creates the comment block when the file has none, so the pointer can be used directly.
    // It belongs to the file object.
    TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
    comment->setTitle(utf8(track.title));
    comment->setArtist(utf8(track.artist));
    comment->setAlbum(utf8(track.album));
    comment->setYear(track.year);
    if (!track.composer.empty()) comment->addField("COMPOSER", utf8(track.composer));
    if (!track.lyrics.empty()) comment->addField("LYRICS", utf8(track.lyrics));
    if (!track.cover.empty()) {
        auto* picture = new TagLib::FLAC::Picture;
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setMimeType(track.coverMimeType);
        picture->setData(bytesOf(track.cover));
        // The file takes ownership of the picture. Nothing reaches the disk before save().
        file.addPicture(picture);
    }
    return file.save();
}

bool tagID3v2(const std::string& path, TrackKind kind, const TaggedTrack& track) {
    switch (kind) {
        case TrackKind::kWave: {
            TagLib::RIFF::WAV::File file(path.c_str());
            if (!file.isValid()) return false;
            fillID3v2(file.ID3v2Tag(), track);
            return file.save();
        }
        case TrackKind::kAiff: {
            TagLib::RIFF::AIFF::File file(path.c_str());
            if (!file.isValid()) return false;
            fillID3v2(file.tag(), track);
            return file.save();
        }
        case TrackKind::kMP3: {
            TagLib::MPEG::File file(path.c_str());
            if (!file.isValid()) return false;
            // The fresh MP3 has no tag yet, so true asks TagLib to create one. Saving with the
            // ID3v2 flag alone leaves out the other tag types.
            fillID3v2(file.ID3v2Tag(true), track);
            return file.save(TagLib::MPEG::File::ID3v2);
        }
        // writeTaggedTrack sends FLAC to tagFlac; reaching this case gives false.
        case TrackKind::kFlac:
            break;
    }
    return false;
}

}  // namespace

const char* extensionOf(TrackKind kind) {
    switch (kind) {
        case TrackKind::kWave: return "wav";
        case TrackKind::kFlac: return "flac";
        case TrackKind::kAiff: return "aiff";
        case TrackKind::kMP3: return "mp3";
    }
    // Reached only by a value outside the enumeration.
    return "wav";
}

// When tagging fails, the untagged audio file stays on disk. An audio failure keeps the reason set
// by the writer.
bool writeTaggedTrack(const std::string& path, TrackKind kind, const TaggedTrack& track, std::string& error) {
    bool audioWritten = false;
    switch (kind) {
        case TrackKind::kWave: audioWritten = writeSine(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, track, error); break;
        case TrackKind::kFlac: audioWritten = writeSine(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, track, error); break;
        case TrackKind::kAiff: audioWritten = writeSine(path, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, track, error); break;
        case TrackKind::kMP3: audioWritten = writeSilentMP3(path, track, error); break;
    }
    if (!audioWritten) return false;
    const bool tagged = kind == TrackKind::kFlac ? tagFlac(path, track) : tagID3v2(path, kind, track);
    if (!tagged) error = "TagLib cannot tag " + path;
    return tagged;
}

}  // namespace QuorvaneBench
