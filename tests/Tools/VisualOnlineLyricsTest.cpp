// Lyrics from an LRCLIB-like server the test starts on the loopback: the request it gets, the
// answers it gives (honest, none, hostile), and the cache that keeps a track from being asked
// for twice.

#include "VisualOnlineLyrics.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "FolderInEnvironment.h"
#include "LogCapture.h"
#include "LoopbackHTTPServer.h"
#include "VisualWebCache.h"

using namespace Orbel;
using QuorvaneTest::HostileAnswer;
using QuorvaneTest::LoopbackHTTPServer;
using Kind = QuorvaneTest::LoopbackHTTPServer::Kind;

namespace {

// Short limits keep the silent and trickling servers from slowing the test run. The inactivity
// limit is the smaller one, so a server that sends nothing can be given up before the total time
// is used.
constexpr uint32_t kTotalLimitInMS = 1500;
constexpr uint32_t kInactivityLimitInMS = 600;

const char kSynced[] = "[00:01.00]First line\n[00:03.50]Second line\n";
// In these raw strings \n stays a backslash and a letter, as JSON requires. Parsing turns it into
// a real line break, and the result must equal kSynced.
const char kAnswer[] =
    R"({"id":1,"trackName":"Song","artistName":"Artist","albumName":"Album","duration":245,)"
    R"("instrumental":false,"plainLyrics":"First line\nSecond line\n",)"
    R"("syncedLyrics":"[00:01.00]First line\n[00:03.50]Second line\n"})";

class VisualOnlineLyricsTest : public ::testing::Test {
protected:
    // The limits are static and outlive the test, so TearDown puts the defaults back. The server
    // must be running before its origin can become part of the URL.
    void SetUp() override {
        VisualOnlineLyrics::Limits limits = VisualOnlineLyrics::defaultLimits();
        limits.transfer.connectTimeoutInMS = 1000;
        limits.transfer.totalTimeoutInMS = kTotalLimitInMS;
        limits.inactivityTimeoutInMS = kInactivityLimitInMS;
        VisualOnlineLyrics::setLimits(limits);
        ASSERT_TRUE(server.isRunning());
        url = VisualOnlineLyrics::requestURL(server.origin(), track);
        // The server is told its answers by path, so the origin is cut off the URL and the query
        // stays.
        path = url.substr(server.origin().size());
    }
    void TearDown() override { VisualOnlineLyrics::setLimits(VisualOnlineLyrics::defaultLimits()); }

    // The tests count requests, which works only if no answer for the track is cached beforehand,
    // hence a cache folder held by the fixture.
    QuorvaneTest::CacheFolder cacheFolder;
    LoopbackHTTPServer server;
    VisualOnlineLyrics::Track track{"Artist", "Song", "Album", 245};
    std::string url;
    std::string path;
};

TEST_F(VisualOnlineLyricsTest, TheRequestNamesTheTrackWithEveryValueEscaped) {
    // The values cover what a query can't carry as it is: a slash becomes %2F, an ampersand %26, a
    // space %20 and not a plus sign, and é its two UTF-8 bytes %C3%A9. The empty album is still
    // sent, and the slash ending the server address is not doubled.
    const VisualOnlineLyrics::Track odd{"AC/DC & Friends", "Héllo wörld?", "", 61};
    EXPECT_EQ(VisualOnlineLyrics::requestURL("https://lrclib.net/", odd),
              "https://lrclib.net/api/get?artist_name=AC%2FDC%20%26%20Friends&track_name=H%C3%A9llo%20w%C3%B6rld%3F"
              "&album_name=&duration=61");
    EXPECT_EQ(VisualOnlineLyrics::requestURL("file:///etc", odd), "") << "only http and https servers";

    server.answer(path, LoopbackHTTPServer::body(kAnswer));
    std::string lyrics;
    ASSERT_TRUE(VisualOnlineLyrics::lookUpNow(url, lyrics));
    EXPECT_EQ(lyrics, kSynced) << "the synced lyrics, to be shown timed";
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The blank after the duration ends the request target, so this also proves that no further
    // parameter follows.
    EXPECT_EQ(requests[0].rfind("GET /api/get?artist_name=Artist&track_name=Song&album_name=Album&duration=245 ", 0),
              0u)
        << requests[0];
    EXPECT_NE(requests[0].find("User-Agent: Quorvane/"), std::string::npos) << "the program and its version";
}

TEST_F(VisualOnlineLyricsTest, ATrackIsAskedForOnceAndAMissAgainAfterAWeek) {
    server.answer(path, LoopbackHTTPServer::body(kAnswer));
    std::string lyrics;
    ASSERT_TRUE(VisualOnlineLyrics::lookUpNow(url, lyrics));
    ASSERT_TRUE(VisualOnlineLyrics::lookUpNow(url, lyrics));
    EXPECT_EQ(lyrics, kSynced);
    EXPECT_EQ(server.numberOfRequests(), 1u) << "the second time from the cache";

    // None known: a 404, kept as such.
    const std::string otherURL = VisualOnlineLyrics::requestURL(server.origin(), {"Artist", "Unknown", "Album", 100});
    // A track the server doesn't know counts as a successful lookup with no lyrics. The variable
    // still holds the first track's lyrics, so the empty result shows that it was overwritten.
    ASSERT_TRUE(VisualOnlineLyrics::lookUpNow(otherURL, lyrics));
    EXPECT_EQ(lyrics, "");
    ASSERT_TRUE(VisualOnlineLyrics::lookUpNow(otherURL, lyrics));
    // One request was for the known track and one for the unknown, so the repeated lookup was
    // served from the stored miss.
    EXPECT_EQ(server.numberOfRequests(), 2u);
    const std::string entry = VisualWebCache(VisualOnlineLyrics::kCacheKind).entryPath(otherURL);
    // The extra 60 seconds put the entry clearly past its lifetime, not on the boundary. Setting
    // the file's times back ages it without waiting.
    const time_t weekAgo = std::time(nullptr) - VisualWebCache::kNoAnswerLifetimeInSeconds - 60;
    const timeval then[2] = {{weekAgo, 0}, {weekAgo, 0}};
    ASSERT_EQ(::utimes(entry.c_str(), then), 0);
    ASSERT_TRUE(VisualOnlineLyrics::lookUpNow(otherURL, lyrics));
    EXPECT_EQ(server.numberOfRequests(), 3u);
}

TEST(VisualOnlineLyrics, AnswersGiveTheSyncedLyricsElseThePlainOnesAndRefuseOtherTypes) {
    struct Case {
        const char* answer;
        bool usable;
        const char* lyrics;
    };
    // Blank or null synced lyrics fall back to the plain ones, and an instrumental track gives
    // none even when synced lyrics are present. An object without any of the fields is usable and
    // means no lyrics, while a field of the wrong type, an embedded NUL or a top level that is not
    // an object makes the whole answer unusable.
    const Case cases[] = {
        {kAnswer, true, kSynced},
        {R"({"syncedLyrics":null,"plainLyrics":"Only plain\n"})", true, "Only plain\n"},
        {R"({"syncedLyrics":"  ","plainLyrics":"Only plain\n"})", true, "Only plain\n"},
        {R"({"instrumental":true,"syncedLyrics":null,"plainLyrics":null})", true, ""},
        {R"({"instrumental":true,"syncedLyrics":"[00:01.00]la"})", true, ""},
        {R"({})", true, ""},
        {R"({"syncedLyrics":"[00:01.00]a)", false, ""},  // broken JSON
        {R"(["syncedLyrics"])", false, ""},
        {R"("text")", false, ""},
        {R"({"syncedLyrics":5})", false, ""},
        {R"({"plainLyrics":["a","b"]})", false, ""},
        {R"({"syncedLyrics":"a\u0000b"})", false, ""},
        {R"({"instrumental":"yes","plainLyrics":"x"})", false, ""},
        {"{\"plainLyrics\":\"\xff\xfe\"}", false, ""},  // not UTF-8
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string lyrics = "before", problem;
        EXPECT_EQ(VisualOnlineLyrics::lyricsOfAnswer(c.answer, lyrics, problem), c.usable) << c.answer;
        // Lyrics are compared only for a usable answer; for a refused one the row's own text
        // stands on both sides. The problem text checked next is filled exactly when the answer is
        // refused.
        EXPECT_EQ(c.usable ? lyrics : std::string(c.lyrics), c.lyrics) << c.answer;
        EXPECT_EQ(problem.empty(), c.usable) << c.answer;
    }
}

// The base fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class VisualOnlineLyricsHostileTest : public VisualOnlineLyricsTest,
                                      public ::testing::WithParamInterface<HostileAnswer> {};

TEST_P(VisualOnlineLyricsHostileTest, GiveNoLyricsOneLineAndNothingKept) {
    server.answer(path, GetParam().response);
    QuorvaneTest::LogCapture log;
    std::string lyrics;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(VisualOnlineLyrics::lookUpNow(url, lyrics)) << GetParam().name;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(lines.size(), 1u) << GetParam().name << ": " << (lines.empty() ? "" : lines.front());
    // The extra second allows for a slow machine, while a lookup that ignored its time limits
    // would still fail here.
    EXPECT_LE(elapsed, kTotalLimitInMS + 1000) << GetParam().name;
    // Unlike a 404, these failures must leave no cache entry, or one bad answer would hide the
    // lyrics until the entry expired.
    EXPECT_FALSE(std::filesystem::exists(VisualWebCache(VisualOnlineLyrics::kCacheKind).entryPath(url)))
        << GetParam().name << ": asked again next time";
}

// The large body comes with and without an announced length, so a check of the header alone is not
// enough. The server error carries {} as its body, which would be a usable answer by content, so
// the status has to refuse it.
INSTANTIATE_TEST_SUITE_P(
    Answers, VisualOnlineLyricsHostileTest,
    ::testing::Values(
        HostileAnswer{"20 MB", LoopbackHTTPServer::body(std::string(20 * 1024 * 1024, 'x'))},
        HostileAnswer{"20 MB unannounced",
                      LoopbackHTTPServer::withKind(Kind::kBodyWithoutLength, std::string(20 * 1024 * 1024, 'x'))},
        HostileAnswer{"a trickle", LoopbackHTTPServer::withKind(Kind::kTrickle, "", 50)},
        HostileAnswer{"silence", LoopbackHTTPServer::withKind(Kind::kSilent)},
        HostileAnswer{"broken JSON", LoopbackHTTPServer::body(R"({"syncedLyrics":"[00:01.00]a)")},
        HostileAnswer{"wrong types", LoopbackHTTPServer::body(R"({"syncedLyrics":5,"plainLyrics":true})")},
        HostileAnswer{"a redirect to file:", LoopbackHTTPServer::redirect("file:///etc/passwd")},
        HostileAnswer{"a server error", LoopbackHTTPServer::body("{}", 500)}));

}  // namespace
