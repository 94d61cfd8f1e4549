#ifndef CoverArtEffect_h
#define CoverArtEffect_h

#include <cstdint>

#include "CoverArtBeatAccent.h"
#include "VisualItemIdentifier.h"
#include "VisualPreferences.h"

namespace Orbel {

class CoverArtActor;
class VisualAsset;
class VisualImage;

/// The effects the preferences and the options dialog select by name.
enum CoverArtEffectType : int32_t {
    kUnknownCoverArtEffect = 0,
    kCoverArtEffectNone = 1,
    kCoverArtEffectFlag = 2,
    kCoverArtEffectCuboid = 3,
    kCoverArtEffectKaleidoscope = 4,
    kCoverArtEffectVertigo = 5,
    kCoverArtEffectSlide = 6,
    kCoverArtEffectPlasma = 7
};

/// What the cover art actor forwards to its effect from notifications.
enum CoverArtEffectMessage : int32_t {
    kEffectReflectionOn = 0,
    kEffectReflectionOff = 1,
    kEffectNurbsFill = 2,
    kEffectNurbsPolygon = 3,
    kEffectHistogramCompleted = 4  ///< pointer: the cover's std::vector<VisualHistogram::PixelColorHistogramValue>, valid during the call
};

/// How the cover art actor draws its cover: exactly one effect at a time, exchangeable while the
/// cover shows. The actor fades the cover's own opacity; an effect fades what it adds itself.
/// Render thread only.
class CoverArtEffect {
public:
    explicit CoverArtEffect(CoverArtActor* owningActor) : coverArtActor(owningActor) {}
    virtual ~CoverArtEffect() = default;
    CoverArtEffect(const CoverArtEffect&) = delete;
    CoverArtEffect& operator=(const CoverArtEffect&) = delete;

    /// Draws the cover, once per frame.
    virtual void show(VisualAsset& coverArtAsset) = 0;
    /// Forgets the cover.
    virtual void clear() = 0;
    virtual void setAlbumCoverArtWorkImage(const VisualImage& image) = 0;
    virtual void fadeFromTo(double from, double to, uint32_t durationInMilliseconds) = 0;
    virtual void fadeTo(double to, double speed) = 0;
    virtual void handleStop() = 0;
    virtual void handlePause() = 0;
    virtual void handleResume() = 0;
    /// Lays the effect out again for the canvas and the cover.
    virtual void reshape(VisualAsset& coverArtAsset) = 0;
    virtual void handleMessage(CoverArtEffectMessage message, void* pointer);

    /// A beat of the music while the user wants the cover to pulse with it: the effect's accent
    /// starts (or rises again) and settles within about 150 ms.
    void handleBeat() { beatAccent.strike(); }
    /// Play paused or stopped: an accent under way settles and no new one starts by itself.
    void settleBeatAccent() { beatAccent.settle(); }
    /// 0 at rest, up to 1 at the top of an accent.
    double getBeatAccentLevel() const { return beatAccent.getLevel(); }

    CoverArtEffectType getEffectType() const { return effectType; }

    /// The type of the exact (case-sensitive) name; any other name is logged and gives
    /// kUnknownCoverArtEffect.
    static CoverArtEffectType getEffectTypeByName(const char* name);
    /// The name of the type, or "unknownCoverArtEffectType" for a value outside the enumeration.
    static const char* getEffectName(CoverArtEffectType type);

    /// Pixels the track info takes at the bottom of the canvas; 0 while it is hidden.
    static int getTrackInfoHeight();

protected:
    /// Where a fitted cover may reach.
    enum class CoverFit {
        kWithinMargins,  ///< minimum margins of 5 pixels, at the bottom also clear of the track info
        kToTheEdges      ///< no margins: the whole canvas, and beyond where the picture is magnified
    };
    /// The layout most effects start from: centred, the longer side filling the canvas (within
    /// the margins of the fit), the aspect ratio kept. Sets the position on the asset; the camera
    /// is the caller's choice.
    static void placeCentredAndFitting(VisualAsset& asset, CoverFit fit = CoverFit::kWithinMargins);
    /// The current value of the owner's custom animation (a spin, a slow-down, a speed-up), or the
    /// fallback when it has none.
    static double currentValueOfCustomAnimation(const VisualItemIdentifier& owner, double fallback);
    /// A duration preference in milliseconds; 0 for a value that is not positive.
    static uint32_t preferredDuration(VisualPreferences::PreferenceKeyInt key);
    /// False while the canvas has no pixels (a window being made or minimised): nothing to lay out.
    static bool canvasHasPixels();
    /// Scales what is drawn next about the point by 1 + share x the accent's level, in the plane
    /// of the canvas. At rest it does nothing at all.
    void swellAbout(double centreX, double centreY, double share) const;
    /// The same about the centre of the asset's box.
    void swellAboutCentreOf(VisualAsset& asset, double share) const;

    CoverArtBeatAccent beatAccent;

    CoverArtEffectType effectType = kUnknownCoverArtEffect;
    CoverArtActor* coverArtActor;
};

}  // namespace Orbel

#endif
