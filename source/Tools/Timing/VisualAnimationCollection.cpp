/*
 * Holds clones of the added components and passes stop, preparation, state queries and searches
 * down to them. Ends travel the other way: a member calls handleOneCollectionItemAnimationDied,
 * the subclass decides what follows, and reportEndToParentCollection carries the news one level
 * up. Members point back at this object, so copying a collection clones and relinks them through
 * add.
 */
#include "VisualAnimationCollection.h"

#include <algorithm>

namespace Orbel {

VisualAnimationCollection::VisualAnimationCollection(const VisualAnimationCollection& other)
    : VisualAnimationComponent(other) {
    copyFrom(other);
}

VisualAnimationCollection& VisualAnimationCollection::operator=(const VisualAnimationCollection& other) {
    // copyFrom clears the members before it reads the other's, so assigning a collection to itself
    // would empty it.
    if (this == &other) return *this;
    VisualAnimationComponent::operator=(other);
    copyFrom(other);
    return *this;
}

void VisualAnimationCollection::copyFrom(const VisualAnimationCollection& other) {
    members.clear();
    for (const auto& member : other.members) add(*member);
    enclosingAsset = other.enclosingAsset;
    additionalActionCallback = other.additionalActionCallback;
    additionalActionUserData = other.additionalActionUserData;
    callbackToNotifyBeforeDeath = other.callbackToNotifyBeforeDeath;
    callbackToNotifyBeforeDeathUserData = other.callbackToNotifyBeforeDeathUserData;
    // A copy of an ended collection stays silent too. parentCollection is left out, so assignment
    // keeps the target's own membership.
    hasReportedEnd = other.hasReportedEnd;
}

void VisualAnimationCollection::add(const VisualAnimationComponent& component) {
    members.emplace_back(component.clone());
    members.back()->setParentCollection(this);
}

void VisualAnimationCollection::stop() {
    // Members may report their end from within stop(); the flag lets a subclass handler ignore
    // that, and the report is made once after the loop.
    stopping = true;
    for (auto& member : members) member->stop();
    stopping = false;
    reportEndToParentCollection();
}

bool VisualAnimationCollection::isRunning() const {
    return std::any_of(members.begin(), members.end(), [](const auto& member) { return member->isRunning(); });
}

bool VisualAnimationCollection::isReadyToDie() const {
    // Not the opposite of isRunning: with no member running and one still idle, both answer false.
    return std::all_of(members.begin(), members.end(), [](const auto& member) { return member->isReadyToDie(); });
}

AnimatedProperty VisualAnimationCollection::getAnimatedProperty() const {
    // A cluster of one size and one opacity animation answers undefined, so a removal by
    // kSizeAnimatedProperty passes it by.
    return members.size() == 1 ? members.front()->getAnimatedProperty() : kUndefinedAnimatedProperty;
}

void VisualAnimationCollection::preparePriorToAddingToAsset(VisualAnimatedAsset& asset) {
    for (auto& member : members) member->preparePriorToAddingToAsset(asset);
    enclosingAsset = &asset;
}

void VisualAnimationCollection::setCallbackToPerformAnyAdditionalAction(VisualAnimationComponentCallback callback,
                                                                        void* userData) {
    additionalActionCallback = callback;
    additionalActionUserData = userData;
}

void VisualAnimationCollection::setCallbackToNotifyBeforeDeath(VisualAnimationComponentCallback callback,
                                                               void* userData) {
    callbackToNotifyBeforeDeath = callback;
    callbackToNotifyBeforeDeathUserData = userData;
}

VisualAnimationComponent* VisualAnimationCollection::getVisualAnimation(const VisualItemIdentifier& identifier) {
    if (getIdentifier() == identifier) return this;
    for (auto& member : members) {
        if (VisualAnimationComponent* found = member->getVisualAnimation(identifier)) return found;
    }
    return nullptr;
}

void VisualAnimationCollection::notifyBeforeDeath() {
    if (callbackToNotifyBeforeDeath) callbackToNotifyBeforeDeath(this, callbackToNotifyBeforeDeathUserData);
}

void VisualAnimationCollection::reportEndToParentCollection() {
    // A parent sequence moves on at every report it gets: a second one would skip a member.
    if (hasReportedEnd || !isReadyToDie()) return;
    // Set before the call, so a parent whose handler leads back here finds the report already
    // made.
    hasReportedEnd = true;
    if (parentCollection) parentCollection->handleOneCollectionItemAnimationDied();
}

void VisualAnimationCollection::performAdditionalAction() {
    if (additionalActionCallback) additionalActionCallback(this, additionalActionUserData);
}

}  // namespace Orbel
