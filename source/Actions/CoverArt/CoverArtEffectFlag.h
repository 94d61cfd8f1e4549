#ifndef CoverArtEffectFlag_h
#define CoverArtEffectFlag_h

#include <cstdint>
#include <vector>

#include "CoverArtEffect.h"
#include "VisualAnimationComponent.h"
#include "VisualGraphicTypes.h"
#include "VisualItemIdentifier.h"

namespace Orbel {

class VisualNurbs;

/// The cover as a lit, textured NURBS surface that waves like a flag fixed at its left edge.
/// The wave slows to a halt when play pauses and speeds up again on resume; the effect fades by
/// the opacity of the surface's material. Render thread only.
class CoverArtEffectFlag : public CoverArtEffect {
public:
    /// One full wave cycle.
    static constexpr uint32_t motionDurationInMilliseconds = 250000;

    explicit CoverArtEffectFlag(CoverArtActor* coverArtActor);
    ~CoverArtEffectFlag() override;

    void show(VisualAsset& coverArtAsset) override;
    void clear() override;
    void setAlbumCoverArtWorkImage(const VisualImage& image) override;
    void fadeFromTo(double from, double to, uint32_t durationInMilliseconds) override;
    void fadeTo(double to, double speed) override;
    void handleStop() override {}
    void handlePause() override;
    void handleResume() override;
    void reshape(VisualAsset& coverArtAsset) override;
    void handleMessage(CoverArtEffectMessage message, void* pointer) override;
    virtual void setNurbsFill();
    virtual void setNurbsPolygon();

    static void animateMotion(double value, void* effect);
    static void animateMaterialOpacity(double value, void* effect);
    static void accelerateMotionAnimation(double factor, void* effect);
    static void handlePauseAnimationDies(VisualAnimationComponent* component, void* effect);

    double getMotionValue() const { return motionValue; }
    double getMaterialOpacity() const { return materialOpacity; }
    const VisualItemIdentifier& getNurbsIdentifier() const { return nurbsIdentifier; }
    const VisualItemIdentifier& getMotionAnimationOwner() const { return motionAnimationOwner; }
    /// Computes the control points of the surface from the wave and the cover's box.
    void calcControlPointsOfCoverNurbs(VisualAsset& coverArtAsset);

private:
    VisualNurbs* getCoverNurbs();
    void makeNurbsObject();
    void setTextureOfNurbs(const VisualImage& image);
    void setTextureControlPointsOfNurbs(const VisualImage* image);
    void clearNurbsVerticesVectors();
    void startMotion(double startValue, double stopValue, double speed, double currentValue);
    void pushMaterialFade(class VisualAnimation& fade);

    VisualItemIdentifier nurbsIdentifier;
    /// Per control point, u-major: its offset in x and y and its wave height in z.
    std::vector<VertexPosition> controlPointOffsets;
    VisualItemIdentifier coverChainIdentifier;
    uint16_t numberOfControlPointsU = 8;
    uint16_t numberOfControlPointsV = 8;
    uint16_t numberOfTextureControlPointsU = 8;
    uint16_t numberOfTextureControlPointsV = 8;
    VisualItemIdentifier motionAnimationOwner;
    VisualItemIdentifier pauseAnimationOwner;
    VisualItemIdentifier resumeAnimationOwner;
    double motionValue = 0.0;
    double materialOpacity = 0.0;
};

}  // namespace Orbel

#endif
