// The update check against a loopback server the test starts: the file is fetched with one
// request only when checking is on, read the way the version format says, and its pages are
// handed to the browser only when they are web pages. The browser is a stand-in xdg-open on
// PATH that records its arguments.

#include "VisualUpdateManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "LoopbackHTTPServer.h"
#include "OpenerRecordingFolder.h"
#include "VisualConfiguration.h"
#include "VisualDownloadQueue.h"
#include "VisualNetwork.h"
#include "VisualNotificationQueue.h"
#include "VisualPageOpener.h"
#include "VisualPreferences.h"
#include "VisualString.h"
#include "VisualThreadingManager.h"
#include "VisualTiming.h"

using namespace Orbel;
using QuorvaneTest::LoopbackHTTPServer;
using QuorvaneTest::noOpenerWasStarted;
using QuorvaneTest::waitForOpeners;

namespace {

// The path the check requests below the server's origin; the loopback server must answer under
// exactly this path.
const char kVersionPath[] = "/quorvane/download/current_version_mac.txt";

}  // namespace

// Each test gets its own server and its own folder that records openers. The managers are static
// and would carry state into the next test, so the teardown disposes of them all.
class VisualUpdateManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isRunning());
        // The origin is known only once the server runs, so the address is passed through the
        // environment at run time.
        setenv("QUORVANE_UPDATE_SERVER", server.origin().c_str(), 1);
        VisualPreferences::setDefaultValues();
    }
    void TearDown() override {
        // The network and its workers are taken down before the update manager, the queue and the
        // preferences, so that no download is still running when those go.
        VisualNetwork::dispose();
        VisualThreadingManager::dispose();
        VisualUpdateManager::dispose();
        VisualNotificationQueue::dispose();
        VisualPreferences::dispose();
        VisualTiming::dispose();
    }

    /// Serves the file, runs the check and the download as the render step would, then evaluates.
    bool evaluateAnswer(const std::string& file) {
        server.answer(kVersionPath, LoopbackHTTPServer::body(file));
        VisualUpdateManager::checkForUpdate();
        // False means that nothing was queued, for instance because the check is off; then there
        // is no worker to wait for.
        if (VisualNetwork::startDownloadThreadIfNeeded()) {
            EXPECT_TRUE(VisualDownloadQueue::waitForWorkerToEnd(5000));
        }
        // Lets the threading manager reap the ended worker, as a frame would, before the answer is
        // evaluated.
        VisualThreadingManager::update();
        return VisualUpdateManager::evaluateUpdateInformation();
    }

    QuorvaneTest::OpenerRecordingFolder folder;
    LoopbackHTTPServer server;
};

TEST_F(VisualUpdateManagerTest, OnlyANewerVersionAnnouncesAnUpdate) {
    // The plug-in is 2.1.7.
    ASSERT_EQ(VisualConfiguration::majorReleaseNumber(), 2);
    ASSERT_EQ(VisualConfiguration::minorReleaseNumber(), 1);
    ASSERT_EQ(VisualConfiguration::releaseRevisionNumber(), 7);
    // Numbers compare from the left: 2.0.9 is older than 2.1.7 despite its higher last number, and
    // 3.0.0 is newer despite its zeros. Each number is reduced to 8 bits first, so 263 - 256 = 7
    // equals the present revision, while 264 - 256 = 8 exceeds it.
    const struct {
        const char* version;
        bool newer;
    } cases[] = {
        {"2.1.8", true},   {"2.2.0", true},   {"3.0.0", true},   {"2.1.7", false}, {"2.0.9", false},
        {"1.9.9", false},  {"2.1.263", false},  // 263 keeps its low 8 bits: 7
        {"2.1.264", true},                        // 264 reads as 8
        {"  2 .1x.8", true},                      // atoi: leading blanks, digits up to the first other
        {"2.1", false},    {"2", false},     {"", false},      {"x.y.z", false},
        {"2.1.7.9", false},                       // numbers after the third are ignored
        {"-254.0.0", false},                      // -254 is 2 in 8 bits: 2.0.0
        {"+3.0.0", true},
        {"2.1.99999999999999999999", true},       // far beyond int: low 8 bits of the value, 255
        {"2.1.4294967303", false},                // 2^32 + 7: no wrap through int, 7
    };
    // The manager is not disposed of between cases, so a false after a true also shows that an
    // earlier announcement does not linger.
    for (const auto& testCase : cases) {
        const std::string file = std::string(testCase.version) + "|http://quorvane.example/info|http://quorvane.example/get";
        EXPECT_EQ(evaluateAnswer(file), testCase.newer) << testCase.version;
    }
}

TEST_F(VisualUpdateManagerTest, FieldsAreTrimmedAndEmptyOnesSkipped) {
    // Empty fields do not count, so the version is the first field with content although two
    // separators precede it. Blanks, tabs and line ends around a field are dropped, and the fourth
    // field is ignored.
    EXPECT_TRUE(evaluateAnswer("|| 2.1.8 |\thttp://quorvane.example/info\r\n||http://quorvane.example/get\n|extra"));
    EXPECT_EQ(VisualUpdateManager::getVersionString(), "2.1.8");
    EXPECT_EQ(VisualUpdateManager::getMoreInfoURLString(), "http://quorvane.example/info");
    EXPECT_EQ(VisualUpdateManager::getDownloadURLString(), "http://quorvane.example/get");
}

TEST_F(VisualUpdateManagerTest, HostileFilesAnnounceNothing) {
    // 9.9.9 is newer than 2.1.7, so only the refusal of a field can keep these from being
    // announced. Literals are split after an escape such as \x01 because a following f or e would
    // be read as another hex digit. The last entry passes its length, 63, since construction from
    // a plain literal would end at the NUL.
    const std::string hostile[] = {
        "9.9.9|file:///etc/passwd|http://quorvane.example/get",
        "9.9.9|http://quorvane.example/info|javascript:alert(1)",
        "9.9.9|http://quorvane.example/in\x01" "fo|http://quorvane.example/get",
        "9.9.9|http://quorvane.example/info|http://quorvane.example/g\x7f" "et",
        "9.9.9|-http://quorvane.example/info|http://quorvane.example/get",
        "9.9.9|http://quorvane.example/info",  // no download page
        "9.9.9|http://quorvane.example/\xff\xfe|http://quorvane.example/get",
        "\xc0\xaf" "9.9.9|http://quorvane.example/info|http://quorvane.example/get",
        // The browser would get the address cut at the NUL, not the one checked.
        std::string("9.9.9|http://quorvane.example/in\0fo|http://quorvane.example/get", 63),
    };
    for (const std::string& file : hostile) {
        QuorvaneTest::LogCapture log;
        const bool announced = evaluateAnswer(file);
        log.lines();
        // One bad field refuses the whole notice, even when the version and the other address are
        // fine.
        EXPECT_FALSE(announced) << file;
        VisualUpdateManager::dispose();  // each file stands alone
    }
}

TEST_F(VisualUpdateManagerTest, ANoticeWithoutADownloadPageNeverTakesAnEarlierOne) {
    const std::string full = "2.1.8|http://quorvane.example/info|http://quorvane.example/get";
    // Takes a pointer and a length, so the text needs no terminator and may contain a NUL. This
    // first notice leaves a download address behind that the second one must not inherit.
    ASSERT_TRUE(VisualUpdateManager::evaluateUpdateInformationText(full.data(), full.size()));
    const std::string withoutDownload = "9.9.9|http://quorvane.example/info";
    QuorvaneTest::LogCapture log;
    EXPECT_FALSE(VisualUpdateManager::evaluateUpdateInformationText(withoutDownload.data(), withoutDownload.size()));
    log.lines();
    // The refused notice must clear the old address; otherwise version 9.9.9 would be paired with
    // the download of 2.1.8.
    EXPECT_EQ(VisualUpdateManager::getDownloadURLString(), "");
}

TEST_F(VisualUpdateManagerTest, TextGivenDirectlyReadsAsTheSameDownload) {
    // Covers accepted, trimmed, byte-order-marked, malformed, not newer and NUL-containing texts.
    // No expected result is listed, because the test only demands that both routes agree.
    const std::string files[] = {
        "2.1.8|http://quorvane.example/info|http://quorvane.example/get",
        "|| 2.1.8 |\thttp://quorvane.example/info\r\n||http://quorvane.example/get\n|extra",
        "\xEF\xBB\xBF" "3.0.0|https://quorvane.example/info|https://quorvane.example/get",
        "9.9.9|http://quorvane.example/\xff\xfe|http://quorvane.example/get",
        "2.1.7|http://quorvane.example/info|http://quorvane.example/get",
        std::string("9.9.9|http://quorvane.example/info\0|http://quorvane.example/get", 63),
    };
    for (const std::string& file : files) {
        QuorvaneTest::LogCapture log;
        const bool downloaded = evaluateAnswer(file);
        // Copied before dispose() clears the manager, so that the second route starts empty and
        // cannot pass on values left by the first.
        const std::string version = VisualUpdateManager::getVersionString();
        const std::string download = VisualUpdateManager::getDownloadURLString();
        VisualUpdateManager::dispose();
        EXPECT_EQ(VisualUpdateManager::evaluateUpdateInformationText(file.data(), file.size()), downloaded) << file;
        EXPECT_EQ(VisualUpdateManager::getVersionString(), version) << file;
        EXPECT_EQ(VisualUpdateManager::getDownloadURLString(), download) << file;
        log.lines();
        VisualUpdateManager::dispose();
    }
}

TEST_F(VisualUpdateManagerTest, TheCheckSendsOneRequestOnlyWhenItIsOn) {
    server.answer(kVersionPath, LoopbackHTTPServer::body("2.1.8|http://a.example/i|http://a.example/d"));
    VisualPreferences::setValue(VisualPreferences::kCheckForUpdate, false);
    // The changed setting is also stored, and the check is expected to follow it from the next
    // call on.
    ASSERT_TRUE(VisualPreferences::storeValues());
    VisualUpdateManager::checkForUpdate();
    // No thread may start, because the check queued nothing; the request count confirms that the
    // server was not contacted.
    EXPECT_FALSE(VisualNetwork::startDownloadThreadIfNeeded());
    EXPECT_EQ(server.numberOfRequests(), 0u);

    VisualPreferences::setValue(VisualPreferences::kCheckForUpdate, true);
    ASSERT_TRUE(VisualPreferences::storeValues());
    setenv("QUORVANE_UPDATE_SERVER", "", 1);  // an empty server turns the check off
    VisualUpdateManager::checkForUpdate();
    EXPECT_FALSE(VisualNetwork::startDownloadThreadIfNeeded());
    EXPECT_EQ(server.numberOfRequests(), 0u);

    setenv("QUORVANE_UPDATE_SERVER", server.origin().c_str(), 1);
    VisualUpdateManager::checkForUpdate();
    VisualUpdateManager::checkForUpdate();  // still under way: not a second request
    ASSERT_TRUE(VisualNetwork::startDownloadThreadIfNeeded());
    ASSERT_TRUE(VisualDownloadQueue::waitForWorkerToEnd(5000));
    ASSERT_EQ(server.numberOfRequests(), 1u);
    // rfind with position 0 can match only at the very start, so this tests that the request
    // begins with the expected request line.
    EXPECT_EQ(server.requests()[0].rfind(std::string("GET ") + kVersionPath + " HTTP/1.1\r\n", 0), 0u);
    EXPECT_TRUE(VisualUpdateManager::evaluateUpdateInformation());
}

TEST_F(VisualUpdateManagerTest, TheServerComesFromTheEnvironmentOrTheBuild) {
    setenv("QUORVANE_UPDATE_SERVER", "http://updates.example.net/", 1);
    // The trailing slash of the server and the leading slash of the path must merge into one.
    EXPECT_STREQ(VisualConfiguration::currentVersionInformationURL(),
                 "http://updates.example.net/quorvane/download/current_version_mac.txt");
    setenv("QUORVANE_UPDATE_SERVER", "", 1);
    // Empty and unset differ: an empty variable yields an empty URL, which turns the check off,
    // whereas an unset one falls back to the server compiled in through the macro of the same
    // name.
    EXPECT_STREQ(VisualConfiguration::currentVersionInformationURL(), "");
    unsetenv("QUORVANE_UPDATE_SERVER");
    EXPECT_EQ(std::string(VisualConfiguration::currentVersionInformationURL()),
              std::string(QUORVANE_UPDATE_SERVER) + kVersionPath);
}

TEST_F(VisualUpdateManagerTest, PagesOpenWithTheURLAsTheOpenersOneArgument) {
    // The ampersand, question mark and hash here, and the blank in the download address, would be
    // split or interpreted if the command went through a shell.
    const std::string moreInfo = "https://quorvane.example/news?v=2.1.8&lang=en#top";
    const std::string download = "http://quorvane.example/get/quorvane 2.1.8.deb";
    ASSERT_TRUE(evaluateAnswer("2.1.8|" + moreInfo + "|" + download));
    QuorvaneTest::LogCapture log;
    VisualUpdateManager::getMoreInfoAboutAvailableUpdate();
    // Waiting for the first opener before starting the second keeps the order of the two records
    // fixed.
    const int firstOpeners = waitForOpeners();
    VisualUpdateManager::doDownloadAvailableUpdate();
    const int secondOpeners = waitForOpeners();
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(firstOpeners, 1);
    EXPECT_EQ(secondOpeners, 1);
    // Each record is the number of arguments followed by the arguments, so the 1 proves that the
    // address with the blank arrived in one piece.
    EXPECT_EQ(folder.opened(), "1\n" + moreInfo + "\n1\n" + download + "\n");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "no Err"), 2);
}

TEST_F(VisualUpdateManagerTest, AnythingButAWebPageIsNeverHandedToTheOpener) {
    // Besides foreign schemes the list has leading dashes, which an opener could take for options,
    // a line break, and the bytes C2 9B, which are the control character U+009B in UTF-8. The last
    // address exceeds the length limit by the 7 characters of its scheme prefix.
    const std::string refused[] = {"",
                                   "file:///etc/passwd",
                                   "javascript:alert(1)",
                                   "--help",
                                   "-http://quorvane.example/",
                                   "http://quorvane.example/a\nb",
                                   "http://quorvane.example/\xc2\x9b",
                                   "http://" + std::string(VisualPageOpener::kMaximumURLLength, 'a')};
    for (const std::string& url : refused) {
        QuorvaneTest::LogCapture log;
        VisualUpdateManager::launchBrowserToOpenURL(url.c_str());
        EXPECT_TRUE(log.contains("Err launch: ")) << url;
    }
    // Asked once after the loop, so it covers all the addresses; the log alone would not show that
    // nothing was launched.
    EXPECT_TRUE(noOpenerWasStarted());
}

TEST_F(VisualUpdateManagerTest, AMissingOpenerIsReported) {
    setenv("PATH", (folder.path + "/empty").c_str(), 1);
    QuorvaneTest::LogCapture log;
    VisualUpdateManager::launchBrowserToOpenURL("http://quorvane.example/");
    // The text after the program name is the system's message for ENOENT, so the launch failure
    // must reach the caller with its error code intact.
    EXPECT_TRUE(log.contains("Err launch: xdg-open: No such file or directory"));
    EXPECT_TRUE(noOpenerWasStarted());
}
