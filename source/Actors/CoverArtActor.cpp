/*
 * Keeps the cover picture of the playing track on the stage and turns player events and user
 * choices into fades of it. Notifications enter through `handleNotification`; an accepted image
 * goes into the asset and on to the current effect, which does the drawing in `show`. Asset and
 * effect are faded side by side, each with its own animation. Three pieces of state decide what an
 * event may do: whether a cover is available, whether the actor is on or on its way to turning
 * off, and whether the track is in its final fade-out. `init` has to run before notifications
 * arrive.
 */
#include "CoverArtActor.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "CoverArtEffectFactory.h"
#include "VisualAnimation.h"
#include "VisualDataStore.h"
#include "VisualErrorHandling.h"
#include "VisualImage.h"
#include "VisualNotification.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"

namespace Orbel {

// Static, so it is shared by all instances. It is set when the final fade-out starts and cleared
// by a track change, a stop or a seek back out of the fade-out. While it is set, lyrics changes
// start no fade, and only then do seeks start one.
bool CoverArtActor::trackFadeOutPhase = false;

namespace {

bool visualizerIsShown() {
    // The mask drops the other flags of the mode, so they do not affect the answer.
    return (VisualPlayerState::getInstance()->getPlayerShowMode() & kIsShowing) == kIsShowing;
}

// Zero and negative preferences both give 0; an unchecked cast would turn a negative time into
// weeks.
uint32_t preferredDuration(VisualPreferences::PreferenceKeyInt key) {
    const int32_t value = VisualPreferences::getValue(key);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

/// Speed of a fade over the distance in the preference's time; 0 when there is no distance,
/// which ends the fade at once.
double fadeSpeed(double distance, uint32_t durationInMilliseconds) {
    // The distance counts without its sign, so callers may subtract either way round: from 1.0 to
    // 0.4 and from 0.4 to 1.0 give the same speed.
    return VisualAnimation::calcSpeed(std::fabs(distance), durationInMilliseconds);
}

}  // namespace

// Starts with the plain effect so that there is one to call from the beginning; the preferred
// effect replaces it only while the visualizer is shown and its name is known.
CoverArtActor::CoverArtActor()
    : coverArtEffect(CoverArtEffectFactory::createEffect(kCoverArtEffectNone, this)) {
    setName("COVERART");
    if (visualizerIsShown()) {
        char effectName[VisualPreferences::kPrefCharValueBufferSize] = {0};
        VisualPreferences::getValue(VisualPreferences::kCoverArtEffectPref, effectName);
        const CoverArtEffectType type = CoverArtEffect::getEffectTypeByName(effectName);
        if (type != kUnknownCoverArtEffect && type != kCoverArtEffectNone) replaceEffect(type);
    }
    coverArtIsAvailable = false;
    clear();
    if (VisualPreferences::getValue(VisualPreferences::kHideCoverArtPref)) {
        setState(kVisActOff);
        // Opacity follows the on/off state, so a cover that is turned on later fades in from 0 and
        // does not appear at once.
        coverArtAsset.setOpacityValue(0.0);
    } else {
        setState(kVisActOn);
        coverArtAsset.setOpacityValue(1.0);
    }
}

// The factory disposes of the effect, so the pointer is released to it; otherwise the `unique_ptr`
// would delete the same object again.
CoverArtActor::~CoverArtActor() { CoverArtEffectFactory::disposeCoverArtEffect(coverArtEffect.release()); }

// The new effect is created before the old one is given up. If the factory returns none, the
// present effect stays in place and the pointer is never left null, which the other methods rely
// on, as they call it unchecked. Layout and fade of the new effect are left to the caller.
bool CoverArtActor::replaceEffect(CoverArtEffectType type) {
    std::unique_ptr<CoverArtEffect> effect(CoverArtEffectFactory::createEffect(type, this));
    if (!effect) return false;
    CoverArtEffectFactory::disposeCoverArtEffect(coverArtEffect.release());
    coverArtEffect = std::move(effect);
    return true;
}

void CoverArtActor::init() {
    // Keep this list in step with the switch in `handleNotification`: a key that is only there is
    // not registered by this method, and one that is only here ends in the log as unhandled.
    static const VisualNotificationKey kObservedKeys[] = {
        kImageWithIdentifierLoadedAndCreatedMsg, kAudioPlayTrackChangedEvt, kAudioPlayStoppedEvt,
        kAudioPlayPausedEvt, kAudioPlayResumedEvt, kAudioPlayReachedFadeOutTimeEvt, kCanvasReshapeEvt,
        kTrackInfoTextureChangedMsg, kTrackPlayPositionChangedEvt, kLyricsTextureChangedMsg, kReflectCoverArtMsg,
        kNoReflectCoverArtMsg, kShowCoverArtMsg, kNoShowCoverArtMsg, kCoverArtEffectMsg, kNurbsFillMsg,
        kNurbsPolygonMsg, kImageHistogramCompletedMsg, kBeatAccentEvt, kGeneratedCoverArtMsg};
    for (VisualNotificationKey key : kObservedKeys) VisualNotification::registerNotification(this, key);
}

void CoverArtActor::show(const VisualPlayerState&) {
    // Asks `isOn`, not `staysOn`: a cover that is fading out to turn off must still be drawn until
    // the fade has ended.
    if (coverArtIsAvailable && isOn()) coverArtEffect->show(coverArtAsset);
}

void CoverArtActor::handleNotification(VisualNotification& notification) {
    const VisualNotificationKey key = notification.getKey();
    // While the cover fades out to turn off, no other fade may take its place and bring it back.
    const bool availableAndOn = coverArtIsAvailable && staysOn();
    switch (key) {
        case kImageWithIdentifierLoadedAndCreatedMsg:
            handleCoverImage(notification);
            break;
        case kAudioPlayTrackChangedEvt:
            // From here on nothing is drawn until an image for the new track has been accepted.
            removeCover();
            // The new track starts far from its end: a seek in it must not be taken for a seek
            // out of the old track's fade-out.
            trackFadeOutPhase = false;
            break;
        case kAudioPlayStoppedEvt:
            removeCover();
            coverArtEffect->settleBeatAccent();
            coverArtEffect->handleStop();
            trackFadeOutPhase = false;
            break;
        case kAudioPlayPausedEvt:
            // Done before the check, so a beat movement is settled even when the cover is off or
            // missing.
            coverArtEffect->settleBeatAccent();
            if (availableAndOn) {
                fade(kFadeOutOnPause);
                coverArtEffect->handlePause();
            }
            break;
        case kAudioPlayResumedEvt:
            // Needs no cover, unlike the pause: the asset's opacity rises to its full value even
            // if the picture is still to come.
            if (staysOn()) {
                fade(kFadeInOnResume);
                coverArtEffect->handleResume();
            }
            break;
        case kAudioPlayReachedFadeOutTimeEvt:
            if (availableAndOn) fade(kFadeOutBeforeEndOfTrack);
            break;
        case kTrackPlayPositionChangedEvt:
            if (availableAndOn) fade(kFadeAfterPositionChange);
            break;
        case kCanvasReshapeEvt:
            if (availableAndOn) {
                // The asset's coordinates are renewed first, as the effect lays itself out from
                // the asset.
                coverArtAsset.updateCoords();
                coverArtEffect->reshape(coverArtAsset);
            }
            break;
        case kTrackInfoTextureChangedMsg:
            // The cover makes room for the track info, unless the effect fills the canvas anyway.
            if (availableAndOn && !effectIs(kCoverArtEffectKaleidoscope) && !effectIs(kCoverArtEffectVertigo))
                coverArtEffect->reshape(coverArtAsset);
            break;
        case kLyricsTextureChangedMsg:
            if (availableAndOn) fade(kFadeOnLyricsChange);
            break;
        case kReflectCoverArtMsg:
            // Messages of this kind reach the effect whether or not a cover is available or shown.
            coverArtEffect->handleMessage(kEffectReflectionOn, nullptr);
            break;
        case kNoReflectCoverArtMsg:
            coverArtEffect->handleMessage(kEffectReflectionOff, nullptr);
            break;
        case kShowCoverArtMsg:
            handleShowCoverArt();
            break;
        case kNoShowCoverArtMsg:
            handleNoShowCoverArt();
            break;
        case kCoverArtEffectMsg:
            handleEffectChoice(notification);
            break;
        case kNurbsFillMsg:
            coverArtEffect->handleMessage(kEffectNurbsFill, nullptr);
            break;
        case kNurbsPolygonMsg:
            coverArtEffect->handleMessage(kEffectNurbsPolygon, nullptr);
            break;
        case kImageHistogramCompletedMsg:
            handleHistogram(notification);
            break;
        case kBeatAccentEvt:
            if (availableAndOn) handleBeat();
            break;
        case kGeneratedCoverArtMsg:
            handleGeneratedCoverArtChoice();
            break;
        default:
            logUnhandledKey(key);
            break;
    }
}

void CoverArtActor::logUnhandledKey(VisualNotificationKey key) {
    char keyName[64];
    VisualNotification::convertNotificationKeyToString(key, keyName);
    writeLogFormat("Unhandled VisualNotificationKey %s in file: %s (line: %d) [%s])", keyName, __FILE__, __LINE__,
                   "handleNotification");
}

// Clearing the asset takes its animations away, so a pending turn-off is completed by hand first
// and does not depend on the fade's callback. The asset, the effect and the flag are reset
// together, since `show` goes by the flag alone.
void CoverArtActor::removeCover() {
    endTurningOff();
    coverArtAsset.clear();
    coverArtEffect->clear();
    coverArtIsAvailable = false;
}

// Accepts only the album cover and the generated cover; images with other identifiers belong to
// someone else and are ignored. The checks come before any change, so a rejected image leaves the
// present cover and its generated flag as they are.
void CoverArtActor::handleCoverImage(VisualNotification& notification) {
    const bool generated = notification.getIdentifier() == VisualDataStore::generatedCoverArtworkImageId;
    if (!generated && notification.getIdentifier() != VisualDataStore::albumCoverArtworkImageId) return;
    // The notification carries an untyped pointer that has to point to a `VisualObject`. From
    // there the dynamic cast gives null for objects that are not images.
    const VisualImage* image = dynamic_cast<const VisualImage*>(static_cast<VisualObject*>(notification.getPointer()));
    // An image without a picture is no cover: the asset would draw its bare outline.
    if (!image || image->isEmpty()) return;
    coverArtIsGenerated = generated;
    setAlbumCoverArtWorkImage(*image);
    coverArtAsset.updateCoords();
    coverArtIsAvailable = true;
    // The effect gets the image held by the asset, not the one from the notification.
    if (coverArtAsset.hasImage()) coverArtEffect->setAlbumCoverArtWorkImage(*coverArtAsset.getImage());
    // With the actor off, the cover is stored all the same, without a fade, so that a later
    // request to show it finds it ready.
    if (staysOn()) {
        coverArtEffect->reshape(coverArtAsset);
        fade(kFadeInOnNewCoverArt);
    }
}

void CoverArtActor::handleHistogram(VisualNotification& notification) {
    // The histogram is passed on only to the Plasma effect; for the others it is dropped here.
    if (!effectIs(kCoverArtEffectPlasma)) return;
    // A worker's late answer for an earlier cover must not colour the bars of this one.
    const VisualImage* cover = coverArtAsset.getImage();
    if (!cover || notification.getIdentifier() != cover->getIdentifier()) return;
    // The colours travel by value in the notification; the effect reads them during the call.
    std::vector<VisualHistogram::PixelColorHistogramValue> histogram;
    if (VisualImage::getHistogramOfNotification(notification, histogram))
        coverArtEffect->handleMessage(kEffectHistogramCompleted, &histogram);
}

void CoverArtActor::handleGeneratedCoverArtChoice() {
    // Removes the cover only if it is a generated one and the user no longer wants those. An album
    // cover stays, and switching the preference on changes nothing here.
    if (isCoverArtGenerated() && !VisualPreferences::getValue(VisualPreferences::kGeneratedCoverArtPref)) removeCover();
}

void CoverArtActor::handleBeat() {
    // A beat still queued when play paused, or one from before the user turned the accents off,
    // moves nothing.
    if (!VisualPreferences::getValue(VisualPreferences::kBeatAccentPref)) return;
    if (!VisualPlayerState::getInstance()->isAudioPlaying()) return;
    coverArtEffect->handleBeat();
}

void CoverArtActor::handleShowCoverArt() {
    // Withdraws a pending turn-off, so the events that check `staysOn` are no longer held back by
    // it.
    turningOff = false;
    if (coverArtIsAvailable) {
        if (effectIs(kCoverArtEffectVertigo)) {
            // Vertigo is reset instead of faded, in line with the fades below, which leave this
            // effect out.
            coverArtEffect->clear();
        } else {
            coverArtEffect->reshape(coverArtAsset);
            fade(kFadeInOnShow);
        }
    }
    // Set after the fade has been added. The callback of a hide fade sets the state to off, so if
    // it runs while that fade is being replaced, the state still ends as on.
    setState(kVisActOn);
}

// A visible cover fades out first and the actor stays on meanwhile, or `show` would stop drawing
// it at once. With no cover, with Vertigo or when already off there is nothing to fade, and the
// state changes directly.
void CoverArtActor::handleNoShowCoverArt() {
    if (coverArtIsAvailable && !effectIs(kCoverArtEffectVertigo) && isOn()) {
        turningOff = true;
        fade(kFadeOutOnHide);  // the actor turns off when the fade dies
    } else {
        setState(kVisActOff);
    }
}

// Finishes a turn-off whose fade is about to be removed. It does nothing if none is pending, so it
// may be called at any time.
void CoverArtActor::endTurningOff() {
    if (!turningOff) return;
    turningOff = false;
    setState(kVisActOff);
}

void CoverArtActor::handleEffectChoice(VisualNotification& notification) {
    if (!visualizerIsShown()) return;
    uint32_t size = 0;
    const char* data = static_cast<const char*>(notification.getData(size));
    if (!data || size == 0) {
        QUORVANE_LOG_AT("Err: kCoverArtEffectMsg without an effect name");
        return;
    }
    // The block comes from another thread's hands: never read past it, terminated or not.
    char effectName[VisualPreferences::kPrefCharValueBufferSize] = {0};
    // The limit is the smaller of the block size and the buffer less one byte. A block of 6 bytes
    // without a terminator gives at most 6 characters, and the zeroed rest of the buffer ends the
    // string.
    const std::size_t length = strnlen(data, std::min<std::size_t>(size, sizeof(effectName) - 1));
    std::memcpy(effectName, data, length);
    const CoverArtEffectType type = CoverArtEffect::getEffectTypeByName(effectName);
    // An unknown name keeps the present effect, and choosing the same effect again does not
    // restart it.
    if (type == kUnknownCoverArtEffect || effectIs(type)) return;
    if (!replaceEffect(type)) return;
    if (coverArtIsAvailable && staysOn()) {
        coverArtEffect->reshape(coverArtAsset);
        fade(kFadeInOnEffectChange);
    }
}

// Changes only the asset. Callers have to set `coverArtIsAvailable` and inform the effect
// themselves, as `handleCoverImage` does.
void CoverArtActor::setAlbumCoverArtWorkImage(const VisualImage& image) {
    if (image.isEmpty()) {
        coverArtAsset.clear();
        return;
    }
    coverArtAsset.setImage(image);
}

// Without `replaceCurrentEffect` the call has no result. Neither layout nor fade follows here, in
// contrast to a choice that arrives by notification.
void CoverArtActor::setCoverArtEffect(CoverArtEffectType type, bool replaceCurrentEffect) {
    if (replaceCurrentEffect && type != kUnknownCoverArtEffect) replaceEffect(type);
}

// Leaves `coverArtIsAvailable` as it is; `removeCover` is the method that resets that too.
void CoverArtActor::clear() {
    coverArtAsset.clear();
    coverArtEffect->clear();
}

bool CoverArtActor::lyricsArePresent() {
    return !VisualPreferences::getValue(VisualPreferences::kHideLyricsPref) &&
           VisualDataStore::getValueInt(VisualDataStore::kLyricsTextureHeight) > 0;
}

// Target of the fades that bring the cover up, so it stops at the lower limit while lyrics are
// present. It is worked out at the start of each fade; a change of the lyrics needs a new fade to
// take effect.
double CoverArtActor::getFullOpacity() { return lyricsArePresent() ? _clampOpacityOnLyricsPresent : 1.0; }

void CoverArtActor::fadeFromTo(double from, double to, uint32_t durationInMilliseconds) {
    VisualAnimation fadeAnimation(kOpacityAnimatedProperty);
    fadeAnimation.setStartValue(from, false);
    fadeAnimation.setStopValue(to);
    fadeAnimation.setDurationInMilliseconds(durationInMilliseconds);
    coverArtAsset.addAnimation(fadeAnimation);
}

// Runs from the present opacity, as no start value is set. The callback receives this actor as its
// user data, so it has to cast to `CoverArtActor`. `alsoEffect` sends the effect to the same
// target at the same speed, except for Vertigo.
void CoverArtActor::fadeTo(double to, double speed, VisualAnimationComponentCallback callback, bool alsoEffect) {
    VisualAnimation fadeAnimation(kOpacityAnimatedProperty);
    fadeAnimation.setStopValue(to);
    fadeAnimation.setSpeed(speed);
    if (callback) fadeAnimation.setCallbackToNotifyBeforeDeath(callback, this);
    coverArtAsset.addAnimation(fadeAnimation);
    if (alsoEffect && !effectIs(kCoverArtEffectVertigo)) coverArtEffect->fadeTo(to, speed);
}

// Called when the hide fade ends, with the actor that `fadeTo` handed over. The opacity is set to
// exactly 0, so the next fade in starts from there.
void CoverArtActor::handleTurnOffAnimationDies(VisualAnimationComponent*, void* actor) {
    auto* coverArtActor = static_cast<CoverArtActor*>(actor);
    if (!coverArtActor) return;
    coverArtActor->turningOff = false;
    coverArtActor->setState(kVisActOff);
    coverArtActor->coverArtAsset.setOpacityValue(0.0);
}

void CoverArtActor::animateCuboidSize(double stopValue, double speed) {
    VisualAnimation sizeAnimation(kSizeAnimatedProperty);
    sizeAnimation.setStopValue(stopValue);
    sizeAnimation.setInterpolationType(kSinusoidalInterpolation);
    sizeAnimation.setSpeed(speed);
    coverArtAsset.addAnimation(sizeAnimation);
}

void CoverArtActor::fadeOutBeforeEndOfTrack() {
    // Set here and not in the event handler, so it also holds when a seek within the last seconds
    // starts the fade again.
    trackFadeOutPhase = true;
    const uint32_t remaining = VisualPlayerState::getInstance()->getRemainingAudioTime();
    // Takes the time that is really left. With an opacity of 0.5 and 4000 ms remaining, the speed
    // covers 0.5 in 4000 ms, so the cover vanishes as the track ends.
    fadeTo(0.0, fadeSpeed(coverArtAsset.getOpacityValue(), remaining), nullptr, true);
    // The cube shrinks away as the track ends.
    if (effectIs(kCoverArtEffectCuboid))
        animateCuboidSize(0.0, fadeSpeed(coverArtAsset.getScaleFactor(), remaining));
}

// Handles a seek during the final fade-out; at other times a seek leaves the opacity alone. With a
// preference of 5000 ms, landing 3000 ms before the end starts the fade-out anew over 3000 ms,
// while landing 60000 ms before the end brings the cover back and ends the phase.
void CoverArtActor::fadeAfterPositionChange() {
    if (!trackFadeOutPhase) return;
    const uint32_t remaining = VisualPlayerState::getInstance()->getRemainingAudioTime();
    if (remaining <= preferredDuration(VisualPreferences::kFadeOutTimeBeforeEndOfTrackInMS)) {
        fadeOutBeforeEndOfTrack();
        return;
    }
    const double full = getFullOpacity();
    const double speed =
        fadeSpeed(full - coverArtAsset.getOpacityValue(), preferredDuration(VisualPreferences::kFadeInOutTimeOnShowInMS));
    fadeTo(full, speed, nullptr, true);
    if (effectIs(kCoverArtEffectCuboid)) animateCuboidSize(1.0, speed);
    trackFadeOutPhase = false;
}

void CoverArtActor::fade(FadeMode mode) {
    // Read once before any animation is added. For a resume at 0.4 with a full value of 1.0, the
    // distance is 0.6, and the fade takes the whole preferred time however far the pause fade had
    // got.
    const double opacity = coverArtAsset.getOpacityValue();
    const double full = getFullOpacity();
    switch (mode) {
        case kFadeInOnResume:
            fadeTo(full, fadeSpeed(full - opacity, preferredDuration(VisualPreferences::kFadeInTimeOnResumeInMS)),
                   nullptr, false);
            break;
        // Pause and resume fade only the asset; the effect is told through `handlePause` and
        // `handleResume` instead.
        case kFadeOutOnPause:
            fadeTo(_clampOpacityOnPause,
                   fadeSpeed(opacity - _clampOpacityOnPause, preferredDuration(VisualPreferences::kFadeOutTimeOnPauseInMS)),
                   nullptr, false);
            break;
        case kFadeOutBeforeEndOfTrack:
            fadeOutBeforeEndOfTrack();
            break;
        case kFadeAfterPositionChange:
            fadeAfterPositionChange();
            break;
        case kFadeOnLyricsChange:
            // Lyrics that come or go in the last seconds of a track leave the cover fading out:
            // it does not come back just before the track ends.
            if (trackFadeOutPhase) break;
            fadeTo(full, fadeSpeed(full - opacity, preferredDuration(VisualPreferences::kFadeInTimeOnPlayInMS)),
                   nullptr, true);
            break;
        case kFadeInOnEffectChange:
        case kFadeInOnNewCoverArt: {
            // A new picture or effect starts transparent whatever the present opacity is, so it
            // does not appear suddenly at the brightness of its predecessor.
            const uint32_t duration = preferredDuration(VisualPreferences::kFadeInTimeOnPlayInMS);
            fadeFromTo(0.0, full, duration);
            if (!effectIs(kCoverArtEffectVertigo)) coverArtEffect->fadeFromTo(0.0, full, duration);
            break;
        }
        case kFadeOutOnHide:
            // The only fade here with a callback: its end is what turns the actor off.
            fadeTo(0.0, fadeSpeed(opacity, preferredDuration(VisualPreferences::kFadeInOutTimeOnShowInMS)),
                   handleTurnOffAnimationDies, true);
            break;
        case kFadeInOnShow:
            fadeTo(full, fadeSpeed(full - opacity, preferredDuration(VisualPreferences::kFadeInOutTimeOnShowInMS)),
                   nullptr, true);
            break;
        default:
            writeLogFormat("unhandled FadeMode %d in file: %s (line: %d) [%s])", static_cast<int>(mode), __FILE__,
                           __LINE__, "fade");
            break;
    }
}

// The switch has no default, so compilers that check enum switches can point out a mode that was
// added without a name. Values outside the enum reach the last line. The strings are literals and
// need not be freed.
const char* convertFadeModeToString(CoverArtActor::FadeMode mode) {
    switch (mode) {
        case CoverArtActor::kFadeInOnResume: return "kFadeInOnResume";
        case CoverArtActor::kFadeOutOnPause: return "kFadeOutOnPause";
        case CoverArtActor::kFadeOutBeforeEndOfTrack: return "kFadeOutBeforeEndOfTrack";
        case CoverArtActor::kFadeAfterPositionChange: return "kFadeAfterPositionChange";
        case CoverArtActor::kFadeOnLyricsChange: return "kFadeOnLyricsChange";
        case CoverArtActor::kFadeInOnEffectChange: return "kFadeInOnEffectChange";
        case CoverArtActor::kFadeInOnNewCoverArt: return "kFadeInOnNewCoverArt";
        case CoverArtActor::kFadeOutOnHide: return "kFadeOutOnHide";
        case CoverArtActor::kFadeInOnShow: return "kFadeInOnShow";
    }
    return "unknownFadeMode";
}

}  // namespace Orbel
