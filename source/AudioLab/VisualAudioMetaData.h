#ifndef VisualAudioMetaData_h
#define VisualAudioMetaData_h

#include <cstdint>

#include "VisualItemIdentifier.h"
#include "VisualString.h"

namespace Orbel {

/// The metadata of one audio track or stream as the host reports it. Comparing two records is
/// how the system decides that a new track has started.
///
/// Records are written on the host's thread and read by the render thread and the lyrics worker,
/// so every operation, including copy, assignment and comparison, runs inside the one region
/// audioMetaDataAccessCriticalRegion, entered exactly once per operation. Callers holding
/// audioMetaDataHistoryIndexAccessCriticalRegion may call in; nothing here takes that region.
class VisualAudioMetaData {
public:
    VisualAudioMetaData();
    VisualAudioMetaData(const VisualAudioMetaData& other);
    VisualAudioMetaData& operator=(const VisualAudioMetaData& other);
    ~VisualAudioMetaData() = default;

    /// Clears every text, the stream flag, size and year, and gives the record a new identity.
    void init();

    /// Same track: size, name, artist, album, stream flag and stream title agree. Lyrics,
    /// composer, year, the other stream texts and the identifier do not count.
    bool operator==(const VisualAudioMetaData& other) const;
    bool operator!=(const VisualAudioMetaData& other) const;

    void setTrackName(const VisualString& aTrackName);
    void setTrackArtist(const VisualString& aTrackArtist);
    void setTrackAlbum(const VisualString& aTrackAlbum);
    void setTrackLyrics(const VisualString& aTrackLyrics);
    void setTrackComposer(const VisualString& aTrackComposer);
    void setStreamTitle(const VisualString& aStreamTitle);
    void setStreamMessage(const VisualString& aStreamMessage);
    void setStreamURL(const VisualString& aStreamURL);
    void setStreamName(const VisualString& aStreamName);
    void setTrackSizeInBytes(uint32_t aTrackSizeInBytes);
    void setYear(uint16_t aYear);
    void setIsStream(bool anIsStream);

    VisualString getTrackName() const;
    VisualString getTrackArtist() const;
    VisualString getTrackAlbum() const;
    VisualString getTrackLyrics() const;
    VisualString getTrackComposer() const;
    VisualString getStreamTitle() const;
    VisualString getStreamMessage() const;
    VisualString getStreamURL() const;
    VisualString getStreamName() const;
    uint32_t getTrackSizeInBytes() const;
    uint16_t getYear() const;
    bool getIsStream() const;
    VisualItemIdentifier getTrackIdentifier() const;

private:
    // The helpers below assume the caller holds audioMetaDataAccessCriticalRegion; they never
    // enter it themselves, so an operation touching two records takes the region only once.
    void clearFieldsUnlocked();
    void copyFieldsUnlocked(const VisualAudioMetaData& other);
    bool isSameTrackUnlocked(const VisualAudioMetaData& other) const;

    // One text field read or written inside the region.
    void writeTextLocked(VisualString& field, const VisualString& value);
    VisualString readTextLocked(const VisualString& field) const;

    bool isStream;
    VisualString trackName;
    VisualString trackArtist;
    VisualString trackAlbum;
    VisualString trackLyrics;
    VisualString trackComposer;
    VisualString streamTitle;
    VisualString streamMessage;
    VisualString streamURL;
    VisualString streamName;
    uint32_t trackSizeInBytes;
    uint16_t year;
    VisualItemIdentifier trackIdentifier;
};

}  // namespace Orbel

#endif
