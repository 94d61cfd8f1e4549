/*
 * Turns a key and its optional payload into a message value that can be copied freely and passed
 * between threads. The byte block and the object are deep-copied by copyPayloadFrom, which serves
 * both the copy constructor and assignment, while the raw pointer travels as a bare address.
 * Posting hands the value to VisualNotificationQueue, which stores its own copy, and registering
 * an observer is passed on to VisualStageControl. Keys become text through a table indexed by
 * their numeric value.
 */
#include "VisualNotification.h"

#include <cstdio>
#include <cstring>

#include "VisualErrorHandling.h"
#include "VisualNotificationQueue.h"
#include "VisualStageControl.h"

namespace Orbel {

namespace {

// Indexed directly by the key's value, so the order must match the enumeration: entry 8 has to be
// the name of kAudioDataMsg. A new key needs its name at the same position.
const char* const kNotificationKeyNames[] = {
    "kNoNotificationKey",
    "kAudioPlayTrackChangedEvt",
    "kAudioPlayStartedEvt",
    "kAudioPlayStoppedEvt",
    "kAudioPlayPausedEvt",
    "kAudioPlayResumedEvt",
    "kAudioPlayReachedFadeOutTimeEvt",
    "kTrackPlayPositionChangedEvt",
    "kAudioDataMsg",
    "kCanvasReshapeEvt",
    "kBeatImpulseEvt",
    "kTrackInfoImageMsg",
    "kTrackLyricsStringMsg",
    "kTrackLyricsImageMsg",
    "kLoadingEncodedImageDataCompletedMsg",
    "kImageHistogramCompletedMsg",
    "kImageWithIdentifierLoadedAndCreatedMsg",
    "kImageWriteToPNGFileMsg",
    "kImageWriteToPNGFileAndDeleteMsg",
    "kGetTrackInfoStringStyleMsg",
    "kGetTrackLyricsStringStyleMsg",
    "kStyledStringMsg",
    "kStringWithIdentifierLoadedAndCreatedMsg",
    "kLyricsAreWrittenIntoTempFileMsg",
    "kLyricsAreAvailableInMetadataMsg",
    "kTrackInfoTextureChangedMsg",
    "kToggleShowProcessMonitorMsg",
    "kToggleProcessMonitorAudioInfoMsg",
    "kShowTrackInfoMsg",
    "kNoShowTrackInfoMsg",
    "kShowLyricsMsg",
    "kNoShowLyricsMsg",
    "kChangeLyricsAlignmentMsg",
    "kLyricsTextureChangedMsg",
    "kShowCoverArtMsg",
    "kNoShowCoverArtMsg",
    "kReflectCoverArtMsg",
    "kNoReflectCoverArtMsg",
    "kCoverArtEffectMsg",
    "kChangeColorOfTrackInfoStringMsg",
    "kChangeTypographyOfTrackInfoStringMsg",
    "kChangeColorOfLyricsStringMsg",
    "kChangeTypographyOfLyricsStringMsg",
    "kNurbsFillMsg",
    "kNurbsPolygonMsg",
    "kBeatAccentEvt",
    "kGeneratedCoverArtMsg",
};

// This catches a missing or surplus name, and also a lost comma, which would join two neighbouring
// literals into one entry. Two names in swapped places would still compile.
static_assert(sizeof(kNotificationKeyNames) / sizeof(kNotificationKeyNames[0]) == kNumberOfNotificationKeys,
              "every notification key needs a name");

// Null bytes and size 0 both give a null block, so callers look at the result to decide which size
// to store.
std::unique_ptr<unsigned char[]> copyBytes(const void* bytes, uint32_t size) {
    if (bytes == nullptr || size == 0) return nullptr;
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
    std::memcpy(copy.get(), bytes, size);
    return copy;
}

// The virtual clone() keeps the object's dynamic type, which a copy through the base class would
// slice away.
std::unique_ptr<VisualObject> cloneObject(const VisualObject* object) {
    return std::unique_ptr<VisualObject>(object ? object->clone() : nullptr);
}

}  // namespace

VisualNotification::VisualNotification()
    : key(kNoNotificationKey), notificationDataSize(0), notificationPointer(nullptr) {}

VisualNotification::VisualNotification(const VisualItemIdentifier& identifier)
    : VisualObject(identifier), key(kNoNotificationKey), notificationDataSize(0), notificationPointer(nullptr) {}

// The members start out empty because copyPayloadFrom assigns to them rather than constructing
// them.
VisualNotification::VisualNotification(const VisualNotification& other)
    : VisualObject(other), key(kNoNotificationKey), notificationDataSize(0), notificationPointer(nullptr) {
    copyPayloadFrom(other);
}

VisualNotification& VisualNotification::operator=(const VisualNotification& other) {
    if (this != &other) {
        // The identifier lives in the base, and copyPayloadFrom does not touch it.
        VisualObject::operator=(other);
        copyPayloadFrom(other);
    }
    return *this;
}

VisualNotification::~VisualNotification() = default;

void VisualNotification::copyPayloadFrom(const VisualNotification& other) {
    // Build the copies before letting go of our own: the other's object may live inside ours.
    auto dataCopy = copyBytes(other.notificationData.get(), other.notificationDataSize);
    auto objectCopy = cloneObject(other.notificationObject.get());
    // Both allocations are done by now; had one thrown, the key, block, object and pointer would
    // still be the old ones.
    key = other.key;
    notificationData = std::move(dataCopy);
    notificationDataSize = notificationData ? other.notificationDataSize : 0;
    notificationObject = std::move(objectCopy);
    notificationPointer = other.notificationPointer;
}

VisualNotification* VisualNotification::clone() const { return new VisualNotification(*this); }

void VisualNotification::setKey(VisualNotificationKey aKey) { key = aKey; }

VisualNotificationKey VisualNotification::getKey() const { return key; }

void VisualNotification::setData(const void* bytes, uint32_t size) {
    // The call carries on after logging: the current block is dropped and the size becomes 0.
    if (bytes == nullptr && size > 0) {
        QUORVANE_LOG_AT("Err: setData called with no bytes but size %u", size);
    }
    // Copy first: bytes may point into the block being replaced.
    auto dataCopy = copyBytes(bytes, size);
    notificationData = std::move(dataCopy);
    notificationDataSize = notificationData ? size : 0;
}

const void* VisualNotification::getData(uint32_t& size) const {
    size = notificationDataSize;
    return notificationData.get();
}

void VisualNotification::setObject(const VisualObject& object) {
    // The clone is made before the old object is released, so even the notification's own object
    // may be passed in.
    notificationObject = cloneObject(&object);
}

VisualObject* VisualNotification::getObject() { return notificationObject.get(); }

const VisualObject* VisualNotification::getObject() const { return notificationObject.get(); }

// Copies made by clone, post or the queue carry this same address, so the object it designates
// must be deleted only once among them.
void VisualNotification::setPointer(void* aPointer) { notificationPointer = aPointer; }

void* VisualNotification::getPointer() const { return notificationPointer; }

// The queue appends its copy under the input lock, so any thread may post, and the notification
// may be a local that dies right afterwards, as in the overload below.
void VisualNotification::post() const { VisualNotificationQueue::push(*this); }

void VisualNotification::post(VisualNotificationKey aKey) {
    VisualNotification notification;
    notification.setKey(aKey);
    notification.post();
}

void VisualNotification::registerNotification(VisualActor* actor, VisualNotificationKey aKey) {
    VisualStageControl::registerObserverForNotification(actor, aKey);
}

void VisualNotification::convertNotificationKeyToString(VisualNotificationKey aKey, char* buffer,
                                                        std::size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return;
    // The underlying type is signed, hence the test for negative values. Key 46 is the last with a
    // name; 47 gives "unknownNotificationKey47".
    if (aKey >= 0 && aKey < kNumberOfNotificationKeys) {
        std::snprintf(buffer, bufferSize, "%s", kNotificationKeyNames[aKey]);
    } else {
        std::snprintf(buffer, bufferSize, "unknownNotificationKey%d", static_cast<int>(aKey));
    }
}

}  // namespace Orbel
