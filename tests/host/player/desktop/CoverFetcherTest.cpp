// The follower's cover downloads on a thread of their own (a std::thread of the fetcher's): only
// the newest request is delivered, a slower earlier one is cancelled, and stopping does not wait
// for a server that never answers. A loopback server plays the art server. A player that names
// no picture but a local file gets the picture beside the file and the file's release id, and
// nothing from a path that is no regular file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CoverFetcher.h"
#include "LoopbackHTTPServer.h"
#include "PlayerTestSupport.h"
#include "PngEncoder.h"

using QuorvaneHost::CoverFetcher;
using QuorvaneHost::CoverImage;
using QuorvaneHost::CoverSource;
using QuorvaneTest::LoopbackHTTPServer;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);

struct Deliveries {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> urls;
    std::vector<bool> withCover;
    std::vector<std::string> releaseIds;

    CoverFetcher::Delivery receiver() {
        return [this](const CoverSource& source, const CoverImage& cover, const std::string& releaseId,
                      const std::string&) {
            std::lock_guard<std::mutex> lock(mutex);
            urls.push_back(source.url);
            withCover.push_back(!cover.isEmpty());
            releaseIds.push_back(releaseId);
            arrived.notify_all();
        };
    }

    bool waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, kPatience, [&] { return urls.size() >= count; });
    }
};

bool waitForFirstRequest(LoopbackHTTPServer& server) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (server.numberOfRequests() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return server.numberOfRequests() >= 1;
}

CoverSource picture(const std::string& url) { return CoverSource{url, false}; }

std::string png() {
    std::vector<uint8_t> rgb(4 * 4 * 3, 0x40), bytes;
    std::string error;
    QuorvaneHost::PngEncoder::encode(rgb.data(), 4, 4, 6, bytes, error);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(CoverFetcherTest, OnlyTheNewestRequestIsDeliveredAndAnEarlierSlowOneIsCancelled) {
    LoopbackHTTPServer server;
    ASSERT_TRUE(server.isRunning());
    LoopbackHTTPServer::Response silent;
    silent.kind = LoopbackHTTPServer::Kind::kSilent;
    server.answer("/never.png", silent);
    server.answer("/now.png", LoopbackHTTPServer::body(png()));
    Deliveries deliveries;
    CoverFetcher fetcher(deliveries.receiver());

    fetcher.fetch(picture(server.url("/never.png")));
    ASSERT_TRUE(waitForFirstRequest(server)) << "the first download never started";
    fetcher.fetch(picture(server.url("/now.png")));

    ASSERT_TRUE(deliveries.waitFor(1));
    fetcher.stop();
    std::lock_guard<std::mutex> lock(deliveries.mutex);
    EXPECT_EQ(deliveries.urls, std::vector<std::string>{server.url("/now.png")}) << "the earlier one was cancelled";
    EXPECT_TRUE(deliveries.withCover[0]);
}

TEST(CoverFetcherTest, StoppingDuringADownloadFromAServerThatNeverAnswersEndsItSoon) {
    LoopbackHTTPServer server;
    ASSERT_TRUE(server.isRunning());
    LoopbackHTTPServer::Response silent;
    silent.kind = LoopbackHTTPServer::Kind::kSilent;
    server.answer("/never.png", silent);
    Deliveries deliveries;
    CoverFetcher fetcher(deliveries.receiver());
    fetcher.fetch(picture(server.url("/never.png")));
    ASSERT_TRUE(waitForFirstRequest(server)) << "the download never started";

    const auto stopping = std::chrono::steady_clock::now();
    fetcher.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count();

    // Well before the download's own 5 s limit: libcurl looks at the request about once a second.
    EXPECT_LT(seconds, 2.5);
    std::lock_guard<std::mutex> lock(deliveries.mutex);
    EXPECT_TRUE(deliveries.urls.empty()) << "a cancelled download is not delivered";
}

TEST(CoverFetcherTest, AFollowedLocalFileGivesThePictureBesideItAndItsReleaseButNothingElseDoes) {
    PlayerTest::TemporaryFolder folder;
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "song.flac", 1.0, 22050, 220.0, 330.0, 0.3,
                                          SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    {
        TagLib::FLAC::File file((folder / "song.flac").c_str());
        file.xiphComment(true)->addField("MUSICBRAINZ_ALBUMID", "6b1e0a52-3c7d-4f88-9a21-0c5d8e7f6a43");
        ASSERT_TRUE(file.save());
    }
    PlayerTest::writeFile(folder / "cover.png", png());
    ASSERT_EQ(::mkfifo((folder / "pipe.flac").c_str(), 0600), 0);

    Deliveries deliveries;
    CoverFetcher fetcher(deliveries.receiver());
    fetcher.fetch(CoverSource{"file://" + (folder / "song.flac"), true});
    ASSERT_TRUE(deliveries.waitFor(1));
    // A pipe would block a reader forever: it is never opened.
    fetcher.fetch(CoverSource{"file://" + (folder / "pipe.flac"), true});
    ASSERT_TRUE(deliveries.waitFor(2));
    fetcher.stop();
    std::lock_guard<std::mutex> lock(deliveries.mutex);
    EXPECT_EQ(deliveries.withCover, (std::vector<bool>{true, false}));
    EXPECT_EQ(deliveries.releaseIds, (std::vector<std::string>{"6b1e0a52-3c7d-4f88-9a21-0c5d8e7f6a43", ""}));
}
