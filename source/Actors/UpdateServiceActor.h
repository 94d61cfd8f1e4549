#ifndef UpdateServiceActor_h
#define UpdateServiceActor_h

#include <atomic>
#include <cstdint>
#include <memory>

#include "VisualActor.h"
#include "VisualAnimationComponent.h"
#include "VisualAsset.h"
#include "VisualItemIdentifier.h"

namespace Orbel {

class VisualCamera;

/// The notice that a newer version is available: yellow text on a grey band at the bottom of
/// the stage, faded in over 2 s, shown for 15 s and faded out over 2 s. The render step turns it
/// on when the update information announces a newer version; it turns itself off (no show)
/// when the fade-out ends. While it is on, the keys i and d open the version's pages.
/// Render thread only.
class UpdateServiceActor : public VisualActor {
public:
    static constexpr uint32_t kFadeInTimeInMS = 2000;
    static constexpr uint32_t kShowTimeInMS = 15000;
    static constexpr uint32_t kFadeOutTimeInMS = 2000;
    static const char* const kNoticeText;

    UpdateServiceActor();
    ~UpdateServiceActor() override;
    UpdateServiceActor(const UpdateServiceActor&) = delete;
    UpdateServiceActor& operator=(const UpdateServiceActor&) = delete;

    /// On: the fade-in starts, the notice shows for its time and fades out.
    void setState(VisualActorState state) override;
    void show(const VisualPlayerState& playerState) override;
    /// The actor observes no key.
    void handleNotification(VisualNotification& notification) override;

    /// Before-death callback of the fade-out: the notice leaves the stage.
    static void fadeOutAnimationEnds(VisualAnimationComponent* component, void* actor);
    /// Before-death callback of the fade-in: the notice stays, then the fade-out begins.
    static void fadeInAnimationEnds(VisualAnimationComponent* component, void* actor);

    VisualAsset& getAsset() { return noticeAsset; }
    /// Whether the notice is on; readable from the thread that delivers key presses.
    bool isNoticeOn() const { return noticeIsOn.load(); }

private:
    /// Renders the text and builds both chains; on the render thread, where the texture can be made.
    bool prepareNotice();
    void startFadeOut();

    VisualAsset noticeAsset;
    VisualItemIdentifier backgroundVertexChainIdentifier;
    VisualItemIdentifier textVertexChainIdentifier;
    std::unique_ptr<VisualCamera> camera;
    bool noticeIsPrepared = false;
    std::atomic<bool> noticeIsOn{false};
};

}  // namespace Orbel

#endif
