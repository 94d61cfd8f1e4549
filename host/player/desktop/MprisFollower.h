#ifndef QuorvaneHost_MprisFollower_h
#define QuorvaneHost_MprisFollower_h

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "CoverFetcher.h"
#include "FollowedPlayerState.h"
#include "GLibLoopThread.h"

struct _GDBusConnection;
struct _GVariant;

namespace QuorvaneHost {

/// Follows another media player over MPRIS on the session bus: "org.mpris.MediaPlayer2.NAME",
/// or without a name the player that is playing (and, when it stops or goes, the next one that
/// plays). Its metadata, playback status and position arrive in a FollowedPlayerState from the
/// player's signals (PropertiesChanged, Seeked) and from reading its position now and then; the
/// cover its metadata names (or, when it names none, the one in the tags or the folder of the
/// local file it plays, with the file's release id) is fetched by a CoverFetcher, off the bus's
/// thread, so that a slow art server holds back no play event. The bus's NameOwnerChanged tells
/// when the followed player goes or restarts under its name (its signals then come from the new
/// owner). Players of this process (our own MPRIS service) and other followers (kFollowerBusName)
/// are never followed.
///
/// Nothing a player sends is trusted: values of the wrong type are ignored, with one line per
/// followed player; FollowedPlayerState keeps positions, lengths and rates within bounds.
///
/// GDBus runs on a thread of its own with its own main context; the caller takes events and
/// reads the position without waiting for the bus.
class MprisFollower {
public:
    static constexpr const char* kNamePrefix = "org.mpris.MediaPlayer2.";
    /// The name a follower's own MPRIS service takes (with ".instance<pid>" when taken): a
    /// follower shows another player's music, and following it would follow a copy.
    static constexpr const char* kFollowerBusName = "org.mpris.MediaPlayer2.quorvane.follower";
    /// How often the player's position is read and, while nothing plays, players are looked for.
    static constexpr unsigned kPollIntervalInMS = 250;
    /// Milliseconds one question to another player may take.
    static constexpr int kCallTimeoutInMS = 2000;

    /// playerName: NAME of org.mpris.MediaPlayer2.NAME, or empty for whichever plays.
    MprisFollower(std::string playerName, FollowedPlayerState::Clock clock);
    ~MprisFollower();
    MprisFollower(const MprisFollower&) = delete;
    MprisFollower& operator=(const MprisFollower&) = delete;

    /// Connects to the session bus; false with a reason.
    bool start(std::string& error);
    void stop();

    bool takeEvent(FollowedPlayerState::Event& event);
    int64_t positionInMicroseconds() const;
    /// The bus name of the followed player; empty while none is followed.
    std::string getFollowedName() const;

    /// The user's keys: sent to the followed player without waiting for an answer.
    void playPause() { callPlayer("PlayPause"); }
    void next() { callPlayer("Next"); }
    void previous() { callPlayer("Previous"); }

    /// The metadata dictionary (a{sv}) as a track; the cover is not loaded here. An entry of the
    /// wrong type is left out, and the first one is named in wrongType (when given).
    static FollowedTrack trackFromMetadata(_GVariant* metadata, std::string* wrongType = nullptr);
    /// Whether a bus name is another follower's.
    static bool isFollowerName(const std::string& busName);

private:
    friend struct MprisFollowerCallbacks;

    void runBusThread();
    void poll();
    void lookForPlayer();
    bool follow(const std::string& busName);
    void unfollow();
    void takeProperties(_GVariant* properties);
    void ownerChanged(const std::string& name, const std::string& newOwner);
    /// Gives the track its cover when it is loaded; else names the source to fetch (mutex held).
    void giveCoverOrChooseFetchLocked(FollowedTrack& track, CoverSource& coverToFetch);
    void coverLoaded(const CoverSource& source, const CoverImage& cover, const std::string& releaseId,
                     const std::string& error);
    /// One line per followed player that sends a value of the wrong type; mutex held.
    void reportWrongTypeLocked(const std::string& what);
    void callPlayer(const char* method);

    const std::string playerName;
    GLibLoopThread loopThread;
    bool running = false;
    _GDBusConnection* connection = nullptr;  // set and cleared on the bus thread, under mutex
    unsigned subscriptions[3] = {0, 0, 0};
    CoverFetcher coverFetcher;

    mutable std::mutex mutex;  // guards everything below
    std::condition_variable startedCondition;
    bool startFinished = false;
    std::string startError;
    FollowedPlayerState state;
    std::string followedName;    // well-known name
    std::string followedOwner;   // its unique name, the sender of its signals
    bool wrongTypeReported = false;  // for the followed player
    bool followerNameReported = false;  // bus thread only
    CoverSource requestedCover;     // the newest cover asked of the fetcher
    CoverSource loadedCoverSource;  // the cover of this source is in loadedCover
    CoverImage loadedCover;
    std::string loadedReleaseId;    // of an audio file
};

}  // namespace QuorvaneHost

#endif
