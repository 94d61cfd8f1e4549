#ifndef TrackTitleActor_h
#define TrackTitleActor_h

#include <memory>

#include "TrackTitle.h"
#include "VisualActor.h"
#include "VisualAnimationComponent.h"

namespace Orbel {

/// Shows the artist and name of the playing track at the bottom of the canvas ("TRACKTITLE").
/// It answers the main action's style request, takes the rendered image, fades the title with
/// play, pause, resume and the end of the track, and tells the other actors how tall the title
/// is (kTrackInfoTextureHeight in the data store, 0 while nothing shows) so that they keep clear
/// of it. Render thread only.
class TrackTitleActor : public VisualActor {
public:
    /// Off when the preference kHideTrackInfoPref is set, on otherwise.
    TrackTitleActor();
    ~TrackTitleActor() override;
    TrackTitleActor(const TrackTitleActor&) = delete;
    TrackTitleActor& operator=(const TrackTitleActor&) = delete;

    void init() override;
    void show(const VisualPlayerState& playerState) override;
    void handleNotification(VisualNotification& notification) override;

    /// Renders the track info of the current track again with the present typography.
    bool makeTrackInfoTexture();

    /// Death callback of the hide fade: the actor turns off once the title has faded away.
    static void handleTurnOffAnimationDies(VisualAnimationComponent* animation, void* actor);

    TrackTitle& getTrackTitle() { return *trackTitle; }
    bool hasTexture() const { return hasTrackInfoTexture; }

private:
    /// A title fading away to be hidden no longer answers play events: a pause or a resume would
    /// replace the hide fade, whose end is what turns the actor off.
    bool isVisible() const { return hasTrackInfoTexture && actorState != kVisActOff && !isFadingOutToOff; }
    void forgetTrackInfo();
    void handleTrackInfoImage(VisualNotification& notification);
    void handleShowTrackInfo();
    void handleNoShowTrackInfo();
    void handleTypographyChange();
    void publishTextureHeight(bool announce);

    std::unique_ptr<TrackTitle> trackTitle;
    bool hasTrackInfoTexture = false;
    bool isFadingOutToOff = false;
};

}  // namespace Orbel

#endif
