/*
 * Moves a magnified cover across the canvas as a chain of location animations. Each slide takes
 * its kind from a fixed schedule, draws random crops of the picture, turns them into stage
 * positions and puts one animation on the actor's cover asset; when that animation dies, its
 * callback builds the next slide. The chain starts in the constructor or when a picture arrives,
 * and ends once the cover has no image or the animation is removed. A pause keeps the tweened
 * position, and a resume starts a new slide from it.
 */
#include "CoverArtEffectSlide.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CoverArtActor.h"
#include "VisualAnimation.h"
#include "VisualAsset.h"
#include "VisualCamera.h"
#include "VisualCanvasDevice.h"
#include "VisualImage.h"
#include "VisualInterpolation.h"
#include "VisualStageBox.h"

namespace Orbel {

namespace {

/// On a beat the sliding cover swells by this share of its size.
constexpr double kBeatSwell = 0.05;
/// Slides zoom between the smallest magnification and this many times it.
constexpr double kMagnificationRange = 4.0;
constexpr uint32_t kMinSlideDurationInMilliseconds = 5000;
constexpr double kStillDurationRangeInMilliseconds = 3000.0;
constexpr double kSlideDurationRangeInMilliseconds = 6000.0;

/// A crop while it is adjusted: its origin may leave the picture for a moment.
struct SignedCrop {
    // x and y count from the picture's bottom left corner. They are signed because widening a crop
    // near an edge can take its origin below 0, where an unsigned value would wrap.
    int64_t x, y, width, height;
};

/// The length scaled by the ratio of the new to the old length of the other side, at least 1.
int64_t scaledLength(int64_t length, int64_t newOther, int64_t oldOther) {
    // An old side without length gives no ratio, so the length stays as it is. Otherwise a side of
    // 300 whose partner goes from 600 to 550 becomes 275.
    if (oldOther <= 0) return std::max<int64_t>(length, 1);
    return std::max<int64_t>(static_cast<int64_t>(static_cast<double>(length) * newOther / oldOther), 1);
}

/// Half of what the length lost, in whole pixels rounded down; when it grew, minus half of
/// the growth, rounded down likewise. Added to the origin, it keeps the centre in place.
int64_t halfOfLoss(int64_t oldLength, int64_t newLength) {
    // From 300 to 600 the loss is -300 and the result -150, so the origin moves outwards; from 300
    // to 275 the loss is 25 and the result 12.
    const int64_t loss = oldLength - newLength;
    return loss >= 0 ? loss / 2 : -((-loss) / 2);
}

}  // namespace

CoverArtEffectSlide::CoverArtEffectSlide(CoverArtActor* coverArtActor) : CoverArtEffect(coverArtActor) {
    effectType = kCoverArtEffectSlide;
    // Has to be set before the first slide is built: the schedule reads the shares with
    // operator[], which inserts 0 for a missing kind, and with all shares at 0 every slide would
    // be a still.
    slidemovementTypeShare = {{kSlidemovementPan, 0.6}, {kSlidemovementPanAndZoom, 0.2}, {kSlidemovementStill, 0.2}};
    resetSlidemovementCount();
    VisualAsset* cover = getCoverAsset();
    // Without an image nothing starts here; setAlbumCoverArtWorkImage begins the chain later.
    if (cover && cover->hasImage()) addSlideAnimation(nullptr);
}

CoverArtEffectSlide::~CoverArtEffectSlide() {
    // The running slide carries this object as a raw pointer for its death callback, so it must
    // leave the cover before the effect is gone.
    if (VisualAsset* cover = getCoverAsset()) cover->removeAnimations(kUndefinedAnimatedProperty);
}

// The asset belongs to the actor. Callers have to check for null, which they get when there is no
// actor.
VisualAsset* CoverArtEffectSlide::getCoverAsset() const { return coverArtActor ? &coverArtActor->getAsset() : nullptr; }

// Restarts the schedule and forgets the last stop crop, whose pixels refer to the picture shown so
// far: in a smaller picture they could lie outside.
void CoverArtEffectSlide::resetSlidemovementCount() {
    slidemovementCount = 0;
    slidemovementTypeCount = {{kSlidemovementPan, 0}, {kSlidemovementPanAndZoom, 0}, {kSlidemovementStill, 0}};
    hasLastStopCrop = false;
}

// Picks the first kind whose share exceeds the part of the slides it has had, counting the new
// slide in n. From a reset this gives pan, pan (0.6 > 1/2), pan and zoom (0.6 < 2/3), pan (0.6 >
// 2/4), still (3/5 and 1/5 just meet their shares), and then the same five again.
SlidemovementType CoverArtEffectSlide::getNextSlidemovementType() {
    // Otherwise the increment would wrap n to 0, and the division below would no longer give a
    // usable part.
    if (slidemovementCount == std::numeric_limits<uint32_t>::max()) resetSlidemovementCount();
    const uint32_t n = ++slidemovementCount;
    for (SlidemovementType kind : {kSlidemovementPan, kSlidemovementPanAndZoom, kSlidemovementStill}) {
        if (slidemovementTypeShare[kind] > static_cast<double>(slidemovementTypeCount[kind]) / n) {
            ++slidemovementTypeCount[kind];
            return kind;
        }
    }
    // The shares add up to 1, so one kind always lags behind its share; rounding aside.
    ++slidemovementTypeCount[kSlidemovementStill];
    return kSlidemovementStill;
}

// On a 1920 x 1080 canvas a 1000 x 1000 picture gives a factor of 1.78: the crop is 562 pixels
// high, and widened to 16:9 it takes up the full 1000 pixels of width. maxOffsetX is then 0 and
// maxOffsetY 1000 - 562 = 438.
void CoverArtEffectSlide::calcMinScaleFactorAndMaxOffset(unsigned imageWidth, unsigned imageHeight,
                                                         double& minScaleFactor, unsigned& maxOffsetX,
                                                         unsigned& maxOffsetY) {
    minScaleFactor = 1.0;
    const PixelRect canvas = VisualCanvasDevice::getCurrent().getCanvasPixelRect();
    // A canvas or picture without pixels has no shape to fill: the picture as it is.
    if (canvas.width > 0 && canvas.height > 0 && imageWidth > 0 && imageHeight > 0) {
        const double canvasWidth = static_cast<double>(canvas.width), canvasHeight = static_cast<double>(canvas.height);
        // The crop is widened to the view's shape; at this magnification the widened crop
        // spans the picture exactly. Below 1 the crop would be larger than the picture.
        const double factor = canvasWidth > canvasHeight
                                  ? (canvasWidth / canvasHeight) * imageHeight / imageWidth
                                  : (canvasHeight / canvasWidth) * imageWidth / imageHeight;
        minScaleFactor = std::max(1.0, factor);
    }
    // Along the view's longer side the widened crop spans the picture: no room to move there.
    const bool landscape = canvas.width > canvas.height;
    maxOffsetX = landscape ? 0 : imageWidth - static_cast<unsigned>(imageWidth / minScaleFactor);
    maxOffsetY = landscape ? imageHeight - static_cast<unsigned>(imageHeight / minScaleFactor) : 0;
}

// Widens the crop to the view's shape, trims it to the picture and expresses the result as zoom
// and offset. For a view 2 wide and 1 high, a 1000 x 1000 picture and a 300 x 300 crop at (100,
// 400): widening gives 600 x 300 at (-50, 400), the left edge trims it to 550 x 275 at (0, 412),
// the width becomes 181.8 percent and the vertical offset -412 / 275 = -1.5.
void CoverArtEffectSlide::calculateCoordOffsetAndZoomForStagePosition(const BottomLeftPositionedPixelRect& cropRect,
                                                                      VisualStagePosition& position) {
    VisualAsset* cover = getCoverAsset();
    if (!cover || !cover->hasImage()) return;
    const int64_t w = static_cast<int64_t>(cover->getImage()->getWidth());
    const int64_t h = static_cast<int64_t>(cover->getImage()->getHeight());
    VisualCamera camera;
    camera.setOrthographicProjection();
    const double coordWidth = camera.getCoordWidth(), coordHeight = camera.getCoordHeight();
    // Written as negated comparisons so that a NaN size is turned away too. The position then
    // stays as the caller passed it.
    if (!(coordWidth > 0.0) || !(coordHeight > 0.0) || w <= 0 || h <= 0) return;
    const double aspect = coordWidth > coordHeight ? coordWidth / coordHeight : coordHeight / coordWidth;

    SignedCrop crop{static_cast<int64_t>(cropRect.bottomLeftPixel.x), static_cast<int64_t>(cropRect.bottomLeftPixel.y),
                    std::max<int64_t>(static_cast<int64_t>(cropRect.pixelRect.width), 1),
                    std::max<int64_t>(static_cast<int64_t>(cropRect.pixelRect.height), 1)};
    // Widen the crop to the view's shape around its centre.
    if (coordWidth > coordHeight) {
        const int64_t width = std::max<int64_t>(static_cast<int64_t>(aspect * crop.height), 1);
        crop.x += halfOfLoss(crop.width, width);
        crop.width = width;
    } else {
        const int64_t height = std::max<int64_t>(static_cast<int64_t>(aspect * crop.width), 1);
        crop.y += halfOfLoss(crop.height, height);
        crop.height = height;
    }
    // Keep its left and bottom edges inside the picture...
    if (crop.x < 0) {
        // Adding the negative x takes off just the part outside, so the right edge stays in place.
        // The other side shrinks in proportion around its centre, which keeps the view's shape.
        // One branch is enough, since the widening moved only one of the two origins.
        const int64_t width = std::max<int64_t>(crop.width + crop.x, 1);
        const int64_t height = scaledLength(crop.height, width, crop.width);
        crop.y += halfOfLoss(crop.height, height);
        crop.x = 0;
        crop.width = width;
        crop.height = height;
    } else if (crop.y < 0) {
        const int64_t height = std::max<int64_t>(crop.height + crop.y, 1);
        const int64_t width = scaledLength(crop.width, height, crop.height);
        crop.x += halfOfLoss(crop.width, width);
        crop.y = 0;
        crop.width = width;
        crop.height = height;
    }
    // ...and its right and top edges.
    if (crop.x + crop.width > w) {
        // The left edge stays and the crop only shrinks, so the edges settled above cannot leave
        // the picture again.
        const int64_t width = std::max<int64_t>(w - crop.x, 1);
        const int64_t height = scaledLength(crop.height, width, crop.width);
        crop.y += halfOfLoss(crop.height, height);
        crop.width = width;
        crop.height = height;
    }
    // Tested with the height the step above may have reduced, so that a crop which now fits is not
    // trimmed twice.
    if (crop.y + crop.height > h) {
        const int64_t height = std::max<int64_t>(h - crop.y, 1);
        const int64_t width = scaledLength(crop.width, height, crop.height);
        crop.x += halfOfLoss(crop.width, width);
        crop.width = width;
        crop.height = height;
    }

    const double zoomX = static_cast<double>(w) / crop.width;
    const double zoomY = static_cast<double>(h) / crop.height;
    if (coordWidth > coordHeight) {
        // Only the view's longer side gets a percentage; the other is set to 0. The crop has the
        // view's shape, so one zoom describes both sides.
        position.minWidth = position.maxWidth = 100.0 * zoomX;
        position.minHeight = position.maxHeight = 0.0;
    } else {
        position.minWidth = position.maxWidth = 0.0;
        position.minHeight = position.maxHeight = 100.0 * zoomY;
    }
    // The crop's width spans the whole view, so its origin lies x / width view widths from the
    // picture's left edge, and the picture moves left by that much. For an origin of 0 the offset
    // already in the position stays.
    if (crop.x != 0) position.horizontalCoordOffset = -(coordWidth * crop.x / crop.width);
    if (crop.y != 0) position.verticalCoordOffset = -(coordHeight * crop.y / crop.height);
}

// Cuts a crop with the picture's own proportions; the view's shape comes in later, in
// calculateCoordOffsetAndZoomForStagePosition. A width of 1000 at magnification 2.5 gives 400
// pixels, and a placeX of 0.5 puts them at x = 300. The places are shares from 0 to 1 of the room
// left over.
BottomLeftPositionedPixelRect CoverArtEffectSlide::randomCrop(uint64_t width, uint64_t height, double magnification,
                                                              double placeX, double placeY) const {
    // A tiny picture under a large magnification still keeps one pixel.
    const uint64_t cropWidth = std::max<uint64_t>(static_cast<uint64_t>(width / magnification), 1);
    const uint64_t cropHeight = std::max<uint64_t>(static_cast<uint64_t>(height / magnification), 1);
    BottomLeftPositionedPixelRect crop;
    crop.pixelRect = PixelRect{cropWidth, cropHeight};
    // The comparison guards the unsigned subtraction, which would wrap if the one-pixel minimum
    // exceeded the picture.
    crop.bottomLeftPixel.x = cropWidth < width ? static_cast<uint64_t>(placeX * (width - cropWidth)) : 0;
    crop.bottomLeftPixel.y = cropHeight < height ? static_cast<uint64_t>(placeY * (height - cropHeight)) : 0;
    return crop;
}

// Aligned left and bottom because the crop's origin is counted from that corner; with another
// alignment the offsets would be measured from the wrong edge.
VisualStagePosition CoverArtEffectSlide::makeSlidePosition(const BottomLeftPositionedPixelRect& crop) {
    VisualStagePosition position;
    position.horizontalAlignment = kLeftAligned;
    position.verticalAlignment = kBottomAligned;
    position.minWidthUnit = position.maxWidthUnit = kPercent;
    position.minHeightUnit = position.maxHeightUnit = kPercent;
    position.horizontalCoordOffset = 0.0;
    calculateCoordOffsetAndZoomForStagePosition(crop, position);
    return position;
}

bool CoverArtEffectSlide::addSlideAnimation(const VisualStagePosition* startPosition) {
    VisualAsset* cover = getCoverAsset();
    if (!cover || !cover->hasImage()) return false;
    const uint64_t w = cover->getImage()->getWidth(), h = cover->getImage()->getHeight();
    if (w == 0 || h == 0) return false;
    double minScaleFactor = 1.0;
    unsigned maxOffsetX = 0, maxOffsetY = 0;
    calcMinScaleFactorAndMaxOffset(static_cast<unsigned>(w), static_cast<unsigned>(h), minScaleFactor, maxOffsetX,
                                   maxOffsetY);

    // Every slide draws the same random values in the same order, whatever its kind.
    const double r0 = VisualInterpolation::getRandomValue(), r1 = VisualInterpolation::getRandomValue();
    const double r2 = VisualInterpolation::getRandomValue(), r3 = VisualInterpolation::getRandomValue();
    const SlidemovementType kind = getNextSlidemovementType();
    const double r4 = VisualInterpolation::getRandomValue(), r5 = VisualInterpolation::getRandomValue();

    // With a minimum of 1.78 and r0 = 0.5 the magnification is 1.78 * 3 = 5.33. It never falls
    // below the minimum as long as the random value is not negative.
    const double startMagnification = minScaleFactor * (1.0 + kMagnificationRange * r0);
    const double stopMagnification =
        kind == kSlidemovementPan ? startMagnification : minScaleFactor * (1.0 + kMagnificationRange * r3);
    BottomLeftPositionedPixelRect startCrop, stopCrop;
    if (kind == kSlidemovementStill && hasLastStopCrop) {
        // A still rests on the crop where the last moving slide stopped. Start and stop are equal,
        // yet the animation still runs its time and its death keeps the chain going.
        startCrop.pixelRect = stopCrop.pixelRect = lastStopCropSize;
        startCrop.bottomLeftPixel = stopCrop.bottomLeftPixel = lastStopCropOrigin;
    } else {
        startCrop = randomCrop(w, h, startMagnification, r1, r2);
        stopCrop = randomCrop(w, h, stopMagnification, r4, r5);
        // Remembered for the next still. Moving slides do not use it: they begin at a random crop
        // of their own.
        lastStopCropSize = stopCrop.pixelRect;
        lastStopCropOrigin = stopCrop.bottomLeftPixel;
        hasLastStopCrop = true;
    }
    const VisualStagePosition startOfCrop = makeSlidePosition(startCrop);
    slideStopPosition = makeSlidePosition(stopCrop);
    // After a pause the slide leaves from the kept position but still heads for its own stop crop,
    // so even a still moves when it is resumed.
    slideStartPosition = startPosition ? *startPosition : startOfCrop;

    const double r6 = VisualInterpolation::getRandomValue();
    const double range = kind == kSlidemovementStill ? kStillDurationRangeInMilliseconds : kSlideDurationRangeInMilliseconds;
    lastSlidemovementType = kind;
    // For r6 = 0.5 a still lasts 0.5 * 3000 + 5000 = 6500 ms and a moving slide 8000 ms.
    lastSlideDurationInMilliseconds = static_cast<uint32_t>(r6 * range + kMinSlideDurationInMilliseconds);
    VisualAnimation slide(kLocationAnimatedProperty);
    slide.setStartValue(slideStartPosition, false);
    slide.setStopValue(slideStopPosition);
    slide.setDurationInMilliseconds(lastSlideDurationInMilliseconds);
    slide.setCallbackToNotifyBeforeDeath(handleSlideAnimationDies, this);
    cover->addAnimation(slide);
    return true;
}

// Links the chain: the effect comes back as the pointer registered with the slide. If the cover
// has lost its image, no successor is made and the chain ends.
void CoverArtEffectSlide::handleSlideAnimationDies(VisualAnimationComponent*, void* effect) {
    if (!effect) return;
    auto* slide = static_cast<CoverArtEffectSlide*>(effect);
    VisualAsset* cover = slide->getCoverAsset();
    if (cover && cover->hasImage()) slide->addSlideAnimation(nullptr);
}

// Lays out the cover only. The start and stop positions of a running slide are not worked out
// again; the next slide takes the new shape into account.
void CoverArtEffectSlide::reshape(VisualAsset& coverArtAsset) {
    const PixelRect canvas = VisualCanvasDevice::getCurrent().getCanvasPixelRect();
    if (canvas.width == 0 || canvas.height == 0) return;
    placeCentredAndFitting(coverArtAsset, CoverFit::kToTheEdges);
    VisualCamera camera;
    camera.setOrthographicProjection();
    coverArtAsset.setCamera(camera);
    coverArtAsset.updateCoords();
}

void CoverArtEffectSlide::show(VisualAsset& coverArtAsset) {
    swellAboutCentreOf(coverArtAsset, kBeatSwell);
    coverArtAsset.draw();
}

// Reads from the image only whether it is empty. The slide works on the picture the cover asset
// already holds, so that has to be set first or nothing starts.
void CoverArtEffectSlide::setAlbumCoverArtWorkImage(const VisualImage& image) {
    resetSlidemovementCount();
    VisualAsset* cover = getCoverAsset();
    if (!cover) return;
    if (image.isEmpty()) {
        cover->removeAnimations(kUndefinedAnimatedProperty);
    } else {
        addSlideAnimation(nullptr);
    }
}

void CoverArtEffectSlide::clear() { setAlbumCoverArtWorkImage(VisualImage()); }

void CoverArtEffectSlide::handlePause() {
    VisualAsset* cover = getCoverAsset();
    if (!cover) return;
    auto* slide = dynamic_cast<VisualAnimation*>(cover->getAnimation(kLocationAnimatedProperty));
    if (!slide) return;
    // Has to come before the removal, because it needs the running slide's progress.
    pausePosition = VisualStageBox::tweenVisualStagePosition(slideStartPosition, slideStopPosition,
                                                             slide->getCurrentValue(), *cover->getBox());
    // A removal notifies no death: no next slide starts.
    cover->removeAnimations(kUndefinedAnimatedProperty);
}

// Resuming builds a new slide, with the next kind of the schedule and a new duration, instead of
// finishing the interrupted one.
void CoverArtEffectSlide::handleResume() {
    VisualAsset* cover = getCoverAsset();
    if (cover && cover->hasImage()) addSlideAnimation(&pausePosition);
}

}  // namespace Orbel
