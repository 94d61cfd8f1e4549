// Covers from a Cover Art Archive-like server the test starts on the loopback: the release's
// front cover through the archive's redirect, the cache that keeps a release from being asked
// for twice, and hostile answers that give no cover and one line.

#include "CoverArtArchive.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "FolderInEnvironment.h"
#include "LoopbackHTTPServer.h"
#include "TestPictureFiles.h"

using namespace QuorvaneHost;
using QuorvaneTest::HostileAnswer;
using QuorvaneTest::LoopbackHTTPServer;
using Kind = QuorvaneTest::LoopbackHTTPServer::Kind;

namespace {

// Drives the archive client against a local server whose address is handed over in an environment
// variable, and judges it by the returned result, the picture and the number of requests the
// server saw. Request counts are what tell a cached answer from a fresh one. Each test gets its
// own server and cache folder from the fixture, so no test sees another's covers. The
// parameterised test at the end runs the same checks once for each bad answer.
const char kRelease[] = "0D4C9B1A-2E3F-4A5B-8C7D-6E5F4A3B2C1D";
// Lower case, though the id above is upper case: the requests match only if the client lowers the
// id before building the path.
const char kFrontPath[] = "/release/0d4c9b1a-2e3f-4a5b-8c7d-6e5f4a3b2c1d/front-500";

class CoverArtArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server member is constructed before SetUp runs, so its origin is already known here.
        setenv(CoverArtArchive::kServerVariable, server.origin().c_str(), 1);
        picture = QuorvaneTest::encodePNG(QuorvaneTest::makeQuadrantPicture(40, 40, false),
                                          QuorvaneTest::PNGKind::kTrueColour);
    }
    void TearDown() override { unsetenv(CoverArtArchive::kServerVariable); }

    // Counts requests for the front cover alone, leaving out the one for the redirect's target.
    // The space after the path makes it match whole, so a longer path with the same beginning is
    // not counted.
    std::size_t requestsOfTheRelease() {
        std::size_t count = 0;
        for (const std::string& request : server.requests())
            count += request.rfind(std::string("GET ") + kFrontPath + " ", 0) == 0;
        return count;
    }

    QuorvaneTest::CacheFolder cacheFolder;
    LoopbackHTTPServer server;
    std::string picture;
};

TEST(CoverArtArchiveIds, OnlyMusicBrainzIdsReachAnAddress) {
    EXPECT_TRUE(CoverArtArchive::isReleaseId("0d4c9b1a-2e3f-4a5b-8c7d-6e5f4a3b2c1d"));
    EXPECT_TRUE(CoverArtArchive::isReleaseId(kRelease));
    // The last two have the right length of 36 and fail on a single character, "g" as no hex digit
    // and "_" in a hyphen's place, so a check of the length alone would not pass.
    for (const char* refused : {"", "0d4c9b1a2e3f4a5b8c7d6e5f4a3b2c1d", "0d4c9b1a-2e3f-4a5b-8c7d-6e5f4a3b2c1",
                                "0d4c9b1a-2e3f-4a5b-8c7d-6e5f4a3b2c1dd", "../../../../etc/passwd-0000-000000000",
                                "0d4c9b1a-2e3f-4a5b-8c7d-6e5f4a3b2c1g", "0d4c9b1a_2e3f-4a5b-8c7d-6e5f4a3b2c1d"})
        EXPECT_FALSE(CoverArtArchive::isReleaseId(refused)) << refused;
}

TEST_F(CoverArtArchiveTest, TheFrontCoverComesThroughTheRedirectOnceAndThenFromTheCache) {
    server.answer(kFrontPath, LoopbackHTTPServer::redirect(server.url("/images/front.png"), 307));
    server.answer("/images/front.png", LoopbackHTTPServer::body(picture));
    CoverImage cover;
    ASSERT_EQ(CoverArtArchive::fetch(kRelease, cover, nullptr), CoverArtArchive::Result::kFound);
    EXPECT_EQ(cover.getWidth(), 40u);
    // The first request is the one to the archive, before the redirect is followed.
    EXPECT_NE(server.requests().front().find("User-Agent: quorvane-player/"), std::string::npos);

    CoverImage again;
    ASSERT_EQ(CoverArtArchive::fetch(kRelease, again, nullptr), CoverArtArchive::Result::kFound);
    EXPECT_EQ(again.getBytes(), cover.getBytes());
    // Still one after two fetches, so the second cover came from the cache.
    EXPECT_EQ(requestsOfTheRelease(), 1u);
    EXPECT_TRUE(CoverArtArchive::findCached(kRelease, again));
}

TEST_F(CoverArtArchiveTest, ANoneIsKeptForAWeek) {
    CoverImage cover;
    // No answer has been set for the path yet, so the server replies 404, which counts as "no
    // cover" and not as a failure.
    EXPECT_EQ(CoverArtArchive::fetch(kRelease, cover, nullptr), CoverArtArchive::Result::kNone);  // 404
    EXPECT_EQ(CoverArtArchive::fetch(kRelease, cover, nullptr), CoverArtArchive::Result::kNone);
    EXPECT_EQ(requestsOfTheRelease(), 1u);
    const std::string none = cacheFolder.path + "/quorvane/covers/0d4c9b1a-2e3f-4a5b-8c7d-6e5f4a3b2c1d.none";
    // Sixty seconds beyond the lifetime, so the marker file is clearly expired without the test
    // having to wait.
    const time_t weekAgo = std::time(nullptr) - CoverArtArchive::kNoAnswerLifetimeInSeconds - 60;
    const timeval then[2] = {{weekAgo, 0}, {weekAgo, 0}};
    ASSERT_EQ(::utimes(none.c_str(), then), 0);
    server.answer(kFrontPath, LoopbackHTTPServer::body(picture));
    // The expired marker no longer answers, so the server is asked a second time and now has a
    // picture.
    EXPECT_EQ(CoverArtArchive::fetch(kRelease, cover, nullptr), CoverArtArchive::Result::kFound);
    EXPECT_EQ(requestsOfTheRelease(), 2u);

    // An empty server turns the lookups off.
    setenv(CoverArtArchive::kServerVariable, "", 1);
    // A release not asked for before, so neither the cached cover nor a marker can answer in the
    // server's place.
    EXPECT_EQ(CoverArtArchive::fetch("11111111-2222-3333-4444-555555555555", cover, nullptr),
              CoverArtArchive::Result::kNone);
    EXPECT_EQ(server.numberOfRequests(), 2u);
}

class CoverArtArchiveHostileTest : public CoverArtArchiveTest, public ::testing::WithParamInterface<HostileAnswer> {};

TEST_P(CoverArtArchiveHostileTest, GiveNoCoverOneLineAndNothingKept) {
    server.answer(kFrontPath, GetParam().response);
    CoverImage cover;
    ::testing::internal::CaptureStderr();
    // The steady clock keeps the measured time right even if the system time is changed meanwhile.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CoverArtArchive::fetch(kRelease, cover, nullptr), CoverArtArchive::Result::kFailed);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(cover.isEmpty());
    // Counting line ends demands exactly one message: silence fails as well as a flood.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << GetParam().name << ": " << errors;
    EXPECT_LT(seconds, 20.0) << GetParam().name << ": within the time limits";
    // Unlike a 404, a failure must leave no cover behind in the cache.
    EXPECT_FALSE(CoverArtArchive::findCached(kRelease, cover)) << GetParam().name;
}

// The two 20 MB bodies differ in whether the length is announced, so the size limit has to hold
// while reading too. The loop redirects the front cover's path to itself.
INSTANTIATE_TEST_SUITE_P(
    Answers, CoverArtArchiveHostileTest,
    ::testing::Values(
        HostileAnswer{"20 MB", LoopbackHTTPServer::body(std::string(20 * 1024 * 1024, 'x'))},
        HostileAnswer{"20 MB unannounced",
                      LoopbackHTTPServer::withKind(Kind::kBodyWithoutLength, std::string(20 * 1024 * 1024, 'x'))},
        HostileAnswer{"a trickle", LoopbackHTTPServer::withKind(Kind::kTrickle, "", 50)},
        HostileAnswer{"not a picture", LoopbackHTTPServer::body("<html>hello</html>")},
        HostileAnswer{"a redirect to file:", LoopbackHTTPServer::redirect("file:///etc/passwd")},
        HostileAnswer{"a redirect loop", LoopbackHTTPServer::redirect(kFrontPath)},
        HostileAnswer{"a server error", LoopbackHTTPServer::body("", 500)}));

}  // namespace
