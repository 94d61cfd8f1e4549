#ifndef VisualOnlineLyrics_h
#define VisualOnlineLyrics_h

#include <cstdint>
#include <string>

#include "VisualDownloadQueue.h"
#include "VisualItemIdentifier.h"

namespace Orbel {

/// Synced lyrics from an LRCLIB server for a track whose host has none, when the user asks for
/// them (kOnlineLyricsPref): GET {server}/api/get?artist_name=...&track_name=...&album_name=...
/// &duration=... (seconds), which answers JSON with "syncedLyrics" (LRC), "plainLyrics" and
/// "instrumental", or 404 when it knows none. The synced lyrics are taken, else the plain ones.
///
/// One worker per track asks; the answer, and the absence of one, is kept in the user's cache
/// folder (VisualWebCache, "lyrics"), so a track is asked for once. The worker posts the lyrics
/// as kStringWithIdentifierLoadedAndCreatedMsg under an identifier of its request; the render
/// step takes them only while the track it asked for is still the current one. Limits of its
/// own (Limits): the answer's size, the update check's time limits and redirect rules.
class VisualOnlineLyrics {
public:
    /// What is asked: the track as the host describes it.
    struct Track {
        std::string artist;  // UTF-8
        std::string title;
        std::string album;
        uint32_t durationInSeconds = 0;
    };

    struct Limits {
        VisualHTTPClient::Limits transfer;
        uint32_t inactivityTimeoutInMS;
    };

    /// A lyrics answer is a few kilobytes: 1 MiB is far beyond any honest one.
    static constexpr uint64_t kMaximumAnswerBytes = 1024 * 1024;
    static constexpr const char* kDefaultServer = "https://lrclib.net";
    /// Replaces the server; set but empty, no lyrics are asked for.
    static constexpr const char* kServerVariable = "QUORVANE_LYRICS_SERVER";
    static constexpr const char* kCacheKind = "lyrics";

    VisualOnlineLyrics() = delete;

    /// The answer's size cap, the update check's connect and total time limits, its time without
    /// data and its redirects.
    static Limits defaultLimits();
    /// Limits of lookups started from now on (tests shorten them).
    static void setLimits(const Limits& limits);

    /// $QUORVANE_LYRICS_SERVER when set, else kDefaultServer; empty: no lookups.
    static std::string server();
    /// The request's URL, every value percent-encoded; empty when the server is not an http or
    /// https address.
    static std::string requestURL(const std::string& server, const Track& track);

    /// Render thread, when the host had no lyrics for the current track: starts the lookup of
    /// its lyrics unless the user does not want it, the track was looked up already, it is a
    /// stream or it has no name. Answers whether a lookup started.
    static bool lookUpLyricsOfCurrentTrack();
    /// Whether a notification of this identifier is the answer of the lookup of the current track.
    static bool answerBelongsToCurrentTrack(const VisualItemIdentifier& identifier);

    /// The lyrics of a server's answer: the synced ones when there are, else the plain ones;
    /// empty for an instrumental track. False, with the problem, for an answer that is not a JSON
    /// object or holds one of the three keys with a value of another type.
    static bool lyricsOfAnswer(const std::string& answer, std::string& lyrics, std::string& problem);

    /// The worker (thread procedure), owning its request; result 0, or 1001 when no usable answer
    /// came.
    static int32_t lookUp(void* request);
    /// The same lookup, done on the calling thread; the lyrics (empty when there are none), or
    /// false when no usable answer came (logged).
    static bool lookUpNow(const std::string& url, std::string& lyrics);
};

}  // namespace Orbel

#endif
