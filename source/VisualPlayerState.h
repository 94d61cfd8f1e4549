#ifndef VisualPlayerState_h
#define VisualPlayerState_h

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Orbel {

/// What the host player is doing.
enum AudioPlayState : int32_t {
    kAudioIsNotPlaying = 0,  ///< stopped, or never started
    kAudioIsPlaying = 1,     ///< playing, start or resume phase over
    kAudioPlayPaused = 2,    ///< stopped with time left on the track
    kAudioPlayStarted = 3,   ///< play of a new track has just begun
    kAudioPlayResumed = 5    ///< play has just resumed after a pause
};

/// Whether and how the visualizer is shown. A bit set: readers test bits, not values.
enum PlayerShowMode : int32_t {
    kIsNotShowing = 0,
    kIsShowing = 1,              ///< bit 0: shown
    kIsShowingInFullScreen = 3,  ///< bits 0 and 1: shown full screen
    kErrorState = 128            ///< the visualizer cannot run
};

/// The single place that says what the player is doing, whether and how the visualizer is shown,
/// where the play position is, and whether the fade-out before the end of the current track has
/// been announced. Written by the main action on the host's thread, read by the render thread.
class VisualPlayerState {
public:
    static VisualPlayerState* getInstance();
    static void dispose();

    /// Storing kAudioPlayStarted also re-arms the end-of-track fade-out event.
    void setAudioPlayState(AudioPlayState state);
    AudioPlayState getAudioPlayState() const;
    /// True for playing, started and resumed.
    bool isAudioPlaying() const;

    void setPlayerShowMode(PlayerShowMode mode);
    PlayerShowMode getPlayerShowMode() const;

    /// Stores the play position; a jump back out of the fade-out zone re-arms the fade-out event.
    void setTrackPlayPositionInMS(uint32_t positionInMS);
    /// The play position last reported by the host, in ms.
    uint32_t getElapsedAudioTime() const;
    bool remainingAudioTimeIsKnown() const;
    uint32_t getRemainingAudioTime() const;

    /// Milliseconds since play last started or resumed ("trackPlayStart").
    uint32_t getElapsedAudioPlayStartTime() const;
    /// Milliseconds since play last stopped or paused ("trackPlayStop").
    uint32_t getElapsedAudioPlayStopTime() const;

    /// True once per track: on the first call whose remaining time is below the fade-out time
    /// preference. Asked once per frame.
    bool fadeOutEventShouldBeSent();

    /// Copies the state's diagnostic name ("unknownAudioPlayState" for a value outside the
    /// enumeration) into the buffer; the text is cut to fit and always terminated.
    static void convertAudioPlayStateToString(AudioPlayState state, char* buffer, std::size_t bufferSize);
    /// Copies the mode's diagnostic name ("unknownShowMode" for a value outside the enumeration).
    static void convertPlayerShowModeToString(PlayerShowMode mode, char* buffer, std::size_t bufferSize);
    template <std::size_t N>
    static void convertAudioPlayStateToString(AudioPlayState state, char (&buffer)[N]) {
        convertAudioPlayStateToString(state, buffer, N);
    }
    template <std::size_t N>
    static void convertPlayerShowModeToString(PlayerShowMode mode, char (&buffer)[N]) {
        convertPlayerShowModeToString(mode, buffer, N);
    }

private:
    VisualPlayerState() = default;
    ~VisualPlayerState() = default;
    VisualPlayerState(const VisualPlayerState&) = delete;
    VisualPlayerState& operator=(const VisualPlayerState&) = delete;

    static uint32_t fadeOutTimeBeforeEndOfTrackInMS();

    static std::atomic<VisualPlayerState*> theVisualPlayerState;

    // Plain values shared by the host's thread and the render thread.
    std::atomic<AudioPlayState> audioPlayState{kAudioIsNotPlaying};
    std::atomic<PlayerShowMode> playerShowMode{kIsNotShowing};
    // Set and cleared under trackPlayPositionAccessCriticalRegion, so that the decision and a
    // re-arming by a new track or a position jump cannot interleave.
    std::atomic<bool> fadeOutEventHasBeenSent{false};
    uint32_t trackPlayPositionInMS = 0;  // under trackPlayPositionAccessCriticalRegion
};

}  // namespace Orbel

#endif
