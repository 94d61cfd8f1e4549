// The vertigo stream on an offscreen canvas, driven as the plug-in drives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "CoverArtEffectStage.h"
#include "CoverArtEffectVertigo.h"
#include "GraphicsSanitizerSupport.h"
#include "VisualAsset.h"
#include "VisualStageBox.h"

using namespace Orbel;

class CoverArtEffectVertigoTest : public QuorvaneTest::CoverArtEffectStage {
protected:
    CoverArtEffectVertigoTest() : CoverArtEffectStage("Vertigo", 320, 240) {}

    const std::vector<CoverArtEffectVertigo::AssetParticle>& particles() {
        return effect<CoverArtEffectVertigo>().getParticles();
    }
    /// Runs the stream on in frames 100 ms apart.
    void run(double milliseconds) {
        for (double passed = 0.0; passed < milliseconds; passed += 100.0) frameAfter(100.0);
    }
    bool isAlive(const VisualAsset* asset) {
        return std::any_of(particles().begin(), particles().end(),
                           [asset](const auto& particle) { return particle.asset.get() == asset; });
    }
};

TEST_F(CoverArtEffectVertigoTest, CopiesGrowFadeSpawnTheirSuccessorAtHalfSizeAndDieAfter30Seconds) {
    startPlayWithCover();
    ASSERT_EQ(particles().size(), 1u);
    const VisualAsset* first = particles()[0].asset.get();
    EXPECT_EQ(first->getScaleFactor(), 0.0);
    EXPECT_EQ(first->getOpacityValue(), 1.0);

    run(7500);  // the first copy reaches half its final size (2.0 in 30 s)
    EXPECT_EQ(particles().size(), 1u);
    EXPECT_NEAR(first->getScaleFactor(), 0.5, 1e-6);
    EXPECT_NEAR(first->getOpacityValue(), 0.75, 1e-6);
    run(100);
    ASSERT_EQ(particles().size(), 2u);
    // The larger copy is drawn first, the new small one over it.
    EXPECT_EQ(particles()[0].asset.get(), first);
    EXPECT_TRUE(particles()[0].hasSpawnedSuccessor);

    run(22300);  // 29.9 s: still there, nearly twice the cover's size and nearly gone
    EXPECT_TRUE(isAlive(first));
    EXPECT_EQ(particles().size(), 4u);
    run(200);
    EXPECT_FALSE(isAlive(first));
    // A copy every 7.5 s or so: about four on the canvas at any time.
    EXPECT_GE(particles().size(), 3u);
    EXPECT_LE(particles().size(), 4u);
}

TEST_F(CoverArtEffectVertigoTest, PauseNeitherSlowsNorFadesAndAReshapeKeepsEveryCopy) {
    startPlayWithCover();
    run(3000);
    post(kAudioPlayPausedEvt);
    run(3000);
    ASSERT_EQ(particles().size(), 1u);
    const VisualAsset* first = particles()[0].asset.get();
    EXPECT_NEAR(first->getScaleFactor(), 2.0 * 6000 / 30000, 1e-6);
    EXPECT_NEAR(first->getOpacityValue(), 1.0 - 6000.0 / 30000, 1e-6);

    run(2000);
    ASSERT_EQ(particles().size(), 2u);
    std::vector<const VisualAsset*> before;
    for (const auto& particle : particles()) before.push_back(particle.asset.get());
    post(kCanvasReshapeEvt);
    ASSERT_EQ(particles().size(), 2u);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(particles()[i].asset.get(), before[i]);
    const double scale = first->getScaleFactor();
    run(1000);
    EXPECT_NEAR(first->getScaleFactor(), scale + 2.0 / 30, 1e-6) << "the copies grow on after the reshape";
}

TEST_F(CoverArtEffectVertigoTest, WithLyricsANewCopyStartsHalfTransparentAndATrackChangeClearsTheStream) {
    VisualDataStore::setValue(VisualDataStore::kLyricsTextureHeight, 100);
    startPlayWithCover();
    ASSERT_EQ(particles().size(), 1u);
    EXPECT_EQ(particles()[0].asset->getOpacityValue(), 0.5);
    post(kAudioPlayTrackChangedEvt);
    EXPECT_TRUE(particles().empty());
}
