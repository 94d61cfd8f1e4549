#ifndef CoverArtEffectCuboid_h
#define CoverArtEffectCuboid_h

#include <cstdint>

#include "CoverArtEffect.h"
#include "VisualAnimationComponent.h"
#include "VisualItemIdentifier.h"

namespace Orbel {

class VisualCamera;
class VisualStageBox;

/// The cover on all six faces of a box that tumbles slowly in perspective: one turn in 54
/// seconds about the vertical axis and, by the same angle, about the space diagonal. The box is
/// the actor's own cover asset, so the actor's fades fade the whole box. A pause slows the spin
/// to a halt over the pause fade time; a resume speeds it up again over the resume fade time.
/// Render thread only.
class CoverArtEffectCuboid : public CoverArtEffect {
public:
    static constexpr uint32_t rotationDurationInMilliseconds = 54000;
    /// The near plane of the cube's perspective camera.
    static constexpr double kCameraNearPosition = 3.0;

    explicit CoverArtEffectCuboid(CoverArtActor* coverArtActor);
    ~CoverArtEffectCuboid() override;

    void show(VisualAsset& coverArtAsset) override;
    void clear() override {}
    void setAlbumCoverArtWorkImage(const VisualImage&) override {}
    void fadeFromTo(double, double, uint32_t) override {}
    void fadeTo(double, double) override {}
    void handleStop() override {}
    void handlePause() override;
    void handleResume() override;
    void reshape(VisualAsset& coverArtAsset) override;

    /// Degrees, as the spin last set them.
    double getRotationAngle() const { return rotationAngle; }
    /// Degrees per millisecond at full speed.
    static double getBaseSpeed();

    /// The scale at which the box, tumbling, stays between the camera's near and far planes and
    /// above the track info. 1.0 for a canvas without height.
    static double getScaleFactorOfCurrentCoverArtTexture(VisualStageBox& box, const VisualCamera& camera);
    /// The largest scale at which the tumbling box, swollen by a beat, stays clear of the track
    /// info: whichever way it is turned about the centre of its turn, it lies within a sphere,
    /// and that sphere seen in perspective keeps the minimum margin above the track info. 1.0
    /// while no track info shows or for a canvas without pixels.
    static double getScaleFactorClearOfTrackInfo(VisualStageBox& box, const VisualCamera& camera);
    /// The box's depth that makes a square cover a cube.
    static double calcCoordDepth(VisualStageBox& box, const VisualCamera& camera);

    /// Value callback of the spin: the angle in degrees.
    static void animateRotation(double value, void* effect);
    /// Value callback of the slow-down and the speed-up: the spin's speed as a share of full speed.
    static void accelerateRotationAnimation(double factor, void* effect);
    /// Death callback of the slow-down: the spin stops where it is.
    static void handlePauseAnimationDies(VisualAnimationComponent* animation, void* effect);

private:
    void startSpin(double speed, double fromAngle, bool continueFromAngle);
    void buildFaces(VisualAsset& coverArtAsset);
    void drawFaces(VisualAsset& coverArtAsset);
    static void replaceAnimation(const VisualItemIdentifier& owner, VisualAnimationComponent& animation);

    double rotationAngle = 0.0;
    VisualItemIdentifier frontFaceChainIdentifier;
    VisualItemIdentifier backFaceChainIdentifier;
    VisualItemIdentifier topFaceChainIdentifier;
    VisualItemIdentifier bottomFaceChainIdentifier;
    VisualItemIdentifier leftFaceChainIdentifier;
    VisualItemIdentifier rightFaceChainIdentifier;
    VisualItemIdentifier rotationAnimationOwner;
    VisualItemIdentifier pauseAnimationOwner;
    VisualItemIdentifier resumeAnimationOwner;
};

}  // namespace Orbel

#endif
