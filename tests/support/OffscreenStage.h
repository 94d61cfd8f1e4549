#ifndef OffscreenStage_h
#define OffscreenStage_h

// A fixture for the stage on an offscreen canvas, driven the way the plug-in drives it: the
// plug-in's default preferences in a folder of the test's own, notifications drained by the
// render step, time from the test clock, pixels read back from the canvas.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FolderInEnvironment.h"
#include "OffscreenGraphics.h"
#include "TestClock.h"
#include "TestPictureFiles.h"
#include "VisualAnimationQueue.h"
#include "VisualAudioLab.h"
#include "VisualCanvasDevice.h"
#include "VisualCustomization.h"
#include "VisualDataStore.h"
#include "VisualGraphics.h"
#include "VisualImage.h"
#include "VisualMainAction.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStageControl.h"
#include "VisualThreadingManager.h"
#include "VisualTiming.h"

namespace QuorvaneTest {

/// The canvas's pixels, and a PNG of them (top row first) in the folder QUORVANE_FRAME_DIR names,
/// if it names one, to look at the frames.
inline std::vector<uint32_t> keepCanvasFrame(const OffscreenGraphics& canvas, int32_t width, int32_t height,
                                             const std::string& name) {
    std::vector<uint32_t> words = canvas.readCanvas();
    const char* folder = std::getenv("QUORVANE_FRAME_DIR");
    if (!folder) return words;
    TestPicture picture;
    picture.width = static_cast<uint32_t>(width);
    picture.height = static_cast<uint32_t>(height);
    for (int32_t y = height - 1; y >= 0; --y)
        for (int32_t x = 0; x < width; ++x)
            picture.pixels.push_back(words[static_cast<std::size_t>(y) * width + x] | 0xFF000000u);
    writeFile(std::string(folder) + "/" + name + ".png", encodePNG(picture, PNGKind::kTrueColour));
    return words;
}

class OffscreenStage : public ::testing::Test {
protected:
    OffscreenStage(int32_t width, int32_t height) : canvasWidth(width), canvasHeight(height), canvas(width, height) {}

    void SetUp() override {
        // The plug-in's own defaults over the framework's, as a fresh preference store has them.
        Orbel::VisualPreferences::setDefaultValues();
        Orbel::VisualCustomization::setDefaultPreferenceValues();
        ASSERT_TRUE(canvas.isReady());
        Orbel::VisualPlayerState::getInstance()->setPlayerShowMode(Orbel::kIsShowing);
    }
    void TearDown() override {
        Orbel::VisualCanvasDevice::setCurrent(&canvas.graphics());
        Orbel::VisualStageControl::dispose();
        Orbel::VisualAnimationQueue::dispose();
        Orbel::VisualNotificationQueue::dispose();
        Orbel::VisualPlayerState::dispose();
        Orbel::VisualAudioLab::dispose();
        Orbel::VisualDataStore::dispose();
        Orbel::VisualPreferences::dispose();
        Orbel::VisualTiming::dispose();
    }

    /// Waits (in real time, with a generous deadline) until the workers the stage started, such as
    /// the histogram of a cover, have ended, and reaps them.
    static void waitForWorkers() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            Orbel::VisualThreadingManager::update();
            if (Orbel::VisualThreadingManager::getNumberOfCurrentlyRunningThreads() == 0) return;
            std::this_thread::yield();
        }
        ADD_FAILURE() << "a worker did not end";
    }

    void frameAfter(double milliseconds) {
        clock.tick(milliseconds);
        Orbel::VisualMainAction::renderAction();
    }

    /// Posts the decoded cover as the render step's image decoding does.
    static void postCover(const TestPicture& picture) {
        const std::string file = encodePNG(picture, PNGKind::kTrueColour);
        auto* image = new Orbel::VisualImage();
        ASSERT_TRUE(image->initWithEncodedData(file.data(), file.size()));
        image->setIdentifier(Orbel::VisualDataStore::albumCoverArtworkImageId);
        Orbel::VisualNotification notification(Orbel::VisualDataStore::albumCoverArtworkImageId);
        notification.setKey(Orbel::kImageWithIdentifierLoadedAndCreatedMsg);
        notification.setPointer(static_cast<Orbel::VisualObject*>(image));
        notification.post();
    }

    /// The canvas's pixels, kept as a PNG when QUORVANE_FRAME_DIR names a folder.
    std::vector<uint32_t> keepFrame(const std::string& name) const {
        return keepCanvasFrame(canvas, canvasWidth, canvasHeight, name);
    }

    const int32_t canvasWidth;
    const int32_t canvasHeight;
    ConfigFolder configFolder;
    TestClock clock;
    OffscreenGraphics canvas;
};

}  // namespace QuorvaneTest

#endif
