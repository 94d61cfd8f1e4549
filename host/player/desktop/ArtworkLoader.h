#ifndef QuorvaneHost_ArtworkLoader_h
#define QuorvaneHost_ArtworkLoader_h

#include <atomic>
#include <cstddef>
#include <string>

#include "CoverImage.h"

namespace QuorvaneHost {

/// Fetches the cover another player names with "mpris:artUrl": a file:// URL is read directly
/// when it names a regular file, an http:// or https:// URL is downloaded with libcurl; both
/// within a size cap, a download also within a time limit. Other schemes are refused. What
/// arrives must be a whole JPEG or PNG image.
class ArtworkLoader {
public:
    static constexpr std::size_t kMaximumBytes = 16u * 1024u * 1024u;
    static constexpr long kDownloadTimeLimitInMS = 5000;
    static constexpr long kMaximumRedirects = 5;

    /// false with a reason when the URL is refused or its image cannot be had. A download ends
    /// soon after *cancelled (when given) becomes true.
    static bool load(const std::string& url, CoverImage& cover, std::string& error,
                     std::size_t maximumBytes = kMaximumBytes, long timeLimitInMS = kDownloadTimeLimitInMS,
                     const std::atomic<bool>* cancelled = nullptr);
    /// For a player that names no picture: the picture in the tags of the local audio file its
    /// track URL (xesam:url) names, or beside it, as the player finds its own files' covers, and
    /// the file's MusicBrainz release id. Nothing unless the URL is a file:// URL of a regular file.
    static void loadOfAudioFile(const std::string& trackUrl, CoverImage& cover, std::string& releaseId);
    /// The path of a file:// URL (percent escapes decoded, "localhost" as host allowed); false for
    /// another scheme, a remote host, a relative path or a bad escape.
    static bool pathOfFileURL(const std::string& url, std::string& path);

private:
    static bool download(const std::string& url, std::size_t maximumBytes, long timeLimitInMS,
                         const std::atomic<bool>* cancelled, std::vector<uint8_t>& bytes, std::string& error);
};

}  // namespace QuorvaneHost

#endif
