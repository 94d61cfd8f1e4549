/*
 * Maps player, canvas and preference messages to calls on one TrackTitle and keeps the published
 * title height in step with them. An image taken from kTrackInfoImageMsg sets hasTrackInfoTexture,
 * on which nearly all the later steps depend; a track change or a stop resets it and publishes 0.
 * Two more pieces of state decide what an event may do: the actor state, and isFadingOutToOff,
 * which is set from the start of a hide until its death callback, a new show or the loss of the
 * title. Heights go to the data store first and are announced afterwards by
 * kTrackInfoTextureChangedMsg.
 */
#include "TrackTitleActor.h"

#include <cmath>

#include "VisualAnimation.h"
#include "VisualDataStore.h"
#include "VisualErrorHandling.h"
#include "VisualImage.h"
#include "VisualMainAction.h"
#include "VisualNotification.h"
#include "VisualPreferences.h"
#include "VisualString.h"
#include "VisualStringStyle.h"

namespace Orbel {

namespace {

// A negative preference becomes 0; cast directly to the unsigned type it would turn into a
// duration of weeks.
uint32_t showHideMilliseconds() {
    const int32_t value = VisualPreferences::getValue(VisualPreferences::kFadeInOutTimeOnShowInMS);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// Writes the value only. Whoever needs the other actors to react has to post
// kTrackInfoTextureChangedMsg after it.
void setTextureHeight(int pixels) { VisualDataStore::setValue(VisualDataStore::kTrackInfoTextureHeight, pixels); }

}  // namespace

TrackTitleActor::TrackTitleActor() : trackTitle(std::make_unique<TrackTitle>()) {
    setName("TRACKTITLE");
    setState(VisualPreferences::getValue(VisualPreferences::kHideTrackInfoPref) ? kVisActOff : kVisActOn);
}

TrackTitleActor::~TrackTitleActor() = default;

void TrackTitleActor::init() {
    static const VisualNotificationKey kObservedKeys[] = {
        kGetTrackInfoStringStyleMsg,      kTrackInfoImageMsg,    kAudioPlayTrackChangedEvt,
        kAudioPlayStoppedEvt,             kAudioPlayPausedEvt,   kAudioPlayResumedEvt,
        kAudioPlayReachedFadeOutTimeEvt,  kCanvasReshapeEvt,     kShowTrackInfoMsg,
        kNoShowTrackInfoMsg,              kChangeColorOfTrackInfoStringMsg,
        kChangeTypographyOfTrackInfoStringMsg, kLyricsTextureChangedMsg};
    for (VisualNotificationKey key : kObservedKeys) VisualNotification::registerNotification(this, key);
}

void TrackTitleActor::show(const VisualPlayerState&) {
    if (isVisible()) trackTitle->show();
}

void TrackTitleActor::handleNotification(VisualNotification& notification) {
    const VisualNotificationKey key = notification.getKey();
    switch (key) {
        case kAudioPlayTrackChangedEvt:
        case kAudioPlayStoppedEvt:
            forgetTrackInfo();
            break;
        case kAudioPlayPausedEvt:
            if (isVisible()) trackTitle->fade(TrackTitle::kPulsate);
            break;
        case kAudioPlayResumedEvt:
            if (isVisible()) trackTitle->fade(TrackTitle::kFadeInFromCurrentOpacity);
            break;
        case kAudioPlayReachedFadeOutTimeEvt:
            if (isVisible()) trackTitle->fade(TrackTitle::kFadeOutUntilEndOfTrack);
            break;
        case kCanvasReshapeEvt:
            // The text wraps at the canvas width: a new canvas needs a new image, not a new layout.
            VisualMainAction::postTrackInfoOfCurrentAudioData();
            break;
        case kTrackInfoImageMsg:
            handleTrackInfoImage(notification);
            break;
        case kGetTrackInfoStringStyleMsg:
            // The answer travels back in the notification itself: the sender reads the style from
            // its object once the handlers have run.
            notification.setObject(trackTitle->getTrackInfoStringStyle());
            break;
        case kShowTrackInfoMsg:
            handleShowTrackInfo();
            break;
        case kNoShowTrackInfoMsg:
            handleNoShowTrackInfo();
            break;
        case kLyricsTextureChangedMsg:
            if (hasTrackInfoTexture) {
                // New lyrics can move the title, so it is laid out again even while the actor is
                // off. The height is then stored without an announcement, because
                // kTrackInfoTextureChangedMsg would make the lyrics actor refresh in answer to its
                // own change.
                trackTitle->reshape();
                if (actorState != kVisActOff) publishTextureHeight(false);
            }
            break;
        case kChangeColorOfTrackInfoStringMsg:
            if (hasTrackInfoTexture) trackTitle->changeTrackInfoStringColor();
            break;
        case kChangeTypographyOfTrackInfoStringMsg:
            handleTypographyChange();
            break;
        default: {
            char keyName[64];
            VisualNotification::convertNotificationKeyToString(key, keyName);
            QUORVANE_LOG_AT("Err: Unhandled Notification %s", keyName);
            break;
        }
    }
}

// Serves both the track change and the stop. The height goes to 0 before the message, so that its
// receivers read 0, and the message is posted even if no title was there.
void TrackTitleActor::forgetTrackInfo() {
    hasTrackInfoTexture = false;
    // Clearing drops the hide fade before its end could turn the actor off: turned off here,
    // or the next track's title would show although the user hid it.
    if (isFadingOutToOff) {
        isFadingOutToOff = false;
        setState(kVisActOff);
    }
    trackTitle->clear();
    setTextureHeight(0);
    VisualNotification::post(kTrackInfoTextureChangedMsg);
}

void TrackTitleActor::publishTextureHeight(bool announce) {
    setTextureHeight(trackTitle->getTrackInfoTextureHeightInPixels());
    if (announce) VisualNotification::post(kTrackInfoTextureChangedMsg);
}

// A missing, foreign or empty image leaves the present title as it is. A usable one is kept even
// while the actor is off, so that a later show has something to fade in; the early return then
// leaves the height unpublished, as a hidden title must not claim room.
void TrackTitleActor::handleTrackInfoImage(VisualNotification& notification) {
    auto* image = dynamic_cast<VisualImage*>(notification.getObject());
    if (!image || image->isEmpty()) return;
    trackTitle->setTrackInfoImage(*image);
    hasTrackInfoTexture = true;
    if (actorState == kVisActOff) return;
    trackTitle->reshape();
    publishTextureHeight(true);
    trackTitle->fade(TrackTitle::kFadeInFromTransparent);
}

// The fade starts from the present opacity, not from 0, so a title caught halfway does not jump.
// At opacity 0.25 calcSpeed() gets the remaining distance |1.0 - 0.25| = 0.75 together with the
// whole show time. The actor turns on even without a texture, ready for the next image.
void TrackTitleActor::handleShowTrackInfo() {
    isFadingOutToOff = false;
    if (hasTrackInfoTexture) {
        trackTitle->reshape();
        const double opacity = trackTitle->getAsset().getOpacityValue();
        trackTitle->fadeTo(1.0, VisualAnimation::calcSpeed(std::fabs(1.0 - opacity), showHideMilliseconds()));
        publishTextureHeight(true);
    }
    setState(kVisActOn);
}

void TrackTitleActor::handleNoShowTrackInfo() {
    if (!hasTrackInfoTexture) {
        setState(kVisActOff);
        return;
    }
    // The others make room at once although the title takes the hide time to fade away.
    setTextureHeight(0);
    // Set before the fade starts, because the death callback resets it. Set afterwards, it would
    // stay true if the callback had already run, and isVisible() would remain false.
    isFadingOutToOff = true;
    const double opacity = trackTitle->getAsset().getOpacityValue();
    // The distance to cover is the present opacity itself: from 0.4 down to 0.0 it is 0.4, again
    // with the whole hide time.
    trackTitle->fadeTo(0.0, VisualAnimation::calcSpeed(opacity, showHideMilliseconds()), handleTurnOffAnimationDies,
                       this);
    VisualNotification::post(kTrackInfoTextureChangedMsg);
}

void TrackTitleActor::handleTypographyChange() {
    if (!hasTrackInfoTexture) return;
    // A failure is logged and the handler goes on with the layout of the title it has. The height
    // is announced afterwards, since another font or size can change it.
    if (!makeTrackInfoTexture()) QUORVANE_LOG_AT("Err: Unable to create track info texture");
    trackTitle->reshape();
    if (actorState != kVisActOff) publishTextureHeight(true);
}

bool TrackTitleActor::makeTrackInfoTexture() {
    // The same text the main action posts for a new track: delimiter preference and streams
    // included, so a change of font never changes the words.
    const VisualString trackInfo = VisualDataStore::getInfoOfCurrentAudioDataForDisplay();
    // Blank text is refused before anything is rendered, so the present texture is not replaced by
    // an empty one.
    if (trackInfo.getNumberOfNonWhitespaceCharacters() == 0) return false;
    return trackTitle->makeTextureOfTrackInfoString(trackInfo);
}

void TrackTitleActor::handleTurnOffAnimationDies(VisualAnimationComponent*, void* actor) {
    auto* trackTitleActor = static_cast<TrackTitleActor*>(actor);
    if (!trackTitleActor) return;
    trackTitleActor->isFadingOutToOff = false;
    trackTitleActor->setState(kVisActOff);
    // Leaves the opacity at exactly 0.0, the value handleShowTrackInfo() reads as its starting
    // point: the next show then covers the full distance of 1.0.
    trackTitleActor->trackTitle->getAsset().setOpacityValue(0.0);
}

}  // namespace Orbel
