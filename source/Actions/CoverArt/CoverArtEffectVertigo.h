#ifndef CoverArtEffectVertigo_h
#define CoverArtEffectVertigo_h

#include <memory>
#include <vector>

#include "CoverArtEffect.h"
#include "VisualItemIdentifier.h"

namespace Orbel {

/// An endless stream of copies of the cover that grow out of the centre of the canvas and fade
/// away as they grow, like a tunnel. Each copy (a particle) has an asset and a cluster of a size
/// and an opacity animation of its own and lives 30 seconds; a copy that passes half its final
/// size starts the next one. The stream ignores fades, pause and resume. Render thread only.
class CoverArtEffectVertigo : public CoverArtEffect {
public:
    static constexpr uint32_t kParticleLifetimeInMilliseconds = 30000;
    /// A particle grows from nothing to this multiple of the plain cover's size.
    static constexpr double kParticleFinalScale = 2.0;
    /// Past this scale a particle starts its successor.
    static constexpr double kSpawnScale = 0.5;

    struct AssetParticle {
        std::unique_ptr<VisualAsset> asset;
        bool hasSpawnedSuccessor = false;
        VisualItemIdentifier clusterIdentifier;
    };

    explicit CoverArtEffectVertigo(CoverArtActor* coverArtActor);
    ~CoverArtEffectVertigo() override;

    void show(VisualAsset& coverArtAsset) override;
    void clear() override;
    void setAlbumCoverArtWorkImage(const VisualImage& image) override;
    void fadeFromTo(double, double, uint32_t) override {}
    void fadeTo(double, double) override {}
    void handleStop() override {}
    void handlePause() override {}
    void handleResume() override {}
    void reshape(VisualAsset& coverArtAsset) override;

    /// Starts a new particle: a copy of the source's image, growing and fading.
    void addAssetToVector(const VisualAsset& source);
    /// Lays the asset out as the plain cover, with the quad the particles are drawn with.
    void doCalcPositionOnScreen(VisualAsset& asset);

    const std::vector<AssetParticle>& getParticles() const { return assetParticles; }

private:
    void removeFinishedParticles();
    void spawnSuccessors(const VisualAsset& coverArtAsset);

    std::vector<AssetParticle> assetParticles;
    VisualItemIdentifier particleChainIdentifier;
};

/// Orders particles by the scale factor of their boxes, the larger first.
struct CompareAssetsWithSizeAnimationAscending {
    bool operator()(const CoverArtEffectVertigo::AssetParticle& a, const CoverArtEffectVertigo::AssetParticle& b) const;
};

}  // namespace Orbel

#endif
