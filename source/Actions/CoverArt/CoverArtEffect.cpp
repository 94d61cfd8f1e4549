/*
 * Holds what the cover effects share: fitting the cover into the canvas, swelling it with the beat
 * accent, reading animation values and duration preferences, and translating between effect names
 * and types. Layout writes a position and a scaling behaviour to the asset, while swelling only
 * multiplies the current drawing matrix. A derived effect therefore lays out when it reshapes and
 * swells just before it draws, in each frame.
 */
#include "CoverArtEffect.h"

#include <cstring>

#include "VisualActorGraphics.h"
#include "VisualAnimation.h"
#include "VisualAnimationQueue.h"
#include "VisualAsset.h"
#include "VisualCanvasDevice.h"
#include "VisualDataStore.h"
#include "VisualErrorHandling.h"
#include "VisualPreferences.h"
#include "VisualStageBox.h"
#include "VisualStagePosition.h"

namespace Orbel {

namespace {

struct EffectName {
    CoverArtEffectType type;
    const char* name;
};

// The order in which names are compared.
constexpr EffectName kEffectNames[] = {
    {kCoverArtEffectNone, "None"},         {kCoverArtEffectFlag, "Flag"},
    {kCoverArtEffectCuboid, "Cuboid"},     {kCoverArtEffectKaleidoscope, "Kaleidoscope"},
    {kCoverArtEffectVertigo, "Vertigo"},   {kCoverArtEffectSlide, "Slide"},
    {kCoverArtEffectPlasma, "Plasma"},
};

constexpr double kMinMarginInPixels = 5.0;
constexpr double kFullSideInPercent = 100.0;

}  // namespace

int CoverArtEffect::getTrackInfoHeight() {
    if (VisualPreferences::getValue(VisualPreferences::kHideTrackInfoPref)) return 0;
    return VisualDataStore::getValueInt(VisualDataStore::kTrackInfoTextureHeight);
}

bool CoverArtEffect::canvasHasPixels() {
    const PixelRect canvas = VisualCanvasDevice::getCurrent().getCanvasPixelRect();
    return canvas.width != 0 && canvas.height != 0;
}

// The position is edited as a local copy and takes effect only with setPosition at the end. The
// reset clears whatever an earlier effect or fit left in it.
void CoverArtEffect::placeCentredAndFitting(VisualAsset& asset, CoverFit fit) {
    VisualStagePosition position = asset.getPosition();
    position.reset();
    position.horizontalAlignment = kCenteredHorizontally;
    position.verticalAlignment = kCenteredVertically;
    VisualStageBox* box = asset.getBox();
    if (fit == CoverFit::kWithinMargins) {
        position.minMarginTop = kMinMarginInPixels;
        position.minMarginLeft = kMinMarginInPixels;
        position.minMarginRight = kMinMarginInPixels;
        const int infoHeight = getTrackInfoHeight();
        // A track info 60 pixels high gives a bottom margin of 65; a hidden one leaves the plain
        // 5.
        position.minMarginBottom = kMinMarginInPixels + (infoHeight >= 1 ? infoHeight : 0);
        position.minMarginTopUnit = position.minMarginLeftUnit = kPixel;
        position.minMarginRightUnit = position.minMarginBottomUnit = kPixel;
        box->setScalingBehaviour(kApplySizeLimits | kKeepAspectRatio);
    } else {
        box->setScalingBehaviour(kApplySizeLimits | kKeepAspectRatio | kMayExceedMinMargins);
    }
    // Only the longer side is pinned to 100 percent, and the aspect ratio decides the other. A 600
    // x 400 box pins its width; a square one counts as not wide and pins its height.
    const bool wide = box->getCoordWidth() > box->getCoordHeight();
    position.minWidth = position.maxWidth = wide ? kFullSideInPercent : 0.0;
    position.minHeight = position.maxHeight = wide ? 0.0 : kFullSideInPercent;
    position.minWidthUnit = position.maxWidthUnit = kPercent;
    position.minHeightUnit = position.maxHeightUnit = kPercent;
    asset.setPosition(position);
}

double CoverArtEffect::currentValueOfCustomAnimation(const VisualItemIdentifier& owner, double fallback) {
    // The cast gives null both for an empty queue entry and for a component that is not a
    // VisualAnimation, and either yields the fallback. Callers must ask before they remove the
    // animation.
    auto* animation = dynamic_cast<VisualAnimation*>(
        VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(owner, kCustomAnimatedProperty));
    return animation ? animation->getCurrentValue() : fallback;
}

uint32_t CoverArtEffect::preferredDuration(VisualPreferences::PreferenceKeyInt key) {
    const int32_t value = VisualPreferences::getValue(key);
    // Cast directly, a preference of -1 would become a duration of about 49 days.
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

void CoverArtEffect::handleMessage(CoverArtEffectMessage, void*) {}

void CoverArtEffect::swellAbout(double centreX, double centreY, double share) const {
    if (beatAccent.isAtRest()) return;
    const double factor = 1.0 + share * beatAccent.getLevel();
    // Moving the centre to the origin and back keeps it fixed while the rest scales. With centre
    // 10, share 0.06 and level 0.5 the factor is 1.03, so a point at 20 lands on 20.3. The matrix
    // is not restored here.
    VisualActorGraphics::translateMatrix(centreX, centreY, 0.0);
    VisualActorGraphics::scaleMatrix(factor, factor, 1.0);
    VisualActorGraphics::translateMatrix(-centreX, -centreY, 0.0);
}

void CoverArtEffect::swellAboutCentreOf(VisualAsset& asset, double share) const {
    if (beatAccent.isAtRest()) return;
    VisualStageBox* box = asset.getBox();
    // The edges are read next, so a pending layout change has to be applied first.
    box->updateIfNeeded();
    swellAbout((box->getLeftCoord() + box->getRightCoord()) / 2.0, (box->getTopCoord() + box->getBottomCoord()) / 2.0,
               share);
}

CoverArtEffectType CoverArtEffect::getEffectTypeByName(const char* name) {
    if (name) {
        for (const EffectName& entry : kEffectNames) {
            if (std::strcmp(name, entry.name) == 0) return entry.type;
        }
    }
    // A null name is replaced because passing null to %s is undefined.
    QUORVANE_LOG_AT("Unknown effect name %s", name ? name : "(null)");
    return kUnknownCoverArtEffect;
}

const char* CoverArtEffect::getEffectName(CoverArtEffectType type) {
    for (const EffectName& entry : kEffectNames) {
        if (entry.type == type) return entry.name;
    }
    // kUnknownCoverArtEffect has no table entry, so it ends here too.
    return "unknownCoverArtEffectType";
}

}  // namespace Orbel
