// Downloads against a loopback server the test starts: honest answers arrive whole, hostile
// ones (huge, trickling, silent, failing, redirecting elsewhere, cut short) never complete and
// say why, a server that cannot be reached fails quietly, and the worker always ends within its
// limits.

#include "VisualDownloadQueue.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "LoopbackHTTPServer.h"
#include "VisualDataStore.h"
#include "VisualNetwork.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualString.h"
#include "VisualThreadingManager.h"
#include "VisualTiming.h"

using namespace Orbel;
using QuorvaneTest::HostileAnswer;
using QuorvaneTest::LoopbackHTTPServer;
using Kind = QuorvaneTest::LoopbackHTTPServer::Kind;

namespace {

// Short limits, so that the hostile cases end in well under a second each.
constexpr uint32_t kConnectLimitInMS = 1000;
// Larger than the inactivity limit on purpose: a server that sends nothing is given up after 600
// ms, so the 1500 ms matter for answers that keep bytes coming.
constexpr uint32_t kTotalLimitInMS = 1500;
constexpr uint32_t kInactivityLimitInMS = 600;
// What the worker may take beyond its limit: a wake-up and a round.
constexpr uint32_t kSlackInMS = 1000;

// Begins with the defaults and shortens three times only, so everything else in the limits keeps
// the value the program runs with.
VisualDownloadQueue::Limits testLimits() {
    VisualDownloadQueue::Limits limits = VisualDownloadQueue::defaultLimits();
    limits.transfer.connectTimeoutInMS = kConnectLimitInMS;
    limits.transfer.totalTimeoutInMS = kTotalLimitInMS;
    limits.inactivityTimeoutInMS = kInactivityLimitInMS;
    return limits;
}

/// Strings that arrived through kStringWithIdentifierLoadedAndCreatedMsg with the identifier.
int countArrivals(const VisualItemIdentifier& identifier) {
    int arrivals = 0;
    VisualNotificationQueue::update();
    // Empties the whole queue and drops what does not match, so a second call counts only what was
    // queued since the first, whichever identifier it asks for.
    while (VisualNotificationQueue::size() > 0) {
        VisualNotification notification = VisualNotificationQueue::pop();
        if (notification.getKey() == kStringWithIdentifierLoadedAndCreatedMsg &&
            notification.getIdentifier() == identifier)
            ++arrivals;
    }
    return arrivals;
}

}  // namespace

// Every test gets a server and a request identifier of its own, but the queue, the network and the
// notifications are reached through static calls and outlive the test. TearDown() therefore has to
// bring them back to their starting state, or one test's download or limits would leak into the
// next.
class VisualDownloadQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // server that did not start. TearDown() is still called.
        ASSERT_TRUE(server.isRunning());
        VisualDownloadQueue::setLimits(testLimits());
    }
    void TearDown() override {
        // The network goes first, which stops a download still running. The server is a member and
        // is destroyed only after TearDown(), so it is still there while the worker ends.
        VisualNetwork::dispose();
        VisualThreadingManager::dispose();
        VisualNotificationQueue::dispose();
        VisualDownloadQueue::setLimits(VisualDownloadQueue::defaultLimits());
        VisualTiming::dispose();
    }

    /// Starts the worker as the render step does and waits for it to end; answers the real
    /// time it took, in milliseconds.
    long long runWorkerToEnd() {
        const auto start = std::chrono::steady_clock::now();
        // These are EXPECT and not ASSERT because GoogleTest's fatal assertions return without a
        // value and so compile only in functions returning void.
        EXPECT_TRUE(VisualNetwork::startDownloadThreadIfNeeded());
        // Waits up to 1500 + 4 x 1000 = 5500 ms, well beyond the 2500 ms the hostile cases allow.
        // A worker that is late but does end is thus reported with the time it took, not just as a
        // wait that ran out.
        EXPECT_TRUE(VisualDownloadQueue::waitForWorkerToEnd(kTotalLimitInMS + 4 * kSlackInMS));
        VisualThreadingManager::update();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }

    LoopbackHTTPServer server;
    VisualItemIdentifier requestIdentifier;
};

TEST_F(VisualDownloadQueueTest, AnHonestAnswerArrivesWholeAfterOneBareGet) {
    server.answer("/version.txt", LoopbackHTTPServer::body("2.1.8|http://a.example/info|http://a.example/get\n"));
    VisualString target;
    ASSERT_TRUE(target.initWithContentsOfURL(server.url("/version.txt").c_str(), requestIdentifier));
    runWorkerToEnd();

    // The line break at the end belongs to the expected text: the body is kept as it was sent, not
    // trimmed.
    EXPECT_EQ(std::string(target.getUtf8Representation()), "2.1.8|http://a.example/info|http://a.example/get\n");
    EXPECT_EQ(countArrivals(requestIdentifier), 1);
    // Fatal, because the next statement takes the first request without looking whether there is
    // one.
    ASSERT_EQ(server.numberOfRequests(), 1u);
    // One GET with the user agent, and nothing about the user beyond it.
    const std::string request = server.requests()[0];
    const std::string expected = "GET /version.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                 "\r\nUser-Agent: Orbel Remote Access/1.0\r\n\r\n";
    // Compares the whole request text, so one more header, a different order of headers or a
    // second line break too many fails the test. Whoever changes the user agent has to change it
    // here too.
    EXPECT_EQ(request, expected);
}

TEST_F(VisualDownloadQueueTest, RedirectsToTheWebAreFollowedAFewTimes) {
    // One hop, to an absolute address on the same server. The text and the notification still
    // belong to the first request: the caller never learns of the second address.
    server.answer("/old", LoopbackHTTPServer::redirect(server.url("/new")));
    server.answer("/new", LoopbackHTTPServer::body("moved text"));
    VisualString target;
    ASSERT_TRUE(target.initWithContentsOfURL(server.url("/old").c_str(), requestIdentifier));
    runWorkerToEnd();
    EXPECT_EQ(std::string(target.getUtf8Representation()), "moved text");
    EXPECT_EQ(countArrivals(requestIdentifier), 1);
}

// Takes over the server, the limits and the clean-up of the plain fixture. Each answer becomes a
// test with a fresh fixture, so one hostile answer cannot disturb the next.
class VisualDownloadQueueHostileTest : public VisualDownloadQueueTest,
                                       public ::testing::WithParamInterface<HostileAnswer> {};

TEST_P(VisualDownloadQueueHostileTest, NeverCompletesAndTheWorkerEndsWithinItsLimits) {
    server.answer("/version.txt", GetParam().response);
    auto target = std::make_unique<VisualString>();
    ASSERT_TRUE(target->initWithContentsOfURL(server.url("/version.txt").c_str(), requestIdentifier));
    // Opened after the address was accepted, so the lines checked below come from the worker's run
    // and not from queueing the request.
    QuorvaneTest::LogCapture log;
    const long long elapsed = runWorkerToEnd();
    const std::vector<std::string> logLines = log.lines();

    // At most 1500 + 1000 = 2500 ms, whichever limit or error ended the transfer.
    EXPECT_LE(elapsed, kTotalLimitInMS + kSlackInMS) << GetParam().name;
    EXPECT_EQ(target->getNumberOfCharacters(), 0u) << GetParam().name;
    EXPECT_FALSE(target->hasData()) << GetParam().name;
    EXPECT_EQ(countArrivals(requestIdentifier), 0) << GetParam().name;
    EXPECT_FALSE(VisualDownloadQueue::downloadIsInProgress());
    EXPECT_FALSE(logLines.empty()) << GetParam().name << ": a failed download says why";
}

// Each entry is meant to fail for one reason. The 404 and 500 answers carry well-formed text, so
// only the status can rule them out. The 20 MB body comes with and without its length, because a
// cap checked only against an announced length would miss the second. 64 x 1024 + 1 = 65537 bytes
// is the smallest body over the cap. The last entry redirects /version.txt to itself, so only a
// bound on the number of hops or on the time ends it.
INSTANTIATE_TEST_SUITE_P(
    Answers, VisualDownloadQueueHostileTest,
    ::testing::Values(
        HostileAnswer{"20 MB announced", LoopbackHTTPServer::body(std::string(20 * 1024 * 1024, 'x'))},
        HostileAnswer{"20 MB unannounced",
                      LoopbackHTTPServer::withKind(Kind::kBodyWithoutLength, std::string(20 * 1024 * 1024, 'x'))},
        HostileAnswer{"one byte over the cap",
                      LoopbackHTTPServer::withKind(Kind::kBodyWithoutLength, std::string(64 * 1024 + 1, 'x'))},
        HostileAnswer{"trickle forever", LoopbackHTTPServer::withKind(Kind::kTrickle, "", 50)},
        HostileAnswer{"silence", LoopbackHTTPServer::withKind(Kind::kSilent)},
        HostileAnswer{"cut short", LoopbackHTTPServer::withKind(Kind::kShortBody, "2.1.8|http://a|http://b")},
        HostileAnswer{"404", LoopbackHTTPServer::body("2.1.8|http://a|http://b", 404)},
        HostileAnswer{"500", LoopbackHTTPServer::body("2.1.8|http://a|http://b", 500)},
        HostileAnswer{"redirect to file", LoopbackHTTPServer::redirect("file:///etc/passwd")},
        HostileAnswer{"redirect to ftp", LoopbackHTTPServer::redirect("ftp://127.0.0.1/version.txt")},
        HostileAnswer{"redirect to gopher", LoopbackHTTPServer::redirect("gopher://127.0.0.1/version.txt")},
        HostileAnswer{"redirect loop", LoopbackHTTPServer::redirect("/version.txt")}));

// A machine offline (or a server that is down) fails every show's update check: the download
// fails, without a warning each time.
TEST_F(VisualDownloadQueueTest, AServerThatCannotBeReachedFailsWithoutAWarning) {
    // A loopback port that was just free: nothing listens there.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind() lets the system choose a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Reads back the port the system chose; until this call the structure still holds 0. The
    // length is passed by pointer because getsockname() both reads and writes it.
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);
    // The port is stored in network byte order and has to be turned round before it is printed, or
    // the address would name another port on a little-endian machine.
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/version.txt";

    VisualString target;
    ASSERT_TRUE(target.initWithContentsOfURL(url.c_str(), requestIdentifier));
    QuorvaneTest::LogCapture log;
    runWorkerToEnd();
    const std::vector<std::string> logLines = log.lines();
    EXPECT_EQ(countArrivals(requestIdentifier), 0);
    EXPECT_FALSE(target.hasData());
    // The message is evaluated only when the expectation fails, which means there is at least one
    // line, so front() is never asked of an empty list.
    EXPECT_TRUE(logLines.empty()) << logLines.front();
}

TEST_F(VisualDownloadQueueTest, TheWorkerSleepsWhileNothingArrives) {
    // A server that never answers: the worker waits out the inactivity limit in the client's
    // wait. Polling would burn the whole time on the processor; sleeping costs next to nothing.
    server.answer("/silent", LoopbackHTTPServer::withKind(Kind::kSilent));
    VisualString target;
    ASSERT_TRUE(target.initWithContentsOfURL(server.url("/silent").c_str(), requestIdentifier));
    timespec before{}, after{};
    // This clock adds up the processor time of all threads of the process, so it sees the worker
    // although the test's own thread does the reading. The server's work and the test's own count
    // as well.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    const long long elapsed = runWorkerToEnd();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    // The nanosecond part may be negative when a second has turned over, and the seconds make up
    // for it: from 1.9 s to 2.1 s gives 1000 - 800 = 200 ms.
    const double processorMS = (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    // Shows that the worker did wait. A download that failed at once would say nothing about how
    // the waiting is done.
    EXPECT_GE(elapsed, kInactivityLimitInMS);
    // A tenth of the elapsed time: a wait of 600 ms may cost less than 60 ms of processor time.
    EXPECT_LT(processorMS, elapsed / 10.0) << "the worker kept the processor busy while it waited";
}

TEST_F(VisualDownloadQueueTest, AStringJustUnderTheCapStillArrives) {
    // Exactly 65536 bytes, the largest body that is taken. One byte more is the hostile case "one
    // byte over the cap", so the two tests together fix the limit from both sides.
    server.answer("/big", LoopbackHTTPServer::withKind(Kind::kBodyWithoutLength, std::string(64 * 1024, 'y')));
    VisualString target;
    ASSERT_TRUE(target.initWithContentsOfURL(server.url("/big").c_str(), requestIdentifier));
    runWorkerToEnd();
    EXPECT_EQ(target.getNumberOfCharacters(), 64u * 1024u);
}

TEST_F(VisualDownloadQueueTest, AddressesOtherThanWebPagesAreRefusedBeforeAnyRequest) {
    // The path alone is as long as a whole address may be, so scheme, host and port push the
    // address over the limit.
    const std::string longPath(VisualDownloadQueue::kMaximumURLLength, 'a');
    // Besides foreign schemes, the list has control characters inside otherwise good addresses: a
    // line break, DEL, and U+0085 as its two UTF-8 bytes. A line break let through could start a
    // new line in the request.
    const std::string refused[] = {"file:///etc/passwd", "javascript:alert(1)", "ftp://127.0.0.1/x",
                                   server.url("/a\nb"), server.url("/a\x7f"), server.url("/\xc2\x85"),
                                   "http:///path-without-host", "-http://127.0.0.1/", "", server.url("/" + longPath)};
    for (const std::string& url : refused) {
        VisualString target;
        EXPECT_FALSE(target.initWithContentsOfURL(url.c_str(), requestIdentifier)) << url;
    }
    // None of the addresses was queued, so there is nothing to start a worker for.
    EXPECT_FALSE(VisualNetwork::startDownloadThreadIfNeeded());
    EXPECT_EQ(server.numberOfRequests(), 0u);
    // The creating variant answers null for a refused address and not an empty string object.
    EXPECT_EQ(VisualString::createWithContentsOfURL("file:///etc/passwd", requestIdentifier), nullptr);
}

TEST_F(VisualDownloadQueueTest, RemovalReachesOnlyDownloadsTheWorkerHasTakenOver) {
    server.answer("/now", LoopbackHTTPServer::body("arrives"));
    VisualString early;
    ASSERT_TRUE(early.initWithContentsOfURL(server.url("/now").c_str(), requestIdentifier));
    // Not taken over yet: not found, and it completes.
    EXPECT_FALSE(VisualNetwork::removeDownload(requestIdentifier));
    runWorkerToEnd();
    EXPECT_EQ(countArrivals(requestIdentifier), 1);

    // A trickling answer keeps the download alive long enough to be removed while it runs.
    server.answer("/slow", LoopbackHTTPServer::withKind(Kind::kTrickle, "", 50));
    VisualString late;
    VisualItemIdentifier lateRequest;
    ASSERT_TRUE(late.initWithContentsOfURL(server.url("/slow").c_str(), lateRequest));
    ASSERT_TRUE(VisualNetwork::startDownloadThreadIfNeeded());
    const auto start = std::chrono::steady_clock::now();
    // Removal answers false until the worker has taken the download over, so it is tried again
    // until it succeeds. The two seconds keep the test from hanging if it never does.
    while (!VisualNetwork::removeDownloadForObject(late.getIdentifier()) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
        std::this_thread::yield();
    // Left alone, the trickle would run to the total limit of 1500 ms. Waiting only 1000 ms shows
    // that the removal ended the worker.
    EXPECT_TRUE(VisualDownloadQueue::waitForWorkerToEnd(kSlackInMS));
    EXPECT_EQ(late.getNumberOfCharacters(), 0u);
    EXPECT_EQ(countArrivals(lateRequest), 0);
}

TEST_F(VisualDownloadQueueTest, DisposeStopsARunningDownloadAtOnce) {
    server.answer("/slow", LoopbackHTTPServer::withKind(Kind::kTrickle, "", 50));
    VisualString target;
    ASSERT_TRUE(target.initWithContentsOfURL(server.url("/slow").c_str(), requestIdentifier));
    ASSERT_TRUE(VisualNetwork::startDownloadThreadIfNeeded());
    while (server.numberOfRequests() == 0) std::this_thread::yield();
    // The clock starts once the server has seen the request, so dispose() meets a transfer under
    // way and not one still queued.
    const auto start = std::chrono::steady_clock::now();
    // TearDown() disposes of the network again, so a second call has to be harmless.
    VisualNetwork::dispose();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // 500 ms is below both the inactivity limit of 600 ms and the total limit of 1500 ms, so
    // neither of them can be what ended the download.
    EXPECT_LT(elapsed, std::chrono::milliseconds(500));
    EXPECT_FALSE(VisualDownloadQueue::downloadIsInProgress());
    EXPECT_EQ(target.getNumberOfCharacters(), 0u);
    EXPECT_EQ(countArrivals(requestIdentifier), 0);
}

TEST_F(VisualDownloadQueueTest, NormalizedURLsAreEscapedExactlyOnce) {
    struct Case {
        const char* input;
        const char* expected;  // null: refused
    } cases[] = {
        {"http://example.org/a b", "http://example.org/a%20b"},
        {"http://example.org/a%20b", "http://example.org/a%20b"},
        {"http://example.org/a%2520b", "http://example.org/a%2520b"},
        {"http://example.org/\xc3\xa9t\xc3\xa9", "http://example.org/%C3%A9t%C3%A9"},
        {"http://example.org/%C3%A9", "http://example.org/%C3%A9"},
        {"http://example.org/q?x=1&y=[2]#top", "http://example.org/q?x=1&y=[2]#top"},
        {"http://example.org/100%", "http://example.org/100%25"},
        {"http://example.org/%ff", nullptr},
    };
    // Escapes already present stay as they are: %20 is not escaped again and %2520 is not decoded
    // to %20. A percent sign without two hex digits after it is a plain character and becomes %25.
    // %ff is a proper escape, but the byte it stands for is not valid UTF-8, so the address is
    // refused.
    for (const Case& testCase : cases) {
        // The caller owns the result, which the unique_ptr frees. The string passed in is a
        // temporary that is gone after this statement, so the result must not refer to it.
        std::unique_ptr<VisualString> normalized(VisualNetwork::createNormalizedURLString(VisualString(testCase.input)));
        if (!testCase.expected) {
            EXPECT_EQ(normalized, nullptr) << testCase.input;
            continue;
        }
        // Fatal because the next line uses the pointer; it also ends the test, leaving the
        // remaining cases unchecked.
        ASSERT_NE(normalized, nullptr) << testCase.input;
        EXPECT_EQ(std::string(normalized->getUtf8Representation()), testCase.expected);
    }
}
