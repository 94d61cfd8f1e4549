#ifndef QuorvaneHost_CoverArtArchive_h
#define QuorvaneHost_CoverArtArchive_h

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CoverImage.h"
#include "LoadedTrack.h"
#include "WebDownload.h"

namespace QuorvaneHost {

/// The front cover of a release from the Cover Art Archive, for a track whose tags name its
/// MusicBrainz release id and that has no picture of its own, when the user asks for it
/// (kOnlineCoverArtPref): GET {server}/release/{id}/front-500, which redirects to the image, or
/// answers 404 when the archive has none. Only the release id is sent.
///
/// Covers, and the archive's answer that it has none, are kept in the user's cache folder
/// (<cache>/quorvane/covers/<id>.cover and <id>.none), so a release is asked for once; a "none"
/// is asked again after a week. Files are written whole (a temporary file renamed, 0600, folder
/// 0700) and read back as any picture from outside: a regular file within the size cap that
/// decodes as a whole JPEG or PNG.
class CoverArtArchive {
public:
    static constexpr const char* kDefaultServer = "https://coverartarchive.org";
    /// Replaces the server; set but empty, no covers are asked for.
    static constexpr const char* kServerVariable = "QUORVANE_COVER_ART_SERVER";
    /// As a followed player's cover may be.
    static constexpr std::size_t kMaximumBytes = 16u * 1024u * 1024u;
    static constexpr long kNoAnswerLifetimeInSeconds = 7L * 24 * 60 * 60;

    /// The size cap, and the update check's time limits and redirects (at most 3).
    static WebDownload::Limits limits();
    /// $QUORVANE_COVER_ART_SERVER when set, else kDefaultServer; empty: no lookups.
    static std::string server();
    /// A MusicBrainz id: 8-4-4-4-12 hexadecimal digits. Nothing else reaches a URL or a file name.
    static bool isReleaseId(const std::string& text);

    enum class Result {
        kFound,   ///< the cover is in the image given
        kNone,    ///< the archive has none (it said so, less than a week ago)
        kFailed   ///< no usable answer: the reason says why
    };

    /// The release's cover kept in the cache, without asking anyone.
    static bool findCached(const std::string& releaseId, CoverImage& cover);
    /// The release's cover from the cache, else from the server (then kept). A failure is said
    /// in one line on standard error, unless shouldStop (may be empty), which is asked during the
    /// transfer, ended it.
    static Result fetch(const std::string& releaseId, CoverImage& cover, const std::function<bool()>& shouldStop);
    /// Whether the player asks for the track's cover: the track has no picture, its tags name a
    /// release, and the user wants it (kOnlineCoverArtPref of the run, else of the preference file).
    static bool isWantedFor(const LoadedTrack& track,
                            const std::vector<std::pair<std::string, std::string>>& runPreferences);

private:
    static Result lookUp(const std::string& releaseId, CoverImage& cover, const std::function<bool()>& shouldStop,
                         std::string& error);
};

}  // namespace QuorvaneHost

#endif
