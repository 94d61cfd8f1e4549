/*
 * Mirrors another media player into the plug-in: its track, play state and jumps become plug-in
 * messages, and the desktop's recorded sound becomes 30 pulses a second. Both run loops share one
 * rhythm: follower events first, then a cover from the web, then a pulse or, in a headless run, a
 * pulse or a frame. takeTrack() and setPlaying() keep the current track and whether the plug-in
 * was told to play, and the other steps act by that state. The loops set clockSeconds before a
 * pulse or frame, and the offscreen view reads its time there.
 */
#include "FollowSession.h"

#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "HostView.h"
#include "QuitSignal.h"

namespace QuorvaneHost {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

/// The last frame the plug-in handed over. The sink may run on the plug-in's render thread.
FollowSession::FollowSession(const PlayerOptions& someOptions, const std::string& aBundleDirectory)
    : options(someOptions),
      bundleDirectory(aBundleDirectory),
      session(someOptions.verbose),
      frames(options.width, options.height) {
    soundWindow.sampleRate = MonitorCapture::kSampleRate;
    soundWindow.samples.assign(MonitorCapture::kWindowFrames * DecodedAudio::kChannels, 0);
}

// Covers the early returns of both run methods, which skip their own closing steps. The session
// closes before the window because the plug-in draws in it.
FollowSession::~FollowSession() {
    if (follower) follower->stop();
    capture.stop();
    session.close();
    if (mpris) mpris->stop();
    window.close();
}

double FollowSession::secondsSinceStart() const { return steadySeconds() - startSeconds; }

// The offscreen view's clock callback; userData is the session passed in runHeadless(). It answers
// the scheduled time of the current step, not the time of the call, so a frame drawn late still
// shows the moment it stands for.
int FollowSession::readClock(void* userData, double* seconds) {
    if (seconds == nullptr) return -1;
    *seconds = static_cast<FollowSession*>(userData)->clockSeconds.load();
    return 0;
}

bool FollowSession::startFollowing() {
    if (!MprisService::sessionBusIsAvailable()) {
        std::fprintf(stderr, "quorvane-player: --follow needs the desktop's session bus, and there is none\n");
        return false;
    }
    std::string error;
    // Our own service is optional: when it fails, the pointer is cleared and the later code tests
    // it before use. The follower is not optional, and its failure ends the run.
    mpris = std::make_unique<MprisService>(false, MprisFollower::kFollowerBusName);
    if (!mpris->start(error)) {
        std::fprintf(stderr, "quorvane-player: not on the session bus (MPRIS), the lyrics stay away: %s\n",
                     error.c_str());
        mpris.reset();
    }
    follower = std::make_unique<MprisFollower>(options.followName, steadySeconds);
    if (!follower->start(error)) {
        std::fprintf(stderr, "quorvane-player: cannot follow a player: %s\n", error.c_str());
        return false;
    }
    if (follower->getFollowedName().empty())
        std::fprintf(stderr, "quorvane-player: waiting for %s to play\n",
                     options.followName.empty() ? "a media player"
                                                : (std::string(MprisFollower::kNamePrefix) + options.followName).c_str());
    return true;
}

void FollowSession::startSound() {
    if (options.audioSource == "none") return;
    const std::string source = options.audioSource == "monitor" ? MonitorCapture::kDefaultMonitor : options.audioSource;
    std::string error;
    if (!capture.start(source, error))
        std::fprintf(stderr, "quorvane-player: no sound from the desktop (%s); the pulses are silent\n", error.c_str());
}

void FollowSession::takeTrack(const FollowedTrack& followed) {
    // Built from nothing, so that no cover or lyrics of the previous track stay behind when the
    // new one has none.
    LoadedTrack next;
    next.description.name = followed.title;
    next.description.artist = followed.artist;
    next.description.album = followed.album;
    // Microseconds become milliseconds, at most what 32 bits hold: 215000000 gives 215000.
    next.description.totalTimeInMS =
        static_cast<uint32_t>(std::min<int64_t>(followed.lengthInMicroseconds / 1000, UINT32_MAX));
    next.cover = followed.cover;
    next.lyrics = followed.lyrics;
    next.releaseId = followed.releaseId;
    // Called before the move below, which takes the contents out of next.
    coverLookup.beginTrack(next, options.preferenceLines);
    track = std::move(next);
    // Our own MPRIS service shows the followed track: the lyrics script reads its text there.
    if (mpris) mpris->setTrack(track, ++publishedTracks, false, false);
    // While stopped the plug-in hears nothing of the track; setPlaying() hands it over with the
    // play message.
    if (playing) session.changeTrack(track);
}

void FollowSession::setPlaying(bool nowPlaying) {
    // Repeated reports of the same state end here, so the plug-in gets one message per change.
    if (nowPlaying == playing) return;
    playing = nowPlaying;
    // A play message with the track, also after a pause: the plug-in takes it as a resume.
    if (playing)
        session.play(track);
    else
        session.stop();
    if (mpris)
        mpris->setStatus(playing ? MprisService::PlaybackStatus::kPlaying : MprisService::PlaybackStatus::kPaused);
}

void FollowSession::handleFollowerEvents() {
    FollowedPlayerState::Event event;
    while (follower && follower->takeEvent(event)) {
        using Kind = FollowedPlayerState::Event::Kind;
        switch (event.kind) {
            case Kind::kTrack: takeTrack(event.track); break;
            case Kind::kStatus: setPlaying(event.status == FollowedStatus::kPlaying); break;
            case Kind::kSeek:
                // A stopped plug-in is not sent positions, but our MPRIS service announces the
                // jump in either case.
                if (playing)
                    session.setPosition(static_cast<uint32_t>(
                        std::min<int64_t>(event.positionInMicroseconds / 1000, UINT32_MAX)));
                if (mpris) mpris->announceSeek(event.positionInMicroseconds);
                break;
            case Kind::kGone: setPlaying(false); break;
            case Kind::kCover: takeFollowedCover(event.track); break;
        }
    }
}

void FollowSession::takeFollowedCover(const FollowedTrack& followed) {
    // The cover came after its track (a slow art server or disk), or only the release that the
    // followed file names, whose cover the archive may know: the track keeps it from now on.
    track.cover = followed.cover;
    track.releaseId = followed.releaseId;
    // The lookup starts again because the release may have become known only now. If the cover is
    // still empty, takeCoverFromTheWeb() publishes one when the lookup brings it.
    coverLookup.beginTrack(track, options.preferenceLines);
    if (!track.cover.isEmpty()) publishLateCover();
}

void FollowSession::takeCoverFromTheWeb() {
    if (coverLookup.takeCoverOfTrack(track.cover)) publishLateCover();
}

// Sends the unchanged track number, unlike takeTrack(), which raises it: this is the same track
// with more to show.
void FollowSession::publishLateCover() {
    if (mpris) mpris->setTrack(track, publishedTracks, false, false);
    if (playing) session.deliverLateCover(track.cover);
}

void FollowSession::sendPulse() {
    if (!playing) {
        session.idle();
        return;
    }
    // Without a recording the window is cleared, so that old sound does not go on pulsing.
    if (capture.isRecording()) capture.copyLatest(soundWindow);
    else std::fill(soundWindow.samples.begin(), soundWindow.samples.end(), 0);
    VisualPluginAudioData data;
    analyzer.analyze(soundWindow, 0, data);
    const int64_t position = follower ? follower->positionInMicroseconds() : 0;
    session.pulse(data, static_cast<uint32_t>(std::min<int64_t>(position / 1000, UINT32_MAX)));
    if (mpris) mpris->setPosition(position);
}

// Takes the waiting requests off our MPRIS service and drops those other than quit. Once true, the
// answer stays true. renderFrame() also hands it to the session as a stop test, so it must stay
// callable in the middle of a frame.
bool FollowSession::quitWasRequested() {
    if (QuitSignal::wasRaised()) quitRequested = true;
    if (mpris) {
        MprisService::Request request;
        while (mpris->takeRequest(request))
            if (request.command == MprisService::Command::kQuit) quitRequested = true;
    }
    return quitRequested;
}

bool FollowSession::renderFrame() {
    OffscreenFrames::Delivery delivery;
    std::string error;
    const bool written = frames.drawAndWrite(
        [this] { return session.drawWhenReady([this] { return quitWasRequested(); }); }, *output, delivery, error);
    // Nothing was drawn, which is no failure: frameCount stays, so the same frame is still due.
    if (delivery == OffscreenFrames::Delivery::kNotDrawn) return true;
    if (delivery == OffscreenFrames::Delivery::kFirstMissing)
        std::fprintf(stderr, "quorvane-player: the plug-in delivered no frame at %.3f s; missing frames repeat "
                             "the last one\n", clockSeconds.load());
    if (!written) {
        std::fprintf(stderr, "quorvane-player: %s: %s\n", options.outputPath.c_str(), error.c_str());
        return false;
    }
    ++frameCount;
    return true;
}

int FollowSession::runHeadless() {
    output = FrameOutput::forPath(options.outputPath);
    std::string error;
    if (!output->open(static_cast<uint32_t>(options.width), static_cast<uint32_t>(options.height),
                      options.framesPerSecond, error)) {
        std::fprintf(stderr, "quorvane-player: %s: %s\n", options.outputPath.c_str(), error.c_str());
        return 1;
    }
    if (!session.open(bundleDirectory, error)) {
        std::fprintf(stderr, "quorvane-player: %s\n", error.c_str());
        return 1;
    }
    QuorvaneHostView view = HostView::offscreenInBands(options.width, options.height, &OffscreenFrames::receiveBand,
                                                       &frames, &FollowSession::readClock, this);
    view.offscreen.options = kQuorvaneOffscreenRedrawsPendingFrames;
    if (!session.activate(view, false, error)) {
        std::fprintf(stderr, "quorvane-player: %s\n", error.c_str());
        return 1;
    }
    if (!startFollowing()) return 1;
    startSound();
    // Time zero comes after the setup, so that loading the plug-in and connecting do not make the
    // first frames late.
    startSeconds = steadySeconds();
    uint64_t pulseCount = 0;
    const double fps = options.framesPerSecond;
    bool written = true;
    while (written && !quitWasRequested()) {
        double pulseDue = static_cast<double>(pulseCount) / kPulsesPerSecond;
        const double frameDue = static_cast<double>(frameCount) / fps;
        // Pulses that fell far behind (a slow frame) are dropped, not sent in a burst.
        const double now = secondsSinceStart();
        // Example: at 1.05 s with 20 pulses sent, the next was due at 0.667 s. The count jumps to
        // floor(31.5) = 31, due at 1.033 s. Frames are not skipped this way, since the output
        // needs them to keep its timing.
        if (now - pulseDue > 0.2) {
            pulseCount = static_cast<uint64_t>(std::floor(now * kPulsesPerSecond));
            pulseDue = static_cast<double>(pulseCount) / kPulsesPerSecond;
        }
        // On a tie the pulse goes first, so that it comes before the frame of the same moment. At
        // 60 frames a second this happens at every second frame.
        const bool pulseIsNext = pulseDue <= frameDue;
        const double due = pulseIsNext ? pulseDue : frameDue;
        // The scheduled time is compared, not the real one, so a slow run still gets its full
        // number of frames: 2 s at 25 a second give frames 0 to 49.
        if (options.durationInSeconds > 0.0 && due >= options.durationInSeconds) break;
        const double wait = due - secondsSinceStart();
        if (wait > 0.0) {
            // In steps, so that a quit request is not kept waiting.
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(wait, 0.05)));
            // A wait of 0.12 s sleeps 0.05 s and goes round again to look for a quit request; one
            // of 0.03 s is slept in full and the step follows at once.
            if (wait > 0.05) continue;
        }
        handleFollowerEvents();
        takeCoverFromTheWeb();
        clockSeconds.store(due);
        if (pulseIsNext) {
            sendPulse();
            ++pulseCount;
        } else {
            written = renderFrame();
        }
    }
    if (playing) session.stop();
    capture.stop();
    if (follower) follower->stop();
    session.close();
    if (!written) return 1;
    if (!output->finish(error)) {
        std::fprintf(stderr, "quorvane-player: %s: %s\n", options.outputPath.c_str(), error.c_str());
        return 1;
    }
    std::fprintf(stderr, "quorvane-player: wrote %s\n", output->describe().c_str());
    return 0;
}

// The transport keys only ask the followed player. Its reaction comes back through
// handleFollowerEvents(), so the play state is not changed here.
void FollowSession::handleKey(unsigned long keySymbol) {
    switch (keySymbol) {
        case XK_space: if (follower) follower->playPause(); break;
        case XK_n: case XK_N: if (follower) follower->next(); break;
        case XK_p: case XK_P: if (follower) follower->previous(); break;
        case XK_f: case XK_F: case XK_F11:
            window.setFullScreen(!window.isFullScreen());
            session.windowChanged(window.isFullScreen());
            break;
        case XK_o: case XK_O: session.configure(); break;
        case XK_q: case XK_Q: case XK_Escape: quitRequested = true; break;
        default: break;
    }
}

int FollowSession::runWindow() {
    std::string error;
    if (!session.openInWindow(window, options, "Quorvane Player - following the desktop", bundleDirectory, error)) {
        std::fprintf(stderr, "quorvane-player: %s\n", error.c_str());
        return 1;
    }
    if (!startFollowing()) return 1;
    startSound();
    startSeconds = steadySeconds();
    const double period = 1.0 / kPulsesPerSecond;
    double nextPulse = 0.0;
    while (!quitWasRequested()) {
        if (options.durationInSeconds > 0.0 && secondsSinceStart() >= options.durationInSeconds) break;
        for (X11PlayerWindow::Event event = window.nextEvent(); event.kind != X11PlayerWindow::EventKind::kNone;
             event = window.nextEvent()) {
            if (event.kind == X11PlayerWindow::EventKind::kKey) handleKey(event.keySymbol);
            else if (event.kind == X11PlayerWindow::EventKind::kResized) session.frameChanged();
            else if (event.kind == X11PlayerWindow::EventKind::kCloseRequested) quitRequested = true;
            else if (event.kind == X11PlayerWindow::EventKind::kDisplayLost) {
                quitRequested = true;
                QuitSignal::boundTheEnd(1);
            }
        }
        handleFollowerEvents();
        takeCoverFromTheWeb();
        const double now = secondsSinceStart();
        if (now >= nextPulse) {
            clockSeconds.store(now);
            sendPulse();
            // The beat is kept after a small delay and not caught up after a long one: from 1.0, a
            // pulse at 1.01 s is followed at 1.033 s, but one at 1.5 s makes the next due at 1.5
            // s, without the ones missed between.
            nextPulse = std::max(nextPulse + period, now);
        }
        // At most 40 ms pass before the loop looks at quit requests and the duration again; input
        // from the X server ends the wait sooner.
        const int wait = static_cast<int>(std::clamp((nextPulse - secondsSinceStart()) * 1000.0, 0.0, 40.0));
        pollfd descriptors[1] = {{window.getConnectionDescriptor(), POLLIN, 0}};
        ::poll(descriptors, 1, wait);
    }
    if (playing) session.stop();
    capture.stop();
    if (follower) follower->stop();
    session.close();
    window.close();
    return window.isDisplayLost() ? 1 : 0;
}

int FollowSession::run() { return options.headless ? runHeadless() : runWindow(); }

}  // namespace QuorvaneHost
