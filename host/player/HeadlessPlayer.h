#ifndef QuorvaneHost_HeadlessPlayer_h
#define QuorvaneHost_HeadlessPlayer_h

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FrameOutput.h"
#include "MprisService.h"
#include "OffscreenFrames.h"
#include "PlayerOptions.h"
#include "PlayerSession.h"
#include "PrivateSessionBus.h"
#include "ProgressBar.h"
#include "Playlist.h"
#include "PulseAnalyzer.h"

namespace QuorvaneHost {

/// Plays the playlist offscreen on a clock of its own: the plug-in's view renders into memory
/// and reads the player's clock, and the player moves the clock from event to event, pulses
/// every 1/30 s and frames every 1/fps s of play time, so the same input gives the same frames.
/// For each frame it sends 'Vdrw'; the plug-in renders one frame and hands it to the frame sink
/// before the call returns (asked again while the frame waits for a result of the plug-in's).
/// Frame N (from 1) of an output is rendered at play time (N-1)/fps from its start: the start of
/// the playlist, or with --video-per-track the start of the track, each track a video and a show
/// of the plug-in of its own.
class HeadlessPlayer {
public:
    static constexpr int kPulsesPerSecond = 30;
    /// How long a pulse waits for the decoder before it takes silence (a stuck file, not a slow one).
    static constexpr std::chrono::milliseconds kDecoderPatience{10000};

    HeadlessPlayer(const PlayerOptions& options, const std::string& bundleDirectory, Playlist& playlist);
    ~HeadlessPlayer();

    /// The exit status: 0 when every frame was written, 1 otherwise (the reason on stderr).
    int run();

    /// The output used when none is given: a video of a name no other run has taken
    /// ("quorvane-video-2.mp4" when "quorvane-video.mp4" is there). The name is taken at once (an
    /// empty file made only where none was): two runs started together in one folder never pick
    /// the same one.
    static std::string reserveDefaultOutput();
    /// Removes what reserveDefaultOutput made if the run left it empty (it failed or was stopped
    /// before anything was written).
    static void giveBackUnusedOutput(const std::string& path);

private:
    static int readClock(void* userData, double* seconds);

    bool playTrack(const LoadedTrack& track, int trackIndex, bool firstTrack);
    /// --video-per-track: the track into a video of its own, the visualizer shown for it alone.
    bool playTrackIntoVideo(const LoadedTrack& track, int trackIndex);
    /// Opens an output whose frames count from the current track start; false (said why) if not.
    bool openOutput(const std::string& path);
    /// Completes the output and says where it went, or why it failed.
    bool finishOutput(const std::string& path);
    bool showVisualizer();
    void startMpris();
    /// The offscreen view on the player's clock, redrawing pending frames, with the --seed.
    QuorvaneHostView makeView();
    bool renderFrame();
    /// For --verbose: where a frame's time went (render, read-back, hand-off, the output's own).
    void printFrameTiming() const;
    void sendPulse(const LoadedTrack& track, double positionInSeconds);
    void setClock(double seconds) { clockSeconds.store(seconds); }
    bool stopWasRequested();
    /// The track's length once the decoder has reached the position (or found the end before it).
    double decodedLengthUpTo(const LoadedTrack& track, double positionInSeconds);
    /// Hands the track's sound up to the frame to the output (at the end also the last piece).
    void appendPlayedAudio(const LoadedTrack& track, uint64_t upToFrame, bool atTheEnd);

    const PlayerOptions& options;
    std::string bundleDirectory;
    Playlist& playlist;
    PrivateSessionBus privateBus;  // outlives the plug-in and MPRIS, which talk over it
    PlayerSession session;
    PulseAnalyzer analyzer;
    DecodedAudio pulseAudio;  // the frames of one pulse
    DecodedAudio audioPiece;  // sound on its way to the output
    uint64_t appendedFrames = 0;  // of the current track
    std::unique_ptr<FrameOutput> output;
    std::unique_ptr<MprisService> mpris;
    OffscreenFrames frames;
    QuorvaneHostView view{};
    ProgressBar progress;
    std::atomic<double> clockSeconds{0.0};

    double trackStartSeconds = 0.0;
    double stopSeconds = 0.0;   // the --duration limit, or 0
    bool stopRequested = false;
    double outputStartSeconds = 0.0;  // play time where the output began
    uint64_t pulseCount = 0;    // pulses sent since then: the next one is at pulseCount / 30 s
    uint64_t frameCount = 0;    // frames of the output: the next one is at frameCount / fps s
    uint64_t totalFrameCount = 0;  // frames of all outputs
    std::string failure;
    double wallStart = 0.0;
    double drawSeconds = 0.0;  // in 'Vdrw' for the output: the render step, its read-back and the hand-off
};

}  // namespace QuorvaneHost

#endif
