#ifndef QuorvaneHost_MprisFollower_h
#define QuorvaneHost_MprisFollower_h

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "FollowedPlayerState.h"
#include "GLibLoopThread.h"

struct _GDBusConnection;
struct _GVariant;

namespace QuorvaneHost {

/// Follows another media player over MPRIS on the session bus: "org.mpris.MediaPlayer2.NAME",
/// or without a name the player that is playing (and, when it stops or goes, the next one that
/// plays). Its metadata, playback status and position arrive in a FollowedPlayerState from the
/// player's signals (PropertiesChanged, Seeked) and from reading its position now and then; the
/// cover its metadata names is fetched here, off the visualizer's thread. Players of this
/// process (our own MPRIS service) are never followed.
///
/// GDBus runs on a thread of its own with its own main context; the caller takes events and
/// reads the position without waiting for the bus.
class MprisFollower {
public:
    static constexpr const char* kNamePrefix = "org.mpris.MediaPlayer2.";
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

    /// The metadata dictionary (a{sv}) as a track; the cover is not loaded here.
    static FollowedTrack trackFromMetadata(_GVariant* metadata);

private:
    friend struct MprisFollowerCallbacks;

    void runBusThread();
    void poll();
    void lookForPlayer();
    bool follow(const std::string& busName);
    void unfollow();
    void takeProperties(_GVariant* properties, bool whole);
    void loadCover(FollowedTrack& track);
    void callPlayer(const char* method);

    const std::string playerName;
    GLibLoopThread loopThread;
    bool running = false;
    _GDBusConnection* connection = nullptr;  // set and cleared on the bus thread, under mutex
    unsigned subscriptions[2] = {0, 0};

    mutable std::mutex mutex;  // guards everything below
    std::condition_variable startedCondition;
    bool startFinished = false;
    std::string startError;
    FollowedPlayerState state;
    std::string followedName;    // well-known name
    std::string followedOwner;   // its unique name, the sender of its signals
    std::string loadedArtUrl;    // the cover of this URL is in loadedCover
    CoverImage loadedCover;
};

}  // namespace QuorvaneHost

#endif
