#ifndef CoverArtActor_h
#define CoverArtActor_h

#include <cstdint>
#include <memory>

#include "CoverArtEffect.h"
#include "VisualActor.h"
#include "VisualAnimationComponent.h"
#include "VisualAsset.h"
#include "VisualItemIdentifier.h"
#include "VisualNotification.h"

namespace Orbel {

class VisualImage;

/// Shows the album cover art of the playing track. The cover lives in an asset of the actor's
/// own and is drawn by one exchangeable effect; the actor fades it in and out as play starts,
/// pauses, resumes and nears the end of the track, as lyrics come and go and as the user shows
/// or hides it. While the user wants it (kBeatAccentPref) and the music plays, the effect answers
/// every beat with a short accent. Render thread only.
class CoverArtActor : public VisualActor {
public:
    static constexpr double _clampOpacityOnLyricsPresent = 0.25;
    static constexpr double _clampOpacityOnPause = 0.15;

    enum FadeMode : int32_t {
        kFadeInOnResume = 0,
        kFadeOutOnPause = 1,
        kFadeOutBeforeEndOfTrack = 2,
        kFadeAfterPositionChange = 3,
        kFadeOnLyricsChange = 4,
        kFadeInOnEffectChange = 5,
        kFadeInOnNewCoverArt = 6,
        kFadeOutOnHide = 7,
        kFadeInOnShow = 8
    };

    CoverArtActor();
    ~CoverArtActor() override;
    CoverArtActor(const CoverArtActor&) = delete;
    CoverArtActor& operator=(const CoverArtActor&) = delete;

    void init() override;
    void show(const VisualPlayerState& playerState) override;
    void handleNotification(VisualNotification& notification) override;

    /// An empty image clears the asset; any other is copied into it.
    void setAlbumCoverArtWorkImage(const VisualImage& image);
    /// With the flag and a known type: the current effect is replaced by a new one of the type.
    void setCoverArtEffect(CoverArtEffectType type, bool replaceCurrentEffect);
    void clear();

    void fade(FadeMode mode);
    void fadeFromTo(double from, double to, uint32_t durationInMilliseconds);
    void fadeTo(double to, double speed, VisualAnimationComponentCallback callback, bool alsoEffect);

    /// Death callback of the hide fade: the actor turns off once the cover has faded away.
    static void handleTurnOffAnimationDies(VisualAnimationComponent* animation, void* actor);

    VisualAsset& getAsset() { return coverArtAsset; }
    VisualItemIdentifier getCoverArtIdentifier() const { return coverArtIdentifier; }
    const CoverArtEffect& getCoverArtEffect() const { return *coverArtEffect; }
    bool isCoverArtAvailable() const { return coverArtIsAvailable; }
    /// The cover on stage was painted from the track's names, not given by the host.
    bool isCoverArtGenerated() const { return coverArtIsAvailable && coverArtIsGenerated; }

    /// Lyrics are on the stage: shown by preference and their texture has a height.
    static bool lyricsArePresent();
    /// The opacity the cover rests at: it recedes behind lyrics.
    static double getFullOpacity();
    /// Whether the end-of-track fade-out is under way (shared by every cover art actor).
    static bool isInTrackFadeOutPhase() { return trackFadeOutPhase; }

private:
    bool isOn() const { return actorState != kVisActOff; }
    /// On and not fading out to turn off: only then may a fade bring the cover back.
    bool staysOn() const { return isOn() && !turningOff; }
    /// The turn-off fade cannot die any more (its asset was cleared): the actor turns off now.
    void endTurningOff();
    bool effectIs(CoverArtEffectType type) const { return coverArtEffect->getEffectType() == type; }
    bool replaceEffect(CoverArtEffectType type);
    void handleCoverImage(VisualNotification& notification);
    void handleEffectChoice(VisualNotification& notification);
    void handleHistogram(VisualNotification& notification);
    /// The user turned the generated cover off: one on stage goes.
    void handleGeneratedCoverArtChoice();
    /// The cover goes from the stage (track change, stop); the effect forgets it, and a hide
    /// under way is done at once.
    void removeCover();
    /// An accent of the effect, while the user wants one and the music plays.
    void handleBeat();
    void handleShowCoverArt();
    void handleNoShowCoverArt();
    void fadeOutBeforeEndOfTrack();
    void fadeAfterPositionChange();
    void animateCuboidSize(double stopValue, double speed);
    void logUnhandledKey(VisualNotificationKey key);

    bool coverArtIsAvailable = false;
    bool coverArtIsGenerated = false;
    /// The user hid the cover and it fades out; the actor turns off when the fade dies.
    bool turningOff = false;
    VisualAsset coverArtAsset;
    VisualItemIdentifier coverArtIdentifier;
    std::unique_ptr<CoverArtEffect> coverArtEffect;

    static bool trackFadeOutPhase;
};

const char* convertFadeModeToString(CoverArtActor::FadeMode mode);

}  // namespace Orbel

#endif
