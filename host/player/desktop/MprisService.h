#ifndef QuorvaneHost_MprisService_h
#define QuorvaneHost_MprisService_h

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "GLibLoopThread.h"
#include "LoadedTrack.h"
#include "PrivateFolder.h"

struct _GDBusConnection;
struct _GDBusNodeInfo;

namespace QuorvaneHost {

/// The player on the session bus as an MPRIS media player, "org.mpris.MediaPlayer2.quorvane"
/// (a follower's: "org.mpris.MediaPlayer2.quorvane.follower"; with ".instance<pid>" added when
/// another player holds that name): track metadata with the
/// title, artists, album, the lyrics ("xesam:asText") and the cover ("mpris:artUrl", a file://
/// URL of the cover written to a private folder), the playback status and position, the volume
/// (settable where there is sound output), and the methods PlayPause, Play, Pause, Stop, Next,
/// Previous, Seek, SetPosition (a stale track id or a position outside the track is ignored) and
/// Quit. The lyrics script of the plug-in reads the lyrics from here.
///
/// GDBus runs on a thread of its own with its own main context; the player only posts state
/// and takes requests from a queue, so nothing here waits for the bus.
class MprisService {
public:
    static constexpr const char* kBusName = "org.mpris.MediaPlayer2.quorvane";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    /// The name of the player's desktop file, without ".desktop".
    static constexpr const char* kDesktopEntry = "quorvane-player";

    enum class PlaybackStatus { kPlaying, kPaused, kStopped };
    enum class Command { kPlayPause, kPlay, kPause, kStop, kNext, kPrevious, kSeek, kSetPosition, kSetVolume, kQuit };
    struct Request {
        Command command;
        int64_t microseconds = 0;  // Seek: offset; SetPosition: position
        double volume = 1.0;       // SetVolume: 0 ... 1
    };

    /// interactive: whether the player follows Play, Pause, PlayPause, Next, Previous, Seek and
    /// SetPosition (a headless render follows Stop and Quit only, and its Can* properties say so).
    /// busName: the name to take (a follower takes one of its own, which followers pass by).
    explicit MprisService(bool interactive, std::string busName = kBusName);
    ~MprisService();
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

    /// Whether the environment names a session bus (without one nothing is started: GDBus would
    /// otherwise try to launch a bus of its own).
    static bool sessionBusIsAvailable();
    /// Connects and takes the name; false (with a reason) when there is no bus or it refuses.
    bool start(std::string& error);
    void stop();
    bool isRunning() const { return running; }
    /// The name taken on the bus.
    std::string getBusName() const;

    void setTrack(const LoadedTrack& track, int trackNumber, bool hasNext, bool hasPrevious);
    void setStatus(PlaybackStatus status);
    /// Position of the play, read by clients when they ask (no signal).
    void setPosition(int64_t microseconds);
    /// Announces a jump in the position (the Seeked signal).
    void announceSeek(int64_t microseconds);
    /// Whether clients may set the volume (only where there is sound output), and its value.
    void setVolumeControl(bool settable, double volume);

    bool takeRequest(Request& request);
    /// Readable (an eventfd) while requests wait; for poll().
    int getWakeDescriptor() const { return wakeDescriptor; }

private:
    struct Internals;

    void runBusThread();
    void pushRequest(Request request);
    void wakePlayer();
    std::string currentTrackId() const;
    bool acceptsPosition(const std::string& trackId, int64_t microseconds) const;
    void emitPlayerPropertiesChanged(const char* const* names);

    const bool interactive;
    const std::string baseBusName;
    int wakeDescriptor = -1;
    GLibLoopThread loopThread;
    bool running = false;

    mutable std::mutex stateMutex;  // everything below up to the queue
    std::condition_variable startedCondition;
    bool startFinished = false;
    std::string startError;
    std::string busName;
    _GDBusConnection* connection = nullptr;
    _GDBusNodeInfo* introspection = nullptr;
    unsigned int nameOwnerId = 0;
    unsigned int registrationIds[2] = {0, 0};

    std::string title, album, lyrics, artUrl, url;
    std::string artist;
    int64_t lengthInMicroseconds = 0;
    int trackNumber = 0;
    bool hasNext = false, hasPrevious = false;
    PlaybackStatus status = PlaybackStatus::kStopped;
    int64_t positionInMicroseconds = 0;
    bool volumeIsSettable = false;
    double volume = 1.0;

    std::deque<Request> requests;
    PrivateFolder coverFolder;
    std::string coverPath;

    friend struct MprisCallbacks;
};

}  // namespace QuorvaneHost

#endif
