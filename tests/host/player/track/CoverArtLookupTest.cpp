// Covers looked up in the background while a track plays in real time: from the cache at once,
// else from a Cover Art Archive-like loopback server when they come, and never the cover of a
// track that is no longer the one playing.

#include "CoverArtLookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "CoverArtArchive.h"
#include "FolderInEnvironment.h"
#include "LoopbackHTTPServer.h"
#include "TestPictureFiles.h"

using namespace QuorvaneHost;
using QuorvaneTest::LoopbackHTTPServer;

namespace {

const char kFirst[] = "11111111-2222-3333-4444-555555555555";
const char kSecond[] = "66666666-7777-8888-9999-aaaaaaaaaaaa";

class CoverArtLookupTest : public ::testing::Test {
protected:
    void SetUp() override { setenv(CoverArtArchive::kServerVariable, server.origin().c_str(), 1); }
    void TearDown() override { unsetenv(CoverArtArchive::kServerVariable); }

    static std::string picture(uint32_t side) {
        return QuorvaneTest::encodePNG(QuorvaneTest::makeQuadrantPicture(side, side, false),
                                       QuorvaneTest::PNGKind::kTrueColour);
    }
    static std::string frontPath(const char* release) { return std::string("/release/") + release + "/front-500"; }
    static LoadedTrack trackOf(const char* release) {
        LoadedTrack track;
        track.releaseId = release;
        return track;
    }

    /// The cover of the track begun last, waited for with a generous deadline.
    static bool waitForCover(CoverArtLookup& lookup, CoverImage& cover) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (lookup.takeCoverOfTrack(cover)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The user's wish for this run, as --pref gives it.
    const std::vector<std::pair<std::string, std::string>> wanted = {
        {"kOnlineCoverArtPref", "kOnlineCoverArtPref = bool true"}};
    // The user's saved preferences and cache stay out of it.
    QuorvaneTest::ConfigFolder configFolder;
    QuorvaneTest::CacheFolder cacheFolder;
    LoopbackHTTPServer server;
};

TEST_F(CoverArtLookupTest, TheCoverFollowsTheTrackAndNextTimeComesWithIt) {
    server.answer(frontPath(kFirst), LoopbackHTTPServer::body(picture(30)));
    CoverArtLookup lookup;
    LoadedTrack track = trackOf(kFirst);
    lookup.beginTrack(track, wanted);
    EXPECT_TRUE(track.cover.isEmpty()) << "the track starts without waiting";
    CoverImage cover;
    ASSERT_TRUE(waitForCover(lookup, cover));
    EXPECT_EQ(cover.getWidth(), 30u);
    EXPECT_FALSE(lookup.takeCoverOfTrack(cover)) << "once";

    LoadedTrack again = trackOf(kFirst);
    lookup.beginTrack(again, wanted);
    EXPECT_EQ(again.cover.getWidth(), 30u) << "from the cache, at once";
    EXPECT_EQ(server.numberOfRequests(), 1u);

    LoadedTrack unwanted = trackOf(kSecond);
    lookup.beginTrack(unwanted, {});
    EXPECT_EQ(server.numberOfRequests(), 1u) << "nothing is asked unless the user wants it";
}

TEST_F(CoverArtLookupTest, ANewerTrackEndsTheOlderLookupAndGetsOnlyItsOwnCover) {
    server.answer(frontPath(kFirst), LoopbackHTTPServer::withKind(LoopbackHTTPServer::Kind::kSilent));
    server.answer(frontPath(kSecond), LoopbackHTTPServer::body(picture(20)));
    CoverArtLookup lookup;
    LoadedTrack first = trackOf(kFirst);
    lookup.beginTrack(first, wanted);
    LoadedTrack second = trackOf(kSecond);
    lookup.beginTrack(second, wanted);
    CoverImage cover;
    ASSERT_TRUE(waitForCover(lookup, cover));
    EXPECT_EQ(cover.getWidth(), 20u) << "the second track's";

    // Ending the player ends a lookup under way within about a second.
    LoadedTrack stuck = trackOf(kFirst);
    auto ending = std::make_unique<CoverArtLookup>();
    const std::size_t asked = server.numberOfRequests();
    ending->beginTrack(stuck, wanted);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.numberOfRequests() == asked && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(server.numberOfRequests(), asked) << "the silent server has been asked";
    const auto start = std::chrono::steady_clock::now();
    ending.reset();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
}

}  // namespace
