#ifndef VisualNotification_h
#define VisualNotification_h

#include <cstddef>
#include <cstdint>
#include <memory>

#include "VisualItemIdentifier.h"
#include "VisualObject.h"

namespace Orbel {

class VisualActor;

/// The system's event vocabulary. The values are part of the message protocol between threads
/// and actors; never renumber them.
enum VisualNotificationKey : int32_t {
    kNoNotificationKey = 0,
    kAudioPlayTrackChangedEvt = 1,
    kAudioPlayStartedEvt = 2,
    kAudioPlayStoppedEvt = 3,
    kAudioPlayPausedEvt = 4,
    kAudioPlayResumedEvt = 5,
    kAudioPlayReachedFadeOutTimeEvt = 6,
    kTrackPlayPositionChangedEvt = 7,
    kAudioDataMsg = 8,  // pointer: a VisualAudioData that the receiver deletes
    kCanvasReshapeEvt = 9,
    kBeatImpulseEvt = 10,
    kTrackInfoImageMsg = 11,
    kTrackLyricsStringMsg = 12,
    kTrackLyricsImageMsg = 13,
    kLoadingEncodedImageDataCompletedMsg = 14,  // pointer: the image whose encoded bytes are complete
    kImageHistogramCompletedMsg = 15,
    kImageWithIdentifierLoadedAndCreatedMsg = 16,  // pointer: the image, deleted after dispatch
    kImageWriteToPNGFileMsg = 17,
    kImageWriteToPNGFileAndDeleteMsg = 18,
    kGetTrackInfoStringStyleMsg = 19,    // immediate dispatch only
    kGetTrackLyricsStringStyleMsg = 20,  // immediate dispatch only
    kStyledStringMsg = 21,
    kStringWithIdentifierLoadedAndCreatedMsg = 22,
    kLyricsAreWrittenIntoTempFileMsg = 23,
    kLyricsAreAvailableInMetadataMsg = 24,
    kTrackInfoTextureChangedMsg = 25,
    kToggleShowProcessMonitorMsg = 26,
    kToggleProcessMonitorAudioInfoMsg = 27,
    kShowTrackInfoMsg = 28,
    kNoShowTrackInfoMsg = 29,
    kShowLyricsMsg = 30,
    kNoShowLyricsMsg = 31,
    kChangeLyricsAlignmentMsg = 32,
    kLyricsTextureChangedMsg = 33,
    kShowCoverArtMsg = 34,
    kNoShowCoverArtMsg = 35,
    kReflectCoverArtMsg = 36,
    kNoReflectCoverArtMsg = 37,
    kCoverArtEffectMsg = 38,  // data: the chosen effect
    kChangeColorOfTrackInfoStringMsg = 39,
    kChangeTypographyOfTrackInfoStringMsg = 40,
    kChangeColorOfLyricsStringMsg = 41,
    kChangeTypographyOfLyricsStringMsg = 42,
    kNurbsFillMsg = 43,
    kNurbsPolygonMsg = 44,
    kBeatAccentEvt = 45,  // a beat of the music's rhythm, for the effects' accents
    kGeneratedCoverArtMsg = 46  // the user turned the generated cover on or off
};

/// Number of keys; every value from 0 to kNumberOfNotificationKeys - 1 has a name.
constexpr int32_t kNumberOfNotificationKeys = 47;

/// The one message type of the system: a key saying what happened, plus an optional identifier
/// (the base's), byte block, object and raw pointer. A notification is a value: copies own their
/// own byte block and their own clone of the object. The pointer is never owned; the key says
/// who deletes what it designates.
class VisualNotification : public VisualObject {
public:
    VisualNotification();
    explicit VisualNotification(const VisualItemIdentifier& identifier);
    VisualNotification(const VisualNotification& other);
    VisualNotification& operator=(const VisualNotification& other);
    ~VisualNotification() override;

    VisualNotification* clone() const override;

    void setKey(VisualNotificationKey aKey);
    VisualNotificationKey getKey() const;

    /// Replaces any previous block with a copy of size bytes (no block when bytes is null or size 0).
    void setData(const void* bytes, uint32_t size);
    /// The block (still owned by the notification, null when none) and its size.
    const void* getData(uint32_t& size) const;
    using VisualObject::getData;

    /// Replaces any previous object with the object's clone().
    void setObject(const VisualObject& object);
    /// The stored object (still owned by the notification), or null.
    VisualObject* getObject();
    const VisualObject* getObject() const;

    void setPointer(void* aPointer);
    void* getPointer() const;

    /// Hands a copy to the notification queue; the caller keeps (and destroys) its own.
    void post() const;
    /// Posts a notification that carries only the key.
    static void post(VisualNotificationKey aKey);
    /// Makes the actor an observer of the key on the stage.
    static void registerNotification(VisualActor* actor, VisualNotificationKey aKey);

    /// Writes the key's name, or "unknownNotificationKey<value>" for a value outside the
    /// enumeration; the text is cut to fit the buffer and always terminated.
    static void convertNotificationKeyToString(VisualNotificationKey aKey, char* buffer, std::size_t bufferSize);
    template <std::size_t N>
    static void convertNotificationKeyToString(VisualNotificationKey aKey, char (&buffer)[N]) {
        convertNotificationKeyToString(aKey, buffer, N);
    }

private:
    void copyPayloadFrom(const VisualNotification& other);

    VisualNotificationKey key;
    std::unique_ptr<unsigned char[]> notificationData;
    uint32_t notificationDataSize;
    std::unique_ptr<VisualObject> notificationObject;
    void* notificationPointer;
};

}  // namespace Orbel

#endif
