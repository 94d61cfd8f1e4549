#ifndef QuorvaneHost_FollowedPlayerState_h
#define QuorvaneHost_FollowedPlayerState_h

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "CoverImage.h"
#include "CoverSource.h"

namespace QuorvaneHost {

/// The track another media player announces over MPRIS, in the terms the player uses.
struct FollowedTrack {
    std::string trackId;
    std::string title;
    std::string artist;  // the artists joined with ", "
    std::string album;
    std::string artUrl;
    std::string lyrics;  // "xesam:asText"
    std::string url;
    int64_t lengthInMicroseconds = 0;
    int trackNumber = 0;
    CoverImage cover;    // loaded from artUrl, else from the local file at url; may be empty
    std::string releaseId;  // the MusicBrainz release id in the tags of the local file at url

    /// Whether both describe the same piece of music (the id when both have one).
    bool isSameTrackAs(const FollowedTrack& other) const;
    /// Whether anything the visualizer shows differs.
    bool showsTheSameAs(const FollowedTrack& other) const;
    /// artUrl, else the local file (a file:// url) whose tags or folder may hold a picture;
    /// empty when the player names neither.
    CoverSource coverSource() const;
};

enum class FollowedStatus { kPlaying, kPaused, kStopped };

/// What is known of the followed player: its track, its playback status and its position. The
/// bus side feeds it what the player says; the visualizer side takes the changes as events, in
/// order, and reads the position, which runs on from the last report at the player's rate while
/// it plays (MPRIS announces jumps, not the running position). A position report far from the
/// expected one counts as a seek, for players that do not announce theirs.
///
/// Nothing from the bus is taken on trust: positions are kept within the track (within
/// kLongestInMicroseconds where its length is unknown), a length of zero, below zero or beyond
/// kLongestInMicroseconds counts as unknown, and a rate outside kSlowestRate ... kFastestRate (or
/// not a number) is ignored.
class FollowedPlayerState {
public:
    using Clock = std::function<double()>;  // seconds on a steady clock

    /// A reported position further than this from the expected one is taken as a seek.
    static constexpr int64_t kSeekToleranceInMicroseconds = 1500000;
    /// A week: no track is longer, and every position fits the plug-in's 32-bit milliseconds.
    static constexpr int64_t kLongestInMicroseconds = 7LL * 24 * 3600 * 1000000;
    static constexpr double kSlowestRate = 1.0 / 64;
    static constexpr double kFastestRate = 64.0;

    struct Event {
        enum class Kind { kTrack, kStatus, kSeek, kGone, kCover };
        Kind kind = Kind::kStatus;
        FollowedTrack track;           // kTrack; kCover: the current track with its cover
        FollowedStatus status = FollowedStatus::kStopped;  // kStatus
        int64_t positionInMicroseconds = 0;                // kSeek
    };

    explicit FollowedPlayerState(Clock clock);

    /// A player is followed from now on: its whole state at once, as events.
    void begin(const FollowedTrack& track, FollowedStatus status, int64_t positionInMicroseconds, double rate);
    /// The followed player has gone from the bus.
    void end();
    bool isFollowing() const { return following; }

    void updateTrack(const FollowedTrack& track);
    /// The cover of the source has been loaded (cover, release id or both): it is the current
    /// track's when that track's cover still comes from the source (a download for an earlier
    /// track changes nothing).
    void takeCover(const CoverSource& source, const CoverImage& cover, const std::string& releaseId);
    void updateStatus(FollowedStatus status);
    /// false (and nothing changes) for a rate outside kSlowestRate ... kFastestRate.
    bool updateRate(double rate);
    /// A position read from the player (no event unless it is far from the expected one).
    void updatePosition(int64_t positionInMicroseconds);
    /// The player announced a jump (the Seeked signal).
    void seeked(int64_t positionInMicroseconds);

    int64_t positionInMicroseconds() const;
    FollowedStatus getStatus() const { return status; }
    const FollowedTrack& getTrack() const { return track; }
    bool takeEvent(Event& event);

    /// The status a PlaybackStatus text names; false for a text MPRIS does not define.
    static bool statusFromText(const std::string& text, FollowedStatus& status);

    /// The length, or 0 (unknown) where it is not a usable one.
    static int64_t usableLength(int64_t lengthInMicroseconds);
    static bool isUsableRate(double rate);

private:
    /// The last position a position may have: the track's end, or kLongestInMicroseconds.
    int64_t lastPosition() const;
    void setPosition(int64_t positionInMicroseconds);
    void pushSeek(int64_t positionInMicroseconds);
    void push(Event event) { events.push_back(std::move(event)); }

    Clock clock;
    bool following = false;
    FollowedTrack track;
    FollowedStatus status = FollowedStatus::kStopped;
    double rate = 1.0;
    int64_t reportedPosition = 0;
    double reportedAtSeconds = 0.0;
    std::deque<Event> events;
};

}  // namespace QuorvaneHost

#endif
