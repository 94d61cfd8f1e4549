#ifndef CoverArtEffectSlide_h
#define CoverArtEffectSlide_h

#include <cstdint>
#include <map>

#include "CoverArtEffect.h"
#include "VisualAnimationComponent.h"
#include "VisualGraphicTypes.h"
#include "VisualStagePosition.h"

namespace Orbel {

enum SlidemovementType : int32_t {
    kSlidemovementPan = 0,
    kSlidemovementPanAndZoom = 1,
    kSlidemovementStill = 2
};

/// The cover magnified to fill the canvas, with a crop window moving slowly across it: a chain
/// of slides, each one location animation of the actor's own cover asset from one crop of the
/// picture to another, each started by the death of the one before. A fixed schedule mixes pans,
/// pans that also zoom, and stills in the proportion 3 : 1 : 1. The actor's fades act on the
/// cover asset directly; the effect fades nothing itself. Render thread only.
class CoverArtEffectSlide : public CoverArtEffect {
public:
    explicit CoverArtEffectSlide(CoverArtActor* coverArtActor);
    ~CoverArtEffectSlide() override;

    void show(VisualAsset& coverArtAsset) override;
    void clear() override;
    void setAlbumCoverArtWorkImage(const VisualImage& image) override;
    void fadeFromTo(double, double, uint32_t) override {}
    void fadeTo(double, double) override {}
    void handleStop() override {}
    void handlePause() override;
    void handleResume() override;
    void reshape(VisualAsset& coverArtAsset) override;

    void resetSlidemovementCount();
    SlidemovementType getNextSlidemovementType();
    /// Builds and starts one slide from the start position, or from a random crop when null.
    /// False (nothing started) without a picture.
    bool addSlideAnimation(const VisualStagePosition* startPosition);
    /// The smallest magnification at which the crop, widened to the view's shape, still lies
    /// within the picture; never below 1. The offsets are what the picture leaves beside that
    /// crop before it is widened, across the view's longer side (0 along it).
    void calcMinScaleFactorAndMaxOffset(unsigned imageWidth, unsigned imageHeight, double& minScaleFactor,
                                        unsigned& maxOffsetX, unsigned& maxOffsetY);
    /// Writes into position the sizes and offsets that make the crop fill the view.
    void calculateCoordOffsetAndZoomForStagePosition(const BottomLeftPositionedPixelRect& crop,
                                                     VisualStagePosition& position);
    static void handleSlideAnimationDies(VisualAnimationComponent* component, void* effect);

    const VisualStagePosition& getSlideStartPosition() const { return slideStartPosition; }
    const VisualStagePosition& getSlideStopPosition() const { return slideStopPosition; }
    SlidemovementType getLastSlidemovementType() const { return lastSlidemovementType; }
    uint32_t getLastSlideDurationInMilliseconds() const { return lastSlideDurationInMilliseconds; }

private:
    VisualAsset* getCoverAsset() const;
    BottomLeftPositionedPixelRect randomCrop(uint64_t width, uint64_t height, double magnification, double placeX,
                                             double placeY) const;
    VisualStagePosition makeSlidePosition(const BottomLeftPositionedPixelRect& crop);

    std::map<SlidemovementType, double> slidemovementTypeShare;
    std::map<SlidemovementType, uint32_t> slidemovementTypeCount;
    uint32_t slidemovementCount = 0;
    Pixel lastStopCropOrigin = {0, 0};
    PixelRect lastStopCropSize = {0, 0};
    bool hasLastStopCrop = false;
    VisualStagePosition pausePosition;
    VisualStagePosition slideStartPosition;
    VisualStagePosition slideStopPosition;
    SlidemovementType lastSlidemovementType = kSlidemovementPan;
    uint32_t lastSlideDurationInMilliseconds = 0;
};

}  // namespace Orbel

#endif
