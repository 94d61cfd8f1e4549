#ifndef TrackLyricsActor_h
#define TrackLyricsActor_h

#include <memory>

#include "TrackLyrics.h"
#include "VisualActor.h"
#include "VisualAnimationComponent.h"
#include "VisualNotification.h"

namespace Orbel {

/// Shows the lyrics of the playing track ("TRACKLYRICS"): takes them when they arrive, fades
/// them with play, pause and the end of the track, and publishes their height so that the cover
/// art and the track title make room. Render thread only.
class TrackLyricsActor : public VisualActor {
public:
    TrackLyricsActor();
    ~TrackLyricsActor() override;
    TrackLyricsActor(const TrackLyricsActor&) = delete;
    TrackLyricsActor& operator=(const TrackLyricsActor&) = delete;

    void init() override;
    void show(const VisualPlayerState& playerState) override;
    void handleNotification(VisualNotification& notification) override;

    /// Death callback of the hide fade: the actor turns off once the lyrics have faded away.
    static void handleTurnOffAnimationDies(VisualAnimationComponent* animation, void* actor);

    bool getHasLyrics() const { return hasLyrics; }
    const TrackLyrics& getTrackLyrics() const { return *trackLyrics; }

private:
    bool isActive() const { return hasLyrics && actorState != kVisActOff; }
    void postHeight();
    void postNoHeight();
    void handleLyricsString(VisualNotification& notification);
    void handleShowLyrics();
    void handleNoShowLyrics();
    void logUnhandledKey(VisualNotificationKey key);

    std::unique_ptr<TrackLyrics> trackLyrics;
    bool hasLyrics = false;
};

}  // namespace Orbel

#endif
