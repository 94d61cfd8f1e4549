#ifndef QuorvaneHost_FollowedPlayerState_h
#define QuorvaneHost_FollowedPlayerState_h

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "CoverImage.h"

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
    CoverImage cover;    // loaded from artUrl; empty when there is none or it was refused

    /// Whether both describe the same piece of music (the id when both have one).
    bool isSameTrackAs(const FollowedTrack& other) const;
    /// Whether anything the visualizer shows differs.
    bool showsTheSameAs(const FollowedTrack& other) const;
};

enum class FollowedStatus { kPlaying, kPaused, kStopped };

/// What is known of the followed player: its track, its playback status and its position. The
/// bus side feeds it what the player says; the visualizer side takes the changes as events, in
/// order, and reads the position, which runs on from the last report at the player's rate while
/// it plays (MPRIS announces jumps, not the running position). A position report far from the
/// expected one counts as a seek, for players that do not announce theirs.
class FollowedPlayerState {
public:
    using Clock = std::function<double()>;  // seconds on a steady clock

    /// A reported position further than this from the expected one is taken as a seek.
    static constexpr int64_t kSeekToleranceInMicroseconds = 1500000;

    struct Event {
        enum class Kind { kTrack, kStatus, kSeek, kGone };
        Kind kind = Kind::kStatus;
        FollowedTrack track;           // kTrack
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
    void updateStatus(FollowedStatus status);
    void updateRate(double rate);
    /// A position read from the player (no event unless it is far from the expected one).
    void updatePosition(int64_t positionInMicroseconds);
    /// The player announced a jump (the Seeked signal).
    void seeked(int64_t positionInMicroseconds);

    int64_t positionInMicroseconds() const;
    FollowedStatus getStatus() const { return status; }
    const FollowedTrack& getTrack() const { return track; }
    bool takeEvent(Event& event);

    static FollowedStatus statusFromText(const std::string& text);

private:
    void setPosition(int64_t positionInMicroseconds);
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
