#include "VisualMainAction.h"

#include <atomic>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "CoverArtGenerator.h"
#include "VisualActor.h"
#include "VisualAnimationQueue.h"
#include "VisualAudioData.h"
#include "VisualAudioLab.h"
#include "VisualConfiguration.h"
#include "VisualConfigurationDialog.h"
#include "VisualCustomization.h"
#include "VisualDataStore.h"
#include "VisualDelayedTask.h"
#include "VisualErrorHandling.h"
#include "VisualFile.h"
#include "VisualFontManager.h"
#include "VisualGraphics.h"
#include "VisualGraphicsCore.h"
#include "VisualImage.h"
#include "VisualInterpolation.h"
#include "VisualNetwork.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualOnlineLyrics.h"
#include "VisualOnsetDetector.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualRenderView.h"
#include "VisualSignature.h"
#include "VisualStageControl.h"
#include "VisualStringStyle.h"
#include "VisualStyledString.h"
#include "VisualThreading.h"
#include "VisualThreadingManager.h"
#include "VisualTiming.h"
#include "VisualUpdateManager.h"
#include "iTunesAPI.h"
#include "iTunesVisualAPI.h"

namespace Orbel {

namespace {

constexpr uint8_t kMinimumHostMajorVersion = 10;
constexpr uint8_t kMinimumHostMinorVersionOfMajor10 = 4;
// A stop with no more than this left on the track is the end of play, any earlier stop a pause.
constexpr uint32_t kEndOfTrackStopMarginInMS = 2000;
// Position changes larger than this within one track count as a jump.
constexpr uint32_t kPositionJumpThresholdInMS = 5000;
// The seed of random choices in a render on the host's clock whose host names none: the same
// render gives the same picture.
constexpr uint32_t kDefaultRandomSeedOnHostClock = 20111;
// How long one 'Vdrw' waits for the results its frame depends on before it answers that the
// frame is pending: short, so that a host sees its user quit at once.
constexpr uint32_t kPendingFrameWaitInMS = 50;

/// What the host's view record asked for, from 'Vact' until the visualizer is hidden.
struct HostViewChoices {
    bool randomSeedGiven = false;
    uint32_t randomSeed = 0;
    bool redrawsPendingFrames = false;
};

HostViewChoices& hostViewChoices() {
    static HostViewChoices choices;
    return choices;
}

VisualPlayerState& playerState() { return *VisualPlayerState::getInstance(); }

bool visualizerIsShown() { return (playerState().getPlayerShowMode() & kIsShowing) != 0; }

void postKeyIfShown(VisualNotificationKey key) {
    if (visualizerIsShown()) VisualNotification::post(key);
}

/// Asks the actor that observes the style request for its current style; false when none answers.
bool fetchStyleOfObservers(VisualNotificationKey styleRequestKey, VisualStringStyle& style) {
    VisualNotification styleRequest;
    styleRequest.setKey(styleRequestKey);
    VisualStageControl::dispatchNotification(styleRequest);
    auto* answer = dynamic_cast<const VisualStringStyle*>(styleRequest.getObject());
    if (answer) style = *answer;
    return answer != nullptr;
}

/// The track whose host has no cover for it: the generated cover stands in for that track only,
/// now or when the user turns it on later. Written on the host's thread, read on the render thread.
class CoverlessTrack {
public:
    void note(const VisualItemIdentifier& track) {
        std::lock_guard<std::mutex> lock(mutex);
        identifier = track;
        known = true;
    }
    void forget() {
        std::lock_guard<std::mutex> lock(mutex);
        known = false;
    }
    bool is(const VisualItemIdentifier& track) {
        std::lock_guard<std::mutex> lock(mutex);
        return known && identifier == track;
    }

private:
    std::mutex mutex;
    VisualItemIdentifier identifier;
    bool known = false;
};

CoverlessTrack& coverlessTrack() {
    static CoverlessTrack track;
    return track;
}

VisualStyledString makeStyledString(const VisualString& text, const VisualStringStyle* style) {
    VisualStyledString styledString;
    styledString.initWithVisualString(text);
    if (style) styledString.setStyle(*style);
    return styledString;
}

}  // namespace

// Initialisation and identity

void VisualMainAction::updateTiming() { VisualTiming::update(); }

void VisualMainAction::setAppVersion(uint8_t majorVersion, uint8_t minorAndBugFixVersion) {
    uint8_t minorVersion = minorAndBugFixVersion >> 4;
    uint8_t bugFixVersion = minorAndBugFixVersion & 0x0F;
    VisualDataStore::setAppVersion(majorVersion, minorVersion, bugFixVersion);
    uint8_t storedMajor = VisualDataStore::getAppVersionMajorNum();
    uint8_t storedMinor = VisualDataStore::getAppVersionMinorNum();
    bool hostTooOld = storedMajor < kMinimumHostMajorVersion ||
                      (storedMajor == kMinimumHostMajorVersion && storedMinor < kMinimumHostMinorVersionOfMajor10);
    if (hostTooOld) {
        writeLogFormat("Err: Visualizer Plugin %s needs iTunes 10.4 or higher to run",
                       VisualConfiguration::visualizerPluginIdentifierName());
        playerState().setPlayerShowMode(kErrorState);
    }
}

void VisualMainAction::setVisualizerAPIVersion(uint32_t majorVersion, uint32_t minorVersion) {
    VisualDataStore::setVisualizerAPIVersion(static_cast<uint8_t>(majorVersion), static_cast<uint8_t>(minorVersion));
}

void VisualMainAction::handleInitMessage(uint16_t maxNumberOfChannels, uint16_t numberOfWaveformEntries,
                                         uint16_t numberOfSpectrumEntries) {
    VisualAudioLab::setMaxNumberOfAudioDataChannels(maxNumberOfChannels);
    VisualAudioLab::setNumberOfAudioWaveformDataEntries(numberOfWaveformEntries);
    VisualAudioLab::setNumberOfAudioSpectrumDataEntries(numberOfSpectrumEntries);
    VisualPreferences::setDefaultValues();
}

void VisualMainAction::setPlatformView(void* platformView) {
    const auto* hostView = static_cast<const QuorvaneHostView*>(platformView);
    VisualGraphics::getInstance()->setPlatformView(hostView);
    HostViewChoices& choices = hostViewChoices();
    choices = HostViewChoices();
    if (!hostView || hostView->backend != kQuorvaneHostViewOffscreen) return;
    // The host fills in only as much of the record as it knows.
    const auto recordHolds = [hostView](std::size_t fieldEnd) { return hostView->structSize >= fieldEnd; };
    const bool holdsTimeSource = recordHolds(offsetof(QuorvaneHostView, offscreen.timeSourceUserData) + sizeof(void*));
    const bool holdsOptions = recordHolds(offsetof(QuorvaneHostView, offscreen.randomSeed) + sizeof(uint32_t));
    const uint32_t options = holdsOptions ? hostView->offscreen.options : 0;
    choices.randomSeedGiven = (options & kQuorvaneOffscreenRandomSeedGiven) != 0;
    if (choices.randomSeedGiven) choices.randomSeed = hostView->offscreen.randomSeed;
    // A host that renders offscreen may keep the time itself, so that the same input gives the
    // same frames; it stays our clock until the visualizer is hidden.
    if (holdsTimeSource && hostView->offscreen.timeSource) {
        VisualTiming::setTimeSource(hostView->offscreen.timeSource, hostView->offscreen.timeSourceUserData);
        VisualTiming::setTimeSteppedByHost(true);
        VisualTiming::update();
        choices.redrawsPendingFrames = (options & kQuorvaneOffscreenRedrawsPendingFrames) != 0;
        if (!choices.randomSeedGiven) {
            choices.randomSeedGiven = true;
            choices.randomSeed = kDefaultRandomSeedOnHostClock;
        }
    }
}

// Show and hide

void VisualMainAction::handleShowWindowMessage(bool fullScreen) {
    if (playerState().getPlayerShowMode() == kErrorState) return;
    playerState().setPlayerShowMode(fullScreen ? kIsShowingInFullScreen : kIsShowing);
    VisualGraphics::getInstance()->isSetupForFullScreenMode(fullScreen);
    handleShowShouldStartMessage(true);
}

void VisualMainAction::handleShowShouldStartMessage(bool) {
    // A show in real time differs from the last one; a render on the host's clock repeats.
    const HostViewChoices& choices = hostViewChoices();
    VisualInterpolation::setRandomSeed(choices.randomSeedGiven ? choices.randomSeed
                                                               : static_cast<uint32_t>(std::time(nullptr)));
    if (prepareRenderAction()) {
        VisualUpdateManager::checkForUpdate();
    } else {
        playerState().setPlayerShowMode(kErrorState);
    }
}

bool VisualMainAction::prepareRenderAction() {
    VisualGraphics* graphics = VisualGraphics::getInstance();
    if (!graphics->setupContext()) return false;
    {
        // The host's thread borrows the context the render thread will own from now on. The
        // stage, its actors and their cameras come into being inside, with the context current.
        VisualGraphicsCore::ContextLock contextLock;
        if (!contextLock.isLocked()) return false;
        graphics->setCurrentContext();
        graphics->setCanvasViewport();
        graphics->clearCanvasBackground();
        graphics->gatherOpenGLCapabilities();
        graphics->resetModelViewMatrix();
        postTrackInfoOfCurrentAudioData();
    }
    requestAlbumCoverArtworkOfCurrentAudioData();
    // A lyrics request still pending from an earlier show is not a reason to stay dark: the
    // lyrics of the current track arrive through that request all the same.
    if (!VisualDataStore::createOrFollowLyricsOfCurrentTrack())
        QUORVANE_LOG_AT("Err: Failure on postLyricsOfCurrentAudioData");
    return true;
}

void VisualMainAction::startShow() {
    if (playerState().getPlayerShowMode() == kErrorState) return;
    VisualGraphics::getInstance()->startRendering();
}

void VisualMainAction::handleSetWindowMessage(bool fullScreen) {
    VisualGraphics::getInstance()->isSetupForFullScreenMode(fullScreen);
    if (visualizerIsShown())
        playerState().setPlayerShowMode(fullScreen ? kIsShowingInFullScreen : kIsShowing);
    handleCanvasReshape();
}

void VisualMainAction::handleCanvasReshape() {
    // No OpenGL here, on the host's thread: the view notes the new size, and its next frame
    // sets the viewport and posts kCanvasReshapeEvt before anything is drawn.
    VisualGraphics::getInstance()->updateRenderView();
}

void VisualMainAction::handleFrameChangedMessage(const void* platformView) {
    // A host that renders offscreen hands a record with the canvas's new size; a window's view
    // follows its parent window by itself.
    if (platformView) VisualGraphics::getInstance()->setPlatformView(static_cast<const QuorvaneHostView*>(platformView));
    handleCanvasReshape();
}

void VisualMainAction::handleHideWindowMessage() {
    playerState().setPlayerShowMode(kIsNotShowing);
    finishRenderAction();
    // The host's clock belonged to the view it handed over.
    VisualTiming::setTimeSource(nullptr, nullptr);
    VisualTiming::setTimeSteppedByHost(false);
    VisualTiming::update();
}

void VisualMainAction::finishRenderAction() {
    VisualGraphics* graphics = VisualGraphics::getInstance();
    // The frame loop ends first, so nothing below is disposed under a running frame; the
    // context stays until the textures of the stage and of the queued images are deleted.
    graphics->stopRendering();
    {
        VisualGraphicsCore::ContextLock contextLock;
        // Without the context (its display went away) the textures went with it.
        VisualGraphics::ReleaseWithoutContext releaseWithoutContext(!contextLock.isLocked());
        VisualStageControl::dispose();
        VisualAnimationQueue::dispose();
        discardQueuedNotifications();
        VisualNotificationQueue::dispose();
    }
    graphics->disposeContext();
    VisualGraphics::dispose();
}

void VisualMainAction::discardQueuedNotifications() {
    // Pulses and images that no frame will handle any more: their receiver would have deleted
    // what they point at, so dropping them must too.
    VisualNotificationQueue::update();
    while (VisualNotificationQueue::size() > 0) {
        VisualNotification notification = VisualNotificationQueue::pop();
        switch (notification.getKey()) {
            case kAudioDataMsg:
                delete static_cast<VisualAudioData*>(notification.getPointer());
                break;
            case kLoadingEncodedImageDataCompletedMsg:
            case kImageWithIdentifierLoadedAndCreatedMsg:
                delete static_cast<VisualImage*>(notification.getPointer());
                break;
            case kLyricsAreWrittenIntoTempFileMsg:
                // Its reader will not start: the file would outlive the run.
                if (auto* file = dynamic_cast<VisualFile*>(notification.getObject())) file->remove();
                break;
            default:
                break;
        }
    }
}

int32_t VisualMainAction::renderFrameRequestedByHost() {
    VisualRenderView* view = VisualGraphicsCore::getInstance()->getRenderView();
    if (!view || !view->isSteppedByHost()) return noErr;
    // The frame shows what became due at the host's time: a delayed request starts its worker
    // now, and every result a frame depends on is in before it is drawn.
    for (;;) {
        VisualDelayedTask::runDueTasks();
        if (VisualThreadingManager::awaitResultsFramesDependOn(kPendingFrameWaitInMS)) break;
        if (hostViewChoices().redrawsPendingFrames) return kQuorvaneFramePendingErr;
    }
    view->stepFrame();
    return noErr;
}

// Audio events

void VisualMainAction::handlePulseMessage(uint32_t playPosition, uint32_t timeStampID, uint16_t waveformChannels,
                                          uint16_t waveformEntries, const uint8_t* waveformData,
                                          uint16_t spectrumChannels, uint16_t spectrumEntries,
                                          const uint8_t* spectrumData) {
    if (playerState().getPlayerShowMode() == kErrorState) return;
    // The host sends one message at a time; this only guards against a pulse arriving from
    // inside the handling of another.
    static bool isProcessingAudioData = false;
    if (isProcessingAudioData) return;
    isProcessingAudioData = true;

    setTrackPlayPositionInMS(playPosition);
    // While hidden no frame takes audio data from the queue: it would only pile up there.
    if (!visualizerIsShown()) {
        isProcessingAudioData = false;
        return;
    }
    VisualAudioLab* audioLab = VisualAudioLab::getInstance();
    bool countsArePositive = waveformChannels > 0 && waveformEntries > 0 && spectrumChannels > 0 && spectrumEntries > 0;
    // The pulse carries channel counts in one byte; more cannot be real audio data.
    bool countsFit = waveformChannels <= 0xFF && spectrumChannels <= 0xFF;
    if (timeStampID != audioLab->getCurrTimestampIDOfAudioData() && countsArePositive && countsFit && waveformData &&
        spectrumData) {
        auto* audioData = new VisualAudioData(static_cast<uint8_t>(waveformChannels), waveformEntries, waveformData,
                                              static_cast<uint8_t>(spectrumChannels), spectrumEntries, spectrumData);
        VisualNotification notification;
        notification.setKey(kAudioDataMsg);
        notification.setPointer(audioData);
        notification.post();
        audioLab->setCurrTimestampIDOfAudioData(timeStampID);
    }
    isProcessingAudioData = false;
}

void VisualMainAction::handleAudioPlayStartedEvent(bool trackChanged) {
    AudioPlayState previous = playerState().getAudioPlayState();
    VisualTiming::resetTimestamp("trackPlayStart");
    AudioPlayState next;
    if (previous == kAudioIsNotPlaying) {
        next = kAudioPlayStarted;
    } else if (trackChanged) {
        next = kAudioPlayStarted;
        setTrackPlayPositionInMS(0);
    } else {
        next = kAudioPlayResumed;
    }
    playerState().setAudioPlayState(next);

    if (!visualizerIsShown()) return;
    if (next == kAudioPlayResumed) {
        VisualNotification::post(kAudioPlayResumedEvt);
        return;
    }
    if (!trackChanged) {
        VisualNotification::post(kAudioPlayStartedEvt);
        return;
    }
    VisualNotification::post(kAudioPlayTrackChangedEvt);
    postTrackInfoOfCurrentAudioData();
    requestAlbumCoverArtworkOfCurrentAudioData();
    // A request still under way (from the show, or the track before) is no failure: it fetches
    // this track's lyrics, or asks again for them when it ends.
    if (!VisualDataStore::createOrFollowLyricsOfCurrentTrack())
        QUORVANE_LOG_AT("Err: Failure on postLyricsOfCurrentAudioData");
}

void VisualMainAction::handleAudioPlayStoppedEvent() {
    VisualTiming::resetTimestamp("trackPlayStop");
    if (playerState().remainingAudioTimeIsKnown() && playerState().getRemainingAudioTime() > kEndOfTrackStopMarginInMS) {
        playerState().setAudioPlayState(kAudioPlayPaused);
        postKeyIfShown(kAudioPlayPausedEvt);
        return;
    }
    playerState().setAudioPlayState(kAudioIsNotPlaying);
    setTrackPlayPositionInMS(0);
    postKeyIfShown(kAudioPlayStoppedEvt);
}

void VisualMainAction::setTrackPlayPositionInMS(uint32_t position) {
    static std::unique_ptr<VisualItemIdentifier> currentTrackIdentifier;
    static uint32_t prevTrackPlayPosition = 0;
    if (!currentTrackIdentifier) currentTrackIdentifier = std::make_unique<VisualItemIdentifier>();

    playerState().setTrackPlayPositionInMS(position);
    VisualItemIdentifier trackIdentifier = VisualDataStore::getIdentifierOfCurrentTrack();
    uint32_t distance = position > prevTrackPlayPosition ? position - prevTrackPlayPosition
                                                         : prevTrackPlayPosition - position;
    if (*currentTrackIdentifier == trackIdentifier && distance > kPositionJumpThresholdInMS)
        VisualNotification::post(kTrackPlayPositionChangedEvt);
    *currentTrackIdentifier = trackIdentifier;
    prevTrackPlayPosition = position;
}

void VisualMainAction::resetVisualAudioLabDataIfNotPaused() {
    // Paused (2) and started (3) both have bit 1 set: the analysis of the track goes on.
    if ((playerState().getAudioPlayState() & 2) == 0) {
        VisualAudioLab::getInstance()->resetData();
        VisualOnsetDetector::requestSharedReset();
    }
}

// Metadata

void VisualMainAction::resetCurrAudioMetaData() { VisualDataStore::resetCurrAudioMetaData(); }

void VisualMainAction::setAudioTrackName(const uint16_t* name, uint32_t length) {
    VisualDataStore::setAudioTrackName(name, length);
}

void VisualMainAction::setAudioTrackArtistName(const uint16_t* artistName, uint32_t length) {
    VisualDataStore::setAudioTrackArtistName(artistName, length);
}

void VisualMainAction::setAudioTrackAlbumName(const uint16_t* albumName, uint32_t length) {
    VisualDataStore::setAudioTrackAlbumName(albumName, length);
}

void VisualMainAction::setAudioTrackComposer(const uint16_t* composer, uint32_t length) {
    VisualDataStore::setAudioTrackComposer(composer, length);
}

void VisualMainAction::setAudioStreamTitle(const uint16_t* streamTitle, uint32_t length) {
    VisualDataStore::setAudioStreamTitle(streamTitle, length);
}

void VisualMainAction::setAudioStreamMessage(const uint16_t* streamMessage, uint32_t length) {
    VisualDataStore::setAudioStreamMessage(streamMessage, length);
}

void VisualMainAction::setAudioStreamURL(const uint16_t* streamURL, uint32_t length) {
    VisualDataStore::setAudioStreamURL(streamURL, length);
}

void VisualMainAction::setAudioStreamName(const uint16_t* streamName, uint32_t length) {
    VisualDataStore::setAudioStreamName(streamName, length);
}

void VisualMainAction::setAudioTrackSizeInBytes(int sizeInBytes) { VisualDataStore::setAudioTrackSizeInBytes(sizeInBytes); }

void VisualMainAction::setAudioTrackYear(int year) { VisualDataStore::setAudioTrackYear(static_cast<uint16_t>(year)); }

void VisualMainAction::setAudioDataIsStream(bool isStream) { VisualDataStore::setAudioDataIsStream(isStream); }

bool VisualMainAction::analyzeCurrentlySetMetadata() { return VisualDataStore::analyzeCurrentlySetMetadata(); }

void VisualMainAction::setTotalTimeOfCurrentTrack(uint32_t totalTimeInMS) {
    VisualAudioLab::getInstance()->setTotalTimeOfCurrentTrack(totalTimeInMS);
}

void VisualMainAction::setStartTimeOfCurrentTrack(uint32_t startTimeInMS) {
    VisualAudioLab::getInstance()->setStartTimeOfCurrentTrack(startTimeInMS);
}

void VisualMainAction::setStopTimeOfCurrentTrack(uint32_t stopTimeInMS) {
    VisualAudioLab::getInstance()->setStopTimeOfCurrentTrack(stopTimeInMS);
}

// Publishing to the actors

void VisualMainAction::requestAlbumCoverArtworkOfCurrentAudioData() {
    OSStatus status = PlayerRequestCurrentTrackCoverArt(VisualSignature::getAppCookie(), VisualSignature::getAppProc());
    if (status != 0) {
        char statusText[32];
        std::snprintf(statusText, sizeof(statusText), "status %d", static_cast<int>(status));
        QUORVANE_LOG_AT("Warn: Album cover artwork request failed: %s: %s", statusText, "host");
        handleMissingCoverArt();
    }
}

void VisualMainAction::postTrackInfoOfCurrentAudioData() {
    // The stage is the render thread's: from the host's thread it is reached only under the
    // context lock, which no frame holds meanwhile (inside a frame the lock is held already).
    VisualGraphicsCore::ContextLock contextLock;
    if (!contextLock.isLocked()) return;  // no view: the next show posts the track info
    VisualString trackInfo = VisualDataStore::getInfoOfCurrentAudioDataForDisplay();
    if (trackInfo.getNumberOfNonWhitespaceCharacters() == 0) return;
    VisualStringStyle style;
    bool styled = fetchStyleOfObservers(kGetTrackInfoStringStyleMsg, style);
    VisualStyledString styledTrackInfo = makeStyledString(trackInfo, styled ? &style : nullptr);
    VisualNotification notification(VisualDataStore::styledTrackInfoStringId);
    notification.setKey(kStyledStringMsg);
    notification.setObject(styledTrackInfo);
    notification.post();
}

void VisualMainAction::postAlbumCoverArtworkOfCurrentAudioData(const void* data, uint32_t size, int32_t) {
    coverlessTrack().forget();
    // The image posts itself once its bytes are complete; the render step owns it from then on.
    auto* image = new VisualImage();
    if (!image->addData(data, size)) {
        delete image;
        return;
    }
    image->dataLoadDidEnd(VisualDataStore::albumCoverArtworkImageId);
}

void VisualMainAction::handleMissingCoverArt() {
    coverlessTrack().note(VisualDataStore::getIdentifierOfCurrentTrack());
    postGeneratedCoverArtOfCurrentAudioData();
}

void VisualMainAction::postGeneratedCoverArtOfCurrentAudioData() {
    if (!VisualPreferences::getValue(VisualPreferences::kGeneratedCoverArtPref)) return;
    const std::string artist = VisualDataStore::getArtistOfCurrentTrack().getUtf8String();
    const std::string album = VisualDataStore::getAlbumOfCurrentTrack().getUtf8String();
    const std::string title = VisualDataStore::getNameOfCurrentTrack().getUtf8String();
    if (CoverArtGenerator::namesAreBlank(artist, album, title)) return;
    // Painted by the render step where a host's cover is decoded: in the order of the host's
    // covers, and on a stage that is just fading the cover in.
    auto* image = new VisualImage();
    image->setPictureMaker([artist, album, title](VisualImageDecoder::Picture& picture) {
        return CoverArtGenerator::paint(artist, album, title, picture);
    });
    image->dataLoadDidEnd(VisualDataStore::generatedCoverArtworkImageId);
}

bool VisualMainAction::postLyricsOfCurrentAudioData() { return VisualDataStore::createLyricsOfCurrentTrack(); }

// User and shutdown

bool VisualMainAction::handleKeyPressEvent(char key) {
    if (!visualizerIsShown()) return false;
    return VisualCustomization::handleKeyPressed(key);
}

void VisualMainAction::showConfigurationDialog() { VisualConfigurationDialog::show(); }

void VisualMainAction::closeThreads() {
    // A lyrics request still waiting for its delay must not start a worker after this.
    VisualDataStore::cancelPendingLyricsRequest();
    VisualNetwork::dispose();
    VisualThreadingManager::dispose();
    VisualUpdateManager::dispose();
    // What the workers posted before they stopped has no frame left to handle it: it would wait
    // for the next show, or leak at the host's clean-up.
    if (!visualizerIsShown()) {
        discardQueuedNotifications();
        VisualNotificationQueue::dispose();
    }
}

void VisualMainAction::closePersistentStore() {
    // The dialog goes first: an open dialog writes preferences and posts notifications until its
    // thread has ended, and must find them still there.
    VisualConfigurationDialog::dispose();
    VisualDataStore::dispose();
    VisualConfiguration::dispose();
    VisualPreferences::dispose();
    VisualPlayerState::dispose();
    VisualFontManager::dispose();
    VisualTiming::dispose();
    VisualAudioLab::dispose();
    VisualOnsetDetector::disposeShared();
}

void VisualMainAction::writeLogEntry(const char* text) { writeLog(text); }


// The render step

namespace {

constexpr uint32_t kFrameRateMeasurementIntervalInMS = 1000;
// Texts that the lyrics script writes when the player has no lyrics for the track.
const char* const kMissingLyricsTexts[] = {"missing value", "missing value\n"};

void handleAudioData(VisualNotification& notification) {
    std::unique_ptr<VisualAudioData> audioData(static_cast<VisualAudioData*>(notification.getPointer()));
    if (!audioData) return;
    VisualAudioLab::getInstance()->processAudioData(*audioData);
    VisualAudioLab::checkForBeatImpulse();
    VisualOnsetDetector::checkForBeatAccent(*audioData);
}

void handleImageLoaded(VisualNotification& notification) {
    // Observers copy what they need; the image itself ends with this notification.
    VisualStageControl::dispatchNotification(notification);
    std::unique_ptr<VisualImage> image(static_cast<VisualImage*>(notification.getPointer()));
}

/// The lyrics text the host's answer gives when it has none: empty, blank or "missing value".
bool lyricsAreMissing(const VisualString& lyrics) {
    if (lyrics.getNumberOfNonWhitespaceCharacters() == 0) return true;
    for (const char* missing : kMissingLyricsTexts)
        if (lyrics == VisualString(missing)) return true;
    return false;
}

/// Lyrics from the web for the current track: they stand in only while the host's are missing.
void takeOnlineLyrics(VisualNotification& notification) {
    auto* lyrics = dynamic_cast<VisualString*>(notification.getObject());
    if (!lyrics || !lyricsAreMissing(VisualDataStore::getLyricsOfCurrentTrack())) return;
    VisualDataStore::setLyricsOfCurrentTrack(*lyrics);
    VisualNotification::post(kLyricsAreAvailableInMetadataMsg);
}

void handleStringLoaded(VisualNotification& notification) {
    VisualItemIdentifier identifier = notification.getIdentifier();
    if (VisualOnlineLyrics::answerBelongsToCurrentTrack(identifier)) {
        takeOnlineLyrics(notification);
        return;
    }
    if (identifier == VisualDataStore::getFileWithLyricsStringId()) {
        auto* lyrics = dynamic_cast<VisualString*>(notification.getObject());
        if (lyrics && VisualDataStore::lyricsFileBelongsToCurrentTrack(identifier)) {
            VisualDataStore::setLyricsOfCurrentTrack(*lyrics);
            VisualNotification::post(kLyricsAreAvailableInMetadataMsg);
        }
        return;
    }
    if (identifier == VisualDataStore::updateInformationStringId) {
        VisualActor* updateServiceActor = VisualStageControl::getVisualActorByName("UPDATESERVICE");
        if (VisualUpdateManager::evaluateUpdateInformation() && updateServiceActor)
            updateServiceActor->setState(kVisActOn);
        return;
    }
    VisualStageControl::dispatchNotification(notification);
}

void handleLyricsWrittenIntoFile(VisualNotification& notification) {
    auto* file = dynamic_cast<VisualFile*>(notification.getObject());
    if (!file) return;
    VisualDataStore::setFileWithLyricsStringId(file->getIdentifier());
    auto* fileForReader = new VisualFile(*file);
    if (!VisualThreading::createThread(VisualDataStore::readFileAndRemoveFileAndSendNotificationWithString,
                                       fileForReader, nullptr, VisualDataStore::kLyricsReaderAwaitLimitInMS)) {
        delete fileForReader;
        // No reader will remove it.
        file->remove();
        QUORVANE_LOG_AT("Err: Unable to create thread after kLyricsAreWrittenIntoTempFileMsg");
    }
}

void handleEncodedImageLoaded(VisualNotification& notification) {
    auto* image = static_cast<VisualImage*>(notification.getPointer());
    if (!image) return;
    if (!image->initWithLoadedEncodedData()) {
        delete image;
        return;
    }
    VisualNotification loaded(notification.getIdentifier());
    loaded.setKey(kImageWithIdentifierLoadedAndCreatedMsg);
    loaded.setPointer(image);
    loaded.post();
}

void handleStyledString(VisualNotification& notification) {
    if (notification.getIdentifier() != VisualDataStore::styledTrackInfoStringId) return;
    auto* styledString = dynamic_cast<const VisualStyledString*>(notification.getObject());
    if (!styledString) return;
    VisualImage trackInfoImage;
    if (!trackInfoImage.initWithStyledString(*styledString)) return;
    VisualNotification imageNotification;
    imageNotification.setKey(kTrackInfoImageMsg);
    imageNotification.setObject(trackInfoImage);
    imageNotification.post();
}

void handleLyricsAvailable() {
    VisualString lyrics = VisualDataStore::getLyricsOfCurrentTrack();
    if (lyricsAreMissing(lyrics)) {
        lyrics = VisualString("");
        // Once the host has answered for this track: the web may know its lyrics.
        if (VisualDataStore::getTrackIdentifierOfLyricsMetadata() == VisualDataStore::getIdentifierOfCurrentTrack())
            VisualOnlineLyrics::lookUpLyricsOfCurrentTrack();
    }
    VisualStringStyle style;
    if (!fetchStyleOfObservers(kGetTrackLyricsStringStyleMsg, style)) return;  // no lyrics actor to show them
    VisualNotification lyricsNotification;
    lyricsNotification.setKey(kTrackLyricsStringMsg);
    lyricsNotification.setObject(makeStyledString(lyrics, &style));
    lyricsNotification.post();
}

/// The user turned the generated cover on or off: the cover actor drops a generated cover that is
/// no longer wanted, and a track without a cover of its host gets one that now is.
void handleGeneratedCoverArtChoice(VisualNotification& notification) {
    VisualStageControl::dispatchNotification(notification);
    if (coverlessTrack().is(VisualDataStore::getIdentifierOfCurrentTrack()))
        VisualMainAction::postGeneratedCoverArtOfCurrentAudioData();
}

bool isHandledOnlyByImmediateDispatch(VisualNotificationKey key) {
    return key == kGetTrackInfoStringStyleMsg || key == kGetTrackLyricsStringStyleMsg ||
           key == kToggleShowProcessMonitorMsg || key == kToggleProcessMonitorAudioInfoMsg ||
           key == kNoNotificationKey || key < 0 || key >= kNumberOfNotificationKeys;
}

void handlePoppedNotification(VisualNotification& notification) {
    VisualNotificationKey key = notification.getKey();
    if (isHandledOnlyByImmediateDispatch(key)) {
        char keyName[64];
        VisualNotification::convertNotificationKeyToString(key, keyName);
        QUORVANE_LOG_AT("Unhandled VisualNotificationKey %s", keyName);
        return;
    }
    switch (key) {
        case kAudioDataMsg:
            handleAudioData(notification);
            break;
        case kLoadingEncodedImageDataCompletedMsg:
            handleEncodedImageLoaded(notification);
            break;
        case kImageWithIdentifierLoadedAndCreatedMsg:
            handleImageLoaded(notification);
            break;
        case kStyledStringMsg:
            handleStyledString(notification);
            break;
        case kLyricsAreAvailableInMetadataMsg:
            handleLyricsAvailable();
            break;
        case kStringWithIdentifierLoadedAndCreatedMsg:
            handleStringLoaded(notification);
            break;
        case kLyricsAreWrittenIntoTempFileMsg:
            handleLyricsWrittenIntoFile(notification);
            break;
        case kGeneratedCoverArtMsg:
            handleGeneratedCoverArtChoice(notification);
            break;
        default:
            VisualStageControl::dispatchNotification(notification);
            break;
    }
}

void drainNotificationQueue() {
    // Only what was ready when the drain began is handled: what the handling posts waits for
    // the next frame, so the loop always ends.
    VisualNotificationQueue::update();
    while (VisualNotificationQueue::size() > 0) {
        VisualNotification notification = VisualNotificationQueue::pop();
        handlePoppedNotification(notification);
    }
}

/// After a change of the canvas size (host frame change, window resize, full screen) the frame
/// sets the viewport over the new canvas and posts the reshape before anything is drawn; the
/// drain below hands it to the actors within this same frame.
void followCanvasChange(VisualGraphics& graphics) {
    VisualRenderView* view = VisualGraphicsCore::getInstance()->getRenderView();
    if (!view || !view->takeCanvasChange()) return;
    graphics.refreshCanvasRect();
    graphics.setCanvasViewport();
    VisualNotification::post(kCanvasReshapeEvt);
}

void advanceFadeInPhases() {
    VisualPlayerState& state = playerState();
    AudioPlayState playState = state.getAudioPlayState();
    uint32_t sincePlayStart = state.getElapsedAudioPlayStartTime();
    if (playState == kAudioPlayResumed &&
        sincePlayStart > static_cast<uint32_t>(VisualPreferences::getValue(VisualPreferences::kFadeInTimeOnResumeInMS)))
        state.setAudioPlayState(kAudioIsPlaying);
    else if (playState == kAudioPlayStarted &&
             sincePlayStart > static_cast<uint32_t>(VisualPreferences::getValue(VisualPreferences::kFadeInTimeOnPlayInMS)))
        state.setAudioPlayState(kAudioIsPlaying);
}

void setProcessInfoFormat(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setProcessInfoFormat(const char* name, const char* format, ...) {
    char value[kLogLineBufferSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(value, sizeof(value), format, arguments);
    va_end(arguments);
    VisualDataStore::setProcessInfo(name, value);
}

void monitorRenderMessageProcess() {
    static uint16_t frameCount = 0;
    static float framesPerSecond = 0.0f;
    uint32_t elapsedMS = VisualTiming::getElapsedMilliSecsSinceReset("fps");
    if (elapsedMS > kFrameRateMeasurementIntervalInMS) {
        framesPerSecond = static_cast<float>(frameCount) / static_cast<float>(elapsedMS) * 1000.0f;
        frameCount = 0;
        VisualTiming::resetTimestamp("fps");
    }
    ++frameCount;

    VisualGraphics* graphics = VisualGraphics::getInstance();
    setProcessInfoFormat("FramesPerSecond", "%.2f", framesPerSecond);
    VisualDataStore::setProcessInfo("RendererName", graphics->getRendererName());
    VisualDataStore::setProcessInfo("RendererVendor", graphics->getRendererVendor());
    VisualDataStore::setProcessInfo("RendererVersion", graphics->getRendererVersion());
    setProcessInfoFormat("GLVersion", "%#x", graphics->getGLVersion());
    setProcessInfoFormat("Maximum Texture Size", "%ld", static_cast<long>(graphics->getMaxTextureSize()));
    setProcessInfoFormat("Canvas", "width: %lu, height: %lu", static_cast<unsigned long>(graphics->getCanvasPixelWidth()),
                         static_cast<unsigned long>(graphics->getCanvasPixelHeight()));
    BottomLeftPositionedPixelRect viewport = graphics->getViewportRect();
    setProcessInfoFormat("ViewportRect", "bottom: %lu, left: %lu, width: %lu, height: %lu",
                         static_cast<unsigned long>(viewport.bottomLeftPixel.y),
                         static_cast<unsigned long>(viewport.bottomLeftPixel.x),
                         static_cast<unsigned long>(viewport.pixelRect.width),
                         static_cast<unsigned long>(viewport.pixelRect.height));
    char playStateName[64];
    VisualPlayerState::convertAudioPlayStateToString(playerState().getAudioPlayState(), playStateName);
    bool knownPlayState = std::strncmp(playStateName, "unknown", 7) != 0;
    VisualDataStore::setProcessInfo("AudioPlayState", knownPlayState ? playStateName : "unknown");
    setProcessInfoFormat("TrackTimeElapsed", "%d", static_cast<int>(playerState().getElapsedAudioTime()));
    setProcessInfoFormat("TrackTimeRemaining", "%d", static_cast<int>(playerState().getRemainingAudioTime()));
}

}  // namespace

void VisualMainAction::renderAction() {
    static std::atomic<bool> isRendering{false};
    if (isRendering.exchange(true)) {
        QUORVANE_LOG_AT("Warn: Dropping frame");
        return;
    }
    VisualThreadingManager::update();
    VisualGraphics* graphics = VisualGraphics::getInstance();
    graphics->setCurrentContext();
    followCanvasChange(*graphics);
    graphics->clearCanvasBackground();
    VisualStageControl::checkForFadeOutEvent();
    VisualNetwork::startDownloadThreadIfNeeded();
    drainNotificationQueue();
    advanceFadeInPhases();
    monitorRenderMessageProcess();
    VisualStageControl::doEnsembleShow(playerState());
    graphics->finishGLDrawing();
    if ((playerState().getPlayerShowMode() & kIsShowingInFullScreen) == kIsShowingInFullScreen) {
        VisualRenderView* view = VisualGraphicsCore::getInstance()->getRenderView();
        if (view) view->keepDisplayAwake();
    }
    isRendering = false;
}

}  // namespace Orbel
