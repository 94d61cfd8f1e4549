/*
 * Passes start, update and animate on to all members in the order they were added, so they advance
 * side by side within one frame.
 */
#include "VisualAnimationCluster.h"

namespace Orbel {

VisualAnimationCluster* VisualAnimationCluster::clone() const { return new VisualAnimationCluster(*this); }

void VisualAnimationCluster::start() {
    for (auto& member : members) member->start();
}

void VisualAnimationCluster::update() {
    for (auto& member : members) member->update();
}

void VisualAnimationCluster::animate() {
    // Ended members keep their end value; waiting ones have none yet.
    for (auto& member : members) {
        if (member->isRunning()) member->animate();
    }
    performAdditionalAction();
}

void VisualAnimationCluster::handleOneCollectionItemAnimationDied() {
    if (isStopping()) return;
    // If three members end one after another, isReadyToDie inside holds back the first two calls.
    reportEndToParentCollection();
}

}  // namespace Orbel
