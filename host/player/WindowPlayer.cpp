/*
 * Runs the player as one loop: each round handles window events, then MPRIS requests, then tick(),
 * and sleeps in poll until the next pulse is due. A track change goes through requestTrack(),
 * which stores the wish, and startRequestedTrack(), which tick() repeats until the preloader has
 * an answer; beginTrack() then hands the track to the sound, the plug-in session and MPRIS. The
 * methods for pause, stop, resume and seek keep these three in step with the shared state.
 * Quitting only sets a flag, so that run() does the closing in one place.
 */
#include "WindowPlayer.h"

#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "QuitSignal.h"

namespace QuorvaneHost {

WindowPlayer::WindowPlayer(const PlayerOptions& someOptions, const std::string& aBundleDirectory, Playlist& aPlaylist)
    : options(someOptions), bundleDirectory(aBundleDirectory), playlist(aPlaylist), session(someOptions.verbose), preloader(aPlaylist) {}

// The session closes before the window that hosts its view. Left to the members' own destructors
// the order would be the reverse, as window is declared after session.
WindowPlayer::~WindowPlayer() {
    session.close();
    window.close();
}

std::string WindowPlayer::windowTitle() const {
    if (!hasTrack) return "Quorvane Player";
    std::string title = "Quorvane Player - " + track.description.name;
    if (!track.description.artist.empty()) title += " - " + track.description.artist;
    return title;
}

// Position in the current track: frame 66150 at 44100 Hz gives 1.5 seconds.
double WindowPlayer::positionInSeconds() const {
    if (!hasTrack) return 0.0;
    return static_cast<double>(playback.positionInFrames()) / track.audio->getSampleRate();
}

// There is one pending request: a newer one replaces one that is still loading, so pressing next
// and then previous quickly leaves just the last wish.
void WindowPlayer::requestTrack(int index, int direction, Change change) {
    pendingIndex = index;
    pendingDirection = direction;
    pendingChange = change;
    preloader.want(index, direction);
    startRequestedTrack();
}

void WindowPlayer::startRequestedTrack() {
    if (pendingChange == Change::kNone) return;
    bool found = false;
    int index = -1;
    LoadedTrack loaded;
    // The request stays pending here, and the next tick asks again.
    if (!preloader.take(pendingIndex, pendingDirection, found, index, loaded)) return;  // still loading
    const Change change = pendingChange;
    pendingChange = Change::kNone;
    if (found) {
        // The first track and a start from the top reach the plug-in as a play message, the others
        // as a track change. The index is the one that take() handed back, not pendingIndex.
        beginTrack(std::move(loaded), index, change != Change::kFirst && change != Change::kFromTheTop);
        return;
    }
    // No track was found. After kNext nothing happens, so the current track plays on; after
    // kFromTheTop the player stays stopped.
    switch (change) {
        case Change::kFirst: nothingPlayable = true; break;
        case Change::kAfterEnd: endOfPlaylist(); break;
        case Change::kPrevious: seekTo(0.0); break;
        default: break;
    }
}

// Expects a loaded track with audio. Clearing stoppedOnRequest matters: if it stayed set, resume()
// after the end of the playlist would replay this track instead of starting from the top.
void WindowPlayer::beginTrack(LoadedTrack loaded, int index, bool asChange) {
    track = std::move(loaded);
    trackIndex = index;
    hasTrack = true;
    stoppedOnRequest = false;
    coverLookup.beginTrack(track, options.preferenceLines);
    playback.start(track.audio);
    if (asChange)
        session.changeTrack(track);
    else
        session.play(track);
    state = State::kPlaying;
    window.setTitle(windowTitle());
    std::printf("Playing %d/%d: %s%s%s\n", trackIndex + 1, playlist.size(), track.description.name.c_str(),
                track.description.artist.empty() ? "" : " - ", track.description.artist.c_str());
    std::fflush(stdout);
    if (mpris) {
        mpris->setTrack(track, trackIndex + 1, trackIndex + 1 < playlist.size(), trackIndex > 0);
        mpris->setStatus(MprisService::PlaybackStatus::kPlaying);
    }
    // The next track opens and decodes its first seconds while this one plays.
    if (trackIndex + 1 < playlist.size()) preloader.want(trackIndex + 1, +1);
}

void WindowPlayer::endOfPlaylist() {
    // A run bounded by --duration also ends with the playlist; otherwise the window stays.
    if (options.durationInSeconds > 0.0) quitRequested = true;
    // stoppedOnRequest is still false here, which is how resume() tells this stop from one the
    // user asked for.
    state = State::kStopped;
    if (mpris) mpris->setStatus(MprisService::PlaybackStatus::kStopped);
    std::printf("End of the playlist (space plays it again, q quits)\n");
    std::fflush(stdout);
}

void WindowPlayer::pause() {
    if (state != State::kPlaying) return;
    playback.pause();
    session.stop();
    state = State::kPaused;
    if (mpris) mpris->setStatus(MprisService::PlaybackStatus::kPaused);
}

// Rewinds but keeps the track loaded, so that resume() can start it without the preloader.
void WindowPlayer::stop() {
    if (!hasTrack || state == State::kStopped) return;
    // A paused plug-in already got its stop message from pause(), so it gets no second one.
    if (state == State::kPlaying) session.stop();
    playback.pause();
    // Seeking leaves the playback paused; it moves the position to the first frame.
    playback.seek(0);
    state = State::kStopped;
    stoppedOnRequest = true;
    if (mpris) {
        mpris->setStatus(MprisService::PlaybackStatus::kStopped);
        mpris->setPosition(0);
    }
}

// Three cases: a stop on request, a pause, and the end of the playlist. While playing it does
// nothing, so an MPRIS Play is harmless then.
void WindowPlayer::resume() {
    if (state == State::kStopped && stoppedOnRequest) {
        // After a stop: the track from its beginning.
        stoppedOnRequest = false;
        playback.resume();
        session.play(track);
        state = State::kPlaying;
        if (mpris) mpris->setStatus(MprisService::PlaybackStatus::kPlaying);
    } else if (state == State::kPaused) {
        playback.resume();
        // A play message with the same track: the plug-in takes it as a resume.
        session.play(track);
        state = State::kPlaying;
        if (mpris) mpris->setStatus(MprisService::PlaybackStatus::kPlaying);
    } else if (state == State::kStopped) {
        // After the last track: from the top again.
        requestTrack(0, +1, Change::kFromTheTop);
    }
}

void WindowPlayer::pauseOrResume() {
    if (state == State::kPlaying)
        pause();
    else
        resume();
}

void WindowPlayer::seekTo(double seconds) {
    if (!hasTrack || state == State::kStopped) return;
    const double length = track.audio->durationInSeconds();
    // Stays 0.05 s short of the end, so that a seek does not itself end the track: in a track of
    // 60 s, a step of 10 s from 55 s lands at 59.95 s. For a track shorter than 0.05 s the upper
    // limit becomes 0, which keeps the range for clamp valid.
    seconds = std::clamp(seconds, 0.0, std::max(0.0, length - 0.05));
    playback.seek(static_cast<uint64_t>(seconds * track.audio->getSampleRate()));
    // The same place in three units: 1.5 s at 44100 Hz is frame 66150 for the sound, 1500 ms for
    // the plug-in and 1500000 microseconds for MPRIS.
    session.setPosition(static_cast<uint32_t>(std::lround(seconds * 1000.0)));
    if (mpris) mpris->announceSeek(static_cast<int64_t>(seconds * 1e6));
}

void WindowPlayer::seekBy(double seconds) { seekTo(positionInSeconds() + seconds); }

// On the last track this does nothing; the track plays on.
void WindowPlayer::next() {
    if (trackIndex + 1 < playlist.size()) requestTrack(trackIndex + 1, +1, Change::kNext);
}

void WindowPlayer::previous() {
    // As most players do: back to the start of the track first, to the track before when at its start.
    if (positionInSeconds() > 3.0 || trackIndex <= 0)
        seekTo(0.0);
    else
        requestTrack(trackIndex - 1, -1, Change::kPrevious);
}

void WindowPlayer::toggleFullScreen() {
    window.setFullScreen(!window.isFullScreen());
    session.windowChanged(window.isFullScreen());
}

void WindowPlayer::handleKey(unsigned long keySymbol) {
    switch (keySymbol) {
        case XK_space: pauseOrResume(); break;
        case XK_n: case XK_N: next(); break;
        case XK_p: case XK_P: previous(); break;
        case XK_Right: seekBy(kSeekStepInSeconds); break;
        case XK_Left: seekBy(-kSeekStepInSeconds); break;
        case XK_f: case XK_F: case XK_F11: toggleFullScreen(); break;
        case XK_o: case XK_O: session.configure(); break;
        case XK_q: case XK_Q: case XK_Escape: quitRequested = true; break;
        default: break;
    }
}

// Takes events until the queue reports kNone, so that none waits for another round of the loop.
void WindowPlayer::handleWindowEvents() {
    for (;;) {
        const X11PlayerWindow::Event event = window.nextEvent();
        switch (event.kind) {
            case X11PlayerWindow::EventKind::kNone: return;
            case X11PlayerWindow::EventKind::kKey: handleKey(event.keySymbol); break;
            case X11PlayerWindow::EventKind::kResized: session.frameChanged(); break;
            case X11PlayerWindow::EventKind::kCloseRequested: quitRequested = true; break;
            case X11PlayerWindow::EventKind::kDisplayLost:
                quitRequested = true;
                // With the display gone the clean end might hang, so it gets the same time limit
                // as after a signal, and status 1 if it is cut short.
                QuitSignal::boundTheEnd(1);
                break;
        }
    }
}

void WindowPlayer::handleMprisRequests() {
    if (!mpris) return;
    MprisService::Request request;
    while (mpris->takeRequest(request)) {
        using Command = MprisService::Command;
        switch (request.command) {
            case Command::kPlayPause: pauseOrResume(); break;
            case Command::kPlay: resume(); break;
            case Command::kPause: pause(); break;
            case Command::kStop: stop(); break;
            case Command::kNext: next(); break;
            case Command::kPrevious: previous(); break;
            case Command::kSeek: seekBy(static_cast<double>(request.microseconds) / 1e6); break;
            case Command::kSetPosition: seekTo(static_cast<double>(request.microseconds) / 1e6); break;
            case Command::kSetVolume: playback.setVolume(request.volume); break;
            case Command::kQuit: quitRequested = true; break;
        }
    }
}

void WindowPlayer::trackEnded() {
    // The end of a track is a stop for the plug-in; the next track then comes as a track change.
    session.stop();
    // Set before the request: if the next track is still loading, the ticks in between send idle
    // messages and add no play time. If it is ready, requestTrack() sets the state back to playing
    // before it returns.
    state = State::kStopped;
    requestTrack(trackIndex + 1, +1, Change::kAfterEnd);
}

void WindowPlayer::takeCoverFromTheWeb() {
    // The cover is stored in the track itself, so a later session.play(track) has it too, even
    // when the plug-in was stopped as it came.
    if (!hasTrack || !coverLookup.takeCoverOfTrack(track.cover)) return;
    // A stopped stage shows no cover; a paused one shows it dimmed.
    if (state != State::kStopped) session.deliverLateCover(track.cover);
    if (mpris) mpris->setTrack(track, trackIndex + 1, trackIndex + 1 < playlist.size(), trackIndex > 0);
}

// Runs more often than the pulses: covers, the time limit, loading and the end of the track are
// looked at in each call, and what follows the nextPulse check happens at most 30 times a second.
void WindowPlayer::tick() {
    const auto now = std::chrono::steady_clock::now();
    takeCoverFromTheWeb();
    if (state == State::kPlaying) playedSeconds += std::chrono::duration<double>(now - lastTick).count();
    // Updated in each state, or the first tick after a pause would count the whole pause as play
    // time.
    lastTick = now;
    if (options.durationInSeconds > 0.0 && playedSeconds >= options.durationInSeconds) {
        quitRequested = true;
        return;
    }
    startRequestedTrack();
    // Once the next track is loaded it goes to the sound output, to follow this one without a break.
    if (state == State::kPlaying && pendingChange == Change::kNone)
        playback.queueNext(preloader.loadedAudio(trackIndex + 1, +1));
    if (state == State::kPlaying && pendingChange != Change::kAfterEnd && playback.hasEnded()) trackEnded();
    if (now < nextPulse) return;
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / kPulsesPerSecond));
    // Counts on from the planned time, not from now, so small delays do not add up and the rate
    // stays at 30 a second.
    nextPulse += period;
    if (nextPulse < now) nextPulse = now + period;  // fell behind: no burst of late pulses
    if (state == State::kPlaying) {
        VisualPluginAudioData data;
        // Read once, so that the analyzed frames, the release and the reported position belong to
        // the same moment.
        const uint64_t frame = playback.positionInFrames();
        track.audio->copyInto(frame, PulseAnalyzer::kFFTSize, pulseAudio);
        analyzer.analyze(pulseAudio, 0, data);
        // What lies behind the heard frame is done with: the decoder fills ahead again.
        track.audio->release(frame);
        const double seconds = static_cast<double>(frame) / track.audio->getSampleRate();
        session.pulse(data, static_cast<uint32_t>(std::lround(seconds * 1000.0)));
        if (mpris) mpris->setPosition(static_cast<int64_t>(seconds * 1e6));
    } else {
        session.idle();
    }
}

int WindowPlayer::run() {
    std::string error;
    // Without a session bus the plug-in's lyrics script could not reach the player: the run gets
    // a bus of its own, started before the plug-in and any thread, as it sets the environment.
    if (!privateBus.startUnlessThereIsOne(error))
        std::fprintf(stderr, "quorvane-player: no private session bus: %s\n", error.c_str());
    if (!session.openInWindow(window, options, windowTitle(), bundleDirectory, error)) {
        std::fprintf(stderr, "quorvane-player: %s\n", error.c_str());
        return 1;
    }
    std::string soundMessage;
    // The result is not checked: without a sound server the playback runs silently on a clock.
    playback.open(true, soundMessage);
    if (options.verbose) std::fprintf(stderr, "quorvane-player: %s\n", soundMessage.c_str());
    if (MprisService::sessionBusIsAvailable()) {
        mpris = std::make_unique<MprisService>(true);
        if (!mpris->start(error)) {
            std::fprintf(stderr, "quorvane-player: not on the session bus (MPRIS): %s\n", error.c_str());
            mpris.reset();
        }
    }
    // Comes after playback.open(), which decides whether there is a sound output to control.
    if (mpris) mpris->setVolumeControl(playback.hasSoundOutput(), playback.getVolume());
    requestTrack(0, +1, Change::kFirst);
    // Set after the first request, so its loading is not counted as play time and the first pulse
    // is due at once.
    lastTick = nextPulse = std::chrono::steady_clock::now();
    while (!quitRequested && !QuitSignal::wasRaised()) {
        // Can be set by the first request above or by a later tick, so it is checked in each
        // round.
        if (nothingPlayable) {
            std::fprintf(stderr, "quorvane-player: nothing could be played\n");
            session.close();
            return 1;
        }
        handleWindowEvents();
        handleMprisRequests();
        tick();
        // At most 40 ms, and 0 when the pulse is overdue. Input on either descriptor ends the wait
        // early, and so does a signal that interrupts poll; the loop condition then sees it. A
        // descriptor of -1 is ignored by poll.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextPulse - std::chrono::steady_clock::now());
        pollfd descriptors[2] = {{window.getConnectionDescriptor(), POLLIN, 0},
                                 {mpris ? mpris->getWakeDescriptor() : -1, POLLIN, 0}};
        ::poll(descriptors, 2, static_cast<int>(std::clamp<long long>(wait.count(), 0, 40)));
    }
    if (state == State::kPlaying) session.stop();
    if (mpris) mpris->stop();
    session.close();
    window.close();
    // Status 1 also when tracks had to be skipped or the display was lost, even if the rest played
    // to the end.
    return playlist.getSkippedCount() > 0 || window.isDisplayLost() ? 1 : 0;
}

}  // namespace QuorvaneHost
