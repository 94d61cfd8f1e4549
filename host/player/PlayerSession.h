#ifndef QuorvaneHost_PlayerSession_h
#define QuorvaneHost_PlayerSession_h

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "CoverImage.h"
#include "LoadedTrack.h"
#include "PluginHost.h"

namespace QuorvaneHost {

struct PlayerOptions;
class X11PlayerWindow;

/// The player's side of one conversation with the plug-in, in the order a media player keeps:
/// plug-in 'init' (registration), visual 'init', 'Vact' with the view, then play ('Vply'),
/// track changes ('Ctrk'), stops ('vstp'), positions ('setp'), pulses ('Vpls') or idle messages
/// ('null'), and at the end 'Vdct' and 'clr '. The plug-in's request for cover art ('rart') is
/// only noted when it comes (it may come inside one of our calls, or from another thread) and
/// answered with 'Vart' after the call in progress has returned. All messages go out from the
/// thread that uses the session.
class PlayerSession {
public:
    explicit PlayerSession(bool verbose = false);
    ~PlayerSession();
    PlayerSession(const PlayerSession&) = delete;
    PlayerSession& operator=(const PlayerSession&) = delete;

    /// Loads the bundle, registers it and sends visual 'init'; false with a reason.
    bool open(const std::string& bundleDirectory, std::string& error);
    /// 'Vact'; the view record must stay valid during the call.
    bool activate(QuorvaneHostView& view, bool fullScreen, std::string& error);
    /// Opens the window at the options' size (full screen if they say so), loads the plug-in and
    /// shows the visualizer in it.
    bool openInWindow(X11PlayerWindow& window, const PlayerOptions& options, const std::string& title,
                      const std::string& bundleDirectory, std::string& error);

    void play(const LoadedTrack& track);         // 'Vply'
    void changeTrack(const LoadedTrack& track);  // 'Ctrk'
    void stop();                                 // 'vstp'
    void setPosition(uint32_t positionInMS);     // 'setp'
    /// 'Vpls' with the next time stamp identifier.
    void pulse(const VisualPluginAudioData& audioData, uint32_t positionInMS);
    void idle();                             // 'null'
    /// 'Vdrw' (to a view on the player's clock that redraws pending frames: asked again while the
    /// plug-in answers that the frame waits for a result of its own (its clock standing still),
    /// unless stopRequested says the run ends). False when the frame was given up so.
    bool drawWhenReady(const std::function<bool()>& stopRequested);
    void configure();                        // 'cnfg'
    void frameChanged();                     // 'Vfrm'
    void windowChanged(bool fullScreen);     // 'Vmov'
    /// Sends 'Vart' if the plug-in asked for cover art since the last answer.
    void answerCoverArtRequest();
    /// The current track's cover arrived after the track: it becomes the current cover and goes
    /// out at once with 'Vart', as a media player sends art it has just found.
    void deliverLateCover(const CoverImage& cover);
    /// 'Vdct': the visualizer is hidden; activate() shows it again.
    void deactivate();
    /// 'Vdct', visual 'clr ', plug-in 'clr '; safe to call twice.
    void close();

    const PluginRegistration& getRegistration() const { return host.getRegistration(); }
    uint32_t getPulseRateInHz() const { return host.getRequestedPulseRateInHz(); }
    uint32_t getLastTimeStampID() const { return timeStampID; }

private:
    void report(OSType message, OSStatus status, const std::string& detail = std::string());
    void setCurrentCover(const LoadedTrack& track);
    void sendCurrentCover();

    PluginHost host;
    bool verbose;
    bool opened = false;
    std::atomic<bool> coverArtRequested{false};
    CoverImage currentCover;
    uint32_t timeStampID = 0;
};

}  // namespace QuorvaneHost

#endif
