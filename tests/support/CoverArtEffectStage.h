#ifndef CoverArtEffectStage_h
#define CoverArtEffectStage_h

// A fixture for the cover art effects on an offscreen canvas, driven the way the plug-in drives
// them: the effect chosen by preference, notifications drained by the render step, time from
// the test clock.

#include <string>

#include "CoverArtActor.h"
#include "OffscreenStage.h"

namespace QuorvaneTest {

class CoverArtEffectStage : public OffscreenStage {
protected:
    CoverArtEffectStage(const char* effectName, int32_t width, int32_t height)
        : OffscreenStage(width, height), effectName(effectName) {}

    void SetUp() override {
        OffscreenStage::SetUp();
        if (HasFatalFailure()) return;
        Orbel::VisualPreferences::setValue(Orbel::VisualPreferences::kCoverArtEffectPref, effectName);
        Orbel::VisualPreferences::storeValues();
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

    void post(Orbel::VisualNotificationKey key) {
        Orbel::VisualNotification::post(key);
        frameAfter(0);
    }
    /// The four-quadrant cover arrives as the render step delivers a decoded cover; one frame.
    void startPlayWithCover(uint32_t side = 64) {
        Orbel::VisualStageControl::getInstance();
        postCover(makeQuadrantPicture(side, side, false));
        frameAfter(0);
    }

    const char* effectName;
};

}  // namespace QuorvaneTest

#endif
