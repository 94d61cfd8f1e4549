#ifndef VisualStageControl_h
#define VisualStageControl_h

#include <memory>

#include "VisualNotification.h"

namespace Orbel {

class VisualActor;
class VisualEnsemble;
class VisualPlayerState;

/// The front of the ensemble that the rest of the system calls. Built lazily by its first use
/// and disposed on every hide, so each show of the visualizer gets freshly constructed actors.
class VisualStageControl {
public:
    static VisualStageControl* getInstance();
    static void dispose();

    /// Appends the actor to the ensemble, which takes ownership.
    static void addEnsembleMember(VisualActor* actor);
    static VisualActor* getVisualActorByName(const char* name);
    static void registerObserverForNotification(VisualActor* actor, VisualNotificationKey key);
    /// Hands the notification at once, on the calling thread, to every observer of its key.
    static void dispatchNotification(VisualNotification& notification);
    /// Advances every animation, then lets every shown actor draw.
    static void doEnsembleShow(const VisualPlayerState& playerState);
    /// Posts kAudioPlayReachedFadeOutTimeEvt once per track when the end of the track comes near.
    static void checkForFadeOutEvent();

private:
    VisualStageControl();
    ~VisualStageControl();
    void init();

    static VisualStageControl* theVisualStageControl;

    std::unique_ptr<VisualEnsemble> visualEnsemble;
};

}  // namespace Orbel

#endif
