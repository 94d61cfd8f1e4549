/*
 * Runs a notice through a timed sequence that its own animation callbacks drive.
 * setState(kVisActOn) resets the opacity and starts the fade-in, whose end starts a delayed
 * fade-out, whose end sets kVisActNoShow. The text image, the camera and the two vertex chains are
 * made later, by the first show() that finds the actor on stage, so opacity and position are
 * already set when the chains come into being. noticeIsOn mirrors the state for readers on another
 * thread.
 */
#include "UpdateServiceActor.h"

#include "VisualActorGraphics.h"
#include "VisualAnimation.h"
#include "VisualCamera.h"
#include "VisualErrorHandling.h"
#include "VisualImage.h"
#include "VisualStringStyle.h"
#include "VisualStyledString.h"

namespace Orbel {

const char* const UpdateServiceActor::kNoticeText =
    "Update available \nPress [i] on the keyboard for more info. Press [d] for download.";

namespace {

constexpr double kNoticeFontSize = 30.0;
constexpr RGBAColor kTextColor = makeRGBAColor(1.0, 1.0, 0.0, 1.0);  // yellow
constexpr RGBAColor kBackgroundColor = makeRGBAColor(0.3, 0.3, 0.3, 0.3);

// The corners of a chain in drawing order: (x, y, s, t) relative to the box.
struct Corner {
    double x, y, s, t;
};
// The corners run around the edge of the box, as GL_QUADS needs; swapping the last two would cross
// the sides and draw a bow tie. Texture coordinates equal the box coordinates, so the image fills
// the box exactly once.
constexpr Corner kQuadCorners[] = {{0, 1, 0, 1}, {0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 1}};

void buildQuadChain(VisualStageBox& box, const VisualItemIdentifier& chain, const RGBAColor& color) {
    box.initializeVertexChain(chain);
    for (const Corner& corner : kQuadCorners)
        box.addVertexToChain(chain, box.createVertex(corner.x, corner.y, 0.0, corner.s, corner.t, color));
}

VisualStringStyle noticeStyle() {
    VisualStringStyle style;
    style.fontSize = kNoticeFontSize;
    // White keeps the image neutral: where texture and vertex colours are multiplied, the yellow
    // of the text chain comes through unchanged.
    style.fontColor = makeRGBAColor(1.0, 1.0, 1.0, 1.0);
    return style;
}

}  // namespace

UpdateServiceActor::UpdateServiceActor() {
    setName("UPDATESERVICE");
    actorState = kVisActNoShow;
}

UpdateServiceActor::~UpdateServiceActor() = default;

// Does its work once and returns true at once from then on. If no camera can be made,
// noticeIsPrepared stays false and the next show() tries again.
bool UpdateServiceActor::prepareNotice() {
    if (noticeIsPrepared) return true;
    camera.reset(VisualCamera::createDefaultCamera());
    if (!camera) {
        QUORVANE_LOG_AT("Unable to create camera");
        return false;
    }
    noticeAsset.setCamera(*camera);
    VisualStyledString text;
    text.initWithVisualString(VisualString(kNoticeText));
    text.setStyle(noticeStyle());
    VisualImage image;
    if (image.initWithStyledString(text)) noticeAsset.setImage(image);
    VisualStageBox* box = noticeAsset.getBox();
    buildQuadChain(*box, backgroundVertexChainIdentifier, kBackgroundColor);
    buildQuadChain(*box, textVertexChainIdentifier, kTextColor);
    // The chains were made at full opacity; the running fade decides what shows.
    noticeAsset.setOpacityValue(noticeAsset.getOpacityValue());
    noticeIsPrepared = true;
    return true;
}

void UpdateServiceActor::setState(VisualActorState state) {
    VisualActor::setState(state);
    // Follows every state change, so that isNoticeOn() turns false as soon as the notice leaves
    // the stage.
    noticeIsOn = state == kVisActOn;
    if (state != kVisActOn) return;
    VisualAnimation fadeIn(kOpacityAnimatedProperty);
    fadeIn.setStartValue(0.0, false);
    fadeIn.setStopValue(1.0);
    fadeIn.setDurationInMilliseconds(kFadeInTimeInMS);
    fadeIn.setCallbackToNotifyBeforeDeath(fadeInAnimationEnds, this);
    // Makes the notice transparent right away, so that it cannot flash up at an earlier opacity
    // before the fade-in takes its first step.
    noticeAsset.setOpacityValue(0.0);
    noticeAsset.addAnimation(fadeIn);
    VisualStagePosition position = noticeAsset.getPosition();
    position.horizontalAlignment = kCenteredHorizontally;
    position.verticalAlignment = kBottomAligned;
    noticeAsset.setPosition(position);
}

// Called from the end of the fade-in, so the two animations do not work on the opacity at the same
// time. The delay is the time on screen: 2000 + 15000 + 2000 ms make 19 seconds from start to end.
void UpdateServiceActor::startFadeOut() {
    // The second half of the notice's sequence: it waits out the time on screen, then fades.
    VisualAnimation fadeOut(kOpacityAnimatedProperty);
    fadeOut.setStartValue(1.0, false);
    fadeOut.setStopValue(0.0);
    fadeOut.setDurationInMilliseconds(kFadeOutTimeInMS);
    fadeOut.setStartDelayInMilliseconds(kShowTimeInMS);
    fadeOut.setCallbackToNotifyBeforeDeath(fadeOutAnimationEnds, this);
    noticeAsset.addAnimation(fadeOut);
}

void UpdateServiceActor::fadeInAnimationEnds(VisualAnimationComponent*, void* actor) {
    auto* updateServiceActor = static_cast<UpdateServiceActor*>(actor);
    // The state is checked because the notice may have been turned off during the fade-in; a
    // fade-out would then have nothing to end.
    if (updateServiceActor && updateServiceActor->getState() == kVisActOn) updateServiceActor->startFadeOut();
}

void UpdateServiceActor::fadeOutAnimationEnds(VisualAnimationComponent*, void* actor) {
    auto* updateServiceActor = static_cast<UpdateServiceActor*>(actor);
    if (updateServiceActor) updateServiceActor->setState(kVisActNoShow);
}

void UpdateServiceActor::show(const VisualPlayerState&) {
    // The state is tested first, so nothing is rendered for a notice that is not shown.
    if (actorState == kVisActNoShow || !prepareNotice()) return;
    VisualStageBox* box = noticeAsset.getBox();
    noticeAsset.getCamera().activate();
    box->updateIfNeeded();
    // The band has to be drawn before the text: both are blended, and in the other order the grey
    // would lie over the letters.
    if (VertexChain* background = box->getVertexChain(backgroundVertexChainIdentifier))
        VisualActorGraphics::drawVertexChain(*background, kGL_QUADS, kBlend);
    noticeAsset.draw(textVertexChainIdentifier);
}

void UpdateServiceActor::handleNotification(VisualNotification&) {}

}  // namespace Orbel
