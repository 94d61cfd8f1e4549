/*
 * Draws the cover as a tunnel of growing, fading copies, each with its own asset and animation
 * cluster. The work happens once per frame in show: finished particles go, the others are drawn,
 * grown ones start a successor, and the queue is sorted for the next frame. Every asset gets its
 * quad under one shared chain identifier, which the drawing asks for, so it must be laid out
 * before it is drawn.
 */
#include "CoverArtEffectVertigo.h"

#include <algorithm>

#include "CoverArtActor.h"
#include "VisualAnimation.h"
#include "VisualAnimationCluster.h"
#include "VisualAsset.h"
#include "VisualCamera.h"
#include "VisualImage.h"
#include "VisualStageBox.h"

namespace Orbel {

namespace {

/// A new particle's opacity: it recedes behind lyrics.
/// On a beat the whole tunnel of copies swells by this share about the canvas's centre.
constexpr double kBeatSwell = 0.08;
constexpr double kParticleOpacity = 1.0;
constexpr double kParticleOpacityWithLyrics = 0.5;

}  // namespace

bool CompareAssetsWithSizeAnimationAscending::operator()(const CoverArtEffectVertigo::AssetParticle& a,
                                                         const CoverArtEffectVertigo::AssetParticle& b) const {
    // The strict comparison makes equal scales equivalent, as sorting requires. Both particles
    // must hold an asset.
    return a.asset->getBox()->getScaleFactor() > b.asset->getBox()->getScaleFactor();
}

CoverArtEffectVertigo::CoverArtEffectVertigo(CoverArtActor* coverArtActor) : CoverArtEffect(coverArtActor) {
    effectType = kCoverArtEffectVertigo;
}

CoverArtEffectVertigo::~CoverArtEffectVertigo() = default;

void CoverArtEffectVertigo::doCalcPositionOnScreen(VisualAsset& asset) {
    placeCentredAndFitting(asset);
    VisualCamera camera;
    camera.setOrthographicProjection();
    asset.setCamera(camera);
    VisualStageBox* box = asset.getBox();
    // Layout runs again on every reshape, so the old chains go first; otherwise quads would pile
    // up in the box.
    box->removeAllVertexChains();
    box->initializeVertexChain(particleChainIdentifier);
    box->addVertexToChain(particleChainIdentifier, box->createVertex(0.0, 1.0, 0.0, 0.0, 1.0, white));
    box->addVertexToChain(particleChainIdentifier, box->createVertex(0.0, 0.0, 0.0, 0.0, 0.0, white));
    box->addVertexToChain(particleChainIdentifier, box->createVertex(1.0, 0.0, 0.0, 1.0, 0.0, white));
    box->addVertexToChain(particleChainIdentifier, box->createVertex(1.0, 1.0, 0.0, 1.0, 1.0, white));
    // The new quad takes the opacity the particle has faded to.
    box->setOpacityValue(asset.getOpacityValue());
}

// The order matters: the layout copies the asset's opacity into the box, so the starting opacity
// is set after it. Both animations last equally long, so a particle reaches its final scale just
// as it becomes invisible.
void CoverArtEffectVertigo::addAssetToVector(const VisualAsset& source) {
    AssetParticle particle;
    particle.asset = std::make_unique<VisualAsset>();
    if (source.hasImage()) particle.asset->setImage(*source.getImage());
    VisualAsset& asset = *particle.asset;
    doCalcPositionOnScreen(asset);

    VisualAnimation grow(kSizeAnimatedProperty);
    grow.setDurationInMilliseconds(kParticleLifetimeInMilliseconds);
    grow.setStartValue(0.0, false);
    grow.setStopValue(kParticleFinalScale);

    const double opacity = CoverArtActor::lyricsArePresent() ? kParticleOpacityWithLyrics : kParticleOpacity;
    VisualAnimation fadeAway(kOpacityAnimatedProperty);
    fadeAway.setDurationInMilliseconds(kParticleLifetimeInMilliseconds);
    fadeAway.setStartValue(opacity, false);
    asset.setOpacityValue(opacity);
    fadeAway.setStopValue(0.0);

    // Starts at nothing, so that the copy does not appear at full size before its animation first
    // runs.
    asset.setScaleFactor(0.0);
    VisualAnimationCluster cluster;
    cluster.add(grow);
    cluster.add(fadeAway);
    asset.addAnimation(cluster);
    particle.clusterIdentifier = cluster.getIdentifier();
    // Moved because the particle owns its asset through a unique_ptr. The asset itself stays where
    // it is, even when the vector grows.
    assetParticles.push_back(std::move(particle));
}

void CoverArtEffectVertigo::removeFinishedParticles() {
    // A particle whose cluster has died is gone from the queue; its asset goes with it.
    assetParticles.erase(std::remove_if(assetParticles.begin(), assetParticles.end(),
                                        [](const AssetParticle& particle) {
                                            return particle.asset->getAnimation(kUndefinedAnimatedProperty) == nullptr;
                                        }),
                         assetParticles.end());
}

// Scale 0.5 of a final 2.0 is a quarter of the growth, so several copies are alive at once. The
// flag lets each particle start only one successor.
void CoverArtEffectVertigo::spawnSuccessors(const VisualAsset& coverArtAsset) {
    std::size_t successors = 0;
    for (AssetParticle& particle : assetParticles) {
        const VisualAnimationComponent* cluster = particle.asset->getAnimation(kUndefinedAnimatedProperty);
        if (!cluster || !cluster->isRunning() || particle.hasSpawnedSuccessor) continue;
        if (particle.asset->getBox()->getScaleFactor() <= kSpawnScale) continue;
        particle.hasSpawnedSuccessor = true;
        ++successors;
    }
    // Added after the loop, since push_back may reallocate the vector and invalidate the reference
    // being iterated.
    for (std::size_t i = 0; i < successors; ++i) addAssetToVector(coverArtAsset);
}

void CoverArtEffectVertigo::show(VisualAsset& coverArtAsset) {
    removeFinishedParticles();
    const VisualCamera& camera = coverArtAsset.getCamera();
    swellAbout((camera.getMaxLeftCoord() + camera.getMaxRightCoord()) / 2.0,
               (camera.getMaxTopCoord() + camera.getMaxBottomCoord()) / 2.0, kBeatSwell);
    for (AssetParticle& particle : assetParticles) particle.asset->draw(particleChainIdentifier);
    // Starts the stream on the first frame and after a clear. New particles are first drawn in the
    // next frame.
    if (assetParticles.empty()) addAssetToVector(coverArtAsset);
    spawnSuccessors(coverArtAsset);
    // The next frame draws the largest, faintest copies first and the small bright ones over them.
    std::stable_sort(assetParticles.begin(), assetParticles.end(), CompareAssetsWithSizeAnimationAscending());
}

void CoverArtEffectVertigo::reshape(VisualAsset& coverArtAsset) {
    if (!canvasHasPixels()) return;
    doCalcPositionOnScreen(coverArtAsset);
    // The particles keep their animations; only layout, camera and quad are made anew.
    for (AssetParticle& particle : assetParticles) doCalcPositionOnScreen(*particle.asset);
}

void CoverArtEffectVertigo::setAlbumCoverArtWorkImage(const VisualImage& image) {
    if (!image.isEmpty()) return;  // new particles take the cover's image as they are made
    // Only an empty image reaches this point. After a change of picture the older copies keep
    // theirs until they die, so the new cover spreads out from the centre.
    for (AssetParticle& particle : assetParticles) {
        particle.asset->removeImage();
        particle.asset->getBox()->setContentPixelWidth(0);
        particle.asset->getBox()->setContentPixelHeight(0);
    }
}

void CoverArtEffectVertigo::clear() {
    setAlbumCoverArtWorkImage(VisualImage());
    // Destroys the assets along with their animations; the next show begins a new stream.
    assetParticles.clear();
}

}  // namespace Orbel
