/*
 * Drives a plug-in through its host: a message goes out, its status is reported on stderr, and a
 * cover art request that came in meanwhile is answered. The request hook and the sending methods
 * share one atomic flag, which the hook sets and answerCoverArtRequest() clears. The cover that
 * goes out is the session's own copy, replaced on play, track change or late delivery. A
 * successful open() must come first, because until then requests stay noted and no cover is sent.
 */
#include "PlayerSession.h"

#include <cstdio>

#include "HostView.h"
#include "PlayerOptions.h"
#include "X11PlayerWindow.h"

namespace QuorvaneHost {

PlayerSession::PlayerSession(bool isVerbose) : verbose(isVerbose) {
    // The hook captures this, so the session must stay at one address. It does nothing but set the
    // flag, because it may run inside a host call that is still in progress.
    host.setCoverArtRequestHook([this] { coverArtRequested.store(true); });
}

PlayerSession::~PlayerSession() { close(); }

// Failures are printed even when not verbose; successes and their detail appear only in verbose
// mode.
void PlayerSession::report(OSType message, OSStatus status, const std::string& detail) {
    if (!verbose && status == noErr) return;
    const std::string code = PluginRegistration::fourCharCodeText(message);
    if (status != noErr)
        std::fprintf(stderr, "quorvane-player: the plug-in answered %s with status %d\n", code.c_str(),
                     static_cast<int>(status));
    else
        std::fprintf(stderr, "quorvane-player: -> %s%s%s\n", code.c_str(), detail.empty() ? "" : " ", detail.c_str());
}

bool PlayerSession::open(const std::string& bundleDirectory, std::string& error) {
    if (!host.loadBundle(bundleDirectory)) {
        error = host.getError();
        return false;
    }
    // The plug-in logs on standard output: ours must be out first to keep the lines apart.
    std::fflush(stdout);
    const OSStatus registered = host.registerPlugin();
    if (registered != noErr) {
        error = "the plug-in did not register (status " + std::to_string(registered) + "): " + host.getError();
        return false;
    }
    report(kPluginInitMessage, noErr, "registered \"" + host.getRegistration().name + "\"");
    const OSStatus initialised = host.sendInit();
    report(kVisualPluginInitMessage, initialised);
    if (initialised != noErr) {
        error = "the plug-in refused 'init' (status " + std::to_string(initialised) + ")";
        return false;
    }
    // Must precede the next call, which does nothing while opened is false. A request made during
    // registration or 'init' is still flagged and gets its answer here.
    opened = true;
    answerCoverArtRequest();
    return true;
}

bool PlayerSession::activate(QuorvaneHostView& view, bool fullScreen, std::string& error) {
    const OSStatus status = host.sendActivate(&view, fullScreen);
    report(kVisualPluginActivateMessage, status, view.backend == kQuorvaneHostViewWindow ? "window" : "offscreen");
    answerCoverArtRequest();
    if (status != noErr) {
        error = "the plug-in refused to show its view (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

bool PlayerSession::openInWindow(X11PlayerWindow& window, const PlayerOptions& options, const std::string& title,
                                 const std::string& bundleDirectory, std::string& error) {
    // The window comes first because the view handed to activate() is built from its identifier.
    if (!window.open(static_cast<uint32_t>(options.width), static_cast<uint32_t>(options.height), title, error))
        return false;
    if (!open(bundleDirectory, error)) return false;
    QuorvaneHostView view = HostView::window(window.getWindowId(), nullptr);
    if (options.fullScreen) window.setFullScreen(true);
    return activate(view, options.fullScreen, error);
}

void PlayerSession::setCurrentCover(const LoadedTrack& track) { currentCover = track.cover; }

void PlayerSession::play(const LoadedTrack& track) {
    // The cover is replaced before the message goes out, so a request raised while the plug-in
    // handles it is answered with the new track's art, not the previous one's.
    setCurrentCover(track);
    report(kVisualPluginPlayMessage, host.sendPlay(track.description), "\"" + track.description.name + "\"");
    answerCoverArtRequest();
}

void PlayerSession::changeTrack(const LoadedTrack& track) {
    setCurrentCover(track);
    report(kVisualPluginChangeTrackMessage, host.sendChangeTrack(track.description),
           "\"" + track.description.name + "\"");
    answerCoverArtRequest();
}

void PlayerSession::stop() {
    report(kVisualPluginStopMessage, host.sendStop());
    answerCoverArtRequest();
}

void PlayerSession::setPosition(uint32_t positionInMS) {
    report(kVisualPluginSetPositionMessage, host.sendSetPosition(positionInMS), std::to_string(positionInMS) + " ms");
    answerCoverArtRequest();
}

void PlayerSession::pulse(const VisualPluginAudioData& audioData, uint32_t positionInMS) {
    // Incremented in its own statement, since the arguments below have no fixed evaluation order
    // and both read it. The first pulse carries 1.
    ++timeStampID;
    report(kVisualPluginPulseMessage, host.sendPulse(&audioData, timeStampID, positionInMS),
           "#" + std::to_string(timeStampID) + " at " + std::to_string(positionInMS) + " ms");
    answerCoverArtRequest();
}

void PlayerSession::idle() {
    report(kVisualPluginIdleMessage, host.sendIdle());
    answerCoverArtRequest();
}

// Only the pending status repeats the loop; any other one, errors included, is reported and
// returns true. With pending, pending, noErr there are three draws, two stopRequested() calls and
// one report.
bool PlayerSession::drawWhenReady(const std::function<bool()>& stopRequested) {
    for (;;) {
        const OSStatus status = host.sendDraw();
        answerCoverArtRequest();
        if (status != kQuorvaneFramePendingErr) {
            report(kVisualPluginDrawMessage, status);
            return true;
        }
        // The plug-in waited a moment for the result before it answered: no busy loop here.
        if (stopRequested()) return false;
    }
}

void PlayerSession::deactivate() {
    report(kVisualPluginDeactivateMessage, host.sendDeactivate());
    answerCoverArtRequest();
}

void PlayerSession::configure() {
    report(kVisualPluginConfigureMessage, host.sendConfigure());
    answerCoverArtRequest();
}

void PlayerSession::frameChanged() {
    report(kVisualPluginFrameChangedMessage, host.sendFrameChanged());
    answerCoverArtRequest();
}

void PlayerSession::windowChanged(bool fullScreen) {
    report(kVisualPluginWindowChangedMessage, host.sendWindowChanged(fullScreen), fullScreen ? "full screen" : "window");
    answerCoverArtRequest();
}

void PlayerSession::deliverLateCover(const CoverImage& cover) {
    // Stored even before open() has succeeded, so that a later request can be answered with it.
    currentCover = cover;
    if (!opened) return;
    // Cleared before sending, not after: a request raised during the send sets the flag again and
    // is kept for the next answer.
    coverArtRequested.store(false);  // this answers a request still open too
    sendCurrentCover();
}

void PlayerSession::answerCoverArtRequest() {
    // The opened test comes first so that a closed session leaves the flag untouched. The exchange
    // reads and clears in one step, so a request from another thread is not lost in between;
    // several requests before it get one answer.
    if (!opened || !coverArtRequested.exchange(false)) return;
    sendCurrentCover();
}

void PlayerSession::sendCurrentCover() {
    const OSStatus status =
        currentCover.isEmpty()
            ? host.sendCoverArt(nullptr, 0, 0)
            : host.sendCoverArt(currentCover.getBytes().data(), static_cast<uint32_t>(currentCover.getBytes().size()),
                                currentCover.getFormat());
    report(kVisualPluginCoverArtMessage, status,
           currentCover.isEmpty() ? "no cover" : std::to_string(currentCover.getBytes().size()) + " bytes");
}

void PlayerSession::close() {
    // Also reached after a failed open(), when the bundle may already be loaded, and on a second
    // close(), as from the destructor.
    if (!opened) {
        host.shutdown();
        return;
    }
    opened = false;
    if (verbose) std::fprintf(stderr, "quorvane-player: -> 'Vdct', 'clr ' and the plug-in's 'clr '\n");
    host.shutdown();
}

}  // namespace QuorvaneHost
