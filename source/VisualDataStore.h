#ifndef VisualDataStore_h
#define VisualDataStore_h

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VisualAudioMetaData.h"
#include "VisualItemIdentifier.h"
#include "VisualString.h"

namespace Orbel {

class VisualFile;

/// The shared facts of the running plug-in that are not preferences: the host's versions, the
/// metadata of the audio that plays with the history that decides when a new track starts, typed
/// values that actors publish for each other, process information, the well-known identifiers,
/// and the start of the lyrics pipeline. All operations are static and work on the singleton,
/// which is created on first use.
class VisualDataStore {
public:
    /// Keys of the typed values.
    enum ValueKey : int32_t {
        kTrackInfoTextureHeight = 1,  ///< integer: pixels of the track info texture, 0 while hidden
        kLyricsTextureHeight = 2      ///< integer: pixels of the lyrics texture, 0 while hidden
    };

    /// The type of a stored value; a key exists at most once per type.
    enum ValueType : int32_t {
        kValueTypeInt = 0,
        kValueTypeChar = 1,
        kValueTypeFloat = 2,
        kValueTypeBool = 3
    };

    /// Size of a character value's buffer, terminator included.
    static constexpr std::size_t kCharValueBufferSize = 256;

    /// One typed value. Only the key and the value of its type are meaningful.
    struct Value {
        ValueKey key = static_cast<ValueKey>(0);
        int32_t valueInt = 0;
        float valueFloat = 0.0f;
        char valueChar[kCharValueBufferSize] = {};
        bool valueBool = false;
        ValueType dataType = kValueTypeInt;
    };

    /// Result codes of the lyrics writer (the status of its thread).
    enum LyricsWriterResult : int32_t {
        kLyricsWriterSucceeded = 0,
        kLyricsWriterTemporaryItemsFolderNotFound = 1001,
        kLyricsWriterTemporaryFileNotPrepared = 1002,
        kLyricsWriterVisualizerNotShowing = 1003,
        kLyricsWriterResourcesFolderNotFound = 1004,
        kLyricsWriterScriptNotFound = 1005,
        kLyricsWriterScriptNotRun = 1006
    };

    /// Result codes of the lyrics file reader (the status of its thread).
    enum LyricsReaderResult : int32_t {
        kLyricsReaderSucceeded = 0,
        kLyricsReaderNoFile = 1001,
        kLyricsReaderFileNotRemoved = 1003
    };

    /// Process information, ordered by name.
    typedef std::map<std::string, std::string, std::less<>> ProcessInfoMap;

    /// Longest name or value of a process information text, in bytes.
    static constexpr std::size_t kMaxTextValueLength = 255;
    /// Entries of the metadata history.
    static constexpr std::size_t audioMetaDataHistoryCount = 2;
    /// Time between a lyrics request and the start of its writer, on the plug-in's clock.
    static constexpr uint32_t kLyricsRequestDelayInMS = 2000;
    /// The file the lyrics script writes into, in the temporary items folder: "OrbelLyrics.tmp.txt"
    /// with this process's id before ".tmp.txt". Every player of the user shares that folder, and
    /// two players at once (two exports, a window and a follower) would read each other's lyrics.
    static std::string lyricsTemporaryFileName();
    /// The lyrics script, in the plug-in's resources folder.
    static constexpr const char* kLyricsScriptFileName = "getLyrics.applescript";
    /// Real time a frame on the host's clock may wait for the lyrics file to be read.
    static constexpr uint32_t kLyricsReaderAwaitLimitInMS = 5000;

    // Well-known identifiers, made when the program is loaded and never changed.
    /// The cover art image of the current track.
    static const VisualItemIdentifier albumCoverArtworkImageId;
    /// The cover painted for the current track's album when the host has none.
    static const VisualItemIdentifier generatedCoverArtworkImageId;
    /// The styled track info string that the main action posts.
    static const VisualItemIdentifier styledTrackInfoStringId;
    /// The downloaded update information text.
    static const VisualItemIdentifier updateInformationStringId;

    static VisualDataStore* getInstance();
    /// Deletes the singleton with every record, value and process information entry; the next
    /// use creates a fresh one. The lyrics request, its guard and the identifiers survive.
    static void dispose();

    // Versions
    /// Stores the host's version and its "iTunes" process information ("major.minor.bugfix").
    static void setAppVersion(uint8_t major, uint8_t minor, uint8_t bugRevision);
    static uint8_t getAppVersionMajorNum();
    static uint8_t getAppVersionMinorNum();
    static uint8_t getAppVersionBugRevisionNum();
    /// Stores the interface version and its "Visualizer API" process information ("major.minor").
    static void setVisualizerAPIVersion(uint8_t major, uint8_t minor);
    static uint8_t getVisualizerAPIVersionMajorNum();
    static uint8_t getVisualizerAPIVersionMinorNum();

    // The working record, filled from the host's play or track-change message
    /// Clears every field of the working record and gives it a new identity.
    static void resetCurrAudioMetaData();
    static void setAudioTrackName(const uint16_t* units, uint32_t count);
    static void setAudioTrackArtistName(const uint16_t* units, uint32_t count);
    static void setAudioTrackAlbumName(const uint16_t* units, uint32_t count);
    static void setAudioTrackComposer(const uint16_t* units, uint32_t count);
    static void setAudioStreamTitle(const uint16_t* units, uint32_t count);
    /// The 8-bit forms take UTF-8 text of the given length in bytes.
    static void setAudioStreamTitle(const char* text, uint32_t length);
    static void setAudioStreamMessage(const uint16_t* units, uint32_t count);
    static void setAudioStreamMessage(const char* text, uint32_t length);
    static void setAudioStreamURL(const uint16_t* units, uint32_t count);
    static void setAudioStreamURL(const char* text, uint32_t length);
    static void setAudioStreamName(const uint16_t* units, uint32_t count);
    /// A negative size is logged and stored as unknown (0).
    static void setAudioTrackSizeInBytes(int sizeInBytes);
    static void setAudioTrackYear(unsigned short year);
    static void setAudioDataIsStream(bool isStream);
    /// True when the working record is a different track from the current one; it then becomes
    /// the current track in the next history entry.
    static bool analyzeCurrentlySetMetadata();
    /// The history entry of the current track (1 in a fresh store), for diagnostics.
    static uint64_t getAudioMetaDataHistoryIndex();

    // The current track (the history entry at the index)
    static VisualString getNameOfCurrentTrack();
    static VisualString getArtistOfCurrentTrack();
    static VisualString getAlbumOfCurrentTrack();
    static VisualString getLyricsOfCurrentTrack();
    static uint32_t getTrackSizeInBytes();
    static uint16_t getTrackYear();
    static bool currentlyPlayingAudioIsStream();
    /// Equal identifiers mean the same track.
    static VisualItemIdentifier getIdentifierOfCurrentTrack();
    /// Stream: its title, else its message. Track: the artist, the delimiter preference and the
    /// name; a part that is empty (or only whitespace) is left out with its delimiter.
    static VisualString getInfoOfCurrentAudioDataForDisplay();
    /// Stores the lyrics, every line break written as LF, into the current track's record.
    static void setLyricsOfCurrentTrack(const VisualString& lyrics);

    // Typed values
    static void setValue(ValueKey key, int value);
    static void setValue(ValueKey key, float value);
    /// A text of kCharValueBufferSize bytes or more is refused ("char value too long").
    static void setValue(ValueKey key, const char* value);
    static void setValue(ValueKey key, bool value);
    /// Without a stored value: 0, 0.0, an empty text or false, with found false. found may be null.
    static int getValueInt(ValueKey key, bool* found = nullptr);
    static float getValueFloat(ValueKey key, bool* found = nullptr);
    /// Copies the text into buffer, which holds kCharValueBufferSize bytes.
    static void getValueChar(ValueKey key, char* buffer, bool* found = nullptr);
    static bool getValueBool(ValueKey key, bool* found = nullptr);

    // Process information
    /// Inserts or replaces the entry. A null or overlong name or value is refused with a log line.
    static void setProcessInfo(const char* name, const char* value);
    /// A copy of the process information, for diagnostic display.
    static ProcessInfoMap getProcessInfoMap();
    /// The value stored under the name; false (and value untouched) when there is none.
    static bool getProcessInfo(const char* name, std::string& value);

    // Lyrics
    /// Starts a lyrics request unless one is under way: the writer starts kLyricsRequestDelayInMS
    /// later. Answers whether a request was started.
    static bool createLyricsOfCurrentTrack();
    /// Stops a request whose writer has not started yet, and clears the guard for it. Called when
    /// the render cycle's threads shut down, before the threading manager and the clock go.
    static void cancelPendingLyricsRequest();
    /// True from a started request until its writer has ended (or the request was cancelled).
    static bool lyricsCreationIsUnderWay();
    /// For a track that starts: starts a request, or, while one is under way, makes sure that
    /// the current track's lyrics still come (the running request asks again when it ends if it
    /// fetched for an earlier track). False only when no request could be started.
    static bool createOrFollowLyricsOfCurrentTrack();
    /// Completion of the writer, on the render thread: asks again for a track that started while
    /// the writer ran, once it had looked at the track before.
    static void lyricsWriterDidFinish();

    /// Thread procedure: asks the lyrics script to write the current track's lyrics into the
    /// temporary file and posts kLyricsAreWrittenIntoTempFileMsg with that file. Answers a
    /// LyricsWriterResult; posts nothing on failure; always clears the guard.
    static int32_t writeLyricsToFile(void* unused);
    /// Thread procedure owning the VisualFile it is given: reads it as UTF-8, removes it from
    /// disk and posts kStringWithIdentifierLoadedAndCreatedMsg with the file's identifier and the
    /// text. Answers a LyricsReaderResult.
    static int32_t readFileAndRemoveFileAndSendNotificationWithString(void* file);

    /// The track whose lyrics were last requested (set by the writer when it starts).
    static VisualItemIdentifier getTrackIdentifierOfLyricsMetadata();
    static void setTrackIdentifierOfLyricsMetadata(const VisualItemIdentifier& identifier);
    /// The temporary file whose lyrics are being read (set by the render step).
    static VisualItemIdentifier getFileWithLyricsStringId();
    static void setFileWithLyricsStringId(const VisualItemIdentifier& identifier);
    /// True when the identifier is that of the lyrics file being read and the track whose lyrics
    /// were requested is still the current track: only then do the lyrics belong to what plays.
    static bool lyricsFileBelongsToCurrentTrack(const VisualItemIdentifier& fileIdentifier);

private:
    VisualDataStore();
    ~VisualDataStore() = default;
    VisualDataStore(const VisualDataStore&) = delete;
    VisualDataStore& operator=(const VisualDataStore&) = delete;

    static void setWorkingRecordText(void (VisualAudioMetaData::*setter)(const VisualString&),
                                     const VisualString& text);
    /// A copy of one fact of the current history entry, read with the history region held.
    template <typename Result>
    static Result readCurrentTrack(Result (VisualAudioMetaData::*getter)() const);

    Value* findValueLocked(ValueKey key, ValueType type);
    Value& valueForWritingLocked(ValueKey key, ValueType type);

    enum class LyricsRequestStart { kStarted, kUnderWay, kFailed };
    /// createLyricsOfCurrentTrack, telling a request under way from a failure.
    static LyricsRequestStart startLyricsRequest();
    /// Starts a request, or has the one under way ask again; false only on failure. Called with
    /// the follow lock held.
    static bool startOrFollowLyricsRequest();
    /// Runs when a request's delay has passed: starts the writer, or clears the guard if it cannot.
    static void startLyricsWriter(void* unused);
    static int32_t writeLyricsToFileSteps();
    static bool prepareTemporaryLyricsFile(VisualFile& file, int32_t& result);
    static bool findLyricsScript(VisualFile& script, int32_t& result);
    static bool runLyricsScript(VisualFile& script, VisualFile& lyricsFile);


    static VisualDataStore* theVisualDataStore;

    // Changing hands between the host's thread, the request's timer and the writer thread.
    static std::atomic<bool> lyricsCreationThreadIsRunning;
    /// A track started while a request was under way.
    static std::atomic<bool> lyricsRequestedAgain;
    // Written on the workers and the render thread, read on the render thread: only through the
    // accessors, which hold a lock.
    static VisualItemIdentifier trackIdentifierOfLyricsMetadata;
    static VisualItemIdentifier fileWithLyricsStringId;

    // Values are meant for the render thread, but a lock is cheap and keeps a stray reader safe.
    std::mutex valuesMutex;
    std::vector<std::unique_ptr<Value>> values;
    // Under appVersionAccessCriticalRegion.
    uint8_t appVersionMajorNum = 0;
    uint8_t appVersionMinorNum = 0;
    // Under visualizerAPIVersionAccessCriticalRegion.
    uint8_t visualizerAPIVersionMajorNum = 0;
    uint8_t visualizerAPIVersionMinorNum = 0;
    // Under appVersionAccessCriticalRegion.
    uint8_t appVersionBugRevisionNum = 0;
    // The index and the history are under audioMetaDataHistoryIndexAccessCriticalRegion; each
    // record guards its own fields with audioMetaDataAccessCriticalRegion, entered inside it.
    uint64_t audioMetaDataHistoryIndex = 1;
    std::array<VisualAudioMetaData, audioMetaDataHistoryCount> audioMetaDataHistory;
    VisualAudioMetaData currAudioMetaData;
    // Process information is written from the host's thread and the render thread.
    std::mutex processInfoMutex;
    ProcessInfoMap processInfoMap;
};

}  // namespace Orbel

#endif
