/*
 * Draws the cover as a waving NURBS surface whose phase, speed and opacity are driven by queued
 * animations. These write motionValue and materialOpacity through static callbacks, and show turns
 * motionValue into 64 control points before it draws. The surface belongs to the graphics layer
 * and is looked up by identifier. The animations hold a raw pointer to the effect, so they must
 * leave the queue before it is destroyed. A pause ramps the motion's speed down and then removes
 * the motion; a resume starts a new one from the same phase. reshape sets the box and camera that
 * show reads.
 */
#include "CoverArtEffectFlag.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "CoverArtActor.h"
#include "VisualActorGraphics.h"
#include "VisualAnimation.h"
#include "VisualAnimationQueue.h"
#include "VisualAsset.h"
#include "VisualCamera.h"
#include "VisualCanvasDevice.h"
#include "VisualErrorHandling.h"
#include "VisualGraphics.h"
#include "VisualImage.h"
#include "VisualNurbs.h"
#include "VisualPreferences.h"
#include "VisualStageBox.h"
#include "VisualStagePosition.h"

namespace Orbel {

namespace {

/// On a beat the wave rises by this share of its height.
constexpr double kBeatWaveRise = 0.4;
// A NURBS direction needs as many knots as control points plus order, here 8 + 4 = 12. Changing
// the number of control points in the class means changing this count and the knots too.
constexpr uint8_t kKnotCount = 12;
/// Cubic in both directions; after 4 the next knot is 6, which pulls the far edge in.
const float kKnots[kKnotCount] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 6.0f, 6.0f, 6.0f};
// Order 4 is degree 3. Four equal knots at either end make the surface reach its outermost control
// points, so its edges lie where the grid's edges lie.
constexpr uint16_t kOrder = 4;
constexpr double kNearPosition = 5.0;
// A larger tolerance gives a coarser mesh that is cheaper to draw.
constexpr double kSamplingTolerance = 25.0;
/// Points that come forward move towards the middle, points that recede move outwards.
constexpr float kSidewaysShareOfWave = 0.09f;
constexpr double kFullCircle = 360.0;

// 360 in 250000 ms comes to 0.00144 per millisecond.
double baseMotionSpeed() {
    return VisualAnimation::calcSpeed(kFullCircle, CoverArtEffectFlag::motionDurationInMilliseconds);
}

/// The wave's speed at a share of its base speed. A halted wave keeps a speed too small to see:
/// an animation of speed 0 ends at once, and its value would jump to the end of its run.
double wavingSpeed(double factor) {
    constexpr double kMinimalSpeed = 1e-7;
    // Factor 0.5 gives 0.00072; factor 0 would give 0 and is raised to 1e-7.
    return std::max(baseMotionSpeed() * factor, kMinimalSpeed);
}

// The file and line logged are those of this helper, so the function name passed in is what tells
// the callers apart.
void logMissingNurbs(const char* function) {
    writeLogFormat("coverNurbs is NULL in file: %s (line: %d) [%s])", __FILE__, __LINE__, function);
}

}  // namespace

CoverArtEffectFlag::CoverArtEffectFlag(CoverArtActor* coverArtActor) : CoverArtEffect(coverArtActor) {
    effectType = kCoverArtEffectFlag;
    // The surface has to exist before a texture can be attached to it. A cover without an image
    // gets its texture later, through setAlbumCoverArtWorkImage.
    if (!getCoverNurbs()) makeNurbsObject();
    if (coverArtActor && coverArtActor->getAsset().hasImage()) setTextureOfNurbs(*coverArtActor->getAsset().getImage());
    motionValue = 0.0;
    // The value runs down from 360 to 0, again and again.
    startMotion(kFullCircle, 0.0, baseMotionSpeed(), -1.0);
}

// Every animation pushed by this effect carries its address as callback data. All four owners are
// therefore emptied here: the actor's identifier for the material fade, and the effect's own three
// for motion, pause and resume.
CoverArtEffectFlag::~CoverArtEffectFlag() {
    if (coverArtActor)
        VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(coverArtActor->getCoverArtIdentifier(),
                                                                        kCustomAnimatedProperty);
    clearNurbsVerticesVectors();
    // The graphics layer may have gone first (a hide disposes of it); it took the surface along.
    if (VisualGraphics::isInitialized()) VisualGraphics::getInstance()->deleteNurbsObject(nurbsIdentifier);
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(motionAnimationOwner, kCustomAnimatedProperty);
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(pauseAnimationOwner, kCustomAnimatedProperty);
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(resumeAnimationOwner, kCustomAnimatedProperty);
}

// Looked up on each call instead of kept as a pointer, because the graphics layer can dispose of
// the surface while the effect lives on. Callers have to expect null.
VisualNurbs* CoverArtEffectFlag::getCoverNurbs() { return VisualGraphics::getInstance()->getNurbsObject(nurbsIdentifier); }

void CoverArtEffectFlag::makeNurbsObject() {
    // The strides follow the u-major layout of the points: one step in u skips a whole column of 8
    // points with 3 coordinates each, 24 values, and one step in v skips 3.
    VisualNurbs* nurbs = VisualGraphics::getInstance()->createNurbsObject(
        nurbsIdentifier, kKnotCount, kKnots, kKnotCount, kKnots, static_cast<uint16_t>(numberOfControlPointsV * 3), 3,
        kOrder, kOrder);
    nurbs->setSamplingTolerance(kSamplingTolerance);
}

void CoverArtEffectFlag::setTextureOfNurbs(const VisualImage& image) {
    VisualNurbs* nurbs = getCoverNurbs();
    if (!nurbs) {
        logMissingNurbs("setTextureOfNurbs");
        return;
    }
    const VisualTextureContainer* texture = image.getTextureContainer();
    // Without a texture container the surface keeps whatever texture it had.
    if (!texture) return;
    nurbs->setTexture(kKnotCount, kKnots, kKnotCount, kKnots, static_cast<uint16_t>(numberOfTextureControlPointsV * 2),
                      2, kOrder, kOrder, texture->getTextureName(), texture->getUseRectExtension());
    // A new texture record has no control points; the layout gives them, and so does this, so
    // that an image arriving without a reshape still shows.
    setTextureControlPointsOfNurbs(&image);
}

void CoverArtEffectFlag::setTextureControlPointsOfNurbs(const VisualImage* image) {
    VisualNurbs* nurbs = getCoverNurbs();
    // The points are stored in the surface's texture record, so setTexture must have run first;
    // before that, this call does nothing.
    if (!nurbs || !nurbs->getTexture()) return;
    // A missing or empty image puts all the points at 0.
    const bool hasTexture = image && !image->isEmpty();
    const float width = hasTexture ? static_cast<float>(image->getLogicalWidth()) : 0.0f;
    const float height = hasTexture ? static_cast<float>(image->getLogicalHeight()) : 0.0f;
    std::vector<float> points;
    points.reserve(static_cast<std::size_t>(numberOfTextureControlPointsU) * numberOfTextureControlPointsV * 2);
    const float lastU = static_cast<float>(numberOfTextureControlPointsU - 1);
    const float lastV = static_cast<float>(numberOfTextureControlPointsV - 1);
    for (uint16_t u = 0; u < numberOfTextureControlPointsU; ++u) {
        for (uint16_t v = 0; v < numberOfTextureControlPointsV; ++v) {
            // Spreads the image evenly over the grid in its logical size, not in 0 to 1: for a
            // width of 700, the columns u = 0 to 7 get 0, 100, 200 and so on up to 700. The order
            // matches that of the surface points, so each texture point belongs to the control
            // point with the same u and v.
            points.push_back(width * static_cast<float>(u) / lastU);
            points.push_back(height * static_cast<float>(v) / lastV);
        }
    }
    nurbs->setTextureControlPoints(static_cast<uint16_t>(points.size()), points.data());
}

void CoverArtEffectFlag::clearNurbsVerticesVectors() { controlPointOffsets.clear(); }

void CoverArtEffectFlag::startMotion(double startValue, double stopValue, double speed, double currentValue) {
    VisualAnimation motion(kCustomAnimatedProperty);
    motion.setStartValue(startValue, false);
    motion.setStopValue(stopValue);
    motion.setLoopMode(kRepeat, -1);
    motion.setSpeed(speed);
    // A negative value means that no current value is given, as in the constructor. A resume
    // passes the last motionValue, which lies between 0 and 360, to keep the phase.
    if (currentValue >= 0.0) motion.setCurrentValue(currentValue);
    motion.setAnimateCallbackFunctionPtr(animateMotion, this);
    // The old motion goes first, so that two runs never write motionValue in turn.
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(motionAnimationOwner, kCustomAnimatedProperty);
    VisualAnimationQueue::push(motion, motionAnimationOwner);
}

void CoverArtEffectFlag::reshape(VisualAsset& coverArtAsset) {
    const PixelRect canvas = VisualCanvasDevice::getCurrent().getCanvasPixelRect();
    // A canvas without pixels leaves the previous layout untouched.
    if (canvas.width == 0 || canvas.height == 0) return;

    coverArtAsset.setScaleFactor(1.0);
    placeCentredAndFitting(coverArtAsset);
    VisualStageBox* box = coverArtAsset.getBox();

    VisualCamera camera;
    camera.setPerspectiveProjection(kNearPosition);
    coverArtAsset.setCamera(camera);
    coverArtAsset.updateCoords();

    clearNurbsVerticesVectors();
    box->removeAllVertexChains();
    // The plain quad stays on the box for whoever reads its corners; the flag draws the surface.
    const RGBAColor white = makeRGBAColor(1.0, 1.0, 1.0, 1.0);
    box->initializeVertexChain(coverChainIdentifier);
    box->addVertexToChain(coverChainIdentifier, box->createVertex(0.0, 1.0, 0.0, 0.0, 1.0, white));
    box->addVertexToChain(coverChainIdentifier, box->createVertex(0.0, 0.0, 0.0, 0.0, 0.0, white));
    box->addVertexToChain(coverChainIdentifier, box->createVertex(1.0, 0.0, 0.0, 1.0, 0.0, white));
    box->addVertexToChain(coverChainIdentifier, box->createVertex(1.0, 1.0, 0.0, 1.0, 1.0, white));

    // The texture points depend on the image's logical size, so they are computed again for the
    // image the cover has now.
    setTextureControlPointsOfNurbs(coverArtAsset.getImage());
    // The offsets are flat only until the next show, which computes each of them from the wave.
    controlPointOffsets.assign(static_cast<std::size_t>(numberOfTextureControlPointsU) * numberOfTextureControlPointsV,
                               VertexPosition{});
}

void CoverArtEffectFlag::calcControlPointsOfCoverNurbs(VisualAsset& coverArtAsset) {
    const uint16_t countU = numberOfControlPointsU, countV = numberOfControlPointsV;
    controlPointOffsets.resize(static_cast<std::size_t>(countU) * countV);
    const VisualCamera& camera = coverArtAsset.getCamera();
    const double nearPosition = camera.getMaxNearPos(), farPosition = camera.getMaxFarPos();
    // The wave swings about the middle of the camera's depth range, and its amplitude is half that
    // range. With planes at 5 and 9 and no beat, the middle is 7 and the amplitude 2, so depths
    // stay between 5 and 9; a beat level of 1 raises the amplitude to 2.8.
    const double depthCentre = nearPosition + (farPosition - nearPosition) * 0.5;
    const double amplitude = (farPosition - nearPosition) * 0.5 * (1.0 + kBeatWaveRise * getBeatAccentLevel());
    // Makes the phase (k + motionValue) * 64 / 360 full circles. A run of 360 therefore holds 64
    // whole waves, about 3.9 seconds each at base speed, and the jump between 0 and 360 at a
    // repeat doesn't show. Neighbours in v are 64 degrees apart. The product has to stay a whole
    // multiple of a full circle to keep the repeat seamless.
    const double frequency = countV * countU * 2.0 * M_PI;
    const double sideways = static_cast<double>(kSidewaysShareOfWave);

    VisualStageBox* box = coverArtAsset.getBox();
    // Brings the box up to date before its coordinates are read.
    box->updateIfNeeded();
    const double left = box->getLeftCoord(), bottom = box->getBottomCoord();
    const double width = box->getCoordWidth(), height = box->getCoordHeight();
    const float lastU = static_cast<float>(numberOfTextureControlPointsU - 1);
    const float lastV = static_cast<float>(numberOfTextureControlPointsV - 1);

    std::vector<double> points;
    points.reserve(controlPointOffsets.size() * 3);
    for (uint16_t u = 0; u < countU; ++u) {
        for (uint16_t v = 0; v < countV; ++v) {
            // Point v of column u, u-major: u = 2, v = 3 is point 19. The index also enters the
            // sine, so this order shapes the wave as well as the storage.
            const std::size_t k = static_cast<std::size_t>(u) * countV + v;
            Point3D& offset = controlPointOffsets[k].coord;
            // The left column is the flag's fixed edge.
            offset.z = u > 0 ? std::sin((static_cast<double>(k) + motionValue) * frequency / kFullCircle) * amplitude
                             : 0.0;
            offset.x = u < countU / 2 ? offset.z * sideways : offset.z * -sideways;
            offset.y = v < countV / 2 ? offset.z * sideways : offset.z * -sideways;
            // The divisor comes from the texture grid, which has the same 8 columns: u = 7 lands
            // on the box's right edge. With differing counts the surface would miss the box's far
            // edges.
            points.push_back(offset.x + left + width * static_cast<float>(u) / lastU);
            points.push_back(offset.y + bottom + height * static_cast<float>(v) / lastV);
            // The camera looks along negative z, so the middle depth is subtracted: a positive
            // offset brings the point nearer to the viewer.
            points.push_back(offset.z - depthCentre);
        }
    }
    VisualNurbs* nurbs = getCoverNurbs();
    if (!nurbs) {
        logMissingNurbs("calcControlPointsOfCoverNurbs");
        return;
    }
    nurbs->setControlPoints(static_cast<uint16_t>(points.size()), points.data());
}

void CoverArtEffectFlag::show(VisualAsset& coverArtAsset) {
    // The points are computed anew for every drawing, since the wave and the beat may have moved
    // since the last one.
    calcControlPointsOfCoverNurbs(coverArtAsset);
    VisualNurbs* nurbs = getCoverNurbs();
    if (!nurbs) {
        logMissingNurbs("show");
        return;
    }
    coverArtAsset.getCamera().activate();
    VisualActorGraphics::resetModelViewMatrix();

    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // The waving surface can overlap itself in depth; the test keeps nearer parts in front.
    glEnable(GL_DEPTH_TEST);
    // No normals are supplied, so OpenGL derives them from the surface, and GL_NORMALIZE brings
    // them to unit length. The lighting that makes the folds visible depends on both.
    glEnable(GL_AUTO_NORMAL);
    glEnable(GL_NORMALIZE);
    const GLfloat ambient[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    // The fade scales colour and alpha alike: an opacity of 0.5 sets all four components to 0.5.
    const GLfloat material = static_cast<GLfloat>(materialOpacity);
    const GLfloat materialColor[4] = {material, material, material, material};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, materialColor);

    nurbs->draw();

    // The states are switched off, not put back to earlier values, so whatever is drawn next finds
    // lighting and depth test off.
    glDisable(GL_NORMALIZE);
    glDisable(GL_AUTO_NORMAL);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

void CoverArtEffectFlag::clear() {
    setAlbumCoverArtWorkImage(VisualImage());
    // Takes effect at the next show, without a fade.
    materialOpacity = 0.0;
}

void CoverArtEffectFlag::setAlbumCoverArtWorkImage(const VisualImage& image) {
    // An empty image is ignored and the current texture stays.
    if (image.isEmpty()) return;
    // The graphics layer may have disposed of the surface since the constructor ran, so it is made
    // again when needed.
    if (!getCoverNurbs()) makeNurbsObject();
    setTextureOfNurbs(image);
}

// Queues the fade under the actor's cover art identifier, replacing a custom fade already running
// there, so that one animation at a time drives materialOpacity. Without an actor the fade is
// dropped and the opacity stays as it is.
void CoverArtEffectFlag::pushMaterialFade(VisualAnimation& fade) {
    fade.setAnimateCallbackFunctionPtr(animateMaterialOpacity, this);
    if (!coverArtActor) return;
    const VisualItemIdentifier owner = coverArtActor->getCoverArtIdentifier();
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(owner, kCustomAnimatedProperty);
    VisualAnimationQueue::push(fade, owner);
}

void CoverArtEffectFlag::fadeFromTo(double from, double to, uint32_t durationInMilliseconds) {
    VisualAnimation fade(kCustomAnimatedProperty);
    fade.setStartValue(from, false);
    fade.setStopValue(to);
    // The fade sets out from the opacity reached so far, not from its nominal start: a fade from 0
    // to 1 requested at 0.4 begins at 0.4, which avoids a visible jump.
    fade.setCurrentValue(materialOpacity);
    fade.setDurationInMilliseconds(durationInMilliseconds);
    pushMaterialFade(fade);
}

void CoverArtEffectFlag::fadeTo(double to, double speed) {
    VisualAnimation fade(kCustomAnimatedProperty);
    fade.setStartValue(materialOpacity, false);
    fade.setStopValue(to);
    fade.setCurrentValue(materialOpacity);
    fade.setSpeed(speed);
    pushMaterialFade(fade);
}

void CoverArtEffectFlag::handlePause() {
    // Has to be read before the speed-up is removed. It is the share of full speed reached so far,
    // or 1.0 when no speed-up is under way.
    const double factor = currentValueOfCustomAnimation(resumeAnimationOwner, 1.0);
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(resumeAnimationOwner, kCustomAnimatedProperty);
    VisualAnimation slowDown(kCustomAnimatedProperty);
    slowDown.setStartValue(1.0, false);
    slowDown.setStopValue(0.0);
    slowDown.setDurationInMilliseconds(preferredDuration(VisualPreferences::kFadeOutTimeOnPauseInMS));
    slowDown.setInterpolationType(kSinusoidalInterpolation);
    // A pause in the middle of a speed-up, say at 0.3, slows down from 0.3 instead of leaping to
    // full speed first.
    slowDown.setCurrentValue(factor);
    slowDown.setAnimateCallbackFunctionPtr(accelerateMotionAnimation, this);
    // The ramp's end removes the motion itself, which would otherwise creep on at the minimal
    // speed.
    slowDown.setCallbackToNotifyBeforeDeath(handlePauseAnimationDies, this);
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(pauseAnimationOwner, kCustomAnimatedProperty);
    VisualAnimationQueue::push(slowDown, pauseAnimationOwner);
}

void CoverArtEffectFlag::handleResume() {
    // The mirror of the pause: the share of speed left in the slow-down, or 0.0 once it has ended.
    // By then the motion is gone from the queue, so a new one has to be started before the
    // speed-up has anything to act on.
    const double factor = currentValueOfCustomAnimation(pauseAnimationOwner, 0.0);
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(pauseAnimationOwner, kCustomAnimatedProperty);
    // The value now runs upwards: the wave travels the other way, from the same phase.
    startMotion(0.0, kFullCircle, wavingSpeed(factor), motionValue);
    VisualAnimation speedUp(kCustomAnimatedProperty);
    speedUp.setStartValue(0.0, false);
    speedUp.setStopValue(1.0);
    speedUp.setDurationInMilliseconds(preferredDuration(VisualPreferences::kFadeInTimeOnResumeInMS));
    speedUp.setInterpolationType(kSinusoidalInterpolation);
    speedUp.setCurrentValue(factor);
    speedUp.setAnimateCallbackFunctionPtr(accelerateMotionAnimation, this);
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(resumeAnimationOwner, kCustomAnimatedProperty);
    VisualAnimationQueue::push(speedUp, resumeAnimationOwner);
}

// Messages other than these two are ignored, and the pointer is not used.
void CoverArtEffectFlag::handleMessage(CoverArtEffectMessage message, void*) {
    if (message == kEffectNurbsFill) setNurbsFill();
    if (message == kEffectNurbsPolygon) setNurbsPolygon();
}

void CoverArtEffectFlag::setNurbsFill() {
    VisualNurbs* nurbs = getCoverNurbs();
    if (!nurbs) {
        logMissingNurbs("setNurbsFill");
        return;
    }
    nurbs->setDisplayMode(kNurbsDisplayFill);
}

void CoverArtEffectFlag::setNurbsPolygon() {
    VisualNurbs* nurbs = getCoverNurbs();
    if (!nurbs) {
        logMissingNurbs("setNurbsPolygon");
        return;
    }
    // Draws the outlines of the polygons the surface is divided into, instead of filled ones.
    nurbs->setDisplayMode(kNurbsDisplayOutlinePolygon);
}

// Only stores the phase; the control points follow at the next show.
void CoverArtEffectFlag::animateMotion(double value, void* effect) {
    if (effect) static_cast<CoverArtEffectFlag*>(effect)->motionValue = value;
}

void CoverArtEffectFlag::animateMaterialOpacity(double value, void* effect) {
    if (effect) static_cast<CoverArtEffectFlag*>(effect)->materialOpacity = value;
}

void CoverArtEffectFlag::accelerateMotionAnimation(double factor, void* effect) {
    if (!effect) return;
    auto* flag = static_cast<CoverArtEffectFlag*>(effect);
    // The motion is looked up at each step of the ramp, as it may have been replaced or removed
    // meanwhile; then the cast gives null or the new motion.
    auto* motion = dynamic_cast<VisualAnimation*>(VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(
        flag->motionAnimationOwner, kCustomAnimatedProperty));
    // Changes the speed and leaves the value alone, so the wave changes pace without a jump in
    // phase.
    if (motion) motion->setSpeed(wavingSpeed(factor));
}

// Runs when the slow-down ends. motionValue keeps its last value, so the flag stands still in its
// present shape and a resume can continue from there.
void CoverArtEffectFlag::handlePauseAnimationDies(VisualAnimationComponent*, void* effect) {
    if (!effect) return;
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(
        static_cast<CoverArtEffectFlag*>(effect)->motionAnimationOwner, kCustomAnimatedProperty);
}

}  // namespace Orbel
