/*
 * Keeps what the visualizer knows about the host, the playing track and its own state, and runs
 * the request that fetches lyrics through a script. Track facts are first written to a working
 * record; analyzeCurrentlySetMetadata then copies a changed record into a ring of history records,
 * from which the current-track getters read. A lyrics request goes from a delayed task to a writer
 * thread, which runs the script into a temporary file and posts it; the reader turns that file
 * into text and posts the text. One atomic guard keeps a second request from starting meanwhile.
 * Versions, history, typed values, process information and lyrics identifiers each have their own
 * lock.
 */
#include "VisualDataStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "VisualAppleScript.h"
#include "VisualCriticalSection.h"
#include "VisualDelayedTask.h"
#include "VisualErrorHandling.h"
#include "VisualFile.h"
#include "VisualNotification.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualThreading.h"

namespace Orbel {

VisualDataStore* VisualDataStore::theVisualDataStore = nullptr;

const VisualItemIdentifier VisualDataStore::albumCoverArtworkImageId;
const VisualItemIdentifier VisualDataStore::generatedCoverArtworkImageId;
const VisualItemIdentifier VisualDataStore::styledTrackInfoStringId;
const VisualItemIdentifier VisualDataStore::updateInformationStringId;
// Both lyrics identifiers are read and written under lyricsIdentifiersMutex.
VisualItemIdentifier VisualDataStore::trackIdentifierOfLyricsMetadata;
VisualItemIdentifier VisualDataStore::fileWithLyricsStringId;
// Set by startLyricsRequest and held through the delay and the writer's run. It is static, so it
// stays valid for a running writer even when the store is disposed of.
std::atomic<bool> VisualDataStore::lyricsCreationThreadIsRunning{false};
// Set when a request arrives while another is under way, and taken back by lyricsWriterDidFinish
// or cancelPendingLyricsRequest.
std::atomic<bool> VisualDataStore::lyricsRequestedAgain{false};

namespace {

constexpr VisualThreadingManager::VisualCriticalRegion kHistoryRegion =
    VisualThreadingManager::audioMetaDataHistoryIndexAccessCriticalRegion;

// Creation and disposal happen on whichever thread first needs the store.
std::mutex& singletonMutex() {
    // A local static is built on first use, exactly once even when threads race, so it does not
    // depend on the order in which globals are initialised.
    static std::mutex mutex;
    return mutex;
}

// The limit is inclusive: a text of exactly kMaxTextValueLength bytes passes. The text must be
// terminated, since strlen reads to its end.
bool isAcceptableText(const char* text) {
    return text && std::strlen(text) <= VisualDataStore::kMaxTextValueLength;
}

// Guards the two lyrics identifiers, which are copied as whole values (token and name).
std::mutex& lyricsIdentifiersMutex() {
    static std::mutex mutex;
    return mutex;
}

// The one pending lyrics request. It outlives every store (the guard does too); destroyed at
// unload, it cancels and joins a request still waiting, so no thread runs on in unloaded code.
struct LyricsRequest {
    std::mutex mutex;
    std::unique_ptr<VisualDelayedTask> task;
};

LyricsRequest& lyricsRequest() {
    static LyricsRequest request;
    return request;
}

// Serialises following a request under way (a track start) with its end (the writer's callback).
std::mutex& lyricsFollowMutex() {
    static std::mutex mutex;
    return mutex;
}

// Real time a frame on the host's clock may wait for the lyrics writer: the script's own time
// limit, and a second for the killed script and the writer to end.
uint32_t lyricsWriterAwaitLimitInMS() { return VisualAppleScript::getTimeLimitInMilliseconds() + 1000; }

/// Removes the temporary lyrics file when the writer ends without handing it on, so that no
/// failed or stopped request leaves one behind.
class UnclaimedLyricsFile {
public:
    // Holds a reference only, so the file object must be declared before this one; locals are
    // destroyed in reverse order, and the destructor still needs the file.
    explicit UnclaimedLyricsFile(VisualFile& aFile) : file(aFile) {}
    ~UnclaimedLyricsFile() {
        if (!handedOn) file.remove();
    }
    UnclaimedLyricsFile(const UnclaimedLyricsFile&) = delete;
    UnclaimedLyricsFile& operator=(const UnclaimedLyricsFile&) = delete;
    void handOn() { handedOn = true; }

private:
    VisualFile& file;
    bool handedOn = false;
};

}  // namespace

VisualDataStore::VisualDataStore() = default;

VisualDataStore* VisualDataStore::getInstance() {
    // The lock covers both the test and the creation, so two first callers cannot each build a
    // store. It is released on return, before a caller takes one of the other locks.
    std::lock_guard<std::mutex> lock(singletonMutex());
    if (!theVisualDataStore) theVisualDataStore = new VisualDataStore();
    return theVisualDataStore;
}

// Pointers obtained earlier must no longer be used after this. A later getInstance builds a new
// store that holds none of the earlier values.
void VisualDataStore::dispose() {
    std::lock_guard<std::mutex> lock(singletonMutex());
    delete theVisualDataStore;
    theVisualDataStore = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Versions

void VisualDataStore::setAppVersion(uint8_t major, uint8_t minor, uint8_t bugRevision) {
    VisualDataStore* store = getInstance();
    {
        // The three numbers change together under the region. The block ends before
        // setProcessInfo, so the process information lock is not taken inside it.
        VisualCriticalSection section(VisualThreadingManager::appVersionAccessCriticalRegion);
        store->appVersionMajorNum = major;
        store->appVersionMinorNum = minor;
        store->appVersionBugRevisionNum = bugRevision;
    }
    // The longest text, "255.255.255", needs 12 bytes with its terminator.
    char version[32];
    std::snprintf(version, sizeof(version), "%d.%d.%d", major, minor, bugRevision);
    setProcessInfo("iTunes", version);
}

// Each version getter takes the region for its own number only, so three calls in a row are three
// separate reads.
uint8_t VisualDataStore::getAppVersionMajorNum() {
    VisualDataStore* store = getInstance();
    VisualCriticalSection section(VisualThreadingManager::appVersionAccessCriticalRegion);
    return store->appVersionMajorNum;
}

uint8_t VisualDataStore::getAppVersionMinorNum() {
    VisualDataStore* store = getInstance();
    VisualCriticalSection section(VisualThreadingManager::appVersionAccessCriticalRegion);
    return store->appVersionMinorNum;
}

uint8_t VisualDataStore::getAppVersionBugRevisionNum() {
    VisualDataStore* store = getInstance();
    VisualCriticalSection section(VisualThreadingManager::appVersionAccessCriticalRegion);
    return store->appVersionBugRevisionNum;
}

void VisualDataStore::setVisualizerAPIVersion(uint8_t major, uint8_t minor) {
    VisualDataStore* store = getInstance();
    {
        VisualCriticalSection section(VisualThreadingManager::visualizerAPIVersionAccessCriticalRegion);
        store->visualizerAPIVersionMajorNum = major;
        store->visualizerAPIVersionMinorNum = minor;
    }
    // At most "255.255", 8 bytes with its terminator.
    char version[16];
    std::snprintf(version, sizeof(version), "%d.%d", major, minor);
    setProcessInfo("Visualizer API", version);
}

uint8_t VisualDataStore::getVisualizerAPIVersionMajorNum() {
    VisualDataStore* store = getInstance();
    VisualCriticalSection section(VisualThreadingManager::visualizerAPIVersionAccessCriticalRegion);
    return store->visualizerAPIVersionMajorNum;
}

uint8_t VisualDataStore::getVisualizerAPIVersionMinorNum() {
    VisualDataStore* store = getInstance();
    VisualCriticalSection section(VisualThreadingManager::visualizerAPIVersionAccessCriticalRegion);
    return store->visualizerAPIVersionMinorNum;
}

// ---------------------------------------------------------------------------------------------
// The working record and the history

void VisualDataStore::resetCurrAudioMetaData() { getInstance()->currAudioMetaData.init(); }

// Common path of the text setters: the member pointer selects the field of the working record. The
// change stays invisible to the current-track getters until analyzeCurrentlySetMetadata copies the
// record into the history.
void VisualDataStore::setWorkingRecordText(void (VisualAudioMetaData::*setter)(const VisualString&),
                                           const VisualString& text) {
    (getInstance()->currAudioMetaData.*setter)(text);
}

namespace {

// Builds the text object before the working record is touched; textFromBytes does the same for
// UTF-8 input.
VisualString textFromUnits(const uint16_t* units, uint32_t count) {
    VisualString text;
    text.initWithUTF16Buffer(units, count);
    return text;
}

VisualString textFromBytes(const char* bytes, uint32_t length) {
    VisualString text;
    text.initWithUTF8Buffer(bytes, length);
    return text;
}

}  // namespace

void VisualDataStore::setAudioTrackName(const uint16_t* units, uint32_t count) {
    setWorkingRecordText(&VisualAudioMetaData::setTrackName, textFromUnits(units, count));
}

void VisualDataStore::setAudioTrackArtistName(const uint16_t* units, uint32_t count) {
    setWorkingRecordText(&VisualAudioMetaData::setTrackArtist, textFromUnits(units, count));
}

void VisualDataStore::setAudioTrackAlbumName(const uint16_t* units, uint32_t count) {
    setWorkingRecordText(&VisualAudioMetaData::setTrackAlbum, textFromUnits(units, count));
}

void VisualDataStore::setAudioTrackComposer(const uint16_t* units, uint32_t count) {
    setWorkingRecordText(&VisualAudioMetaData::setTrackComposer, textFromUnits(units, count));
}

void VisualDataStore::setAudioStreamTitle(const uint16_t* units, uint32_t count) {
    setWorkingRecordText(&VisualAudioMetaData::setStreamTitle, textFromUnits(units, count));
}

// The byte overloads take UTF-8, the others UTF-16; both end in the same field.
void VisualDataStore::setAudioStreamTitle(const char* text, uint32_t length) {
    setWorkingRecordText(&VisualAudioMetaData::setStreamTitle, textFromBytes(text, length));
}

void VisualDataStore::setAudioStreamMessage(const uint16_t* units, uint32_t count) {
    setWorkingRecordText(&VisualAudioMetaData::setStreamMessage, textFromUnits(units, count));
}

void VisualDataStore::setAudioStreamMessage(const char* text, uint32_t length) {
    setWorkingRecordText(&VisualAudioMetaData::setStreamMessage, textFromBytes(text, length));
}

void VisualDataStore::setAudioStreamURL(const uint16_t* units, uint32_t count) {
    setWorkingRecordText(&VisualAudioMetaData::setStreamURL, textFromUnits(units, count));
}

void VisualDataStore::setAudioStreamURL(const char* text, uint32_t length) {
    setWorkingRecordText(&VisualAudioMetaData::setStreamURL, textFromBytes(text, length));
}

void VisualDataStore::setAudioStreamName(const uint16_t* units, uint32_t count) {
    setWorkingRecordText(&VisualAudioMetaData::setStreamName, textFromUnits(units, count));
}

void VisualDataStore::setAudioTrackSizeInBytes(int sizeInBytes) {
    // Without this check, the cast below would turn -1 into 4294967295.
    if (sizeInBytes < 0) {
        QUORVANE_LOG_AT("Warn: track size %d is negative; taken as unknown", sizeInBytes);
        sizeInBytes = 0;
    }
    getInstance()->currAudioMetaData.setTrackSizeInBytes(static_cast<uint32_t>(sizeInBytes));
}

void VisualDataStore::setAudioTrackYear(unsigned short year) { getInstance()->currAudioMetaData.setYear(year); }

void VisualDataStore::setAudioDataIsStream(bool isStream) { getInstance()->currAudioMetaData.setIsStream(isStream); }

// Compares the working record with the current history record and, if they differ, makes a copy of
// it the new current one. Answers whether that happened, so calling it again with unchanged facts
// adds no duplicate entry. Call it after the setters, once the record is complete.
bool VisualDataStore::analyzeCurrentlySetMetadata() {
    VisualDataStore* store = getInstance();
    VisualCriticalSection section(kHistoryRegion);
    // Each record operation below takes the record region once, inside the history region.
    if (store->currAudioMetaData == store->audioMetaDataHistory[store->audioMetaDataHistoryIndex]) return false;
    // Steps through the ring and wraps at its end: with 5 records, index 3 goes to 4 and index 4
    // goes to 0, where the oldest entry is overwritten.
    const uint64_t nextIndex = store->audioMetaDataHistoryIndex + 1;
    store->audioMetaDataHistoryIndex = nextIndex < audioMetaDataHistoryCount ? nextIndex : 0;
    store->audioMetaDataHistory[store->audioMetaDataHistoryIndex] = store->currAudioMetaData;
    return true;
}

uint64_t VisualDataStore::getAudioMetaDataHistoryIndex() {
    VisualDataStore* store = getInstance();
    VisualCriticalSection section(kHistoryRegion);
    return store->audioMetaDataHistoryIndex;
}

// Calls the given getter on the current history record. The result is built before the region is
// released, so a writer that moves the index or replaces the record cannot interfere halfway. Each
// call looks up the index anew: two getters in a row may answer for different tracks if one starts
// in between.
template <typename Result>
Result VisualDataStore::readCurrentTrack(Result (VisualAudioMetaData::*getter)() const) {
    VisualDataStore* store = getInstance();
    VisualCriticalSection section(kHistoryRegion);
    return (store->audioMetaDataHistory[store->audioMetaDataHistoryIndex].*getter)();
}

VisualString VisualDataStore::getNameOfCurrentTrack() { return readCurrentTrack(&VisualAudioMetaData::getTrackName); }

VisualString VisualDataStore::getArtistOfCurrentTrack() {
    return readCurrentTrack(&VisualAudioMetaData::getTrackArtist);
}

VisualString VisualDataStore::getAlbumOfCurrentTrack() { return readCurrentTrack(&VisualAudioMetaData::getTrackAlbum); }

VisualString VisualDataStore::getLyricsOfCurrentTrack() {
    return readCurrentTrack(&VisualAudioMetaData::getTrackLyrics);
}

uint32_t VisualDataStore::getTrackSizeInBytes() { return readCurrentTrack(&VisualAudioMetaData::getTrackSizeInBytes); }

uint16_t VisualDataStore::getTrackYear() { return readCurrentTrack(&VisualAudioMetaData::getYear); }

bool VisualDataStore::currentlyPlayingAudioIsStream() { return readCurrentTrack(&VisualAudioMetaData::getIsStream); }

VisualItemIdentifier VisualDataStore::getIdentifierOfCurrentTrack() {
    return readCurrentTrack(&VisualAudioMetaData::getTrackIdentifier);
}

// Stores the lyrics in whichever record is current at the moment of the call, so the caller must
// know that they belong to that track; lyricsFileBelongsToCurrentTrack answers this for a lyrics
// file.
void VisualDataStore::setLyricsOfCurrentTrack(const VisualString& lyrics) {
    // The line endings are normalised in a local copy before the region is taken, which keeps the
    // time under the lock short.
    VisualString normalizedLyrics(lyrics);
    normalizedLyrics.normalizeLineEndings();
    VisualDataStore* store = getInstance();
    VisualCriticalSection section(kHistoryRegion);
    store->audioMetaDataHistory[store->audioMetaDataHistoryIndex].setTrackLyrics(normalizedLyrics);
}

// Picks two texts and joins or chooses between them. A stream shows its title, or its message if
// the title is empty, but not both. A track shows artist and name with the delimiter between them:
// "A" and "B" with " - " give "A - B". If one is empty, the other stands alone without a
// delimiter; if both are, the result is empty.
VisualString VisualDataStore::getInfoOfCurrentAudioDataForDisplay() {
    VisualDataStore* store = getInstance();
    bool isStream;
    VisualString first;
    VisualString second;
    {
        VisualCriticalSection section(kHistoryRegion);
        // This reference is valid only inside the region, so the texts are copied out for use
        // after it.
        const VisualAudioMetaData& current = store->audioMetaDataHistory[store->audioMetaDataHistoryIndex];
        isStream = current.getIsStream();
        first = isStream ? current.getStreamTitle() : current.getTrackArtist();
        second = isStream ? current.getStreamMessage() : current.getTrackName();
    }
    // The preference is read outside the history region: no other lock nests inside it.
    if (isStream) return !first.isEmpty() ? first : (!second.isEmpty() ? second : VisualString());
    if (first.isEmpty()) return !second.isEmpty() ? second : VisualString();
    if (second.isEmpty()) return first;
    char delimiter[VisualPreferences::kPrefCharValueBufferSize];
    VisualPreferences::getValue(VisualPreferences::kTrackInfoDisplayItemsDelimiterCharacters, delimiter);
    return first + delimiter + second;
}

// ---------------------------------------------------------------------------------------------
// Typed values

VisualDataStore::Value* VisualDataStore::findValueLocked(ValueKey key, ValueType type) {
    for (const auto& value : values)
        if (value->key == key && value->dataType == type) return value.get();
    return nullptr;
}

// Finds the entry or appends a new one, so there is at most one entry for a key and type. The
// values are held by pointer, so growing the vector does not move them.
VisualDataStore::Value& VisualDataStore::valueForWritingLocked(ValueKey key, ValueType type) {
    if (Value* existing = findValueLocked(key, type)) return *existing;
    values.push_back(std::make_unique<Value>());
    values.back()->key = key;
    values.back()->dataType = type;
    return *values.back();
}

void VisualDataStore::setValue(ValueKey key, int value) {
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->valuesMutex);
    store->valueForWritingLocked(key, kValueTypeInt).valueInt = value;
}

void VisualDataStore::setValue(ValueKey key, float value) {
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->valuesMutex);
    store->valueForWritingLocked(key, kValueTypeFloat).valueFloat = value;
}

void VisualDataStore::setValue(ValueKey key, const char* value) {
    if (!value) {
        QUORVANE_LOG_AT("Err: char value missing for key %d; nothing stored", static_cast<int>(key));
        return;
    }
    // strnlen stops at the buffer size, so an overlong text is not read to its end. A length equal
    // to the size is refused too, because the terminator would not fit. A refused text leaves an
    // earlier value in place.
    const std::size_t length = strnlen(value, kCharValueBufferSize);
    if (length >= kCharValueBufferSize) {
        writeLog("char value too long");
        return;
    }
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->valuesMutex);
    Value& stored = store->valueForWritingLocked(key, kValueTypeChar);
    // The extra byte copies the terminator.
    std::memcpy(stored.valueChar, value, length + 1);
}

void VisualDataStore::setValue(ValueKey key, bool value) {
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->valuesMutex);
    store->valueForWritingLocked(key, kValueTypeBool).valueBool = value;
}

namespace {

// Lets a caller tell a stored 0 or false from a missing value, which the getters answer with the
// same result. Callers that do not care pass null.
void setFound(bool* found, bool value) {
    if (found) *found = value;
}

}  // namespace

int VisualDataStore::getValueInt(ValueKey key, bool* found) {
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->valuesMutex);
    const Value* value = store->findValueLocked(key, kValueTypeInt);
    setFound(found, value != nullptr);
    return value ? value->valueInt : 0;
}

float VisualDataStore::getValueFloat(ValueKey key, bool* found) {
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->valuesMutex);
    const Value* value = store->findValueLocked(key, kValueTypeFloat);
    setFound(found, value != nullptr);
    return value ? value->valueFloat : 0.0f;
}

// The buffer must hold kCharValueBufferSize bytes, because a hit copies the full array and not
// just the text. A null buffer still reports through found whether the value exists.
void VisualDataStore::getValueChar(ValueKey key, char* buffer, bool* found) {
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->valuesMutex);
    const Value* value = store->findValueLocked(key, kValueTypeChar);
    setFound(found, value != nullptr);
    if (!buffer) return;
    if (value)
        std::memcpy(buffer, value->valueChar, kCharValueBufferSize);
    else
        buffer[0] = '\0';
}

bool VisualDataStore::getValueBool(ValueKey key, bool* found) {
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->valuesMutex);
    const Value* value = store->findValueLocked(key, kValueTypeBool);
    setFound(found, value != nullptr);
    return value ? value->valueBool : false;
}

// ---------------------------------------------------------------------------------------------
// Process information

void VisualDataStore::setProcessInfo(const char* name, const char* value) {
    if (!isAcceptableText(name) || !isAcceptableText(value)) {
        QUORVANE_LOG_AT("Err: Process info refused (name or value missing or longer than %zu bytes)",
                        kMaxTextValueLength);
        return;
    }
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->processInfoMutex);
    // Looked up by the C text so that replacing a value (several times per audio pulse) builds
    // no temporary key string.
    auto found = store->processInfoMap.find(name);
    if (found != store->processInfoMap.end()) {
        found->second.assign(value);
    } else {
        store->processInfoMap.emplace(name, value);
    }
}

// Returns a copy made under the lock, so the caller can go through it while other threads keep
// writing.
VisualDataStore::ProcessInfoMap VisualDataStore::getProcessInfoMap() {
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->processInfoMutex);
    return store->processInfoMap;
}

// On false, value keeps what it held before.
bool VisualDataStore::getProcessInfo(const char* name, std::string& value) {
    if (!name) return false;
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->processInfoMutex);
    auto found = store->processInfoMap.find(name);
    if (found == store->processInfoMap.end()) return false;
    value = found->second;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lyrics identifiers

VisualItemIdentifier VisualDataStore::getTrackIdentifierOfLyricsMetadata() {
    std::lock_guard<std::mutex> lock(lyricsIdentifiersMutex());
    return trackIdentifierOfLyricsMetadata;
}

void VisualDataStore::setTrackIdentifierOfLyricsMetadata(const VisualItemIdentifier& identifier) {
    std::lock_guard<std::mutex> lock(lyricsIdentifiersMutex());
    trackIdentifierOfLyricsMetadata = identifier;
}

VisualItemIdentifier VisualDataStore::getFileWithLyricsStringId() {
    std::lock_guard<std::mutex> lock(lyricsIdentifiersMutex());
    return fileWithLyricsStringId;
}

void VisualDataStore::setFileWithLyricsStringId(const VisualItemIdentifier& identifier) {
    std::lock_guard<std::mutex> lock(lyricsIdentifiersMutex());
    fileWithLyricsStringId = identifier;
}

// Needs both matches: the file must be the one last recorded, and the track it was fetched for
// must still be playing. This rejects a file that arrives after a track change.
bool VisualDataStore::lyricsFileBelongsToCurrentTrack(const VisualItemIdentifier& fileIdentifier) {
    // Read before the lock is taken, so that the history region is not entered while the lyrics
    // mutex is held.
    const VisualItemIdentifier currentTrack = getIdentifierOfCurrentTrack();
    std::lock_guard<std::mutex> lock(lyricsIdentifiersMutex());
    return fileIdentifier == fileWithLyricsStringId && currentTrack == trackIdentifierOfLyricsMetadata;
}

// ---------------------------------------------------------------------------------------------
// The lyrics request

bool VisualDataStore::lyricsCreationIsUnderWay() { return lyricsCreationThreadIsRunning.load(); }

// Answers true only when this call started the request; both a request already under way and a
// failure give false. createOrFollowLyricsOfCurrentTrack tells these two apart.
bool VisualDataStore::createLyricsOfCurrentTrack() { return startLyricsRequest() == LyricsRequestStart::kStarted; }

// Claims the guard, then starts a delayed task that will launch the writer. After a successful
// start the guard stays set until the writer ends, the writer cannot be launched, or the request
// is cancelled in time; each of these paths must clear it, or no later request could start.
VisualDataStore::LyricsRequestStart VisualDataStore::startLyricsRequest() {
    bool wasRunning = false;
    // Testing and setting the guard is one step: of two callers at once, exactly one goes on.
    if (!lyricsCreationThreadIsRunning.compare_exchange_strong(wasRunning, true))
        return LyricsRequestStart::kUnderWay;

    auto task = std::make_unique<VisualDelayedTask>(&VisualDataStore::startLyricsWriter, nullptr,
                                                    kLyricsRequestDelayInMS);
    if (!task->start()) {
        // No writer will run to clear the guard, so it is given back here.
        lyricsCreationThreadIsRunning = false;
        return LyricsRequestStart::kFailed;
    }
    // The request it replaces has run or was cancelled (the guard was clear); it is joined here,
    // outside the lock, as it is destroyed.
    std::unique_ptr<VisualDelayedTask> previous;
    {
        LyricsRequest& request = lyricsRequest();
        std::lock_guard<std::mutex> lock(request.mutex);
        previous = std::move(request.task);
        request.task = std::move(task);
    }
    return LyricsRequestStart::kStarted;
}

void VisualDataStore::cancelPendingLyricsRequest() {
    // Cleared first, so that a writer ending later does not ask again on behalf of a cancelled
    // request.
    lyricsRequestedAgain = false;
    // Moved out under the lock but cancelled and destroyed after it, so that waiting for the task
    // does not hold up other users of the request.
    std::unique_ptr<VisualDelayedTask> pending;
    {
        LyricsRequest& request = lyricsRequest();
        std::lock_guard<std::mutex> lock(request.mutex);
        pending = std::move(request.task);
    }
    // A request stopped before its writer started will never clear the guard itself. One whose
    // writer has started keeps the guard until the writer ends.
    if (pending && pending->cancel()) lyricsCreationThreadIsRunning = false;
}

bool VisualDataStore::createOrFollowLyricsOfCurrentTrack() {
    // A track start on the host's thread and the end of a writer on the render thread must not
    // both see the other's request as theirs to start.
    std::lock_guard<std::mutex> lock(lyricsFollowMutex());
    return startOrFollowLyricsRequest();
}

// The caller must hold lyricsFollowMutex. Answers true when lyrics are on their way, through a new
// request or through the one under way; only a failed start gives false.
bool VisualDataStore::startOrFollowLyricsRequest() {
    const LyricsRequestStart start = startLyricsRequest();
    // The request under way either has not yet looked at the current track (its writer will) or
    // is told to ask again when its writer has ended.
    if (start == LyricsRequestStart::kUnderWay) lyricsRequestedAgain = true;
    return start != LyricsRequestStart::kFailed;
}

// Handed to createThread as the writer's completion callback. It starts another request only if
// one was asked for meanwhile, the current track differs from the one the writer recorded, and the
// visualizer is showing.
void VisualDataStore::lyricsWriterDidFinish() {
    std::lock_guard<std::mutex> lock(lyricsFollowMutex());
    // Reading and clearing the flag is one step, so a request noted once is followed up once.
    if (!lyricsRequestedAgain.exchange(false)) return;
    // A track that started while the writer ran: the lyrics it fetched belong to the track before.
    if (getIdentifierOfCurrentTrack() == getTrackIdentifierOfLyricsMetadata()) return;
    if ((VisualPlayerState::getInstance()->getPlayerShowMode() & kIsShowing) == 0) return;
    // Calls the variant that takes no lock: createOrFollowLyricsOfCurrentTrack would lock
    // lyricsFollowMutex a second time on this thread, and std::mutex does not allow that.
    if (!startOrFollowLyricsRequest()) QUORVANE_LOG_AT("Err: Failure on postLyricsOfCurrentAudioData");
}

void VisualDataStore::startLyricsWriter(void*) {
    // A frame on the host's clock shows the lyrics once the script has answered (or run out of
    // time), so that they land in the same frame of every render.
    if (VisualThreading::createThread(&VisualDataStore::writeLyricsToFile, nullptr,
                                      &VisualDataStore::lyricsWriterDidFinish, lyricsWriterAwaitLimitInMS()))
        return;
    QUORVANE_LOG_AT("Err: Unable to start the lyrics writer");
    // writeLyricsToFile normally clears the guard, but it will not run now.
    lyricsCreationThreadIsRunning = false;
}

namespace {

// Clears the lyrics guard however the writer ends.
class LyricsGuardRelease {
public:
    explicit LyricsGuardRelease(std::atomic<bool>& aGuard) : guard(aGuard) {}
    ~LyricsGuardRelease() { guard = false; }
    LyricsGuardRelease(const LyricsGuardRelease&) = delete;
    LyricsGuardRelease& operator=(const LyricsGuardRelease&) = delete;

private:
    std::atomic<bool>& guard;
};

}  // namespace

// Entry function of the writer thread. It turns exceptions into a log line and a result code, so
// that none leaves the thread function. kLyricsWriterScriptNotRun is returned for an exception
// from any step, not just from the script.
int32_t VisualDataStore::writeLyricsToFile(void*) {
    // Declared outside the try block, so the guard is cleared after a handler has finished as well
    // as after a normal return.
    LyricsGuardRelease release(lyricsCreationThreadIsRunning);
    try {
        return writeLyricsToFileSteps();
    } catch (const std::exception& error) {
        QUORVANE_LOG_AT("Err: lyrics writer stopped: %s", error.what());
    } catch (...) {
        QUORVANE_LOG_AT("Err: lyrics writer stopped by an unknown exception");
    }
    return kLyricsWriterScriptNotRun;
}

// Runs the steps in order and stops at the first failure with its code. Once the temporary file is
// prepared, leaving early or by an exception removes it through UnclaimedLyricsFile.
int32_t VisualDataStore::writeLyricsToFileSteps() {
    // Recorded before the script runs, which can take a while. If the track changes meanwhile, the
    // recorded identifier no longer matches the current one, and both
    // lyricsFileBelongsToCurrentTrack and lyricsWriterDidFinish notice.
    setTrackIdentifierOfLyricsMetadata(getIdentifierOfCurrentTrack());

    int32_t result = kLyricsWriterSucceeded;
    VisualFile lyricsFile;
    if (!prepareTemporaryLyricsFile(lyricsFile, result)) return result;
    UnclaimedLyricsFile unclaimed(lyricsFile);

    // Looked at again here because the visualizer may have been hidden during the delay before the
    // writer started.
    if ((VisualPlayerState::getInstance()->getPlayerShowMode() & kIsShowing) == 0)
        return kLyricsWriterVisualizerNotShowing;

    VisualFile script;
    if (!findLyricsScript(script, result)) return result;
    if (!runLyricsScript(script, lyricsFile)) return kLyricsWriterScriptNotRun;

    VisualNotification notification;
    notification.setKey(kLyricsAreWrittenIntoTempFileMsg);
    notification.setObject(lyricsFile);
    notification.post();
    // From here on the reader removes it (or the render cycle, if it ends before the reader starts).
    unclaimed.handOn();
    return kLyricsWriterSucceeded;
}

// The process id keeps two running hosts from sharing a file: process 4321 uses
// "OrbelLyrics.4321.tmp.txt". Within one process the name repeats from request to request.
std::string VisualDataStore::lyricsTemporaryFileName() {
    return "OrbelLyrics." + std::to_string(::getpid()) + ".tmp.txt";
}

// Sets result only on failure; on success the caller's value stands. findLyricsScript follows the
// same rule.
bool VisualDataStore::prepareTemporaryLyricsFile(VisualFile& file, int32_t& result) {
    if (!file.initWithDirectoryOfTemporaryItems()) {
        result = kLyricsWriterTemporaryItemsFolderNotFound;
        return false;
    }
    if (!file.appendFileName(VisualString(lyricsTemporaryFileName().c_str()))) {
        result = kLyricsWriterTemporaryFileNotPrepared;
        return false;
    }
    return true;
}

bool VisualDataStore::findLyricsScript(VisualFile& script, int32_t& result) {
    VisualString folderPath;
    // The last test must come before the path is used below, since building a std::string from a
    // null pointer is undefined.
    if (!script.initWithResourcesDirectory() || !script.getFilePath(folderPath) ||
        !folderPath.getUtf8Representation()) {
        result = kLyricsWriterResourcesFolderNotFound;
        return false;
    }
    // Appending a name creates an empty file where there is none; a missing script must stay
    // missing, not become an empty one that would then be run.
    const std::string scriptPath = std::string(folderPath.getUtf8Representation()) + "/" + kLyricsScriptFileName;
    struct stat status {};
    // The order matters: the name is appended only after stat has found a regular file. A folder
    // of that name counts as missing, while a symbolic link to a regular file is accepted, because
    // stat follows links.
    if (::stat(scriptPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !script.appendFileName(VisualString(kLyricsScriptFileName))) {
        result = kLyricsWriterScriptNotFound;
        return false;
    }
    return true;
}

bool VisualDataStore::runLyricsScript(VisualFile& script, VisualFile& lyricsFile) {
    return VisualAppleScript::executeScriptFile(script, lyricsFile);
}

// ---------------------------------------------------------------------------------------------
// Reading the lyrics file

int32_t VisualDataStore::readFileAndRemoveFileAndSendNotificationWithString(void* file) {
    std::unique_ptr<VisualFile> lyricsFile(static_cast<VisualFile*>(file));
    if (!lyricsFile) return kLyricsReaderNoFile;
    // Kept outside the try block, so that an exception thrown after the removal, for instance
    // while posting, still reports the file as removed.
    bool removed = false;
    try {
        // An unreadable file gives an empty text, so the receiver still learns that the lyrics
        // request has ended.
        VisualString lyrics("");
        lyrics.initWithContentsOfFile(*lyricsFile);

        // Takes the identifier now, because the file object is gone by the time the notification
        // is posted.
        VisualNotification notification(lyricsFile->getIdentifier());
        notification.setKey(kStringWithIdentifierLoadedAndCreatedMsg);
        notification.setObject(lyrics);
        // Removed before posting, so a failure in posting cannot leave the file behind.
        removed = lyricsFile->remove();
        lyricsFile.reset();
        notification.post();
    } catch (const std::exception& error) {
        QUORVANE_LOG_AT("Err: lyrics reader stopped: %s", error.what());
    } catch (...) {
        QUORVANE_LOG_AT("Err: lyrics reader stopped by an unknown exception");
    }
    return removed ? kLyricsReaderSucceeded : kLyricsReaderFileNotRemoved;
}

}  // namespace Orbel
