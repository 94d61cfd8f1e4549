#ifndef QuorvaneHost_PluginHost_h
#define QuorvaneHost_PluginHost_h

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "PluginBundle.h"
#include "PluginRegistration.h"
#include "StreamDescription.h"
#include "TrackDescription.h"
#include "iTunesVisualAPI.h"

namespace QuorvaneHost {

/// The host side of the visual plug-in protocol. Loads a plug-in, registers it, and sends it
/// every message with a correctly built record; answers the plug-in's calls back ('regv' and
/// 'rart'). One thread sends messages; the plug-in's calls back may come from any thread.
///
/// Order of a session: loadBundle (or attachEntryPoint), registerPlugin, sendInit, then
/// sendActivate / sendDeactivate pairs with pulses, play, stop and track changes in between,
/// and shutdown (also run by the destructor).
class PluginHost {
public:
    /// Runs when the plug-in asks for the current track's cover art. It runs inside the
    /// plug-in's call: record the wish and answer with sendCoverArt later, never from the hook.
    typedef std::function<void()> CoverArtRequestHook;

    PluginHost() = default;
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    /// Loads the bundle folder's library and its entry point; false with getError() on failure.
    bool loadBundle(const std::string& bundleDirectory);
    /// Uses an entry point already in the process instead of a bundle.
    void attachEntryPoint(PluginProcPtr entryPoint);

    /// Plug-in level 'init' with this host as cookie and its callback procedure. noErr once the
    /// plug-in has registered a visualizer with a handler; otherwise an error and getError().
    OSStatus registerPlugin();
    bool isRegistered() const { return registered; }
    const PluginRegistration& getRegistration() const { return registration; }
    const std::string& getError() const { return error; }

    /// Any plug-in level message ('clr ', 'idle', 'prqt', or an unknown code).
    OSStatus sendPluginMessage(OSType message, PluginMessageInfo* messageInfo = nullptr);

    /// The host version announced by default: 12.1.0, final.
    static NumVersion defaultHostVersion();

    // Visual messages. Each answers the plug-in's status, or paramErr before registration.
    OSStatus sendInit(NumVersion hostVersion = defaultHostVersion(),
                      uint32_t interfaceMajorVersion = kVisualPluginMajorInterfaceVersion,
                      uint32_t interfaceMinorVersion = kVisualPluginMinorInterfaceVersion);
    /// 'Vact'. The view record (see HostView) must stay valid for the duration of the call.
    OSStatus sendActivate(QuorvaneHostView* view, bool fullScreen);
    OSStatus sendWindowChanged(bool fullScreen);  // 'Vmov'
    /// 'Vfrm'; an offscreen host passes a view record with the canvas's new size.
    OSStatus sendFrameChanged(QuorvaneHostView* resizedView = nullptr);
    OSStatus sendDeactivate();                    // 'Vdct'
    /// 'Vpls'; audioData may be null. The plug-in's answer is kept in getRequestedPulseRateInHz().
    OSStatus sendPulse(const VisualPluginAudioData* audioData, uint32_t timeStampID, uint32_t positionInMS);
    OSStatus sendPlay(const TrackDescription& track, const StreamDescription* stream = nullptr);         // 'Vply'
    OSStatus sendChangeTrack(const TrackDescription& track, const StreamDescription* stream = nullptr);  // 'Ctrk'
    OSStatus sendStop();                                                                                 // 'vstp'
    OSStatus sendSetPosition(uint32_t positionInMS);                                                     // 'setp'
    /// 'Vart' with the encoded image bytes (null: the track has no cover).
    OSStatus sendCoverArt(const void* data, uint32_t size, uint32_t format);
    OSStatus sendConfigure();       // 'cnfg'
    OSStatus sendCleanup();         // visual 'clr '
    OSStatus sendIdle();            // 'null'
    OSStatus sendEnable();          // 'von '
    OSStatus sendDisable();         // 'voff'
    OSStatus sendDraw();            // 'Vdrw'
    OSStatus sendDisplayChanged();  // 'dchn'
    /// Any visual message with a record of the caller's (may be null).
    OSStatus sendMessage(OSType message, VisualPluginMessageInfo* messageInfo);

    /// The pulse rate the plug-in last asked for: at registration, then with every pulse.
    uint32_t getRequestedPulseRateInHz() const { return requestedPulseRateInHz; }
    /// The reference value passed with every visual message (set by the plug-in in 'init').
    void* getHandlerRefCon() const { return handlerRefCon; }

    void setCoverArtRequestHook(CoverArtRequestHook hook);
    /// How many times the plug-in has asked for cover art ('rart') so far.
    uint32_t getCoverArtRequestCount() const { return coverArtRequestCount.load(); }

    /// Ends the session as a quitting player does: 'Vdct' if shown, visual 'clr ' if
    /// initialised, plug-in level 'clr ', then lets go of the library. Safe to call twice.
    void shutdown();

    /// The procedure handed to the plug-in; its cookie is the PluginHost.
    static OSStatus hostCallback(void* appCookie, OSType message, PlayerMessageInfo* messageInfo);

private:
    OSStatus handleRegistration(PlayerMessageInfo* messageInfo);
    OSStatus handleCoverArtRequest();
    OSStatus sendTrackMessage(OSType message, const TrackDescription& track, const StreamDescription* stream);
    OSStatus sendWithoutRecord(OSType message);

    PluginBundle bundle;
    PluginProcPtr entryPoint = nullptr;
    PluginRegistration registration;
    bool registered = false;
    bool initialised = false;
    bool activated = false;
    void* handlerRefCon = nullptr;
    uint32_t requestedPulseRateInHz = 0;
    std::atomic<uint32_t> coverArtRequestCount{0};
    std::mutex coverArtRequestHookMutex;
    CoverArtRequestHook coverArtRequestHook;
    std::string error;
};

}  // namespace QuorvaneHost

#endif
