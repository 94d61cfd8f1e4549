// The update notice as the render step drives it: the update information comes from a loopback
// server the test starts, time from the test clock, pixels are read back from an offscreen
// canvas. The keys i and d reach a stand-in xdg-open on PATH that records its arguments.

#include "UpdateServiceActor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "GraphicsSanitizerSupport.h"
#include "LoopbackHTTPServer.h"
#include "OpenerRecordingFolder.h"
#include "OffscreenGraphics.h"
#include "OffscreenStage.h"
#include "TestClock.h"
#include "TestPictureFiles.h"
#include "VisualAnimationQueue.h"
#include "VisualAudioLab.h"
#include "VisualCanvasDevice.h"
#include "VisualCustomization.h"
#include "VisualDataStore.h"
#include "VisualDownloadQueue.h"
#include "VisualGraphics.h"
#include "VisualMainAction.h"
#include "VisualNetwork.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStageControl.h"
#include "VisualThreadingManager.h"
#include "VisualTiming.h"
#include "VisualUpdateManager.h"

using namespace Orbel;
using QuorvaneTest::LoopbackHTTPServer;
using QuorvaneTest::noOpenerWasStarted;
using QuorvaneTest::waitForOpeners;

namespace {

constexpr int32_t kCanvasWidth = 640;
constexpr int32_t kCanvasHeight = 360;
const char kVersionPath[] = "/quorvane/download/current_version_mac.txt";
const char kMoreInfoURL[] = "https://quorvane.example/news/2.2.0";
const char kDownloadURL[] = "https://quorvane.example/get/2.2.0";

int redOf(uint32_t word) { return static_cast<int>((word >> 16) & 0xFF); }
int greenOf(uint32_t word) { return static_cast<int>((word >> 8) & 0xFF); }
int blueOf(uint32_t word) { return static_cast<int>(word & 0xFF); }

/// Yellow: red and green alike and well above blue.
bool isYellow(uint32_t word) {
    return redOf(word) > 40 && std::abs(redOf(word) - greenOf(word)) < 24 && blueOf(word) * 2 < redOf(word);
}

}  // namespace

class UpdateServiceActorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isRunning());
        setenv("QUORVANE_UPDATE_SERVER", server.origin().c_str(), 1);
        VisualPreferences::setDefaultValues();
        VisualCustomization::setDefaultPreferenceValues();
        ASSERT_TRUE(canvas.isReady());
        VisualPlayerState::getInstance()->setPlayerShowMode(kIsShowing);
        VisualStageControl::getInstance();
    }
    void TearDown() override {
        VisualCanvasDevice::setCurrent(&canvas.graphics());
        VisualMainAction::closeThreads();
        VisualStageControl::dispose();
        VisualAnimationQueue::dispose();
        VisualNotificationQueue::dispose();
        VisualPlayerState::dispose();
        VisualAudioLab::dispose();
        VisualDataStore::dispose();
        VisualPreferences::dispose();
        VisualTiming::dispose();
    }

    UpdateServiceActor& actor() {
        auto* notice = dynamic_cast<UpdateServiceActor*>(VisualStageControl::getVisualActorByName("UPDATESERVICE"));
        EXPECT_NE(notice, nullptr);
        return *notice;
    }

    void frameAfter(double milliseconds) {
        clock.tick(milliseconds);
        VisualMainAction::renderAction();
    }

    /// Frames 50 ms apart, as a display would run them, for the time.
    void framesFor(double milliseconds) {
        constexpr double kFrameInterval = 50.0;
        for (double elapsed = 0.0; elapsed < milliseconds; elapsed += kFrameInterval) frameAfter(kFrameInterval);
    }

    /// Serves the file and runs frames, as the plug-in does after a show, until the download has
    /// been evaluated (the frames take no time on the plug-in's clock).
    void checkForUpdateAnswering(const std::string& file) {
        server.answer(kVersionPath, LoopbackHTTPServer::body(file));
        VisualUpdateManager::checkForUpdate();
        frameAfter(0);  // starts the worker
        ASSERT_TRUE(VisualDownloadQueue::waitForWorkerToEnd(5000));
        frameAfter(0);  // the string arrives and is evaluated
    }

    /// Yellow pixels on the canvas and the brightest red among them.
    struct Yellow {
        int count = 0;
        int brightest = 0;
        int lowestRow = kCanvasHeight;
    };
    Yellow yellowOnCanvas() const {
        Yellow yellow;
        const std::vector<uint32_t> words = canvas.readCanvas();
        for (int32_t y = 0; y < kCanvasHeight; ++y)
            for (int32_t x = 0; x < kCanvasWidth; ++x) {
                const uint32_t word = words[static_cast<std::size_t>(y) * kCanvasWidth + x];
                if (!isYellow(word)) continue;
                ++yellow.count;
                yellow.brightest = std::max(yellow.brightest, redOf(word));
                yellow.lowestRow = std::min(yellow.lowestRow, y);
            }
        return yellow;
    }

    /// Dumps the canvas as a PNG when QUORVANE_FRAME_DIR names a folder, to look at the frames.
    void keepFrame(const std::string& name) {
        QuorvaneTest::keepCanvasFrame(canvas, kCanvasWidth, kCanvasHeight, name);
    }

    std::string newerVersionFile() const { return std::string("2.2.0|") + kMoreInfoURL + "|" + kDownloadURL + "\n"; }

    QuorvaneTest::OpenerRecordingFolder folder;
    LoopbackHTTPServer server;
    QuorvaneTest::TestClock clock;
    QuorvaneTest::OffscreenGraphics canvas{kCanvasWidth, kCanvasHeight};
};

TEST_F(UpdateServiceActorTest, JoinsTheEnsembleLastAndStaysOffStage) {
    EXPECT_STREQ(actor().getName(), "UPDATESERVICE");
    EXPECT_EQ(actor().getState(), kVisActNoShow);
    frameAfter(100);
    EXPECT_EQ(yellowOnCanvas().count, 0);
}

TEST_F(UpdateServiceActorTest, ANewerVersionFadesInStaysFifteenSecondsAndFadesOut) {
    checkForUpdateAnswering(newerVersionFile());
    ASSERT_EQ(actor().getState(), kVisActOn);
    EXPECT_EQ(yellowOnCanvas().count, 0) << "the fade-in starts from nothing";

    framesFor(1000);
    keepFrame("notice-fade-in-half");
    const Yellow half = yellowOnCanvas();
    framesFor(1100);
    keepFrame("notice-full");
    const Yellow full = yellowOnCanvas();
    EXPECT_GT(full.count, 500);
    EXPECT_GT(full.brightest, 230);
    EXPECT_NEAR(half.brightest, full.brightest / 2, 30);
    EXPECT_LT(full.lowestRow, kCanvasHeight / 4) << "the notice sits at the bottom";

    // On screen for 15 s after the fade-in (the frames are 50 ms apart); then 2 s of fade-out.
    framesFor(14800);
    EXPECT_GT(yellowOnCanvas().brightest, 230) << "still fully shown near the end of its 15 s";
    framesFor(1200);
    keepFrame("notice-fade-out-half");
    EXPECT_NEAR(yellowOnCanvas().brightest, full.brightest / 2, 40);
    EXPECT_EQ(actor().getState(), kVisActOn);
    framesFor(1100);
    EXPECT_EQ(actor().getState(), kVisActNoShow);
    EXPECT_EQ(yellowOnCanvas().count, 0);
}

TEST_F(UpdateServiceActorTest, AnEqualOrOlderVersionShowsNothing) {
    for (const char* version : {"2.1.7", "2.0.9", "1.9.9"}) {
        checkForUpdateAnswering(std::string(version) + "|" + kMoreInfoURL + "|" + kDownloadURL);
        frameAfter(3000);
        EXPECT_EQ(actor().getState(), kVisActNoShow) << version;
        EXPECT_EQ(yellowOnCanvas().count, 0) << version;
        VisualNetwork::dispose();  // the next check is a fresh one
        VisualUpdateManager::dispose();
    }
}

TEST_F(UpdateServiceActorTest, WhileTheNoticeIsOnIAndDOpenExactlyItsPages) {
    EXPECT_FALSE(VisualMainAction::handleKeyPressEvent('d')) << "no notice, no command";
    EXPECT_FALSE(VisualMainAction::handleKeyPressEvent('i'));
    EXPECT_TRUE(noOpenerWasStarted());

    checkForUpdateAnswering(newerVersionFile());
    ASSERT_EQ(actor().getState(), kVisActOn);
    EXPECT_FALSE(VisualMainAction::handleKeyPressEvent('x'));
    EXPECT_TRUE(VisualMainAction::handleKeyPressEvent('i'));
    EXPECT_EQ(waitForOpeners(), 1);
    EXPECT_TRUE(VisualMainAction::handleKeyPressEvent('D'));
    EXPECT_EQ(waitForOpeners(), 1);
    EXPECT_EQ(folder.opened(), std::string("1\n") + kMoreInfoURL + "\n1\n" + kDownloadURL + "\n");

    // After the notice has gone the keys are not ours any more.
    framesFor(19300);
    ASSERT_EQ(actor().getState(), kVisActNoShow);
    EXPECT_FALSE(VisualMainAction::handleKeyPressEvent('I'));
    EXPECT_TRUE(noOpenerWasStarted());
}

TEST_F(UpdateServiceActorTest, WithTheCheckTurnedOffNothingIsRequested) {
    VisualPreferences::setValue(VisualPreferences::kCheckForUpdate, false);
    ASSERT_TRUE(VisualPreferences::storeValues());
    server.answer(kVersionPath, LoopbackHTTPServer::body(newerVersionFile()));
    VisualUpdateManager::checkForUpdate();
    frameAfter(0);
    frameAfter(3000);
    EXPECT_EQ(server.numberOfRequests(), 0u);
    EXPECT_EQ(actor().getState(), kVisActNoShow);
}
