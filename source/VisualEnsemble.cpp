/*
 * Owns the actors and passes notifications and draw calls on to them. Members draw in the order
 * they were added, while notifications reach only the actors registered for their key.
 */
#include "VisualEnsemble.h"

#include <cstring>

#include "VisualActor.h"
#include "VisualActorGraphics.h"

namespace Orbel {

VisualEnsemble::VisualEnsemble() = default;

// Defined here because deleting the members through unique_ptr needs the complete VisualActor
// type.
VisualEnsemble::~VisualEnsemble() = default;

void VisualEnsemble::addEnsembleMember(VisualActor* actor) {
    if (actor) ensembleMembers.emplace_back(actor);
}

VisualActor* VisualEnsemble::getVisualActorByName(const char* name) const {
    if (!name) return nullptr;
    for (const auto& member : ensembleMembers)
        if (std::strcmp(member->getName(), name) == 0) return member.get();
    return nullptr;
}

// The map doesn't own the actor, and registering one twice for a key gets it called twice.
void VisualEnsemble::registerObserverForNotification(VisualActor* actor, VisualNotificationKey key) {
    // A multimap inserts equal keys behind the ones already there, which keeps registration order.
    if (actor) observerMap.emplace(key, actor);
}

void VisualEnsemble::dispatchNotification(VisualNotification& notification) const {
    auto observers = observerMap.equal_range(notification.getKey());
    for (auto observer = observers.first; observer != observers.second; ++observer)
        observer->second->handleNotification(notification);
}

void VisualEnsemble::showEnsemble(const VisualPlayerState& playerState) const {
    // No member may be added during this loop: a growing vector would invalidate its iterators.
    for (const auto& member : ensembleMembers) {
        if (member->getState() == kVisActNoShow) continue;
        VisualActorGraphics::resetModelViewMatrix();
        member->show(playerState);
    }
}

}  // namespace Orbel
