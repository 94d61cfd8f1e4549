#include "HeadlessPlayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "CoverArtArchive.h"
#include "Folder.h"
#include "HostView.h"
#include "QuitSignal.h"
#include "TrackVideoName.h"

namespace QuorvaneHost {

namespace {

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

/// The last frame the plug-in handed over. The sink may run on the plug-in's render thread.
HeadlessPlayer::HeadlessPlayer(const PlayerOptions& someOptions, const std::string& aBundleDirectory,
                               Playlist& aPlaylist)
    : options(someOptions),
      bundleDirectory(aBundleDirectory),
      playlist(aPlaylist),
      session(someOptions.verbose),
      frames(options.width, options.height) {
}

HeadlessPlayer::~HeadlessPlayer() { session.close(); }

std::string HeadlessPlayer::reserveDefaultOutput() {
    const std::string first = "quorvane-video.mp4";
    std::string path = first;
    // An earlier run's output is never overwritten: the next free name is taken, and said so.
    for (int number = 2; number < 100000; ++number) {
        const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (made >= 0) {
            ::close(made);
            break;
        }
        if (errno != EEXIST) break;  // the output itself will say what is wrong
        path = "quorvane-video-" + std::to_string(number) + ".mp4";
    }
    if (path != first) std::fprintf(stderr, "quorvane-player: %s is there already: it stays as it is\n", first.c_str());
    return path;
}

void HeadlessPlayer::giveBackUnusedOutput(const std::string& path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return;
    if (S_ISREG(status.st_mode) && status.st_size == 0) ::unlink(path.c_str());
}

int HeadlessPlayer::readClock(void* userData, double* seconds) {
    if (seconds == nullptr) return -1;
    *seconds = static_cast<HeadlessPlayer*>(userData)->clockSeconds.load();
    return 0;
}

bool HeadlessPlayer::stopWasRequested() {
    if (QuitSignal::wasRaised()) stopRequested = true;
    if (!mpris) return stopRequested;
    MprisService::Request request;
    while (mpris->takeRequest(request))
        if (request.command == MprisService::Command::kQuit || request.command == MprisService::Command::kStop)
            stopRequested = true;
    return stopRequested;
}

void HeadlessPlayer::sendPulse(const LoadedTrack& track, double positionInSeconds) {
    VisualPluginAudioData data;
    const auto frame = static_cast<uint64_t>(std::llround(positionInSeconds * track.audio->getSampleRate()));
    appendPlayedAudio(track, frame, false);
    // The run may wait for the decoder: its clock is its own.
    track.audio->copyInto(frame, PulseAnalyzer::kFFTSize, pulseAudio, kDecoderPatience);
    analyzer.analyze(pulseAudio, 0, data);
    session.pulse(data, static_cast<uint32_t>(std::llround(positionInSeconds * 1000.0)));
    if (mpris) mpris->setPosition(static_cast<int64_t>(positionInSeconds * 1e6));
}

bool HeadlessPlayer::renderFrame() {
    OffscreenFrames::Delivery delivery;
    std::string error;
    const double drawStart = wallSeconds();
    // A frame that waits for the lyrics (or another result of the plug-in's) is asked for again,
    // the clock standing still, until it comes or the user stops the run.
    const bool written = frames.drawAndWrite(
        [this] { return session.drawWhenReady([this] { return stopWasRequested(); }); }, *output, delivery, error);
    drawSeconds += wallSeconds() - drawStart;
    if (delivery == OffscreenFrames::Delivery::kNotDrawn) return true;
    if (delivery == OffscreenFrames::Delivery::kFirstMissing) {
        progress.finish();
        std::fprintf(stderr,
                     "quorvane-player: the plug-in delivered no frame for 'Vdrw' at %.3f s; missing frames "
                     "repeat the last one\n",
                     clockSeconds.load());
    }
    if (!written) {
        failure = error;
        return false;
    }
    ++frameCount;
    ++totalFrameCount;
    return true;
}

void HeadlessPlayer::printFrameTiming() const {
    const double perFrame = 1000.0 / static_cast<double>(frameCount);
    // The frame is handed over band by band while it is read back, within 'Vdrw'; the rest of
    // the draw is the plug-in's render.
    const double handOffSeconds = output->secondsHandingOver();
    const double readBackSeconds = frames.secondsReadingBack();
    const std::string outputTiming = output->describeTiming();
    std::fprintf(stderr, "quorvane-player: render %.2f ms a frame, read-back %.2f ms, hand-off %.2f ms%s%s\n",
                 (drawSeconds - handOffSeconds - readBackSeconds) * perFrame, readBackSeconds * perFrame,
                 handOffSeconds * perFrame, outputTiming.empty() ? "" : "; ", outputTiming.c_str());
}

double HeadlessPlayer::decodedLengthUpTo(const LoadedTrack& track, double positionInSeconds) {
    int16_t frame[AudioSource::kChannels];
    track.audio->copyFrames(static_cast<uint64_t>(std::llround(positionInSeconds * track.audio->getSampleRate())), 1,
                            frame, kDecoderPatience);
    return track.audio->durationInSeconds();
}

void HeadlessPlayer::appendPlayedAudio(const LoadedTrack& track, uint64_t upToFrame, bool atTheEnd) {
    // In pieces of a second: the output converts each piece of another rate on its own.
    const uint64_t piece = track.audio->getSampleRate();
    upToFrame = std::min(upToFrame, track.audio->getFrameCount());
    while (appendedFrames < upToFrame && (atTheEnd || upToFrame - appendedFrames >= piece)) {
        const uint64_t count = std::min(piece, upToFrame - appendedFrames);
        track.audio->copyInto(appendedFrames, count, audioPiece, kDecoderPatience);
        output->appendAudio(audioPiece.samples.data(), count, track.audio->getSampleRate());
        appendedFrames += count;
        track.audio->release(appendedFrames);
    }
}

bool HeadlessPlayer::playTrack(const LoadedTrack& track, int trackIndex, bool firstTrack) {
    setClock(trackStartSeconds);
    appendedFrames = 0;
    if (firstTrack)
        session.play(track);
    else
        session.changeTrack(track);
    if (mpris) {
        mpris->setTrack(track, trackIndex + 1, trackIndex + 1 < playlist.size(), trackIndex > 0);
        mpris->setStatus(MprisService::PlaybackStatus::kPlaying);
    }
    double trackEndSeconds = trackStartSeconds + track.audio->durationInSeconds();
    const uint64_t fps = static_cast<uint64_t>(options.framesPerSecond);
    const std::string label = std::to_string(trackIndex + 1) + "/" + std::to_string(playlist.size()) + " " +
                              track.description.name;
    double endSeconds = trackEndSeconds;
    for (;;) {
        // The next event: a pulse at pulseCount/30 s or a frame at frameCount/fps s from where the
        // output began; a pulse first when both fall on the same instant, so that the frame shows it.
        const bool pulseIsNext = pulseCount * fps <= frameCount * kPulsesPerSecond;
        const double eventSeconds =
            outputStartSeconds + (pulseIsNext ? static_cast<double>(pulseCount) / kPulsesPerSecond
                                              : static_cast<double>(frameCount) / static_cast<double>(fps));
        // A damaged file ends where its decoding stops: known once the decoder has been there.
        trackEndSeconds = trackStartSeconds + decodedLengthUpTo(track, eventSeconds - trackStartSeconds);
        endSeconds = std::min(endSeconds, trackEndSeconds);
        if (stopSeconds > 0.0 && eventSeconds >= stopSeconds) {
            stopRequested = true;
            endSeconds = std::min(stopSeconds, trackEndSeconds);
            break;
        }
        if (eventSeconds >= trackEndSeconds) break;
        if (stopWasRequested()) {
            endSeconds = eventSeconds;
            break;
        }
        if (options.realtime) {
            const double wait = wallStart + eventSeconds - wallSeconds();
            if (wait > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
        setClock(eventSeconds);
        if (pulseIsNext) {
            sendPulse(track, eventSeconds - trackStartSeconds);
            ++pulseCount;
        } else {
            if (!renderFrame()) return false;
            const double total = stopSeconds > 0.0 ? stopSeconds : trackEndSeconds;
            const double done = stopSeconds > 0.0 ? eventSeconds : eventSeconds - trackStartSeconds;
            progress.update(done, stopSeconds > 0.0 ? total : total - trackStartSeconds, frameCount, label);
        }
    }
    progress.finish(endSeconds >= trackEndSeconds || (stopSeconds > 0.0 && endSeconds >= stopSeconds));
    appendPlayedAudio(
        track, static_cast<uint64_t>(std::llround((endSeconds - trackStartSeconds) * track.audio->getSampleRate())), true);
    // The end of the track, or the end of play: both are a stop for the plug-in.
    setClock(endSeconds);
    session.stop();
    trackStartSeconds = endSeconds;
    return true;
}

bool HeadlessPlayer::openOutput(const std::string& path) {
    output = FrameOutput::forPath(path);
    outputStartSeconds = trackStartSeconds;
    pulseCount = 0;
    frameCount = 0;
    drawSeconds = 0.0;
    std::string error;
    if (output->open(static_cast<uint32_t>(options.width), static_cast<uint32_t>(options.height),
                     options.framesPerSecond, error))
        return true;
    std::fprintf(stderr, "quorvane-player: %s: %s\n", path.c_str(), error.c_str());
    return false;
}

bool HeadlessPlayer::finishOutput(const std::string& path) {
    std::string error;
    if (failure.empty() && output->finish(error)) {
        std::fprintf(stderr, "quorvane-player: wrote %s\n", output->describe().c_str());
        if (options.verbose && frameCount > 0) printFrameTiming();
        return true;
    }
    std::fprintf(stderr, "quorvane-player: %s: %s\n", path.c_str(), failure.empty() ? error.c_str() : failure.c_str());
    return false;
}

bool HeadlessPlayer::showVisualizer() {
    std::string error;
    if (session.activate(view, false, error)) return true;
    std::fprintf(stderr, "quorvane-player: %s\n", error.c_str());
    return false;
}

bool HeadlessPlayer::playTrackIntoVideo(const LoadedTrack& track, int trackIndex) {
    const std::string path = options.outputPath + "/" + TrackVideoName::forTrack(trackIndex + 1, track.description.name);
    // Each track is a show of its own, as if it were rendered alone: its picture fades in and
    // out as a single track's does, and its random choices start from the seed again.
    if (!openOutput(path) || !showVisualizer()) return false;
    const bool played = playTrack(track, trackIndex, true);
    session.deactivate();
    const bool finished = finishOutput(path);
    return played && finished;
}

void HeadlessPlayer::startMpris() {
    if (!MprisService::sessionBusIsAvailable()) return;
    std::string error;
    mpris = std::make_unique<MprisService>(false);
    if (mpris->start(error)) return;
    if (options.verbose) std::fprintf(stderr, "quorvane-player: no MPRIS: %s\n", error.c_str());
    mpris.reset();
}

QuorvaneHostView HeadlessPlayer::makeView() {
    QuorvaneHostView record = HostView::offscreenInBands(options.width, options.height, &OffscreenFrames::receiveBand,
                                                         &frames, &HeadlessPlayer::readClock, this);
    record.offscreen.options = kQuorvaneOffscreenRedrawsPendingFrames;
    if (options.randomSeedGiven) {
        record.offscreen.options |= kQuorvaneOffscreenRandomSeedGiven;
        record.offscreen.randomSeed = options.randomSeed;
    }
    return record;
}

int HeadlessPlayer::run() {
    stopSeconds = options.durationInSeconds;
    std::string error;
    // Without a session bus the plug-in could not reach the player for lyrics: the run gets a
    // bus of its own. Started before the plug-in and any thread, as it sets the environment.
    if (!privateBus.startUnlessThereIsOne(error))
        std::fprintf(stderr, "quorvane-player: no private session bus: %s\n", error.c_str());
    const std::string outputPath = options.outputPath.empty() ? reserveDefaultOutput() : options.outputPath;
    if (options.videoPerTrack) {
        if (!Folder::makeWithParents(outputPath, 0755, error)) {
            std::fprintf(stderr, "quorvane-player: %s: %s\n", outputPath.c_str(), error.c_str());
            return 1;
        }
    } else if (!openOutput(outputPath)) {
        return 1;
    }
    if (!session.open(bundleDirectory, error)) {
        std::fprintf(stderr, "quorvane-player: %s\n", error.c_str());
        return 1;
    }
    const PluginRegistration& registration = session.getRegistration();
    if (static_cast<uint32_t>(options.width) < registration.minWidth ||
        static_cast<uint32_t>(options.height) < registration.minHeight)
        std::fprintf(stderr, "quorvane-player: the plug-in wants at least %ux%u pixels\n", registration.minWidth,
                     registration.minHeight);
    view = makeView();
    if (!options.videoPerTrack && !showVisualizer()) return 1;
    startMpris();
    wallStart = wallSeconds();
    int index = 0;
    bool anythingPlayed = false;
    bool allWritten = true;
    LoadedTrack track;
    while (!stopRequested && playlist.loadPlayable(index, +1, track)) {
        // The cover from the web is waited for before the track's first frame, so that the
        // export repeats; a quit ends the wait.
        if (CoverArtArchive::isWantedFor(track, options.preferenceLines))
            CoverArtArchive::fetch(track.releaseId, track.cover, [] { return QuitSignal::wasRaised(); });
        const bool first = !anythingPlayed;
        anythingPlayed = true;
        allWritten = options.videoPerTrack ? playTrackIntoVideo(track, index) : playTrack(track, index, first);
        if (!allWritten) break;
        ++index;
        track = LoadedTrack();
    }
    if (mpris) mpris->setStatus(MprisService::PlaybackStatus::kStopped);
    session.close();
    if (!anythingPlayed) {
        std::fprintf(stderr, "quorvane-player: nothing could be played\n");
        return 1;
    }
    if (!options.videoPerTrack) allWritten = finishOutput(outputPath) && allWritten;
    if (!allWritten) return 1;
    if (totalFrameCount > 0) {
        const double elapsed = wallSeconds() - wallStart;
        std::fprintf(stderr, "quorvane-player: %.1f s of play rendered in %.2f s (%.1f times real time)\n",
                     trackStartSeconds, elapsed, elapsed > 0.0 ? trackStartSeconds / elapsed : 0.0);
    }
    if (frames.missingCount() > 0) {
        std::fprintf(stderr,
                     "quorvane-player: %llu of %llu frames were not delivered by the plug-in and repeat the one "
                     "before\n",
                     static_cast<unsigned long long>(frames.missingCount()),
                     static_cast<unsigned long long>(totalFrameCount));
        return 1;
    }
    return playlist.getSkippedCount() > 0 ? 1 : 0;
}

}  // namespace QuorvaneHost
