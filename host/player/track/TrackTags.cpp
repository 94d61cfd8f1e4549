/*
 * Collects tags from three layers of TagLib in order of preference: the basic tag, the format's
 * own frames or picture blocks, then the generic property map. Cover, lyrics, composer and release
 * id are filled only while still empty, so the order of the calls decides which source wins.
 * Everything is copied into the result, because TagLib's objects go away with the file reference
 * on return.
 */
#include "TrackTags.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

namespace QuorvaneHost {

namespace {

// An embedded picture larger than this is not a cover but a mistake or an attack.
constexpr unsigned int kMaximumCoverBytes = 32u * 1024u * 1024u;

// The argument true asks for UTF-8; TagLib's default here is Latin-1.
std::string utf8(const TagLib::String& text) { return text.to8Bit(true); }

void takePictureBytes(const TagLib::ByteVector& data, std::vector<uint8_t>& cover) {
    // A picture that is empty or too large leaves cover as it was, so a later source can still
    // fill it.
    if (data.isEmpty() || data.size() > kMaximumCoverBytes) return;
    cover.assign(reinterpret_cast<const uint8_t*>(data.data()),
                 reinterpret_cast<const uint8_t*>(data.data()) + data.size());
}

void readID3v2(TagLib::ID3v2::Tag* tag, TrackTags& tags) {
    if (tag == nullptr) return;
    const TagLib::ID3v2::FrameList pictures = tag->frameList("APIC");
    const TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
    for (TagLib::ID3v2::Frame* frame : pictures) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture == nullptr) continue;
        // The first picture is held as a fallback until a front cover turns up: with back, front,
        // front the second is chosen and the loop ends.
        if (chosen == nullptr || picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
            chosen = picture;
            if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) break;
        }
    }
    if (chosen != nullptr && tags.coverBytes.empty()) takePictureBytes(chosen->picture(), tags.coverBytes);
    for (TagLib::ID3v2::Frame* frame : tag->frameList("USLT")) {
        auto* lyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame);
        // A frame with empty text leaves the field empty, so the next frame is tried; the first
        // one with text wins.
        if (lyrics != nullptr && tags.lyrics.empty()) tags.lyrics = utf8(lyrics->text());
    }
}

// The list is copied but its elements are pointers, so the pictures themselves still belong to the
// file or comment they came from.
void readFLACPictures(TagLib::List<TagLib::FLAC::Picture*> pictures, TrackTags& tags) {
    const TagLib::FLAC::Picture* chosen = nullptr;
    for (TagLib::FLAC::Picture* picture : pictures) {
        if (chosen == nullptr || picture->type() == TagLib::FLAC::Picture::FrontCover) {
            chosen = picture;
            if (picture->type() == TagLib::FLAC::Picture::FrontCover) break;
        }
    }
    if (chosen != nullptr && tags.coverBytes.empty()) takePictureBytes(chosen->data(), tags.coverBytes);
}

void readXiphComment(TagLib::Ogg::XiphComment* comment, TrackTags& tags) {
    if (comment == nullptr) return;
    readFLACPictures(comment->pictureList(), tags);
}

/// Composer and lyrics are not in TagLib's basic tag; every format maps them to properties.
void readProperties(const TagLib::PropertyMap& properties, TrackTags& tags) {
    for (const auto& property : properties) {
        const TagLib::String key = property.first.upper();
        if (property.second.isEmpty()) continue;
        if (tags.composer.empty() && key == "COMPOSER") tags.composer = utf8(property.second.front());
        // The prefix form takes in keys that carry a description: "LYRICS:ENG" matches, "LYRICSX"
        // does not. Of several values under one key only the first is used.
        const bool isLyrics = key == "LYRICS" || key.startsWith("LYRICS:") || key == "UNSYNCEDLYRICS";
        if (tags.lyrics.empty() && isLyrics) tags.lyrics = utf8(property.second.front());
        // Vorbis comments and ID3v2's "MusicBrainz Album Id" both come as this key.
        if (tags.releaseId.empty() && key == "MUSICBRAINZ_ALBUMID") tags.releaseId = utf8(property.second.front());
    }
}

}  // namespace

TrackTags TrackTags::readFromFile(const std::string& path) {
    TrackTags tags;
    // False skips TagLib's reading of the audio properties such as length and bit rate, which
    // nothing here uses.
    TagLib::FileRef reference(path.c_str(), false);
    if (reference.isNull() || reference.file() == nullptr || !reference.file()->isValid()) return tags;
    if (const TagLib::Tag* tag = reference.tag()) {
        tags.title = utf8(tag->title());
        tags.artist = utf8(tag->artist());
        tags.album = utf8(tag->album());
        // TagLib gives 0 for a missing year. Larger numbers are left out because the field has 16
        // bits: 70000 would wrap to 4464.
        if (tag->year() > 0 && tag->year() < 65536) tags.year = static_cast<uint16_t>(tag->year());
    }
    TagLib::File* file = reference.file();
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        readID3v2(mpeg->ID3v2Tag(), tags);
    } else if (auto* wave = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        readID3v2(wave->ID3v2Tag(), tags);
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        readID3v2(aiff->tag(), tags);
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        // The picture blocks come before the pictures inside the comment, so a usable block wins.
        readFLACPictures(flac->pictureList(), tags);
        readXiphComment(flac->xiphComment(), tags);
    } else {
        // The cast gives null for a tag of another kind, which readXiphComment accepts; such a
        // file still has its basic tag and properties.
        readXiphComment(dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag()), tags);
    }
    // Comes last so that lyrics from an ID3v2 frame are kept and the properties only fill gaps.
    readProperties(file->properties(), tags);
    return tags;
}

}  // namespace QuorvaneHost
