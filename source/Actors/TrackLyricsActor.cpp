/*
 * Turns player events and lyrics messages into calls on one TrackLyrics object, and shares the
 * height of its texture through the data store. Lyrics arrive as a styled string, which sets
 * hasLyrics, starts a fade-in and publishes the height; a track change or a stop clears them and
 * publishes 0. Most of the other events count only while isActive() holds, that is, with lyrics
 * present and the actor not off. The height travels in two steps, the value in the data store and
 * then kLyricsTextureChangedMsg, so a reader of the message has to look the value up.
 */
#include "TrackLyricsActor.h"

#include "VisualDataStore.h"
#include "VisualErrorHandling.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStyledString.h"

namespace Orbel {

namespace {

// A preference of zero or less gives 0. Without the test the cast would wrap a negative value: -1
// would become 4294967295 ms, a fade of about 49 days.
uint32_t preferredDuration(VisualPreferences::PreferenceKeyInt key) {
    const int32_t value = VisualPreferences::getValue(key);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

/// The opacity of paused lyrics: the single-precision 0.15, as the cover art uses it too.
constexpr double kOpacityOnPause = static_cast<double>(0.15f);

}  // namespace

TrackLyricsActor::TrackLyricsActor() : trackLyrics(std::make_unique<TrackLyrics>()) {
    setName("TRACKLYRICS");
    setState(VisualPreferences::getValue(VisualPreferences::kHideLyricsPref) ? kVisActOff : kVisActOn);
}

TrackLyricsActor::~TrackLyricsActor() = default;

void TrackLyricsActor::init() {
    static const VisualNotificationKey kObservedKeys[] = {
        kGetTrackLyricsStringStyleMsg, kTrackLyricsStringMsg,   kAudioPlayTrackChangedEvt,
        kAudioPlayStoppedEvt,          kAudioPlayPausedEvt,     kAudioPlayResumedEvt,
        kAudioPlayReachedFadeOutTimeEvt, kCanvasReshapeEvt,     kTrackInfoTextureChangedMsg,
        kShowLyricsMsg,                kNoShowLyricsMsg,        kChangeColorOfLyricsStringMsg,
        kChangeLyricsAlignmentMsg,     kChangeTypographyOfLyricsStringMsg};
    for (VisualNotificationKey key : kObservedKeys) VisualNotification::registerNotification(this, key);
}

void TrackLyricsActor::show(const VisualPlayerState& playerState) {
    if (hasLyrics && actorState != kVisActOff)
        trackLyrics->show(playerState.getElapsedAudioTime(), playerState.getRemainingAudioTime());
}

// Stores the height before it posts, so that whoever handles the message reads the new value and
// not the one from before the change.
void TrackLyricsActor::postHeight() {
    VisualDataStore::setValue(VisualDataStore::kLyricsTextureHeight,
                              static_cast<int>(trackLyrics->getLyricsTextureHeightInPixels()));
    VisualNotification::post(kLyricsTextureChangedMsg);
}

void TrackLyricsActor::postNoHeight() {
    VisualDataStore::setValue(VisualDataStore::kLyricsTextureHeight, 0);
    VisualNotification::post(kLyricsTextureChangedMsg);
}

void TrackLyricsActor::handleNotification(VisualNotification& notification) {
    const VisualNotificationKey key = notification.getKey();
    switch (key) {
        case kAudioPlayTrackChangedEvt: {
            VisualStyledString empty;
            trackLyrics->setTrackLyricsString(empty);
            trackLyrics->clear();
            // The cover and the title must not keep room for lyrics of the track that ended.
            if (hasLyrics) postNoHeight();
            // Reset only after the test above, which needs the old value: a track without lyrics
            // ends without a height message.
            hasLyrics = false;
            break;
        }
        case kAudioPlayStoppedEvt:
            trackLyrics->clear();
            // The flag also keeps a stop without lyrics quiet. After a track change has dropped
            // the lyrics, a following stop finds it false and posts nothing more.
            if (hasLyrics) {
                hasLyrics = false;
                postNoHeight();
            }
            break;
        case kAudioPlayPausedEvt:
            if (isActive()) trackLyrics->fadeTo(preferredDuration(VisualPreferences::kFadeOutTimeOnPauseInMS), kOpacityOnPause);
            break;
        case kAudioPlayResumedEvt:
            if (isActive()) trackLyrics->fadeTo(preferredDuration(VisualPreferences::kFadeInTimeOnResumeInMS), 1.0);
            break;
        case kAudioPlayReachedFadeOutTimeEvt:
            // The time left is itself the duration of the fade: with 5000 ms to go the lyrics take
            // 5000 ms to reach 0, and so vanish as the track ends.
            if (isActive()) trackLyrics->fadeTo(VisualPlayerState::getInstance()->getRemainingAudioTime(), 0.0);
            break;
        case kCanvasReshapeEvt:
            if (isActive()) {
                // Refreshed before the height is read, because the height to publish is the one
                // that belongs to the new canvas.
                trackLyrics->refresh();
                postHeight();
            }
            break;
        case kTrackLyricsStringMsg:
            handleLyricsString(notification);
            break;
        case kGetTrackLyricsStringStyleMsg:
            notification.setObject(TrackLyrics::getTrackLyricsStringStyle());
            break;
        case kTrackInfoTextureChangedMsg:
            // A changed title only lays the lyrics out again. No message is posted from here,
            // since the title actor reacts to kLyricsTextureChangedMsg and the two would otherwise
            // keep prompting each other to reshape.
            if (isActive()) trackLyrics->refresh();
            break;
        case kShowLyricsMsg:
            handleShowLyrics();
            break;
        case kNoShowLyricsMsg:
            handleNoShowLyrics();
            break;
        case kChangeLyricsAlignmentMsg:
        case kChangeTypographyOfLyricsStringMsg:
            if (isActive()) {
                trackLyrics->refresh();
                VisualNotification::post(kLyricsTextureChangedMsg);
            }
            break;
        case kChangeColorOfLyricsStringMsg:
            if (isActive()) trackLyrics->refresh();
            break;
        default:
            logUnhandledKey(key);
            break;
    }
}

// An object that is not a styled string is ignored and the present lyrics stay. A string of
// nothing but blanks counts as no lyrics: it is cleared before the height is read, so postHeight()
// reports the state after the clearing.
void TrackLyricsActor::handleLyricsString(VisualNotification& notification) {
    auto* styledString = dynamic_cast<VisualStyledString*>(notification.getObject());
    if (!styledString) return;
    trackLyrics->setTrackLyricsString(*styledString);
    if (styledString->getNumberOfNonWhitespaceCharacters() > 0) {
        hasLyrics = true;
        trackLyrics->fadeTo(preferredDuration(VisualPreferences::kFadeInTimeOnPlayInMS), 1.0);
    } else {
        trackLyrics->clear();
        hasLyrics = false;
    }
    postHeight();
}

// The refresh comes before the height is read and the height is stored before the message goes
// out. The state is set even without lyrics, so that a string arriving later finds the actor on.
void TrackLyricsActor::handleShowLyrics() {
    if (hasLyrics) {
        trackLyrics->refresh();
        VisualDataStore::setValue(VisualDataStore::kLyricsTextureHeight,
                                  static_cast<int>(trackLyrics->getLyricsTextureHeightInPixels()));
        trackLyrics->fadeTo(preferredDuration(VisualPreferences::kFadeInOutTimeOnShowInMS), 1.0);
        VisualNotification::post(kLyricsTextureChangedMsg);
    }
    setState(kVisActOn);
}

// With lyrics the actor stays on for the length of the fade, and the death callback turns it off;
// turned off here, show() would stop drawing at once and the fade would not be seen. Without
// lyrics there is nothing to fade and it goes off directly.
void TrackLyricsActor::handleNoShowLyrics() {
    if (hasLyrics)
        trackLyrics->fadeTo(preferredDuration(VisualPreferences::kFadeInOutTimeOnShowInMS), 0.0,
                            &TrackLyricsActor::handleTurnOffAnimationDies, this);
    else
        setState(kVisActOff);
    VisualNotification::post(kLyricsTextureChangedMsg);
}

// The void pointer must be the TrackLyricsActor that started the fade, as handed over in
// handleNoShowLyrics(); the cast cannot check this. The height drops to 0 here, at the end of the
// fade, and not when the hide begins.
void TrackLyricsActor::handleTurnOffAnimationDies(VisualAnimationComponent*, void* actor) {
    auto* lyricsActor = static_cast<TrackLyricsActor*>(actor);
    if (!lyricsActor) return;
    lyricsActor->setState(kVisActOff);
    lyricsActor->trackLyrics->clear();
    lyricsActor->hasLyrics = false;
    lyricsActor->postNoHeight();
}

void TrackLyricsActor::logUnhandledKey(VisualNotificationKey key) {
    char keyName[64];
    VisualNotification::convertNotificationKeyToString(key, keyName);
    writeLogFormat("Err: Unhandled Notification %s in file: %s (line: %d) [%s])", keyName, __FILE__, __LINE__,
                   "handleNotification");
}

}  // namespace Orbel
