/*
 * Builds a track in one pass over a path: the audio is opened first, because a failure there ends
 * the load, then tags, cover and lyrics are filled in, and the overrides are written last so that
 * they win. The steps share the caller's track and its warnings text, to which whole lines are
 * appended, so earlier warnings survive. The same path is also the base for finding pictures and
 * lyrics beside the file.
 */
#include "TrackLoader.h"

#include <sys/stat.h>

#include "AudioDecoder.h"
#include "LyricsText.h"
#include "TrackTags.h"
#include "UTF8Text.h"

namespace QuorvaneHost {

std::string TrackLoader::titleFromPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 stays, so ".flac" is kept whole rather than becoming an empty title;
    // "/a/b.live.mp3" gives "b.live".
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

void TrackLoader::applyOverrides(const TrackOverrides& overrides, LoadedTrack& track) {
    if (!overrides.cover.isEmpty()) track.cover = overrides.cover;
    // The texts go by their flags, not by being empty, so an empty title can replace the one from
    // the tags.
    if (overrides.hasLyrics) track.lyrics = overrides.lyrics;
    if (overrides.hasTitle) track.description.name = overrides.title;
    if (overrides.hasArtist) track.description.artist = overrides.artist;
    if (overrides.hasAlbum) track.description.album = overrides.album;
}

void TrackLoader::findCover(const std::string& path, const TrackTags& tags, CoverImage& cover, std::string& warnings) {
    std::string reason;
    if (!tags.coverBytes.empty() && !cover.assign(tags.coverBytes, reason))
        warnings += "the embedded cover is skipped: " + reason + "\n";
    // A refused embedded picture does not end the search: while cover is still empty, the picture
    // beside the file gets its turn.
    if (!cover.isEmpty()) return;
    const std::string coverPath = CoverImage::findBesideAudioFile(path);
    if (!coverPath.empty() && !cover.loadFile(coverPath, reason)) warnings += coverPath + " is skipped: " + reason + "\n";
}

bool TrackLoader::loadFile(const std::string& path, const TrackOverrides& overrides, LoadedTrack& track,
                           std::string& error, std::string& warnings) {
    // Reset before the open, so a reused object does not keep the previous track when this one
    // fails.
    track = LoadedTrack();
    std::string damage;
    std::unique_ptr<AudioSource> source = AudioDecoder::openFile(path, error, damage);
    if (!source) return false;
    if (!damage.empty()) warnings += damage + "\n";
    auto audio = std::make_shared<StreamingAudio>(std::move(source), path);
    track.sourcePath = path;
    track.audio = audio;

    const TrackTags tags = TrackTags::readFromFile(path);
    TrackDescription& description = track.description;
    description.name = tags.title.empty() ? titleFromPath(path) : tags.title;
    description.artist = tags.artist;
    description.album = tags.album;
    description.composer = tags.composer;
    description.year = tags.year;
    description.totalTimeInMS = audio->durationInMS();
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) description.sizeInBytes = static_cast<uint64_t>(status.st_size);

    track.releaseId = tags.releaseId;
    if (overrides.cover.isEmpty()) findCover(path, tags, track.cover, warnings);
    if (!overrides.hasLyrics) {
        // Embedded lyrics that are too large or not valid UTF-8 leave the field empty, which makes
        // the search beside the file below run.
        if (tags.lyrics.size() > LyricsText::kMaximumFileBytes)
            warnings += "the embedded lyrics are skipped: larger than 256 KiB\n";
        else if (UTF8Text::isValid(tags.lyrics))
            track.lyrics = LyricsText::normalised(tags.lyrics);
        if (track.lyrics.empty()) {
            const std::string lyricsPath = LyricsText::findBesideAudioFile(path);
            std::string reason;
            if (!lyricsPath.empty() && !LyricsText::loadFile(lyricsPath, track.lyrics, reason)) {
                warnings += lyricsPath + " is skipped: " + reason + "\n";
                track.lyrics.clear();
            }
        }
    }
    applyOverrides(overrides, track);
    return true;
}

}  // namespace QuorvaneHost
