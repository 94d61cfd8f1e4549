/*
 * Checks the value semantics of VisualAudioMetaData records: what a fresh, copied, assigned or
 * reinitialised record holds, which field changes make two records unequal, and whether these
 * operations stay whole when threads share records. The tests start from filled records built by
 * makeTrack and compare them getter by getter with expectSameFields, because operator== leaves
 * several fields out. Identifiers are checked apart from both, since equal records can carry
 * different ones. The last test lets four threads work on two shared records and counts mixed
 * copies in an atomic that is read after the joins.
 */
#include "VisualAudioMetaData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "VisualCriticalSection.h"

using namespace Orbel;

namespace {

// Only the name and the lyrics vary between tracks. The name takes part in operator== and the
// lyrics do not, so two tracks made here differ in one compared and one uncompared field, which
// the threading test needs to recognise a mixed copy.
VisualAudioMetaData makeTrack(const char* name, const char* lyrics) {
    VisualAudioMetaData record;
    record.setTrackName(VisualString(name));
    record.setTrackArtist(VisualString("Artist"));
    record.setTrackAlbum(VisualString("Album"));
    record.setTrackLyrics(VisualString(lyrics));
    record.setTrackComposer(VisualString("Composer"));
    record.setStreamTitle(VisualString("Title"));
    record.setStreamMessage(VisualString("Message"));
    record.setStreamURL(VisualString("http://radio.example/stream"));
    record.setStreamName(VisualString("Radio"));
    record.setTrackSizeInBytes(4242);
    record.setYear(1999);
    record.setIsStream(false);
    return record;
}

// Goes through the getters because operator== would miss a lost lyrics, composer, year, stream
// message, stream URL or stream name. The identifier is left out, so the helper also fits records
// that match in content but not in identity.
void expectSameFields(const VisualAudioMetaData& a, const VisualAudioMetaData& b) {
    EXPECT_TRUE(a.getTrackName() == b.getTrackName());
    EXPECT_TRUE(a.getTrackArtist() == b.getTrackArtist());
    EXPECT_TRUE(a.getTrackAlbum() == b.getTrackAlbum());
    EXPECT_TRUE(a.getTrackLyrics() == b.getTrackLyrics());
    EXPECT_TRUE(a.getTrackComposer() == b.getTrackComposer());
    EXPECT_TRUE(a.getStreamTitle() == b.getStreamTitle());
    EXPECT_TRUE(a.getStreamMessage() == b.getStreamMessage());
    EXPECT_TRUE(a.getStreamURL() == b.getStreamURL());
    EXPECT_TRUE(a.getStreamName() == b.getStreamName());
    EXPECT_EQ(a.getTrackSizeInBytes(), b.getTrackSizeInBytes());
    EXPECT_EQ(a.getYear(), b.getYear());
    EXPECT_EQ(a.getIsStream(), b.getIsStream());
}

TEST(VisualAudioMetaDataTest, FreshAndReinitialisedRecordsAreEmptyWithNewIdentity) {
    VisualAudioMetaData first;
    VisualAudioMetaData second;
    EXPECT_TRUE(first == second);
    EXPECT_NE(first.getTrackIdentifier(), second.getTrackIdentifier());

    VisualAudioMetaData record = makeTrack("Song", "la la");
    // Taken by value, since init() gives the record a new identifier and the old one is needed for
    // the comparison afterwards.
    const VisualItemIdentifier before = record.getTrackIdentifier();
    record.init();
    expectSameFields(record, first);
    EXPECT_TRUE(record.getTrackName() == VisualString()) << "texts are cleared, not set to empty";
    EXPECT_NE(record.getTrackIdentifier(), before);
}

TEST(VisualAudioMetaDataTest, CopyAndAssignmentKeepEveryFieldAndTheIdentity) {
    const VisualAudioMetaData source = makeTrack("Song", "la la");

    VisualAudioMetaData copied(source);
    VisualAudioMetaData assigned;
    assigned = source;
    // Assigning through this reference is a self-assignment; the loop below then checks that the
    // record still has its fields and its identifier.
    VisualAudioMetaData& alias = assigned;
    assigned = alias;

    for (const VisualAudioMetaData* copy : {&copied, &assigned}) {
        expectSameFields(*copy, source);
        EXPECT_TRUE(*copy == source);
        EXPECT_EQ(copy->getTrackIdentifier(), source.getTrackIdentifier());
    }
}

// The data store calls a record different from the last one a new track.
TEST(VisualAudioMetaDataTest, OnlyIdentifyingFieldsMakeANewTrack) {
    // Each row changes one field of an otherwise equal record. Size, name, artist, album, stream
    // flag and stream title decide equality. The comparison is exact: 4243 bytes against 4242 is a
    // new track, and so is "song" against "Song".
    const struct {
        const char* change;
        std::function<void(VisualAudioMetaData&)> apply;
        bool newTrack;
    } cases[] = {
        {"nothing (the host sends the same song again)", [](VisualAudioMetaData&) {}, false},
        {"lyrics", [](VisualAudioMetaData& r) { r.setTrackLyrics(VisualString("other words")); }, false},
        {"composer", [](VisualAudioMetaData& r) { r.setTrackComposer(VisualString("Other")); }, false},
        {"year", [](VisualAudioMetaData& r) { r.setYear(2001); }, false},
        {"stream message", [](VisualAudioMetaData& r) { r.setStreamMessage(VisualString("News")); }, false},
        {"stream URL", [](VisualAudioMetaData& r) { r.setStreamURL(VisualString("http://other")); }, false},
        {"stream name", [](VisualAudioMetaData& r) { r.setStreamName(VisualString("Other FM")); }, false},
        {"size", [](VisualAudioMetaData& r) { r.setTrackSizeInBytes(4243); }, true},
        {"name", [](VisualAudioMetaData& r) { r.setTrackName(VisualString("song")); }, true},
        {"artist", [](VisualAudioMetaData& r) { r.setTrackArtist(VisualString("Artist2")); }, true},
        {"album", [](VisualAudioMetaData& r) { r.setTrackAlbum(VisualString("Album2")); }, true},
        {"stream flag", [](VisualAudioMetaData& r) { r.setIsStream(true); }, true},
        {"stream title (the stream moved on)", [](VisualAudioMetaData& r) { r.setStreamTitle(VisualString("Next")); }, true},
        {"name cleared", [](VisualAudioMetaData& r) { r.setTrackName(VisualString()); }, true},
    };

    const VisualAudioMetaData previous = makeTrack("Song", "la la");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        VisualAudioMetaData incoming = makeTrack("Song", "la la");  // a new record, a new token
        c.apply(incoming);
        // Both operand orders are tested, and == must be the exact opposite of !=, so neither
        // operator can change its field list alone.
        EXPECT_EQ(incoming != previous, c.newTrack);
        EXPECT_EQ(previous != incoming, c.newTrack);
        EXPECT_EQ(incoming == previous, !c.newTrack);
    }
}

// Copy, assignment and comparison run whole inside the one metadata region: a reader never sees
// half of one record and half of another, opposite-direction comparisons and assignments between
// the same two records run side by side, and callers already inside the history region (as the
// data store is) can use records at the same time.
TEST(VisualAudioMetaDataTest, ConcurrentCopiesAndComparisonsSeeWholeRecords) {
    constexpr int kRounds = 3000;
    const VisualAudioMetaData trackA = makeTrack("Song A", "words of A");
    const VisualAudioMetaData trackB = makeTrack("Song B", "words of B");
    VisualAudioMetaData shared(trackA);
    VisualAudioMetaData other(trackB);
    std::atomic<int> tornCopies{0};

    // The name picks the track that the copy claims to be, and the rest must agree with it. A copy
    // named "Song A" with the lyrics "words of B" is held against trackA and fails. Lyrics and
    // identifier need their own checks because operator== ignores both.
    auto isWholeCopy = [&](const VisualAudioMetaData& copy) {
        const VisualAudioMetaData& expected = copy.getTrackName() == trackA.getTrackName() ? trackA : trackB;
        return copy == expected && copy.getTrackLyrics() == expected.getTrackLyrics() &&
               copy.getTrackIdentifier() == expected.getTrackIdentifier();
    };

    std::vector<std::thread> threads;
    threads.emplace_back([&] {  // the host's thread: writes whole records
        for (int i = 0; i < kRounds; ++i) {
            // Even rounds write trackB and odd rounds trackA. As shared starts as trackA, the very
            // first write already changes it.
            shared = (i % 2) ? trackA : trackB;
            other = shared;
        }
    });
    threads.emplace_back([&] {  // the render thread: copies and compares
        for (int i = 0; i < kRounds; ++i) {
            VisualAudioMetaData copy(shared);
            VisualAudioMetaData assigned;
            assigned = shared;
            if (!isWholeCopy(copy) || !isWholeCopy(assigned)) ++tornCopies;
            (void)(shared == other);
        }
    });
    threads.emplace_back([&] {  // the opposite direction on the same two records
        for (int i = 0; i < kRounds; ++i) {
            (void)(other == shared);
            // Runs against the first thread's `other = shared`. With one lock per record, taken in
            // operand order, these two assignments could wait for each other forever.
            shared = other;
        }
    });
    threads.emplace_back([&] {  // the data store: history region first, then records
        for (int i = 0; i < kRounds; ++i) {
            // The guard lives for the whole loop body, so the copy and the comparison enter the
            // metadata region while the history region is held.
            VisualCriticalSection history(VisualThreadingManager::audioMetaDataHistoryIndexAccessCriticalRegion);
            VisualAudioMetaData snapshot(shared);
            if (!isWholeCopy(snapshot)) ++tornCopies;
            (void)(snapshot != other);
        }
    });
    // The threads use the locals above by reference, so they must all end before the count is read
    // and before those locals go out of scope.
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(tornCopies.load(), 0);
}

}  // namespace
