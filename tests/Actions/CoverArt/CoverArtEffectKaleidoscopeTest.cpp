// The kaleidoscope on an offscreen canvas, driven as the plug-in drives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "CoverArtEffectKaleidoscope.h"
#include "CoverArtEffectStage.h"
#include "GraphicsSanitizerSupport.h"
#include "VisualAsset.h"
#include "VisualStageBox.h"

using namespace Orbel;

namespace {

constexpr int32_t kCanvasWidth = 400;  // 2:1
constexpr int32_t kCanvasHeight = 200;

}  // namespace

// The tests start a play with a cover, move time on with frameAfter, and read the result from the
// effect's tiles or from the canvas pixels. Tiles are fetched again through tiles() at each check,
// since a canvas reshape brings new ones.
class CoverArtEffectKaleidoscopeTest : public QuorvaneTest::CoverArtEffectStage {
protected:
    CoverArtEffectKaleidoscopeTest() : CoverArtEffectStage("Kaleidoscope", kCanvasWidth, kCanvasHeight) {}

    CoverArtEffectKaleidoscope& kaleidoscope() {
        return const_cast<CoverArtEffectKaleidoscope&>(effect<CoverArtEffectKaleidoscope>());
    }
    const std::vector<std::unique_ptr<VisualAsset>>& tiles() { return kaleidoscope().getTiles(); }
    /// The texture window of the first tile: smallest and largest relative s and t.
    std::vector<double> window() {
        // The order is min s, max s, min t, max t, so index axis * 2 gives the minimum of either
        // axis. There must be at least one tile.
        VisualStageBox* box = tiles().front()->getBox();
        return {box->getMinSRelTexCoord(), box->getMaxSRelTexCoord(), box->getMinTRelTexCoord(),
                box->getMaxTRelTexCoord()};
    }
};

TEST_F(CoverArtEffectKaleidoscopeTest, TheHoneycombFillsTheCanvasSymmetricallyAboutACentreTile) {
    startPlayWithCover();
    frameAfter(5100);
    ASSERT_FALSE(tiles().empty());
    // Offsets are kept as whole thousandths, so that centres compare exactly in the set despite
    // rounding errors: 0.8660 becomes 866.
    std::set<std::pair<long, long>> centres;
    for (const auto& tile : tiles()) {
        const VisualStagePosition position = tile->getPosition();
        centres.insert({std::lround(position.horizontalCoordOffset * 1000), std::lround(position.verticalCoordOffset * 1000)});
        EXPECT_EQ(tile->getBox()->getNumberOfVertexChains(), 6u);
        EXPECT_NEAR(tile->getBox()->getCoordWidth(), 1.0, 1e-6) << "hexagons of width 1.0";
    }
    // A set drops duplicates, so equal sizes prove that no two tiles share a centre.
    EXPECT_EQ(centres.size(), tiles().size()) << "no tile twice";
    EXPECT_TRUE(centres.count({0, 0}));
    for (const auto& centre : centres) EXPECT_TRUE(centres.count({-centre.first, -centre.second}));
    // Neighbours of the centre tile. A regular hexagon of width 1.0 is 0.866 high, so the next
    // column lies 0.75 across and half a height, 0.433, up or down.
    EXPECT_TRUE(centres.count({750, 433}) && centres.count({750, -433}) && centres.count({0, 866}));
    // No gap anywhere: every pixel shows some of the cover.
    int dark = 0;
    for (int32_t y = 0; y < kCanvasHeight; y += 3)
        for (int32_t x = 0; x < kCanvasWidth; x += 3)
            if ((canvas.pixelAt(x, y) & 0x00FFFFFFu) == 0) ++dark;
    EXPECT_EQ(dark, 0);
}

TEST_F(CoverArtEffectKaleidoscopeTest, TheCutOutDriftsAtMostEvery101MillisecondsAndStaysOnTheCover) {
    startPlayWithCover();
    const std::vector<double> start = window();
    EXPECT_NEAR(start[0], 0.2, 1e-9);
    EXPECT_NEAR(start[1], 0.8, 1e-9);
    EXPECT_NEAR(start[2], 0.0, 1e-9);
    EXPECT_NEAR(start[3], 0.8, 1e-9);
    int steps = 0;
    std::vector<double> last = start;
    for (int frame = 0; frame < 60; ++frame) {
        // Two frames make 100 ms, just short of the 101 needed, so a step falls on every third
        // frame at the earliest: 60 frames allow 20 steps.
        frameAfter(50);
        if (window() != last) ++steps;
        last = window();
    }
    EXPECT_GE(steps, 18);  // 3000 ms at one step per 101 ms or more: 150 ms between frames
    EXPECT_LE(steps, 20);
    // Compares min s, then min t. With at most 20 steps, neither can have moved further than 20
    // times the largest step.
    for (std::size_t axis = 0; axis < 2; ++axis)
        EXPECT_LE(std::fabs(last[axis * 2] - start[axis * 2]), 20 * CoverArtEffectKaleidoscope::kMaxDriftStep);

    // Near the texture's edges a step never leaves the cover, whatever the random step.
    VisualAsset& cover = actor().getAsset();
    // The first window leaves only 0.00005 of room at the upper edges, the second as little at the
    // lower ones, and the third starts exactly on the edge t = 0.
    const struct {
        TexCoord min, max;
    } windows[] = {{{0.4, 0.4}, {0.99995, 0.99995}}, {{0.00005, 0.00005}, {0.6, 0.6}}, {{0.2, 0.0}, {0.8, 0.8}}};
    for (const auto& w : windows) {
        // The step is random, so one draw proves little; fifty are tried for each window.
        for (int draw = 0; draw < 50; ++draw) {
            const TexCoord step = kaleidoscope().getNextKaleidoscopeMovement(w.min, w.max, cover);
            EXPECT_GE(w.min.s + step.s, 0.0);
            EXPECT_LE(w.max.s + step.s, 1.0);
            EXPECT_GE(w.min.t + step.t, 0.0);
            EXPECT_LE(w.max.t + step.t, 1.0);
            EXPECT_LE(std::max(std::fabs(step.s), std::fabs(step.t)), CoverArtEffectKaleidoscope::kMaxDriftStep);
        }
    }
    // An asset that was given no image has no cover to drift over, and the step must be exactly
    // zero.
    VisualAsset withoutImage;
    const TexCoord none = kaleidoscope().getNextKaleidoscopeMovement({0.2, 0.0}, {0.8, 0.8}, withoutImage);
    EXPECT_EQ(none.s, 0.0);
    EXPECT_EQ(none.t, 0.0);
}

TEST_F(CoverArtEffectKaleidoscopeTest, TilesFadeOnPauseAndResumeAndAReshapeCarriesTheFadeOn) {
    startPlayWithCover();
    frameAfter(2500);  // half-way through the fade-in
    const double halfWay = tiles().front()->getOpacityValue();
    EXPECT_NEAR(halfWay, 0.5, 0.02);
    // The reshape comes in the middle of the fade, where new tiles starting at 0 or at 1 would be
    // told apart from ones that take over the cover's 0.5.
    post(kCanvasReshapeEvt);
    EXPECT_NEAR(tiles().front()->getOpacityValue(), actor().getAsset().getOpacityValue(), 0.02)
        << "new tiles start at the cover's opacity";
    // 2500 + 2600 ms is 5100 ms since the start, enough for the fade-in to be complete if the
    // reshape did not restart it.
    frameAfter(2600);
    EXPECT_NEAR(tiles().front()->getOpacityValue(), 1.0, 1e-9) << "and the cover's fade goes on on them";

    post(kAudioPlayPausedEvt);
    frameAfter(2000);
    // A pause dims the tiles to 0.15 and not to nothing, and each tile has to get there, not just
    // the first.
    for (const auto& tile : tiles()) EXPECT_NEAR(tile->getOpacityValue(), 0.15, 1e-9);
    post(kAudioPlayResumedEvt);
    frameAfter(2000);
    for (const auto& tile : tiles()) EXPECT_NEAR(tile->getOpacityValue(), 1.0, 1e-9);
}
