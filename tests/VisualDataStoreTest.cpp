/*
 * Drives the process-wide VisualDataStore the way a running player would: track data is set field
 * by field and then analyzed, and lyrics are requested, written to a temporary file by one worker
 * and read back by another. The fixture gives each test private folders and disposes the shared
 * store, queue, preferences and player state around it, because they would otherwise carry over. A
 * test clock advances the delay before the lyrics writer starts. Some tests let real worker
 * threads run and poll for their effects; others call the thread procedures directly to see their
 * result codes.
 */
#include "VisualDataStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "TestClock.h"
#include "VisualFile.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualString.h"
#include "VisualThreading.h"
#include "VisualThreadingManager.h"
#include "VisualTiming.h"

using namespace Orbel;
namespace fs = std::filesystem;

namespace {

// The result owns its bytes, so it stays valid after the local copy is gone. A null representation
// becomes an empty string, because a std::string must not be built from a null pointer.
std::string utf8(const VisualString& text) {
    const VisualString copy(text);
    const char* bytes = copy.getUtf8Representation();
    return bytes ? bytes : "";
}

/// Loops until the condition holds, a bounded number of rounds; answers the condition.
template <typename Condition>
bool waitUntil(Condition condition) {
    // The limit counts rounds and not time, so a condition that never holds makes the test fail
    // instead of hanging it.
    constexpr long kMaximumRounds = 50'000'000;
    for (long round = 0; round < kMaximumRounds; ++round) {
        if (condition()) return true;
        std::this_thread::yield();
    }
    // One last look, so that a condition met during the final yield still counts.
    return condition();
}

// The fields of one track message. The default size matters: size helps to tell tracks apart, so
// two messages with equal texts and the default size describe the same track.
struct TrackData {
    TrackData(std::u16string anArtist, std::u16string aName, uint32_t aSizeInBytes = 4'000'000,
              bool anIsStream = false, std::u16string aStreamTitle = u"", std::u16string aStreamMessage = u"")
        : artist(std::move(anArtist)),
          name(std::move(aName)),
          sizeInBytes(aSizeInBytes),
          isStream(anIsStream),
          streamTitle(std::move(aStreamTitle)),
          streamMessage(std::move(aStreamMessage)) {}

    std::u16string artist;
    std::u16string name;
    // Handed to the store as an int, so keep it below 2^31; a larger value would arrive as a
    // negative size.
    uint32_t sizeInBytes;
    bool isStream;
    std::u16string streamTitle;
    std::u16string streamMessage;
};

// Reinterprets the characters without copying, so the pointer is good only while the string lives
// unchanged. The lengths passed beside it count UTF-16 units, not characters: one outside the
// basic plane counts as two.
const uint16_t* units(const std::u16string& text) { return reinterpret_cast<const uint16_t*>(text.data()); }

/// What the main action does with a play or track-change message; answers whether it is a new track.
bool sendTrack(const TrackData& track) {
    // Starts the message afresh. Composer and year are not set below, so values from an earlier
    // message could otherwise end up in this one.
    VisualDataStore::resetCurrAudioMetaData();
    VisualDataStore::setAudioTrackArtistName(units(track.artist), static_cast<uint32_t>(track.artist.size()));
    VisualDataStore::setAudioTrackName(units(track.name), static_cast<uint32_t>(track.name.size()));
    VisualDataStore::setAudioTrackSizeInBytes(static_cast<int>(track.sizeInBytes));
    VisualDataStore::setAudioDataIsStream(track.isStream);
    VisualDataStore::setAudioStreamTitle(units(track.streamTitle), static_cast<uint32_t>(track.streamTitle.size()));
    VisualDataStore::setAudioStreamMessage(units(track.streamMessage),
                                           static_cast<uint32_t>(track.streamMessage.size()));
    // Comes last, because the comparison with the current track needs the complete set of fields.
    return VisualDataStore::analyzeCurrentlySetMetadata();
}

/// Folders of the test's own: the temporary items folder (through XDG_RUNTIME_DIR), the
/// preferences (through QUORVANE_CONFIG_DIR) and the plug-in's resources folder.
class VisualDataStoreTest : public ::testing::Test {
protected:
    // The folders and environment variables are in place before the singletons are disposed, so
    // whatever is built anew afterwards finds the test's folders and not those of the user.
    void SetUp() override {
        // A writable array and not a string constant, because mkdtemp replaces the X characters in
        // place.
        char folderTemplate[] = "/tmp/VisualDataStoreTest.XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        root = folderTemplate;
        runtimeFolder = root + "/runtime";
        resourcesFolder = root + "/Resources";
        // Private to the user, as a runtime directory has to be. The quorvane folder inside it is
        // deliberately not made here, which lets the writer cases plant one with a mode or content
        // of their own.
        ASSERT_EQ(mkdir(runtimeFolder.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(resourcesFolder.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root + "/config").c_str(), 0700), 0);
        // Both variables are saved before either is changed; the other way round, TearDown would
        // put back the test's own paths.
        saveVariable("XDG_RUNTIME_DIR");
        saveVariable("QUORVANE_CONFIG_DIR");
        setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
        setenv("QUORVANE_CONFIG_DIR", (root + "/config").c_str(), 1);
        VisualFile::setResourcesDirectoryOverride(resourcesFolder.c_str());

        VisualDataStore::dispose();
        VisualNotificationQueue::dispose();
        VisualPreferences::dispose();
        VisualPreferences::setDefaultValues();
        // The lyrics writer gives up with a code of its own when the visualizer is not showing, so
        // showing is the starting point and hiding it is a case.
        VisualPlayerState::getInstance()->setPlayerShowMode(kIsShowing);
    }

    // Goes from the workers to what they use: first no new writer, then no running worker, then
    // the store and the queue, and the environment and folders at the end.
    void TearDown() override {
        // Has to precede the stepping clock: at 10 ms per read, 200 reads cover the 2000 ms a
        // pending writer waits for, and it could start in the middle of the shutdown.
        VisualDataStore::cancelPendingLyricsRequest();
        // The shutdown waits for workers on the plug-in's clock: let it run as a real one would.
        clock.setStepPerReadMilliseconds(10);
        // Workers read the store and post to the queue, so they have to be finished before either
        // is disposed.
        VisualThreadingManager::dispose();
        // The same clock object serves again when a test calls SetUp a second time, and there time
        // must stand still until it is ticked.
        clock.setStepPerReadMilliseconds(0);
        VisualDataStore::dispose();
        VisualNotificationQueue::dispose();
        VisualPreferences::dispose();
        VisualPlayerState::dispose();
        for (const auto& [name, value] : savedVariables) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // One fixture object can go through SetUp and TearDown several times, as the table of
        // writer failures does, so each round starts its own list.
        savedVariables.clear();
        VisualFile::setResourcesDirectoryOverride(nullptr);
        // Deletes a symbolic link itself and does not follow it, so a link planted by a test goes
        // without touching its target.
        fs::remove_all(root);
    }

    // Copies the value, because the pointer from getenv may become invalid with the next setenv.
    void saveVariable(const char* name) {
        const char* value = getenv(name);
        savedVariables.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    // Has to agree with the folder that the store's temporary files go to; the tests plant and
    // look for files here by path.
    std::string temporaryFolder() const { return runtimeFolder + "/quorvane"; }
    std::string lyricsFilePath() const { return temporaryFolder() + "/" + VisualDataStore::lyricsTemporaryFileName(); }

    // Empties the queue after a single update and returns the notifications in the order they were
    // popped. A second call therefore returns only what was posted in between, and an empty result
    // means that nothing was waiting.
    std::vector<VisualNotification> drainQueue() {
        VisualNotificationQueue::update();
        std::vector<VisualNotification> notifications;
        while (VisualNotificationQueue::size() != 0) notifications.push_back(VisualNotificationQueue::pop());
        return notifications;
    }

    // As a member it exists before SetUp and outlives TearDown, whose wait for the workers still
    // depends on it.
    QuorvaneTest::TestClock clock;
    std::string root;
    std::string runtimeFolder;
    std::string resourcesFolder;
    // An empty optional means the variable was not set at all, which differs from set to an empty
    // text: the first is unset again, the second is set to "".
    std::vector<std::pair<std::string, std::optional<std::string>>> savedVariables;
};

// ---------------------------------------------------------------------------------------------
// Versions and the history

TEST_F(VisualDataStoreTest, FreshStoreAnswersNothingAndAStableIdentityOfEntryOne) {
    // Starting at entry 1 makes the first new track land in entry 0, since each new track goes to
    // the other entry.
    EXPECT_EQ(VisualDataStore::getAudioMetaDataHistoryIndex(), 1u);
    EXPECT_EQ(VisualDataStore::getNameOfCurrentTrack().getNumberOfCharacters(), 0u);
    EXPECT_EQ(VisualDataStore::getInfoOfCurrentAudioDataForDisplay().getNumberOfCharacters(), 0u);
    EXPECT_EQ(VisualDataStore::getTrackSizeInBytes(), 0u);
    EXPECT_FALSE(VisualDataStore::currentlyPlayingAudioIsStream());
    EXPECT_EQ(VisualDataStore::getAppVersionMajorNum(), 0);
    EXPECT_EQ(VisualDataStore::getVisualizerAPIVersionMinorNum(), 0);

    // The current entry has an identifier even before any track was sent, and reading it twice
    // must not produce a new one. The first track has to bring a different one.
    const VisualItemIdentifier before = VisualDataStore::getIdentifierOfCurrentTrack();
    EXPECT_EQ(VisualDataStore::getIdentifierOfCurrentTrack(), before);
    ASSERT_TRUE(sendTrack({u"Artist", u"Name"}));
    EXPECT_NE(VisualDataStore::getIdentifierOfCurrentTrack(), before);
}

TEST_F(VisualDataStoreTest, VersionsAreStoredAndPublishedAsProcessInformation) {
    VisualDataStore::setAppVersion(10, 4, 1);
    VisualDataStore::setVisualizerAPIVersion(2, 0);
    EXPECT_EQ(VisualDataStore::getAppVersionMajorNum(), 10);
    EXPECT_EQ(VisualDataStore::getAppVersionMinorNum(), 4);
    EXPECT_EQ(VisualDataStore::getAppVersionBugRevisionNum(), 1);
    EXPECT_EQ(VisualDataStore::getVisualizerAPIVersionMajorNum(), 2);
    EXPECT_EQ(VisualDataStore::getVisualizerAPIVersionMinorNum(), 0);
    // Setting a version also publishes it as text: three numbers joined by dots for the first, two
    // for the second, with a zero kept, so 2 and 0 give "2.0".
    const VisualDataStore::ProcessInfoMap info = VisualDataStore::getProcessInfoMap();
    EXPECT_EQ(info.at("iTunes"), "10.4.1");
    EXPECT_EQ(info.at("Visualizer API"), "2.0");
}

TEST_F(VisualDataStoreTest, NewTracksAlternateBetweenTheTwoHistoryEntries) {
    // The index flips from 1 to 0, 1, 0, 1, 0. "First" comes back as the fourth track and is new
    // again: "Third" has overwritten its entry 0 by then, and it differs from the current track.
    const std::vector<std::pair<std::u16string, uint64_t>> sequence = {
        {u"First", 0}, {u"Second", 1}, {u"Third", 0}, {u"First", 1}, {u"Fifth", 0}};
    for (const auto& [name, expectedIndex] : sequence) {
        SCOPED_TRACE(utf8(VisualString(units(name), static_cast<int>(name.size()))));
        EXPECT_TRUE(sendTrack({u"Artist", name}));
        EXPECT_EQ(VisualDataStore::getAudioMetaDataHistoryIndex(), expectedIndex);
        EXPECT_EQ(VisualDataStore::getNameOfCurrentTrack(), VisualString(units(name), static_cast<int>(name.size())));
    }
}

TEST_F(VisualDataStoreTest, SameTrackSentAgainKeepsItsIdentityAndLyrics) {
    ASSERT_TRUE(sendTrack({u"Artist", u"Song"}));
    const VisualItemIdentifier identity = VisualDataStore::getIdentifierOfCurrentTrack();
    VisualDataStore::setLyricsOfCurrentTrack(VisualString("la la"));

    EXPECT_FALSE(sendTrack({u"Artist", u"Song"}));
    // Composer and year do not make a new track either.
    VisualDataStore::resetCurrAudioMetaData();
    const std::u16string artist = u"Artist", name = u"Song", composer = u"Someone";
    VisualDataStore::setAudioTrackArtistName(units(artist), static_cast<uint32_t>(artist.size()));
    VisualDataStore::setAudioTrackName(units(name), static_cast<uint32_t>(name.size()));
    VisualDataStore::setAudioTrackComposer(units(composer), static_cast<uint32_t>(composer.size()));
    VisualDataStore::setAudioTrackYear(1999);
    // Has to equal the default size in TrackData. Any other value would make this a new track by
    // itself and hide whether composer and year have an influence.
    VisualDataStore::setAudioTrackSizeInBytes(4'000'000);
    EXPECT_FALSE(VisualDataStore::analyzeCurrentlySetMetadata());

    EXPECT_EQ(VisualDataStore::getIdentifierOfCurrentTrack(), identity);
    EXPECT_EQ(utf8(VisualDataStore::getLyricsOfCurrentTrack()), "la la");
    EXPECT_EQ(VisualDataStore::getTrackYear(), 0) << "the history keeps the record of the first message";

    EXPECT_TRUE(sendTrack({u"Artist", u"Song", 4'000'001})) << "another size is another track";
    EXPECT_NE(VisualDataStore::getIdentifierOfCurrentTrack(), identity);
    EXPECT_EQ(VisualDataStore::getLyricsOfCurrentTrack().getNumberOfCharacters(), 0u);
}

TEST_F(VisualDataStoreTest, AStreamWhoseTitleChangesIsANewTrack) {
    EXPECT_TRUE(sendTrack({u"", u"", 0, true, u"Song one", u"Radio"}));
    EXPECT_TRUE(VisualDataStore::currentlyPlayingAudioIsStream());
    // Only the message differs, which does not make a new track. The send after it restores the
    // message and changes the title, so there the title alone decides.
    EXPECT_FALSE(sendTrack({u"", u"", 0, true, u"Song one", u"Other message"}));
    EXPECT_TRUE(sendTrack({u"", u"", 0, true, u"Song two", u"Radio"}));
}

TEST_F(VisualDataStoreTest, NegativeTrackSizeIsLoggedAndTakenAsUnknown) {
    QuorvaneTest::LogCapture log;
    VisualDataStore::resetCurrAudioMetaData();
    const std::u16string name = u"Song";
    VisualDataStore::setAudioTrackName(units(name), static_cast<uint32_t>(name.size()));
    // The setter takes a signed size, so a negative one can arrive. The warning is expected before
    // the analysis runs, so the setter itself has to log it; the size then reads as 0.
    VisualDataStore::setAudioTrackSizeInBytes(-5);
    EXPECT_TRUE(log.contains("Warn: track size -5 is negative"));
    ASSERT_TRUE(VisualDataStore::analyzeCurrentlySetMetadata());
    EXPECT_EQ(VisualDataStore::getTrackSizeInBytes(), 0u);
}

TEST_F(VisualDataStoreTest, EightBitStreamTextsAreTakenAsUtf8) {
    VisualDataStore::resetCurrAudioMetaData();
    VisualDataStore::setAudioDataIsStream(true);
    const std::string title = "Caf\xC3\xA9 live";
    // The overload for 8-bit text expects the length in bytes and not in characters: 10 here for 9
    // characters, because the accented letter takes two.
    VisualDataStore::setAudioStreamTitle(title.data(), static_cast<uint32_t>(title.size()));
    ASSERT_TRUE(VisualDataStore::analyzeCurrentlySetMetadata());
    EXPECT_EQ(utf8(VisualDataStore::getInfoOfCurrentAudioDataForDisplay()), title);
}

// ---------------------------------------------------------------------------------------------
// Track info text and lyrics

struct TrackInfoCase {
    const char* label;
    TrackData track;
    const char* expected;
};

TEST_F(VisualDataStoreTest, TrackInfoTextOrdersItsPartsAndUsesTheDelimiterPreference) {
    // Differs from the " : " that the texts have under the default preferences, so a match proves
    // that the preference was read.
    VisualPreferences::setValue(VisualPreferences::kTrackInfoDisplayItemsDelimiterCharacters, " ~ ");
    ASSERT_TRUE(VisualPreferences::storeValues());
    // A part that is empty or blank drops out together with its delimiter, so no text begins or
    // ends with " ~ ". For a stream only the title counts, then the message; artist and name are
    // not used even when both of those are empty.
    const std::vector<TrackInfoCase> cases = {
        {"artist and name", {u"Artist", u"Name"}, "Artist ~ Name"},
        {"name only", {u"", u"Name"}, "Name"},
        {"artist only", {u"Artist", u""}, "Artist"},
        {"blank artist counts as none", {u"  ", u"Name"}, "Name"},
        {"neither", {u"", u"", 7}, ""},
        {"stream title", {u"Artist", u"Name", 0, true, u"Title", u"Message"}, "Title"},
        {"stream message when no title", {u"", u"", 0, true, u"", u"Message"}, "Message"},
        {"stream with neither ignores track texts", {u"Artist", u"Name", 0, true, u"", u""}, ""},
    };
    for (const TrackInfoCase& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // The answer is ignored on purpose: whether the track counts as new has no bearing on the
        // text.
        sendTrack(testCase.track);
        EXPECT_EQ(utf8(VisualDataStore::getInfoOfCurrentAudioDataForDisplay()), testCase.expected);
    }
}

TEST_F(VisualDataStoreTest, LyricsAreStoredWithLineFeedsIntoTheCurrentTrackOnly) {
    ASSERT_TRUE(sendTrack({u"Artist", u"Song"}));
    // Mixes all three line endings. The pair \r\n has to become a single line feed; converting
    // each of its characters separately would give "one\n\ntwo".
    VisualDataStore::setLyricsOfCurrentTrack(VisualString("one\r\ntwo\rthree\nfour"));
    EXPECT_EQ(utf8(VisualDataStore::getLyricsOfCurrentTrack()), "one\ntwo\nthree\nfour");

    ASSERT_TRUE(sendTrack({u"Artist", u"Next song"}));
    EXPECT_EQ(VisualDataStore::getLyricsOfCurrentTrack().getNumberOfCharacters(), 0u);
}

// The host's thread changes tracks while the render thread builds the track info text: every
// text read must belong to one track, never the artist of one and the name of another.
TEST_F(VisualDataStoreTest, TrackInfoReadDuringTrackChangesIsNeverMixed) {
    const std::set<std::string> wholeTexts = {"Artist A : Name A", "Artist B : Name B"};
    // Sent before the other thread starts, because the text of an empty store is not among the
    // whole texts and an early read would count as a failure.
    ASSERT_TRUE(sendTrack({u"Artist A", u"Name A"}));
    std::atomic<bool> done{false};
    std::thread host([&done] {
        // Round 0 sends B while A is current and the rounds alternate from there, so each of the
        // 400 sends is a real track change that switches the history entry under the reader.
        for (int round = 0; round < 400; ++round)
            sendTrack(round % 2 ? TrackData{u"Artist A", u"Name A"} : TrackData{u"Artist B", u"Name B"});
        done = true;
    });
    // Collects distinct texts and leaves judging them until after the join, which keeps the reads
    // close together while the tracks change.
    std::set<std::string> seen;
    while (!done) seen.insert(utf8(VisualDataStore::getInfoOfCurrentAudioDataForDisplay()));
    host.join();
    for (const std::string& text : seen) EXPECT_TRUE(wholeTexts.count(text)) << text;
}

// ---------------------------------------------------------------------------------------------
// Typed values

TEST_F(VisualDataStoreTest, ValuesAreFoundByKeyAndType) {
    bool found = false;
    EXPECT_EQ(VisualDataStore::getValueInt(VisualDataStore::kTrackInfoTextureHeight, &found), 0);
    EXPECT_FALSE(found);

    VisualDataStore::setValue(VisualDataStore::kTrackInfoTextureHeight, 40);
    EXPECT_EQ(VisualDataStore::getValueInt(VisualDataStore::kTrackInfoTextureHeight, &found), 40);
    EXPECT_TRUE(found);
    // The value was stored as an int, and asking for a float does not convert it: the type is part
    // of the lookup, so the answer is 0 with found set to false.
    EXPECT_EQ(VisualDataStore::getValueFloat(VisualDataStore::kTrackInfoTextureHeight, &found), 0.0f);
    EXPECT_FALSE(found);
    EXPECT_EQ(VisualDataStore::getValueInt(VisualDataStore::kLyricsTextureHeight, &found), 0);
    EXPECT_FALSE(found);

    // A stored 0 is a value like any other and replaces the 40. The read after it also shows that
    // the found pointer may be null.
    VisualDataStore::setValue(VisualDataStore::kTrackInfoTextureHeight, 0);
    EXPECT_EQ(VisualDataStore::getValueInt(VisualDataStore::kTrackInfoTextureHeight, nullptr), 0);

    // The type of the argument picks the overload and with it the slot: 2.5f is stored as a float
    // and true as a bool, so both stay readable under the same key.
    VisualDataStore::setValue(VisualDataStore::kLyricsTextureHeight, 2.5f);
    VisualDataStore::setValue(VisualDataStore::kLyricsTextureHeight, true);
    EXPECT_EQ(VisualDataStore::getValueFloat(VisualDataStore::kLyricsTextureHeight, &found), 2.5f);
    EXPECT_TRUE(found);
    EXPECT_TRUE(VisualDataStore::getValueBool(VisualDataStore::kLyricsTextureHeight, &found));
    EXPECT_TRUE(found);
}

TEST_F(VisualDataStoreTest, CharValuesUpTo255BytesAreKeptLongerOnesRefused) {
    // 255 characters and the terminating zero take 256 bytes. One character more is refused as a
    // whole and not cut off.
    const std::string longest(255, 'x');
    VisualDataStore::setValue(VisualDataStore::kLyricsTextureHeight, longest.c_str());
    // The getter is given no length, so the caller has to provide a buffer of this size.
    char buffer[VisualDataStore::kCharValueBufferSize];
    bool found = false;
    VisualDataStore::getValueChar(VisualDataStore::kLyricsTextureHeight, buffer, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(std::string(buffer), longest);

    QuorvaneTest::LogCapture log;
    VisualDataStore::setValue(VisualDataStore::kLyricsTextureHeight, std::string(256, 'y').c_str());
    // Compares the complete list of lines, so a second message or a different wording would fail
    // as well.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"char value too long"});
    VisualDataStore::getValueChar(VisualDataStore::kLyricsTextureHeight, buffer, &found);
    EXPECT_EQ(std::string(buffer), longest) << "the refused text leaves the stored one";

    // For a value that was never stored the buffer is set to an empty text, so the caller does not
    // go on reading what it held before.
    VisualDataStore::getValueChar(VisualDataStore::kTrackInfoTextureHeight, buffer, &found);
    EXPECT_FALSE(found);
    EXPECT_STREQ(buffer, "");
}

// ---------------------------------------------------------------------------------------------
// The lyrics request

TEST_F(VisualDataStoreTest, ASecondRequestWithinTheDelayIsRefusedAndCancellingClearsTheGuard) {
    EXPECT_TRUE(VisualDataStore::createLyricsOfCurrentTrack());
    // Still inside the 2000 ms delay, so the first request is pending and no writer has started.
    clock.tick(1500);
    EXPECT_FALSE(VisualDataStore::createLyricsOfCurrentTrack());
    EXPECT_TRUE(VisualDataStore::lyricsCreationIsUnderWay());

    VisualDataStore::cancelPendingLyricsRequest();
    EXPECT_FALSE(VisualDataStore::lyricsCreationIsUnderWay());
    // Brings the total to 6500 ms, far beyond the delay, so a writer that the cancel had missed
    // would have started by now.
    clock.tick(5000);
    EXPECT_EQ(VisualThreadingManager::getNumberOfCurrentlyRunningThreads(), 0u) << "no writer after a cancel";
    EXPECT_TRUE(VisualDataStore::createLyricsOfCurrentTrack());
}

TEST_F(VisualDataStoreTest, OfManySimultaneousRequestsExactlyOneStarts) {
    constexpr int kCallers = 8;
    std::atomic<int> ready{0};
    std::atomic<int> started{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
        // Each thread waits until all eight have arrived, so that the requests fall close
        // together. The clock is not moved, so the winner's request stays pending and even a late
        // caller has to be refused.
        callers.emplace_back([&] {
            ++ready;
            while (ready < kCallers) std::this_thread::yield();
            if (VisualDataStore::createLyricsOfCurrentTrack()) ++started;
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(started, 1);
}

TEST_F(VisualDataStoreTest, WriterStartsAfterTheDelayAndWithoutAScriptEndsPostingNothing) {
    ASSERT_TRUE(sendTrack({u"Artist", u"Song"}));
    const VisualItemIdentifier song = VisualDataStore::getIdentifierOfCurrentTrack();
    ASSERT_TRUE(VisualDataStore::createLyricsOfCurrentTrack());

    // One millisecond short of the 2000 ms delay; the single tick further down completes it.
    clock.tick(1999);
    EXPECT_TRUE(VisualDataStore::lyricsCreationIsUnderWay());
    EXPECT_EQ(VisualThreadingManager::getNumberOfCurrentlyRunningThreads(), 0u);

    clock.tick(1);
    // The identifier is read while the writer sets it, as the render step does. The manager
    // registers a worker just after starting it, so reaping begins once the writer is registered.
    ASSERT_TRUE(waitUntil([&] {
        return VisualDataStore::getTrackIdentifierOfLyricsMetadata() == song &&
               !VisualDataStore::lyricsCreationIsUnderWay() &&
               VisualThreadingManager::getNumberOfCurrentlyRunningThreads() == 1;
    }));
    // The number of running threads falls only as update() removes workers that have ended, so it
    // is called in every round.
    EXPECT_TRUE(waitUntil([] {
        VisualThreadingManager::update();
        return VisualThreadingManager::getNumberOfCurrentlyRunningThreads() == 0;
    }));
    // Checked once the worker is gone, since before that an empty queue could merely mean that
    // nothing was posted yet.
    EXPECT_TRUE(drainQueue().empty());
    EXPECT_FALSE(fs::exists(lyricsFilePath())) << "a request that failed leaves no temporary file";
    EXPECT_TRUE(fs::is_empty(resourcesFolder)) << "a missing script is not created";
    EXPECT_TRUE(VisualDataStore::createLyricsOfCurrentTrack()) << "the next request may start";
}

struct WriterCase {
    const char* label;
    // Takes the base fixture because the writer fixture is declared further down. The cases cast
    // it back, which holds as long as they are run with an object of a test derived from that
    // class.
    std::function<void(VisualDataStoreTest&)> prepare;
    int32_t expected;
};

// Adds the ways to spoil or complete the surroundings that the lyrics writer depends on; each has
// to be called after SetUp and before the writer runs. The methods are public because the tests
// are classes derived from this one and call them through a reference to it, where protected
// members would not be accessible.
class VisualDataStoreWriterTest : public VisualDataStoreTest {
public:
    void hideVisualizer() { VisualPlayerState::getInstance()->setPlayerShowMode(kIsNotShowing); }
    // Being readable by others is enough for the writer to refuse the folder, even though it
    // belongs to the user.
    void openTemporaryFolderToOthers() { ASSERT_EQ(mkdir(temporaryFolder().c_str(), 0755), 0); }
    void plantLinkAtTheLyricsFile() {
        // The folder itself is private and acceptable, so the link alone is what makes the writer
        // fail.
        ASSERT_EQ(mkdir(temporaryFolder().c_str(), 0700), 0);
        ASSERT_EQ(symlink((root + "/elsewhere").c_str(), lyricsFilePath().c_str()), 0);
    }
    void removeResourcesFolder() { fs::remove(resourcesFolder); }
    void addScript(const std::string& body = "") {
        // The temporary stream is closed at the end of the statement, so the script is complete on
        // disk before the writer looks for it. With an empty body only the interpreter line
        // remains: the script succeeds but writes nothing.
        std::ofstream(resourcesFolder + "/getLyrics.applescript") << "#!/bin/sh\n" << body;
    }
    void makeScriptAFolder() { ASSERT_EQ(mkdir((resourcesFolder + "/getLyrics.applescript").c_str(), 0700), 0); }
};

TEST_F(VisualDataStoreWriterTest, EveryFailureEndsWithItsCodeClearsTheGuardAndPostsNothing) {
    // The first four cases lack a script as well, so their codes also pin down the order: folder,
    // file and visibility are checked before the script is looked for. The plain "no script" case
    // needs no preparation, because a fresh resources folder is empty.
    const std::vector<WriterCase> cases = {
        {"temporary folder refused", [](VisualDataStoreTest& t) {
             static_cast<VisualDataStoreWriterTest&>(t).openTemporaryFolderToOthers();
         }, VisualDataStore::kLyricsWriterTemporaryItemsFolderNotFound},
        {"temporary file name taken by a link", [](VisualDataStoreTest& t) {
             static_cast<VisualDataStoreWriterTest&>(t).plantLinkAtTheLyricsFile();
         }, VisualDataStore::kLyricsWriterTemporaryFileNotPrepared},
        {"visualizer hidden", [](VisualDataStoreTest& t) {
             static_cast<VisualDataStoreWriterTest&>(t).hideVisualizer();
         }, VisualDataStore::kLyricsWriterVisualizerNotShowing},
        {"no resources folder", [](VisualDataStoreTest& t) {
             static_cast<VisualDataStoreWriterTest&>(t).removeResourcesFolder();
         }, VisualDataStore::kLyricsWriterResourcesFolderNotFound},
        {"no script", [](VisualDataStoreTest&) {}, VisualDataStore::kLyricsWriterScriptNotFound},
        {"script name is a folder", [](VisualDataStoreTest& t) {
             static_cast<VisualDataStoreWriterTest&>(t).makeScriptAFolder();
         }, VisualDataStore::kLyricsWriterScriptNotFound},
        {"a script that writes nothing", [](VisualDataStoreTest& t) {
             static_cast<VisualDataStoreWriterTest&>(t).addScript();
         }, VisualDataStore::kLyricsWriterScriptNotRun},
        {"a script that fails", [](VisualDataStoreTest& t) {
             // The script does write a text but exits with 2. The exit status outweighs the text,
             // and the file already written has to disappear.
             static_cast<VisualDataStoreWriterTest&>(t).addScript("printf 'words' > \"$1\"; exit 2\n");
         }, VisualDataStore::kLyricsWriterScriptNotRun},
    };
    for (const WriterCase& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // The framework has already run SetUp once and will run TearDown once more at the end, so
        // calling them in this order keeps them paired and gives each case fresh folders.
        TearDown();
        SetUp();
        testCase.prepare(*this);
        ASSERT_TRUE(sendTrack({u"Artist", u"Song"}));
        // Raises the guard that the writer has to clear. The clock is not ticked, so the delayed
        // writer does not start and the direct call below is the only one.
        ASSERT_TRUE(VisualDataStore::createLyricsOfCurrentTrack());

        // Called directly, the thread procedure hands its result code back.
        EXPECT_EQ(VisualDataStore::writeLyricsToFile(nullptr), testCase.expected);
        EXPECT_FALSE(VisualDataStore::lyricsCreationIsUnderWay());
        // The writer notes the current track even when it fails at its very first check.
        EXPECT_EQ(VisualDataStore::getTrackIdentifierOfLyricsMetadata(),
                  VisualDataStore::getIdentifierOfCurrentTrack());
        EXPECT_TRUE(drainQueue().empty());
        // This check follows links. The planted link points to nothing, so it does not count as a
        // file; had the writer written through it, the target would exist and the check would
        // fail.
        EXPECT_FALSE(fs::is_regular_file(lyricsFilePath())) << "no temporary file is left behind";
    }
}

TEST_F(VisualDataStoreWriterTest, AScriptThatWritesLyricsHasTheFilePostedForReading) {
    // The script gets the file to write and the process id of the player (this process).
    addScript("printf 'Sung words for %s' \"$2\" > \"$1\"\n");
    ASSERT_TRUE(sendTrack({u"Artist", u"Song"}));
    ASSERT_TRUE(VisualDataStore::createLyricsOfCurrentTrack());
    EXPECT_EQ(VisualDataStore::writeLyricsToFile(nullptr), VisualDataStore::kLyricsWriterSucceeded);
    const std::vector<VisualNotification> posted = drainQueue();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].getKey(), kLyricsAreWrittenIntoTempFileMsg);
    EXPECT_NE(dynamic_cast<const VisualFile*>(posted[0].getObject()), nullptr);
    // The writer leaves the file in place after posting it; removing it is the task of the reader.
    std::ifstream written(lyricsFilePath());
    // The extra parentheses around the first iterator keep the compiler from taking this for a
    // function declaration.
    std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Sung words for " + std::to_string(getpid()));
}

TEST_F(VisualDataStoreWriterTest, AnotherPlayerWritingItsLyricsMeanwhileLeavesOursAlone) {
    // Two players of the user at once (two exports, a window and a follower) share the folder.
    addScript("printf 'Sung words for %s' \"$2\" > \"$1\"\n");
    ASSERT_TRUE(sendTrack({u"Artist", u"Song"}));
    ASSERT_TRUE(VisualDataStore::createLyricsOfCurrentTrack());
    ASSERT_EQ(VisualDataStore::writeLyricsToFile(nullptr), VisualDataStore::kLyricsWriterSucceeded);
    // Before ours is read, another player's writer runs: a process of its own.
    const pid_t otherPlayer = fork();
    ASSERT_GE(otherPlayer, 0);
    // Leaves through _exit, so the child runs neither the rest of the test nor TearDown, which
    // would delete the folders the parent still uses.
    if (otherPlayer == 0) _exit(VisualDataStore::writeLyricsToFile(nullptr) == VisualDataStore::kLyricsWriterSucceeded ? 0 : 1);
    int status = -1;
    ASSERT_EQ(waitpid(otherPlayer, &status, 0), otherPlayer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream written(lyricsFilePath());
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    // Ours has to show this process's id; a file shared by both would now hold the child's.
    EXPECT_EQ(text, "Sung words for " + std::to_string(getpid()));
}

TEST_F(VisualDataStoreWriterTest, ATrackStartingWhileARequestIsUnderWayGetsItsLyricsAllTheSame) {
    addScript("printf 'words' > \"$1\"\n");
    // The show asks before any track plays; the first track starts within the delay: no
    // failure, and the writer, when it runs, fetches for that track. Nothing more is needed.
    ASSERT_TRUE(VisualDataStore::createLyricsOfCurrentTrack());
    ASSERT_TRUE(sendTrack({u"Artist", u"First"}));
    // Answers true because the pending request will serve the new track, while the plain create
    // call right after it refuses for the very same reason.
    EXPECT_TRUE(VisualDataStore::createOrFollowLyricsOfCurrentTrack());
    EXPECT_FALSE(VisualDataStore::createLyricsOfCurrentTrack()) << "still one request at a time";
    EXPECT_EQ(VisualDataStore::writeLyricsToFile(nullptr), VisualDataStore::kLyricsWriterSucceeded);
    // The writer noted "First", which is still the current track, so nothing is left to fetch and
    // no further request starts.
    VisualDataStore::lyricsWriterDidFinish();
    EXPECT_FALSE(VisualDataStore::lyricsCreationIsUnderWay());
    drainQueue();

    // A track that starts after the writer has looked at the current track: asked for again.
    ASSERT_TRUE(VisualDataStore::createLyricsOfCurrentTrack());
    const VisualItemIdentifier first = VisualDataStore::getIdentifierOfCurrentTrack();
    ASSERT_TRUE(sendTrack({u"Artist", u"Second"}));
    EXPECT_TRUE(VisualDataStore::createOrFollowLyricsOfCurrentTrack());
    EXPECT_EQ(VisualDataStore::writeLyricsToFile(nullptr), VisualDataStore::kLyricsWriterSucceeded);
    VisualDataStore::setTrackIdentifierOfLyricsMetadata(first);  // as if it had looked before
    // The noted track is now "First" while "Second" is current, so ending this writer has to start
    // another request.
    VisualDataStore::lyricsWriterDidFinish();
    EXPECT_TRUE(VisualDataStore::lyricsCreationIsUnderWay()) << "a new request for the second track";
    VisualDataStore::cancelPendingLyricsRequest();
    EXPECT_FALSE(VisualDataStore::lyricsCreationIsUnderWay());
}

// The host's thread starts a track while the render thread reaps the writer that fetched for
// the track before: whichever comes first starts the next request, the other follows it, and
// neither reports a failure.
TEST_F(VisualDataStoreWriterTest, ATrackChangeRacingTheEndOfTheWriterIsNoFailure) {
    // Which thread comes first is left to chance, so the race is run many times.
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        // Makes names that do not repeat: round 0 gives "Aa", round 27 "Bb" and round 99 "Vd". A
        // repeated name could be taken for the track already playing.
        const std::u16string number = std::u16string(1, static_cast<char16_t>(u'A' + round % 26)) +
                                      static_cast<char16_t>(u'a' + round / 26);
        ASSERT_TRUE(sendTrack({u"Artist", u"Before " + number}));
        const VisualItemIdentifier before = VisualDataStore::getIdentifierOfCurrentTrack();
        ASSERT_TRUE(VisualDataStore::createLyricsOfCurrentTrack());
        ASSERT_TRUE(sendTrack({u"Artist", u"Next " + number}));
        ASSERT_TRUE(VisualDataStore::createOrFollowLyricsOfCurrentTrack());
        VisualDataStore::writeLyricsToFile(nullptr);  // no script: it ends at once
        // The writer has just noted the "Next" track; putting the earlier one back makes it look
        // as if it had fetched for that, so its end finds a track without lyrics.
        VisualDataStore::setTrackIdentifierOfLyricsMetadata(before);
        ASSERT_TRUE(sendTrack({u"Artist", u"Last " + number}));

        QuorvaneTest::LogCapture log;
        std::thread renderThread([] { VisualDataStore::lyricsWriterDidFinish(); });
        // Runs against the other thread. If the writer's end comes first, this call follows the
        // request started there; if this call comes first, it sees to the request itself. The
        // answer is true either way.
        const bool followed = VisualDataStore::createOrFollowLyricsOfCurrentTrack();
        renderThread.join();
        EXPECT_TRUE(followed);
        EXPECT_TRUE(VisualDataStore::lyricsCreationIsUnderWay());
        EXPECT_FALSE(log.contains("Failure on postLyricsOfCurrentAudioData"));
        // Clears the guard, as the next round begins with a request that must not be refused.
        VisualDataStore::cancelPendingLyricsRequest();
    }
}

// ---------------------------------------------------------------------------------------------
// Reading the lyrics file

TEST_F(VisualDataStoreTest, ReaderPostsTheFileTextWithTheFileIdentifierAndRemovesTheFile) {
    VisualFile file;
    // SetUp does not make the temporary folder and an output stream creates no folders, so the
    // file object has to come before the file is written.
    ASSERT_TRUE(file.initWithDirectoryOfTemporaryItems());
    ASSERT_TRUE(file.appendFileName(VisualString(VisualDataStore::lyricsTemporaryFileName().c_str())));
    std::ofstream(lyricsFilePath()) << "First line\nZweite Zeile \xC3\xBC\n";

    // The reader receives a heap copy and takes it over; nothing here deletes it. The local object
    // is kept to compare identifiers, which the copy shares.
    ASSERT_TRUE(VisualThreading::createThread(&VisualDataStore::readFileAndRemoveFileAndSendNotificationWithString,
                                              new VisualFile(file)));
    std::vector<VisualNotification> posted;
    ASSERT_TRUE(waitUntil([&] {
        VisualThreadingManager::update();
        // Draining empties the queue, so the notifications are gathered across the rounds and none
        // is lost between two looks.
        for (VisualNotification& notification : drainQueue()) posted.push_back(notification);
        return !posted.empty();
    }));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].getKey(), kStringWithIdentifierLoadedAndCreatedMsg);
    EXPECT_EQ(posted[0].getIdentifier(), file.getIdentifier());
    const auto* text = dynamic_cast<const VisualString*>(posted[0].getObject());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(utf8(*text), "First line\nZweite Zeile \xC3\xBC\n");
    // Looked at as soon as the notification has arrived, without waiting for anything further, so
    // the reader has to remove the file before it posts the text.
    EXPECT_FALSE(fs::exists(lyricsFilePath()));
}

TEST_F(VisualDataStoreTest, ReaderWithoutFileOrWithAVanishedFileReportsIt) {
    EXPECT_EQ(VisualDataStore::readFileAndRemoveFileAndSendNotificationWithString(nullptr),
              VisualDataStore::kLyricsReaderNoFile);
    EXPECT_TRUE(drainQueue().empty());

    VisualFile file;
    ASSERT_TRUE(file.initWithDirectoryOfTemporaryItems());
    ASSERT_TRUE(file.appendFileName(VisualString(VisualDataStore::lyricsTemporaryFileName().c_str())));
    // Makes sure that no file is there; removing one that does not exist is no error.
    fs::remove(lyricsFilePath());
    QuorvaneTest::LogCapture log;
    // Called directly on this thread, so the code is at hand and the notification is already
    // posted on return. The copy passes to the reader here too.
    EXPECT_EQ(VisualDataStore::readFileAndRemoveFileAndSendNotificationWithString(new VisualFile(file)),
              VisualDataStore::kLyricsReaderFileNotRemoved);
    log.lines();
    // The request still ends: an empty text arrives, which shows no lyrics.
    std::vector<VisualNotification> posted = drainQueue();
    ASSERT_EQ(posted.size(), 1u);
    const auto* text = dynamic_cast<const VisualString*>(posted[0].getObject());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getNumberOfCharacters(), 0u);
}

TEST_F(VisualDataStoreTest, LyricsFileBelongsOnlyToTheTrackThatWasCurrentWhenTheWriterRan) {
    ASSERT_TRUE(sendTrack({u"Artist", u"Song"}));
    ASSERT_TRUE(VisualDataStore::createLyricsOfCurrentTrack());
    // There is no script, so this run fails, but it still notes the track, which is all the test
    // needs.
    VisualDataStore::writeLyricsToFile(nullptr);  // notes the current track, whatever its outcome
    const VisualItemIdentifier lyricsFile;
    VisualDataStore::setFileWithLyricsStringId(lyricsFile);

    // Two things have to match: the identifier of the file and the track noted by the writer. A
    // foreign identifier breaks the first; the track change further down breaks the second
    // although the file is still the same.
    EXPECT_TRUE(VisualDataStore::lyricsFileBelongsToCurrentTrack(lyricsFile));
    EXPECT_FALSE(VisualDataStore::lyricsFileBelongsToCurrentTrack(VisualItemIdentifier()));
    ASSERT_TRUE(sendTrack({u"Artist", u"Another song"}));
    EXPECT_FALSE(VisualDataStore::lyricsFileBelongsToCurrentTrack(lyricsFile));
}

TEST(VisualDataStoreIdentifiers, WellKnownIdentifiersAreDistinct) {
    // A set drops duplicates, so five entries mean that no two of these identifiers share a token.
    const std::set<uint32_t> tokens = {VisualDataStore::albumCoverArtworkImageId.getToken(),
                                       VisualDataStore::styledTrackInfoStringId.getToken(),
                                       VisualDataStore::updateInformationStringId.getToken(),
                                       VisualDataStore::getTrackIdentifierOfLyricsMetadata().getToken(),
                                       VisualDataStore::getFileWithLyricsStringId().getToken()};
    EXPECT_EQ(tokens.size(), 5u);
}

}  // namespace
