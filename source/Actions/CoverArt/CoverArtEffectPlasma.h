#ifndef CoverArtEffectPlasma_h
#define CoverArtEffectPlasma_h

#include <vector>

#include "CoverArtEffect.h"
#include "VisualAsset.h"
#include "VisualHistogram.h"
#include "VisualItemIdentifier.h"
#include "VisualVertex.h"

namespace Orbel {

/// The cover stretched over the canvas on a bent grid of 20 x 20 quads seen in perspective, and
/// over it a row of full-height bars, one per dominant colour of the cover, each as wide as the
/// colour's share. Still: it does not move, fade, pause or resume. Render thread only.
class CoverArtEffectPlasma : public CoverArtEffect {
public:
    typedef VisualHistogram::PixelColorHistogramValue PixelColorHistogramValue;
    /// Quads per side of the grid.
    static constexpr int kGridSize = 20;
    /// Width of the bars of all colours together, in pixels.
    static constexpr double kBarRowWidthInPixels = 600.0;

    explicit CoverArtEffectPlasma(CoverArtActor* coverArtActor);
    ~CoverArtEffectPlasma() override;

    void show(VisualAsset& coverArtAsset) override;
    void clear() override;
    void setAlbumCoverArtWorkImage(const VisualImage& image) override;
    void fadeFromTo(double, double, uint32_t) override {}
    void fadeTo(double, double) override {}
    void handleStop() override {}
    void handlePause() override {}
    void handleResume() override {}
    void reshape(VisualAsset& coverArtAsset) override;
    /// kEffectHistogramCompleted: pointer is the cover's std::vector<PixelColorHistogramValue>;
    /// its bars replace any earlier ones.
    void handleMessage(CoverArtEffectMessage message, void* pointer) override;

    /// Builds one bar per value, side by side from the left edge; answers the number of values.
    std::size_t createHistogramVertexChains(const std::vector<PixelColorHistogramValue>& values);

    VisualAsset& getPlasmaAsset() { return plasmaAsset; }
    std::size_t getNumberOfBars() const { return histogramVertexChains.size(); }
    const std::vector<std::vector<VisualVertex*>>& getHistogramVertexChains() const { return histogramVertexChains; }

private:
    void deleteHistogramVertexChains();
    void buildGrid();
    /// The canvas's pixels right of the bars; empty without bars.
    BottomLeftPositionedPixelRect pictureRectBesideBars() const;

    VisualItemIdentifier plasmaIdentifier;
    VisualAsset plasmaAsset;
    std::vector<std::vector<VisualVertex*>> histogramVertexChains;
    /// The colours of the bars, so that a new layout builds them again for the new canvas.
    std::vector<PixelColorHistogramValue> histogramValues;
    /// The bars' width together, in whole pixels from the canvas's left edge.
    unsigned barsPixelWidth = 0;
};

}  // namespace Orbel

#endif
