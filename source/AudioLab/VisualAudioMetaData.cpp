/*
 * Keeps the texts, numbers and identity of one track or stream so that several threads can share
 * it by value. Copying, clearing and comparing enter the critical region through a scoped section
 * and then call the helpers ending in Unlocked; text setters and getters go through
 * writeTextLocked and readTextLocked, which enter it themselves. The region belongs to the class,
 * not to a record, so one entry covers both sides of a copy or comparison. Separate getter calls
 * can straddle another thread's write, so a reader who needs matching fields copies the record
 * first.
 */
#include "VisualAudioMetaData.h"

#include "VisualCriticalSection.h"

namespace Orbel {

namespace {

// Both records of a copy or comparison rely on this one region. If operations named different
// ones, a copy could read a record halfway through another thread's write.
constexpr VisualThreadingManager::VisualCriticalRegion kMetaDataRegion =
    VisualThreadingManager::audioMetaDataAccessCriticalRegion;

}  // namespace

// init() enters the region itself, so the constructor must not already hold it.
VisualAudioMetaData::VisualAudioMetaData() : isStream(false), trackSizeInBytes(0), year(0) { init(); }

VisualAudioMetaData::VisualAudioMetaData(const VisualAudioMetaData& other)
    : isStream(false), trackSizeInBytes(0), year(0) {
    // The new record is still known to this thread alone; the region is entered for the sake of
    // other, which may be being written.
    VisualCriticalSection section(kMetaDataRegion);
    copyFieldsUnlocked(other);
}

VisualAudioMetaData& VisualAudioMetaData::operator=(const VisualAudioMetaData& other) {
    if (this != &other) {
        VisualCriticalSection section(kMetaDataRegion);
        copyFieldsUnlocked(other);
    }
    return *this;
}

void VisualAudioMetaData::init() {
    VisualCriticalSection section(kMetaDataRegion);
    clearFieldsUnlocked();
}

bool VisualAudioMetaData::operator==(const VisualAudioMetaData& other) const {
    if (this == &other) return true;
    VisualCriticalSection section(kMetaDataRegion);
    return isSameTrackUnlocked(other);
}

// The negated comparison has already entered and left the region; entering it here as well would
// nest it.
bool VisualAudioMetaData::operator!=(const VisualAudioMetaData& other) const { return !(*this == other); }

// A field added to the class belongs here and in copyFieldsUnlocked, or the old track's value
// survives init() and is missing from copies.
void VisualAudioMetaData::clearFieldsUnlocked() {
    isStream = false;
    trackName.clear();
    trackArtist.clear();
    trackAlbum.clear();
    trackLyrics.clear();
    trackComposer.clear();
    streamTitle.clear();
    streamMessage.clear();
    streamURL.clear();
    streamName.clear();
    trackSizeInBytes = 0;
    year = 0;
    trackIdentifier = VisualItemIdentifier();
}

void VisualAudioMetaData::copyFieldsUnlocked(const VisualAudioMetaData& other) {
    isStream = other.isStream;
    trackName = other.trackName;
    trackArtist = other.trackArtist;
    trackAlbum = other.trackAlbum;
    trackLyrics = other.trackLyrics;
    trackComposer = other.trackComposer;
    streamTitle = other.streamTitle;
    streamMessage = other.streamMessage;
    streamURL = other.streamURL;
    streamName = other.streamName;
    trackSizeInBytes = other.trackSizeInBytes;
    year = other.year;
    // The identifier travels with the copy, so both records carry the same one until init() or an
    // assignment replaces it in either.
    trackIdentifier = other.trackIdentifier;
}

void VisualAudioMetaData::writeTextLocked(VisualString& field, const VisualString& value) {
    VisualCriticalSection section(kMetaDataRegion);
    field = value;
}

// Binding a member to the reference reads none of its text, so getters may pass it before the
// region is entered. The returned copy is made before the section is destroyed.
VisualString VisualAudioMetaData::readTextLocked(const VisualString& field) const {
    VisualCriticalSection section(kMetaDataRegion);
    return field;
}

bool VisualAudioMetaData::isSameTrackUnlocked(const VisualAudioMetaData& other) const {
    // The size comes first because && stops at the first difference, which spares the text
    // comparisons. Sizes 5000000 and 5000001 differ at once; equal sizes and texts with years 1999
    // and 2004 still count as the same track.
    return trackSizeInBytes == other.trackSizeInBytes && trackName == other.trackName &&
           trackArtist == other.trackArtist && trackAlbum == other.trackAlbum && isStream == other.isStream &&
           streamTitle == other.streamTitle;
}

void VisualAudioMetaData::setTrackName(const VisualString& aTrackName) { writeTextLocked(trackName, aTrackName); }
void VisualAudioMetaData::setTrackArtist(const VisualString& aTrackArtist) { writeTextLocked(trackArtist, aTrackArtist); }
void VisualAudioMetaData::setTrackAlbum(const VisualString& aTrackAlbum) { writeTextLocked(trackAlbum, aTrackAlbum); }
void VisualAudioMetaData::setTrackLyrics(const VisualString& aTrackLyrics) { writeTextLocked(trackLyrics, aTrackLyrics); }
void VisualAudioMetaData::setTrackComposer(const VisualString& aTrackComposer) { writeTextLocked(trackComposer, aTrackComposer); }
void VisualAudioMetaData::setStreamTitle(const VisualString& aStreamTitle) { writeTextLocked(streamTitle, aStreamTitle); }
void VisualAudioMetaData::setStreamMessage(const VisualString& aStreamMessage) { writeTextLocked(streamMessage, aStreamMessage); }
void VisualAudioMetaData::setStreamURL(const VisualString& aStreamURL) { writeTextLocked(streamURL, aStreamURL); }
void VisualAudioMetaData::setStreamName(const VisualString& aStreamName) { writeTextLocked(streamName, aStreamName); }

VisualString VisualAudioMetaData::getTrackName() const { return readTextLocked(trackName); }
VisualString VisualAudioMetaData::getTrackArtist() const { return readTextLocked(trackArtist); }
VisualString VisualAudioMetaData::getTrackAlbum() const { return readTextLocked(trackAlbum); }
VisualString VisualAudioMetaData::getTrackLyrics() const { return readTextLocked(trackLyrics); }
VisualString VisualAudioMetaData::getTrackComposer() const { return readTextLocked(trackComposer); }
VisualString VisualAudioMetaData::getStreamTitle() const { return readTextLocked(streamTitle); }
VisualString VisualAudioMetaData::getStreamMessage() const { return readTextLocked(streamMessage); }
VisualString VisualAudioMetaData::getStreamURL() const { return readTextLocked(streamURL); }
VisualString VisualAudioMetaData::getStreamName() const { return readTextLocked(streamName); }

void VisualAudioMetaData::setTrackSizeInBytes(uint32_t aTrackSizeInBytes) {
    VisualCriticalSection section(kMetaDataRegion);
    trackSizeInBytes = aTrackSizeInBytes;
}

void VisualAudioMetaData::setYear(uint16_t aYear) {
    VisualCriticalSection section(kMetaDataRegion);
    year = aYear;
}

void VisualAudioMetaData::setIsStream(bool anIsStream) {
    VisualCriticalSection section(kMetaDataRegion);
    isStream = anIsStream;
}

uint32_t VisualAudioMetaData::getTrackSizeInBytes() const {
    VisualCriticalSection section(kMetaDataRegion);
    return trackSizeInBytes;
}

uint16_t VisualAudioMetaData::getYear() const {
    VisualCriticalSection section(kMetaDataRegion);
    return year;
}

bool VisualAudioMetaData::getIsStream() const {
    VisualCriticalSection section(kMetaDataRegion);
    return isStream;
}

// There is no matching setter: the identifier changes only through construction, init() and
// assignment.
VisualItemIdentifier VisualAudioMetaData::getTrackIdentifier() const {
    VisualCriticalSection section(kMetaDataRegion);
    return trackIdentifier;
}

}  // namespace Orbel
