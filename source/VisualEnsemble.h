#ifndef VisualEnsemble_h
#define VisualEnsemble_h

#include <map>
#include <memory>
#include <vector>

#include "VisualNotification.h"

namespace Orbel {

class VisualActor;
class VisualPlayerState;

/// The actors in show order, and which actors observe which notification key.
class VisualEnsemble {
public:
    VisualEnsemble();
    ~VisualEnsemble();
    VisualEnsemble(const VisualEnsemble&) = delete;
    VisualEnsemble& operator=(const VisualEnsemble&) = delete;

    /// Appends the actor; the ensemble owns it from now on.
    void addEnsembleMember(VisualActor* actor);
    /// The first member with exactly this name, or null.
    VisualActor* getVisualActorByName(const char* name) const;
    /// The observer is called after those already registered for the key.
    void registerObserverForNotification(VisualActor* actor, VisualNotificationKey key);
    /// Calls every observer of the notification's key, in registration order.
    void dispatchNotification(VisualNotification& notification) const;
    /// Every member not in kVisActNoShow draws, in list order, from a clean model-view matrix.
    void showEnsemble(const VisualPlayerState& playerState) const;

private:
    std::vector<std::unique_ptr<VisualActor>> ensembleMembers;
    std::multimap<VisualNotificationKey, VisualActor*> observerMap;
};

}  // namespace Orbel

#endif
