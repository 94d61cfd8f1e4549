#include "CoverArtEffectNone.h"

#include <cmath>

#include "CoverArtActor.h"
#include "VisualAnimation.h"
#include "VisualCamera.h"
#include "VisualImage.h"
#include "VisualPreferences.h"
#include "VisualStageBox.h"
#include "VisualStagePosition.h"

namespace Orbel {

namespace {

/// With a reflection the cover takes at most this share of the canvas height.
constexpr double kMaxCoverHeightWithReflectionInPercent = 80.0;
constexpr uint32_t kReflectionScalingBehaviour = kApplySizeLimits | kKeepAspectRatio | kMayExceedMinMargins;
/// On a beat the cover swells by this share of its size.
constexpr double kBeatSwell = 0.05;

/// Full white in its base components, the given brightness in its premultiplied ones.
RGBAColor whiteWithPremultiplied(double premultiplied) {
    return RGBAColor{1.0, 1.0, 1.0, 1.0, premultiplied, premultiplied, premultiplied, premultiplied};
}

/// The time a fade of the distance takes when the preference gives the time of the whole fade:
/// none at all when there is nothing to cover.
uint32_t fadeDuration(double distance, VisualPreferences::PreferenceKeyInt timeKey) {
    if (!(distance > 0.0)) return 0;
    int32_t time = VisualPreferences::getValue(timeKey);
    return time > 0 ? static_cast<uint32_t>(time) : 0;
}

}  // namespace

CoverArtEffectNone::CoverArtEffectNone(CoverArtActor* coverArtActor)
    : CoverArtEffect(coverArtActor),
      showReflection(VisualPreferences::getValue(VisualPreferences::kShowReflectionCoverArtPref)) {
    effectType = kCoverArtEffectNone;
    if (coverArtActor) {
        const VisualImage* coverImage = coverArtActor->getAsset().getImage();
        if (coverImage) reflectionAsset.setImage(*coverImage);
    }
}

CoverArtEffectNone::~CoverArtEffectNone() = default;

void CoverArtEffectNone::show(VisualAsset& coverArtAsset) {
    // The cover and its reflection swell about the cover's centre as one picture: the
    // reflection stays joined to the cover's lower edge.
    swellAboutCentreOf(coverArtAsset, kBeatSwell);
    coverArtAsset.draw();
    // Without an image an asset draws its outline; a reflection of nothing shows nothing.
    if (showReflection && reflectionAsset.hasImage()) reflectionAsset.draw();
}

void CoverArtEffectNone::clear() {
    setAlbumCoverArtWorkImage(VisualImage());
    reflectionAsset.clear();
}

void CoverArtEffectNone::setAlbumCoverArtWorkImage(const VisualImage& image) {
    if (image.isEmpty()) {
        reflectionAsset.removeImage();
        reflectionAsset.getBox()->setContentPixelWidth(0);
        reflectionAsset.getBox()->setContentPixelHeight(0);
        return;
    }
    reflectionAsset.setImage(image);
}

double CoverArtEffectNone::reflectionRestingOpacity() const {
    return CoverArtActor::lyricsArePresent() ? _clampOpacityOnLyricsPresent : _reflectionColorOpaqueValue;
}

void CoverArtEffectNone::fadeReflection(double from, double to, uint32_t durationInMilliseconds) {
    VisualAnimation fade(kOpacityAnimatedProperty);
    fade.setStartValue(from, false);
    fade.setStopValue(to);
    fade.setDurationInMilliseconds(durationInMilliseconds);
    reflectionAsset.addAnimation(fade);
}

void CoverArtEffectNone::fadeFromTo(double from, double, uint32_t durationInMilliseconds) {
    // The reflection rests at its own opacity, whatever the cover's target.
    fadeReflection(from, reflectionRestingOpacity(), durationInMilliseconds);
}

void CoverArtEffectNone::fadeTo(double to, double speed) {
    const double stop = to <= 0.0 ? to : reflectionRestingOpacity();
    const double coverOpacity = coverArtActor ? coverArtActor->getAsset().getOpacityValue() : 0.0;
    // The same time the cover's own fade takes; a fade of no distance ends at once.
    const uint32_t duration = VisualAnimation::calcDurationInMilliseconds(std::fabs(coverOpacity - to), speed);
    fadeReflection(reflectionAsset.getOpacityValue(), stop, duration);
}

void CoverArtEffectNone::handleStop() {}

void CoverArtEffectNone::handlePause() {
    const double coverOpacity = coverArtActor ? coverArtActor->getAsset().getOpacityValue() : 0.0;
    const uint32_t duration = fadeDuration(std::fabs(coverOpacity - CoverArtActor::_clampOpacityOnPause),
                                           VisualPreferences::kFadeOutTimeOnPauseInMS);
    fadeReflection(reflectionAsset.getOpacityValue(), _clampOpacityOnPause, duration);
}

void CoverArtEffectNone::handleResume() {
    const double coverOpacity = coverArtActor ? coverArtActor->getAsset().getOpacityValue() : 0.0;
    const uint32_t duration = fadeDuration(std::fabs(CoverArtActor::getFullOpacity() - coverOpacity),
                                           VisualPreferences::kFadeInTimeOnResumeInMS);
    fadeReflection(reflectionAsset.getOpacityValue(), reflectionRestingOpacity(), duration);
}

void CoverArtEffectNone::reshape(VisualAsset& coverArtAsset) {
    // A canvas without pixels (a window being created or minimised) has no layout; the next
    // reshape lays everything out from scratch.
    if (!canvasHasPixels()) return;

    layOutCover(coverArtAsset);
    if (showReflection) layOutReflection(coverArtAsset);
    coverArtAsset.getBox()->removeAllVertexChains();
    reflectionAsset.getBox()->removeAllVertexChains();
    buildCoverQuad(coverArtAsset);
    if (showReflection) buildReflectionQuad();
}

void CoverArtEffectNone::layOutCover(VisualAsset& coverArtAsset) {
    VisualCamera camera;
    camera.setOrthographicProjection();
    coverArtAsset.setCamera(camera);
    coverArtAsset.setScaleFactor(1.0);
    placeCentredAndFitting(coverArtAsset);
    if (!showReflection) return;
    // The cover sits at the top and leaves room for its reflection below, which takes the place
    // of the track info's margin.
    VisualStagePosition position = coverArtAsset.getPosition();
    position.minMarginBottom = 0.0;
    position.maxHeight = kMaxCoverHeightWithReflectionInPercent;
    position.maxHeightUnit = kPercent;
    position.verticalAlignment = kTopAligned;
    coverArtAsset.setPosition(position);
}

void CoverArtEffectNone::layOutReflection(VisualAsset& coverArtAsset) {
    reflectionAsset.setCamera(coverArtAsset.getCamera());
    reflectionAsset.getBox()->setScalingBehaviour(kReflectionScalingBehaviour);
    VisualStagePosition position = coverArtAsset.getPosition();
    position.verticalCoordOffset = -coverArtAsset.getBox()->getCoordHeight();
    position.minMarginTop = 0.0;
    position.minMarginBottom = 0.0;
    reflectionAsset.setPosition(position);
    // It fades in with the cover.
    reflectionAsset.setOpacityValue(0.0);
}

void CoverArtEffectNone::buildCoverQuad(VisualAsset& coverArtAsset) {
    const RGBAColor color =
        whiteWithPremultiplied(CoverArtActor::lyricsArePresent() ? _clampOpacityOnLyricsPresent : 1.0);
    VisualStageBox* box = coverArtAsset.getBox();
    box->initializeVertexChain(coverVertexChainIdentifier);
    box->addVertexToChain(coverVertexChainIdentifier, box->createVertex(0.0, 1.0, 0.0, 0.0, 1.0, color));
    box->addVertexToChain(coverVertexChainIdentifier, box->createVertex(0.0, 0.0, 0.0, 0.0, 0.0, color));
    box->addVertexToChain(coverVertexChainIdentifier, box->createVertex(1.0, 0.0, 0.0, 1.0, 0.0, color));
    box->addVertexToChain(coverVertexChainIdentifier, box->createVertex(1.0, 1.0, 0.0, 1.0, 1.0, color));
    // The cover's opacity is what the actor faded it to: a layout while no fade runs (a reshape
    // during a pause) must not flash the cover up to full brightness.
    box->setOpacityValue(coverArtAsset.getOpacityValue());
}

void CoverArtEffectNone::buildReflectionQuad() {
    const RGBAColor transparent = makeRGBAColor(0.0, 0.0, 0.0, 0.0);
    // The top edge meets the cover's lower edge; the texture is mirrored vertically.
    const RGBAColor topEdge = whiteWithPremultiplied(
        CoverArtActor::lyricsArePresent() ? _reflectionColorOpaqueValue / 2.0 : _reflectionColorOpaqueValue);
    VisualStageBox* box = reflectionAsset.getBox();
    box->initializeVertexChain(reflectionVertexChainIdentifier);
    box->addVertexToChain(reflectionVertexChainIdentifier, box->createVertex(0.0, 0.0, 0.0, 0.0, 1.0, transparent));
    box->addVertexToChain(reflectionVertexChainIdentifier, box->createVertex(0.0, 1.0, 0.0, 0.0, 0.0, topEdge));
    box->addVertexToChain(reflectionVertexChainIdentifier, box->createVertex(1.0, 1.0, 0.0, 1.0, 0.0, topEdge));
    box->addVertexToChain(reflectionVertexChainIdentifier, box->createVertex(1.0, 0.0, 0.0, 1.0, 1.0, transparent));
}

void CoverArtEffectNone::handleMessage(CoverArtEffectMessage message, void*) {
    if (message != kEffectReflectionOn && message != kEffectReflectionOff) return;
    showReflection = message == kEffectReflectionOn;
    if (coverArtActor) reshape(coverArtActor->getAsset());
}

}  // namespace Orbel
