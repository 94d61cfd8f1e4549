#ifndef CoverArtEffectKaleidoscope_h
#define CoverArtEffectKaleidoscope_h

#include <cstdint>
#include <memory>
#include <vector>

#include "CoverArtEffect.h"
#include "VisualGraphicTypes.h"

namespace Orbel {

class VisualAnimation;
class VisualStagePosition;

/// Fills the canvas with a honeycomb of hexagon tiles. Each tile is six triangles that show the
/// same triangular cut-out of the cover, mirrored from one triangle to the next, like the view
/// through a kaleidoscope; the cut-out drifts slowly and randomly over the cover. The cover
/// asset itself draws nothing; the tiles are drawn with its image. Render thread only.
class CoverArtEffectKaleidoscope : public CoverArtEffect {
public:
    /// The drift moves at most this far per axis, in relative texture coordinates, per step.
    static constexpr double kMaxDriftStep = 0.0002;
    /// At least this much time lies between two drift steps.
    static constexpr uint32_t kDriftIntervalInMilliseconds = 101;

    explicit CoverArtEffectKaleidoscope(CoverArtActor* coverArtActor);
    ~CoverArtEffectKaleidoscope() override;

    void show(VisualAsset& coverArtAsset) override;
    void clear() override;
    void setAlbumCoverArtWorkImage(const VisualImage& image) override;
    void fadeFromTo(double from, double to, uint32_t durationInMilliseconds) override;
    void fadeTo(double to, double speed) override;
    void handleStop() override {}
    void handlePause() override;
    void handleResume() override;
    void reshape(VisualAsset& coverArtAsset) override;

    /// The six mirrored triangles of one hexagon, on the tile's box.
    void addKaleidoscopeTriangles(VisualAsset& tile);
    /// One drift step of the cut-out on every tile, when the drift interval has passed.
    void updateKaleidoscopeTexCoordPositions(const VisualAsset& coverArtAsset);
    /// The next drift step for a cut-out spanning min to max: random, turning back at the
    /// texture's edges. No step without a cover image.
    TexCoord getNextKaleidoscopeMovement(TexCoord min, TexCoord max, const VisualAsset& coverArtAsset);

    const std::vector<std::unique_ptr<VisualAsset>>& getTiles() const { return kaleidoscopeAssets; }

private:
    void buildTiles(VisualAsset& coverArtAsset);
    void addTile(VisualAsset& coverArtAsset, const VisualStagePosition& position, double x, double y);
    void fadeTiles(VisualAnimation& fade);
    /// Texture coordinates of the tile's vertices in the units of the cover's texture.
    static void placeTexCoordsOnCover(VisualAsset& tile, const VisualImage& image);

    std::vector<std::unique_ptr<VisualAsset>> kaleidoscopeAssets;
    double hexagonRadius = 0.5;
    uint16_t numberOfTriangles = 6;
    double triangleTexCoordLeftS = 0.2;
    double triangleTexCoordBaseT = 0.0;
    double triangleTexCoordWidthS = 0.6;
    double triangleTexCoordApexT = 0.8;
};

}  // namespace Orbel

#endif
