#include "CoverArtEffectCuboid.h"

#include <algorithm>
#include <cmath>

#include "CoverArtActor.h"
#include "VisualActorGraphics.h"
#include "VisualAnimation.h"
#include "VisualAnimationQueue.h"
#include "VisualAsset.h"
#include "VisualCamera.h"
#include "VisualCanvasDevice.h"
#include "VisualPreferences.h"
#include "VisualStageBox.h"
#include "VisualStagePosition.h"

namespace Orbel {

namespace {

constexpr double kFullTurnInDegrees = 360.0;
/// The speed a stopped spin keeps: a speed of 0 would end the spin's pass at once and jump the
/// cube to its end angle.
constexpr double kMinimalSpeed = 1e-7;
/// On a beat the cube is pushed: it turns this much further and swells by this share, and
/// swings back as the accent settles.
constexpr double kBeatPushInDegrees = 12.0;
constexpr double kBeatSwell = 0.06;
constexpr double kMinMarginInPixels = 5.0;

/// One corner of a face: relative position in the box (z 0 front, 1 back) and texture coordinate.
struct FaceCorner {
    double x, y, z, s, t;
};

struct Face {
    VisualItemIdentifier CoverArtEffectCuboid::*chain;
    FaceCorner corners[4];
};

}  // namespace

double CoverArtEffectCuboid::getBaseSpeed() {
    return VisualAnimation::calcSpeed(kFullTurnInDegrees, rotationDurationInMilliseconds);
}

CoverArtEffectCuboid::CoverArtEffectCuboid(CoverArtActor* coverArtActor) : CoverArtEffect(coverArtActor) {
    effectType = kCoverArtEffectCuboid;
    // The cube turns from the moment the effect exists, whatever the play state.
    startSpin(getBaseSpeed(), 0.0, false);
}

CoverArtEffectCuboid::~CoverArtEffectCuboid() {
    for (const VisualItemIdentifier* owner : {&rotationAnimationOwner, &pauseAnimationOwner, &resumeAnimationOwner})
        VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(*owner, kCustomAnimatedProperty);
}

void CoverArtEffectCuboid::replaceAnimation(const VisualItemIdentifier& owner, VisualAnimationComponent& animation) {
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(owner, kCustomAnimatedProperty);
    VisualAnimationQueue::push(animation, owner);
}

void CoverArtEffectCuboid::startSpin(double speed, double fromAngle, bool continueFromAngle) {
    VisualAnimation spin(kCustomAnimatedProperty);
    spin.setStartValue(0.0, false);
    spin.setStopValue(kFullTurnInDegrees);
    spin.setLoopMode(kRepeat, -1);
    spin.setSpeed(std::max(speed, kMinimalSpeed));
    if (continueFromAngle) spin.setCurrentValue(fromAngle);
    spin.setAnimateCallbackFunctionPtr(animateRotation, this);
    replaceAnimation(rotationAnimationOwner, spin);
}

// Callbacks

void CoverArtEffectCuboid::animateRotation(double value, void* effect) {
    if (effect) static_cast<CoverArtEffectCuboid*>(effect)->rotationAngle = value;
}

void CoverArtEffectCuboid::accelerateRotationAnimation(double factor, void* effect) {
    if (!effect) return;
    auto* cuboid = static_cast<CoverArtEffectCuboid*>(effect);
    auto* spin = dynamic_cast<VisualAnimation*>(VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(
        cuboid->rotationAnimationOwner, kCustomAnimatedProperty));
    if (spin) spin->setSpeed(std::max(getBaseSpeed() * factor, kMinimalSpeed));
}

void CoverArtEffectCuboid::handlePauseAnimationDies(VisualAnimationComponent*, void* effect) {
    if (!effect) return;
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(
        static_cast<CoverArtEffectCuboid*>(effect)->rotationAnimationOwner, kCustomAnimatedProperty);
}

// Pause and resume

void CoverArtEffectCuboid::handlePause() {
    // A speed-up still under way hands over the speed it reached.
    const double factor = currentValueOfCustomAnimation(resumeAnimationOwner, 1.0);
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(resumeAnimationOwner, kCustomAnimatedProperty);

    VisualAnimation slowDown(kCustomAnimatedProperty);
    slowDown.setStartValue(1.0, false);
    slowDown.setStopValue(0.0);
    slowDown.setDurationInMilliseconds(preferredDuration(VisualPreferences::kFadeOutTimeOnPauseInMS));
    slowDown.setInterpolationType(kSinusoidalInterpolation);
    slowDown.setAnimateCallbackFunctionPtr(accelerateRotationAnimation, this);
    slowDown.setCurrentValue(factor);
    slowDown.setCallbackToNotifyBeforeDeath(handlePauseAnimationDies, this);
    replaceAnimation(pauseAnimationOwner, slowDown);
}

void CoverArtEffectCuboid::handleResume() {
    // A slow-down still under way hands over the speed it reached.
    const double factor = currentValueOfCustomAnimation(pauseAnimationOwner, 0.0);
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(pauseAnimationOwner, kCustomAnimatedProperty);

    // The cube continues from where it stopped; the speed-up sets its speed as it starts.
    startSpin(getBaseSpeed() * factor, rotationAngle, true);

    VisualAnimation speedUp(kCustomAnimatedProperty);
    speedUp.setStartValue(0.0, false);
    speedUp.setStopValue(1.0);
    speedUp.setDurationInMilliseconds(preferredDuration(VisualPreferences::kFadeInTimeOnResumeInMS));
    speedUp.setInterpolationType(kSinusoidalInterpolation);
    speedUp.setAnimateCallbackFunctionPtr(accelerateRotationAnimation, this);
    speedUp.setCurrentValue(factor);
    replaceAnimation(resumeAnimationOwner, speedUp);
}

// Layout

double CoverArtEffectCuboid::getScaleFactorOfCurrentCoverArtTexture(VisualStageBox& box, const VisualCamera& camera) {
    const double w = box.getUnscaledCoordWidth();
    const double h = box.getUnscaledCoordHeight();
    double range = camera.getMaxFarPos() - camera.getMaxNearPos();
    // The space diagonal of a box w x h x (the larger side): the most the tumbling box needs.
    const double diagonal = std::sqrt(std::max(w * w, h * h) + w * w + h * h);
    if (diagonal <= range) return 1.0;
    const int infoHeight = getTrackInfoHeight();
    const uint32_t canvasHeight = VisualCanvasDevice::getCurrent().getCanvasPixelRect().height;
    // Without a canvas height there is no share of it to give to the track info.
    if (infoHeight != 0 && canvasHeight != 0) {
        const float share = (static_cast<float>(canvasHeight) - static_cast<float>(infoHeight)) /
                            static_cast<float>(canvasHeight);
        range *= std::max(0.0f, share);
    }
    return range / diagonal;
}

double CoverArtEffectCuboid::getScaleFactorClearOfTrackInfo(VisualStageBox& box, const VisualCamera& camera) {
    const int infoHeight = getTrackInfoHeight();
    const PixelRect canvas = VisualCanvasDevice::getCurrent().getCanvasPixelRect();
    if (infoHeight <= 0 || canvas.width == 0 || canvas.height == 0) return 1.0;
    // The free room below the centre of the canvas, where the turn's centre appears, on the near plane.
    const double coordsPerPixel = camera.getCoordHeight() / static_cast<double>(canvas.height);
    const double room = (canvas.height / 2.0 - kMinMarginInPixels - infoHeight) * coordsPerPixel;
    if (!(room > 0.0)) return 0.0;
    // A sphere of radius r at the distance d from the eye appears with the radius n r / sqrt(d^2 - r^2)
    // on the near plane n: the largest sphere that fits the room.
    const double nearPos = camera.getMaxNearPos();
    const double distance = nearPos + 0.5 * (camera.getMaxFarPos() - nearPos);
    const double sphereRadius = room * distance / std::sqrt(nearPos * nearPos + room * room) / (1.0 + kBeatSwell);
    // The box turns about the origin; its centre may lie off it, within the canvas's margins.
    box.updateIfNeeded();
    const double centreOffset = std::hypot((box.getLeftCoord() + box.getRightCoord()) / 2.0,
                                           (box.getBottomCoord() + box.getTopCoord()) / 2.0);
    const double w = box.getUnscaledCoordWidth(), h = box.getUnscaledCoordHeight(), d = calcCoordDepth(box, camera);
    const double halfDiagonal = 0.5 * std::sqrt(w * w + h * h + d * d);
    if (!(halfDiagonal > 0.0)) return 1.0;
    return std::max(0.0, (sphereRadius - centreOffset) / halfDiagonal);
}

double CoverArtEffectCuboid::calcCoordDepth(VisualStageBox& box, const VisualCamera& camera) {
    const Point3D size = camera.getSize();
    if (size.x > size.y) return size.x > 0.0 ? box.getUnscaledCoordWidth() / size.x * size.z : 0.0;
    return size.y > 0.0 ? box.getUnscaledCoordHeight() / size.y * size.z : 0.0;
}

void CoverArtEffectCuboid::reshape(VisualAsset& coverArtAsset) {
    if (!canvasHasPixels()) return;
    coverArtAsset.setScaleFactor(1.0);
    placeCentredAndFitting(coverArtAsset);

    VisualCamera camera;
    camera.setPerspectiveProjection(kCameraNearPosition);
    coverArtAsset.setCamera(camera);
    VisualStageBox* box = coverArtAsset.getBox();
    const VisualCamera& cubeCamera = coverArtAsset.getCamera();
    coverArtAsset.setScaleFactor(std::min(getScaleFactorOfCurrentCoverArtTexture(*box, cubeCamera),
                                          getScaleFactorClearOfTrackInfo(*box, cubeCamera)));

    VisualStagePosition position = coverArtAsset.getPosition();
    position.depthAlignment = kCenteredInDepth;
    coverArtAsset.setPosition(position);
    box->setCoordDepth(calcCoordDepth(*box, coverArtAsset.getCamera()));
    buildFaces(coverArtAsset);
}

void CoverArtEffectCuboid::buildFaces(VisualAsset& coverArtAsset) {
    // Counter-clockwise seen from outside, so that culling tells the inner sides from the outer.
    static const Face kFaces[] = {
        {&CoverArtEffectCuboid::frontFaceChainIdentifier, {{0, 1, 0, 0, 1}, {0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}}},
        {&CoverArtEffectCuboid::topFaceChainIdentifier, {{0, 1, 0, 1, 0}, {1, 1, 0, 1, 1}, {1, 1, 1, 0, 1}, {0, 1, 1, 0, 0}}},
        {&CoverArtEffectCuboid::leftFaceChainIdentifier, {{0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 1, 0, 1, 1}, {0, 1, 1, 0, 1}}},
        {&CoverArtEffectCuboid::rightFaceChainIdentifier, {{1, 0, 0, 0, 1}, {1, 0, 1, 0, 0}, {1, 1, 1, 1, 0}, {1, 1, 0, 1, 1}}},
        {&CoverArtEffectCuboid::backFaceChainIdentifier, {{1, 0, 1, 0, 1}, {0, 0, 1, 0, 0}, {0, 1, 1, 1, 0}, {1, 1, 1, 1, 1}}},
        {&CoverArtEffectCuboid::bottomFaceChainIdentifier, {{0, 0, 1, 0, 0}, {1, 0, 1, 1, 0}, {1, 0, 0, 1, 1}, {0, 0, 0, 0, 1}}},
    };
    VisualStageBox* box = coverArtAsset.getBox();
    box->removeAllVertexChains();
    for (const Face& face : kFaces) {
        const VisualItemIdentifier& chain = this->*face.chain;
        box->initializeVertexChain(chain);
        for (const FaceCorner& c : face.corners)
            box->addVertexToChain(chain, box->createVertex(c.x, c.y, c.z, c.s, c.t, white));
    }
    // White at the asset's present opacity: a reshape during a fade must not flash the cube up.
    box->setOpacityValue(coverArtAsset.getOpacityValue());
}

// Drawing

void CoverArtEffectCuboid::drawFaces(VisualAsset& coverArtAsset) {
    for (const VisualItemIdentifier* chain : {&frontFaceChainIdentifier, &topFaceChainIdentifier, &leftFaceChainIdentifier,
                                              &rightFaceChainIdentifier, &backFaceChainIdentifier, &bottomFaceChainIdentifier})
        coverArtAsset.draw(*chain);
}

void CoverArtEffectCuboid::show(VisualAsset& coverArtAsset) {
    const VisualCamera& camera = coverArtAsset.getCamera();
    VisualActorGraphics::enableDepthTest();
    // Into the middle of the visible depth.
    VisualActorGraphics::translateMatrix(
        0.0, 0.0, -0.5 * (camera.getMaxFarPos() - camera.getMaxNearPos()) - camera.getMaxNearPos());
    const double accent = getBeatAccentLevel();
    VisualActorGraphics::rotateMatrix(rotationAngle + kBeatPushInDegrees * accent, 0.0, 1.0, 0.0);
    VisualActorGraphics::rotateMatrix(rotationAngle, 1.0, 1.0, 1.0);
    if (accent > 0.0) {
        const double factor = 1.0 + kBeatSwell * accent;
        VisualActorGraphics::scaleMatrix(factor, factor, factor);
    }
    // The inner sides first, the outer ones over them: a translucent cube blends right while it fades.
    VisualActorGraphics::enableCullFace();
    VisualActorGraphics::cullFaceFront();
    drawFaces(coverArtAsset);
    VisualActorGraphics::cullFaceBack();
    drawFaces(coverArtAsset);
    VisualActorGraphics::disableCullFace();
    VisualActorGraphics::disableDepthTest();
}

}  // namespace Orbel
