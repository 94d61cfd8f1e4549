/*
 * Drives a visual plug-in through two procedures: the entry point, which takes plug-in level
 * messages, and the handler that the plug-in hands over while registerPlugin is still inside its
 * 'init' call. The plug-in's calls back arrive at hostCallback, which finds the host through its
 * cookie. Visual messages travel in zeroed stack records through sendMessage, which refuses until
 * a registration has succeeded. The activated and initialised flags record what the plug-in has
 * accepted, so that shutdown can undo it before the library is unloaded.
 */
#include "PluginHost.h"

#include <cstring>
#include <exception>
#include <new>

namespace QuorvaneHost {

namespace {

// Clears every byte, so a union reads as zero whichever member is used and fields a sender leaves
// unset hold no stack leftovers. Record must be plain data, because memset ignores constructors.
template <typename Record>
Record zeroedRecord() {
    Record record;
    std::memset(&record, 0, sizeof(record));
    return record;
}

uint32_t fullScreenOption(bool fullScreen) { return fullScreen ? kVisualPluginFullScreenOption : 0; }

}  // namespace

PluginHost::~PluginHost() { shutdown(); }

bool PluginHost::loadBundle(const std::string& bundleDirectory) {
    if (!bundle.load(bundleDirectory)) {
        error = bundle.getError();
        // After a failed load no earlier entry point stays callable; later plug-in level messages
        // end in paramErr.
        entryPoint = nullptr;
        return false;
    }
    entryPoint = bundle.getEntryPoint();
    error.clear();
    return true;
}

// Changes the entry point only: a handler from an earlier registration stays in use until
// registerPlugin runs again.
void PluginHost::attachEntryPoint(PluginProcPtr anEntryPoint) { entryPoint = anEntryPoint; }

OSStatus PluginHost::sendPluginMessage(OSType message, PluginMessageInfo* messageInfo) {
    if (entryPoint == nullptr) {
        error = "no plug-in loaded";
        return paramErr;
    }
    return entryPoint(message, messageInfo, nullptr);
}

// The plug-in is expected to call hostCallback from inside the 'init' call, so by the time
// sendPluginMessage returns, handleRegistration has already set the registered flag or an error.
OSStatus PluginHost::registerPlugin() {
    // Cleared first, so that a success status from a plug-in that never registered is not mistaken
    // for a registration left from an earlier call.
    registered = false;
    error.clear();
    PluginMessageInfo messageInfo = zeroedRecord<PluginMessageInfo>();
    messageInfo.initMessage.majorVersion = kVisualPluginMajorInterfaceVersion;
    messageInfo.initMessage.minorVersion = kVisualPluginMinorInterfaceVersion;
    messageInfo.initMessage.appCookie = this;
    messageInfo.initMessage.appProc = &PluginHost::hostCallback;
    const OSStatus status = sendPluginMessage(kPluginInitMessage, &messageInfo);
    if (status != noErr) {
        // Without an entry point sendPluginMessage has already stored its own, more exact text,
        // which must not be replaced.
        if (entryPoint != nullptr) error = "the plug-in refused 'init' with status " + std::to_string(status);
        return status;
    }
    if (!registered) {
        // An error set by handleRegistration, such as a missing handler, survives here even when
        // the plug-in ignored the refusal and answered noErr to 'init'.
        if (error.empty()) error = "the plug-in did not register a visualizer";
        return paramErr;
    }
    return noErr;
}

// Static because the plug-in receives a plain procedure pointer. The major version must match
// exactly, while a record larger than ours is accepted and its extra bytes are ignored.
OSStatus PluginHost::hostCallback(void* appCookie, OSType message, PlayerMessageInfo* messageInfo) {
    auto* host = static_cast<PluginHost*>(appCookie);
    if (host == nullptr || messageInfo == nullptr) return paramErr;
    // Header first: a record shorter than ours cannot be read safely.
    if (messageInfo->messageMajorVersion != kPlayerMessageMajorVersion ||
        messageInfo->messageInfoSize < kPlayerMessageInfoSize)
        return paramErr;
    try {
        switch (message) {
            case kPlayerRegisterVisualPluginMessage:
                return host->handleRegistration(messageInfo);
            case kPlayerRequestCurrentTrackCoverArtMessage:
                return host->handleCoverArtRequest();
            default:
                return unimpErr;
        }
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (...) {
        // Never unwind into the plug-in.
        return internalComponentErr;
    }
}

OSStatus PluginHost::handleRegistration(PlayerMessageInfo* messageInfo) {
    // Read into a local first: a registration refused for its null handler leaves the stored one
    // as it was.
    PluginRegistration candidate = PluginRegistration::fromRecord(*messageInfo);
    if (candidate.handler == nullptr) {
        error = "the plug-in registered without a message handler";
        return paramErr;
    }
    registration = std::move(candidate);
    registered = true;
    // These are starting values: sendInit may replace the reference value and a successful pulse
    // may replace the rate.
    handlerRefCon = registration.registerRefCon;
    requestedPulseRateInHz = registration.pulseRateInHz;
    return noErr;
}

OSStatus PluginHost::handleCoverArtRequest() {
    // Atomic, since the plug-in may ask from a different thread than the one reading the count.
    coverArtRequestCount.fetch_add(1);
    CoverArtRequestHook hook;
    {
        // The hook is copied under the lock and run outside it, so it may call
        // setCoverArtRequestHook without deadlock. The price is that a hook being replaced can
        // still run once after the replacement.
        std::lock_guard<std::mutex> lock(coverArtRequestHookMutex);
        hook = coverArtRequestHook;
    }
    if (hook) hook();
    return noErr;
}

void PluginHost::setCoverArtRequestHook(CoverArtRequestHook hook) {
    std::lock_guard<std::mutex> lock(coverArtRequestHookMutex);
    coverArtRequestHook = std::move(hook);
}

OSStatus PluginHost::sendMessage(OSType message, VisualPluginMessageInfo* messageInfo) {
    if (!registered) {
        error = "no visualizer registered";
        return paramErr;
    }
    return registration.handler(message, messageInfo, handlerRefCon);
}

// For messages without parameters: the handler still gets a valid pointer to a zeroed record, not
// null.
OSStatus PluginHost::sendWithoutRecord(OSType message) {
    VisualPluginMessageInfo messageInfo = zeroedRecord<VisualPluginMessageInfo>();
    return sendMessage(message, &messageInfo);
}

NumVersion PluginHost::defaultHostVersion() {
    NumVersion version{};
    version.majorRev = 12;
    // One digit per half byte: 0x10 is minor version 1, bug fix 0.
    version.minorAndBugRev = 0x10;
    version.stage = 0x80;
    version.nonRelRev = 0;
    return version;
}

OSStatus PluginHost::sendInit(NumVersion hostVersion, uint32_t interfaceMajorVersion, uint32_t interfaceMinorVersion) {
    VisualPluginMessageInfo messageInfo = zeroedRecord<VisualPluginMessageInfo>();
    VisualPluginInitMessage& initMessage = messageInfo.initMessage;
    initMessage.messageMajorVersion = interfaceMajorVersion;
    initMessage.messageMinorVersion = interfaceMinorVersion;
    initMessage.appVersion = hostVersion;
    initMessage.appCookie = this;
    initMessage.appProc = &PluginHost::hostCallback;
    // This field works in both directions: it carries the registration's value in, and the plug-in
    // may overwrite it with its own. The new value is taken over only on noErr and then
    // accompanies each later visual message.
    initMessage.refCon = handlerRefCon;
    const OSStatus status = sendMessage(kVisualPluginInitMessage, &messageInfo);
    if (status == noErr) {
        handlerRefCon = initMessage.refCon;
        initialised = true;
    }
    return status;
}

OSStatus PluginHost::sendActivate(QuorvaneHostView* view, bool fullScreen) {
    VisualPluginMessageInfo messageInfo = zeroedRecord<VisualPluginMessageInfo>();
    messageInfo.activateMessage.view = view;
    messageInfo.activateMessage.options = fullScreenOption(fullScreen);
    const OSStatus status = sendMessage(kVisualPluginActivateMessage, &messageInfo);
    // A refused activation leaves the flag as it was, so shutdown sends no deactivation for a view
    // the plug-in never accepted.
    if (status == noErr) activated = true;
    return status;
}

OSStatus PluginHost::sendWindowChanged(bool fullScreen) {
    VisualPluginMessageInfo messageInfo = zeroedRecord<VisualPluginMessageInfo>();
    messageInfo.windowChangedMessage.options = fullScreenOption(fullScreen);
    return sendMessage(kVisualPluginWindowChangedMessage, &messageInfo);
}

OSStatus PluginHost::sendFrameChanged(QuorvaneHostView* resizedView) {
    VisualPluginMessageInfo messageInfo = zeroedRecord<VisualPluginMessageInfo>();
    messageInfo.frameChangedMessage.view = resizedView;
    return sendMessage(kVisualPluginFrameChangedMessage, &messageInfo);
}

OSStatus PluginHost::sendDeactivate() {
    const OSStatus status = sendWithoutRecord(kVisualPluginDeactivateMessage);
    // Cleared whatever the plug-in answers, so that a failed deactivation is not repeated by
    // shutdown.
    activated = false;
    return status;
}

OSStatus PluginHost::sendPulse(const VisualPluginAudioData* audioData, uint32_t timeStampID, uint32_t positionInMS) {
    VisualPluginMessageInfo messageInfo = zeroedRecord<VisualPluginMessageInfo>();
    VisualPluginPulseMessage& pulseMessage = messageInfo.pulseMessage;
    pulseMessage.renderData = audioData;
    pulseMessage.timeStampID = timeStampID;
    pulseMessage.currentPositionInMS = positionInMS;
    // Sent as the current rate and read back as the plug-in's wish. With 30 stored, an answer of
    // 60 makes the next pulse carry 60; an answer of 0, or a failed pulse, keeps 30.
    pulseMessage.newPulseRateInHz = requestedPulseRateInHz;
    const OSStatus status = sendMessage(kVisualPluginPulseMessage, &messageInfo);
    if (status == noErr && pulseMessage.newPulseRateInHz != 0) requestedPulseRateInHz = pulseMessage.newPulseRateInHz;
    return status;
}

OSStatus PluginHost::sendTrackMessage(OSType message, const TrackDescription& track, const StreamDescription* stream) {
    // Both records are owned here and freed on return, so the pointers in the message are valid
    // only during the call. A null stream leaves streamInfo null, which differs from a stream
    // whose texts are empty.
    const std::unique_ptr<ITTrackInfo> trackInfo = track.makeTrackInfo();
    const std::unique_ptr<ITStreamInfo> streamInfo = stream ? stream->makeStreamInfo() : nullptr;
    VisualPluginMessageInfo messageInfo = zeroedRecord<VisualPluginMessageInfo>();
    messageInfo.playMessage.trackInfo = trackInfo.get();
    messageInfo.playMessage.streamInfo = streamInfo.get();
    return sendMessage(message, &messageInfo);
}

OSStatus PluginHost::sendPlay(const TrackDescription& track, const StreamDescription* stream) {
    return sendTrackMessage(kVisualPluginPlayMessage, track, stream);
}

OSStatus PluginHost::sendChangeTrack(const TrackDescription& track, const StreamDescription* stream) {
    return sendTrackMessage(kVisualPluginChangeTrackMessage, track, stream);
}

OSStatus PluginHost::sendStop() { return sendWithoutRecord(kVisualPluginStopMessage); }

OSStatus PluginHost::sendSetPosition(uint32_t positionInMS) {
    VisualPluginMessageInfo messageInfo = zeroedRecord<VisualPluginMessageInfo>();
    messageInfo.setPositionMessage.positionTimeInMS = positionInMS;
    return sendMessage(kVisualPluginSetPositionMessage, &messageInfo);
}

OSStatus PluginHost::sendCoverArt(const void* data, uint32_t size, uint32_t format) {
    VisualPluginMessageInfo messageInfo = zeroedRecord<VisualPluginMessageInfo>();
    messageInfo.coverArtMessage.coverArt = data;
    // Null data forces the size to 0, so the plug-in is never told of bytes behind a null pointer.
    // The image is not copied here and must outlive the call.
    messageInfo.coverArtMessage.coverArtSize = data ? size : 0;
    messageInfo.coverArtMessage.coverArtFormat = format;
    return sendMessage(kVisualPluginCoverArtMessage, &messageInfo);
}

OSStatus PluginHost::sendConfigure() { return sendWithoutRecord(kVisualPluginConfigureMessage); }

OSStatus PluginHost::sendCleanup() {
    const OSStatus status = sendWithoutRecord(kVisualPluginCleanupMessage);
    // As with deactivation, one attempt counts as done, even if the plug-in reports an error.
    initialised = false;
    return status;
}

OSStatus PluginHost::sendIdle() { return sendWithoutRecord(kVisualPluginIdleMessage); }

OSStatus PluginHost::sendEnable() { return sendWithoutRecord(kVisualPluginEnableMessage); }

OSStatus PluginHost::sendDisable() { return sendWithoutRecord(kVisualPluginDisableMessage); }

OSStatus PluginHost::sendDraw() { return sendWithoutRecord(kVisualPluginDrawMessage); }

OSStatus PluginHost::sendDisplayChanged() { return sendWithoutRecord(kVisualPluginDisplayChangedMessage); }

// The order is the reverse of the session's start: deactivate, visual cleanup, plug-in cleanup,
// unload. The messages run the plug-in's code, so they must be sent while the library is still
// loaded. Statuses are ignored, because the teardown continues regardless.
void PluginHost::shutdown() {
    if (registered) {
        if (activated) sendDeactivate();
        if (initialised) sendCleanup();
    }
    if (entryPoint != nullptr) sendPluginMessage(kPluginCleanupMessage);
    // With both cleared, a second call sends nothing, and visual messages end in paramErr instead
    // of reaching an unloaded handler.
    registered = false;
    entryPoint = nullptr;
    bundle.unload();
}

}  // namespace QuorvaneHost
