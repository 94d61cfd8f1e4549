#ifndef QuorvaneHost_FollowSession_h
#define QuorvaneHost_FollowSession_h

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "CoverArtLookup.h"
#include "DecodedAudio.h"
#include "FrameOutput.h"
#include "LoadedTrack.h"
#include "MonitorCapture.h"
#include "MprisFollower.h"
#include "MprisService.h"
#include "OffscreenFrames.h"
#include "PlayerOptions.h"
#include "PlayerSession.h"
#include "PulseAnalyzer.h"
#include "X11PlayerWindow.h"

namespace QuorvaneHost {

/// quorvane-player --follow: the plug-in shows what another media player plays. The followed
/// player's track becomes the track record (play, track change), its playback status play and
/// stop, its jumps position messages; the pulses are the desktop's sound from the monitor
/// source, analysed as decoded files are. The followed track is also published on our own MPRIS
/// service, so that the plug-in's lyrics script reaches its text as it does for our own files.
/// In a window the keys space, n and p control the followed player; headless, frames are
/// rendered on the wall clock into the output until --duration has passed.
class FollowSession {
public:
    static constexpr int kPulsesPerSecond = 30;

    FollowSession(const PlayerOptions& options, const std::string& bundleDirectory);
    ~FollowSession();
    FollowSession(const FollowSession&) = delete;
    FollowSession& operator=(const FollowSession&) = delete;

    /// The exit status: 0 when the run ended normally, 1 otherwise (the reason on stderr).
    int run();

private:
    static int readClock(void* userData, double* seconds);

    bool startFollowing();
    void startSound();
    void handleFollowerEvents();
    void takeTrack(const FollowedTrack& followed);
    void setPlaying(bool nowPlaying);
    void sendPulse();
    void takeFollowedCover(const FollowedTrack& followed);
    /// A cover from the web for the followed track, once it has come.
    void takeCoverFromTheWeb();
    /// The track's cover came after the track: to our MPRIS service and, while it plays, the plug-in.
    void publishLateCover();
    bool quitWasRequested();
    double secondsSinceStart() const;

    int runHeadless();
    bool renderFrame();
    int runWindow();
    void handleKey(unsigned long keySymbol);

    const PlayerOptions& options;
    std::string bundleDirectory;
    PlayerSession session;
    PulseAnalyzer analyzer;
    MonitorCapture capture;
    DecodedAudio soundWindow;
    std::unique_ptr<MprisFollower> follower;
    std::unique_ptr<MprisService> mpris;
    CoverArtLookup coverLookup;
    std::unique_ptr<FrameOutput> output;
    OffscreenFrames frames;
    X11PlayerWindow window;

    LoadedTrack track;         // the followed track as the plug-in knows it
    bool playing = false;      // the plug-in was told play, and no stop since
    bool quitRequested = false;
    int publishedTracks = 0;
    double startSeconds = 0.0;
    std::atomic<double> clockSeconds{0.0};
    uint64_t frameCount = 0;
};

}  // namespace QuorvaneHost

#endif
