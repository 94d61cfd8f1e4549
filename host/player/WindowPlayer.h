#ifndef QuorvaneHost_WindowPlayer_h
#define QuorvaneHost_WindowPlayer_h

#include <chrono>
#include <memory>
#include <string>

#include "AudioPlayback.h"
#include "CoverArtLookup.h"
#include "MprisService.h"
#include "PlayerOptions.h"
#include "PlayerSession.h"
#include "Playlist.h"
#include "PrivateSessionBus.h"
#include "PulseAnalyzer.h"
#include "TrackPreloader.h"
#include "X11PlayerWindow.h"

namespace QuorvaneHost {

/// Plays the playlist in real time in an X11 window that hosts the plug-in's view, with sound
/// when a sound server answers: 30 pulses a second while playing, idle messages while paused or
/// stopped, the keys of the window and the requests that come over MPRIS.
class WindowPlayer {
public:
    static constexpr int kPulsesPerSecond = 30;
    static constexpr double kSeekStepInSeconds = 10.0;

    WindowPlayer(const PlayerOptions& options, const std::string& bundleDirectory, Playlist& playlist);
    ~WindowPlayer();

    /// The exit status: 0 after a normal quit, 1 when the window or the plug-in could not start.
    int run();

private:
    enum class State { kPlaying, kPaused, kStopped };
    /// Why a track is being loaded: what to do when it is there, or when none is found.
    enum class Change { kNone, kFirst, kAfterEnd, kNext, kPrevious, kFromTheTop };

    /// Asks for the track; it starts when loaded (at once when it was loaded ahead).
    void requestTrack(int index, int direction, Change change);
    void startRequestedTrack();
    void beginTrack(LoadedTrack loaded, int index, bool asChange);
    void endOfPlaylist();
    void pauseOrResume();
    void pause();
    void resume();
    /// Stops play and goes back to the start of the track; play then starts there.
    void stop();
    void seekBy(double seconds);
    void seekTo(double seconds);
    void next();
    void previous();
    void toggleFullScreen();
    void handleKey(unsigned long keySymbol);
    void handleWindowEvents();
    void handleMprisRequests();
    void tick();
    /// A cover from the web for the playing track, once it has come.
    void takeCoverFromTheWeb();
    void trackEnded();
    std::string windowTitle() const;
    double positionInSeconds() const;

    const PlayerOptions& options;
    std::string bundleDirectory;
    Playlist& playlist;
    PrivateSessionBus privateBus;  // outlives the plug-in and MPRIS, which talk over it
    PlayerSession session;
    PulseAnalyzer analyzer;
    AudioPlayback playback;
    TrackPreloader preloader;
    CoverArtLookup coverLookup;
    DecodedAudio pulseAudio;  // the frames of one pulse
    X11PlayerWindow window;
    std::unique_ptr<MprisService> mpris;

    LoadedTrack track;
    int trackIndex = -1;
    bool hasTrack = false;
    State state = State::kStopped;
    bool quitRequested = false;
    bool nothingPlayable = false;
    bool stoppedOnRequest = false;  // stopped by Stop, not at the end of the playlist
    Change pendingChange = Change::kNone;
    int pendingIndex = 0;
    int pendingDirection = +1;
    double playedSeconds = 0.0;  // play time so far, for --duration
    std::chrono::steady_clock::time_point lastTick;
    std::chrono::steady_clock::time_point nextPulse;
};

}  // namespace QuorvaneHost

#endif
