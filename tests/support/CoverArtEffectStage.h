#ifndef CoverArtEffectStage_h
#define CoverArtEffectStage_h

// A fixture for the cover art effects on an offscreen canvas, driven the way the plug-in drives
// them: the effect chosen by preference, notifications drained by the render step, time from
// the test clock.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "CoverArtActor.h"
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
#include "VisualTiming.h"

namespace QuorvaneTest {

class CoverArtEffectStage : public ::testing::Test {
protected:
    CoverArtEffectStage(const char* effectName, int32_t width, int32_t height)
        : effectName(effectName), canvas(width, height) {}

    void SetUp() override {
        Orbel::VisualPreferences::setDefaultValues();
        Orbel::VisualCustomization::setDefaultPreferenceValues();
        Orbel::VisualPreferences::setValue(Orbel::VisualPreferences::kCoverArtEffectPref, effectName);
        Orbel::VisualPreferences::storeValues();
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

    Orbel::CoverArtActor& actor() {
        auto* coverArt =
            dynamic_cast<Orbel::CoverArtActor*>(Orbel::VisualStageControl::getVisualActorByName("COVERART"));
        EXPECT_NE(coverArt, nullptr);
        return *coverArt;
    }
    template <typename Effect>
    const Effect& effect() {
        return dynamic_cast<const Effect&>(actor().getCoverArtEffect());
    }

    void frameAfter(double milliseconds) {
        clock.tick(milliseconds);
        Orbel::VisualMainAction::renderAction();
    }
    void post(Orbel::VisualNotificationKey key) {
        Orbel::VisualNotification::post(key);
        frameAfter(0);
    }
    /// The four-quadrant cover arrives as the render step delivers a decoded cover; one frame.
    void startPlayWithCover(uint32_t side = 64) {
        Orbel::VisualStageControl::getInstance();
        const TestPicture picture = makeQuadrantPicture(side, side, false);
        const std::string file = encodePNG(picture, PNGKind::kTrueColour);
        auto* image = new Orbel::VisualImage();
        ASSERT_TRUE(image->initWithEncodedData(file.data(), file.size()));
        image->setIdentifier(Orbel::VisualDataStore::albumCoverArtworkImageId);
        Orbel::VisualNotification notification(Orbel::VisualDataStore::albumCoverArtworkImageId);
        notification.setKey(Orbel::kImageWithIdentifierLoadedAndCreatedMsg);
        notification.setPointer(static_cast<Orbel::VisualObject*>(image));
        notification.post();
        frameAfter(0);
    }

    /// A preference folder of the test's own, in place before anything reads a preference.
    struct ConfigFolder {
        ConfigFolder() {
            char pattern[] = "/tmp/quorvane-effect-XXXXXX";
            path = mkdtemp(pattern);
            setenv("QUORVANE_CONFIG_DIR", path.c_str(), 1);
        }
        ~ConfigFolder() {
            unsetenv("QUORVANE_CONFIG_DIR");
            std::filesystem::remove_all(path);
        }
        std::string path;
    };

    const char* effectName;
    ConfigFolder configFolder;
    TestClock clock;
    OffscreenGraphics canvas;
};

}  // namespace QuorvaneTest

#endif
