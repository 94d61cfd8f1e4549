#include "VisualAnimationQueue.h"

#include <vector>

#include "VisualAnimatedAsset.h"

namespace Orbel {

VisualAnimationQueue* VisualAnimationQueue::theVisualAnimationQueue = nullptr;

VisualAnimationQueue* VisualAnimationQueue::getInstance() {
    if (!theVisualAnimationQueue) theVisualAnimationQueue = new VisualAnimationQueue();
    return theVisualAnimationQueue;
}

void VisualAnimationQueue::dispose() {
    if (!theVisualAnimationQueue) return;
    if (theVisualAnimationQueue->isWalking) {
        // Called from a callback: the walk still stands on these entries. Empty the queue as
        // seen from outside; the walk deletes them when it ends.
        auto& animations = theVisualAnimationQueue->animations;
        theVisualAnimationQueue->removeEntries(animations.begin(), animations.end(), [](const Entry&) { return true; });
        return;
    }
    delete theVisualAnimationQueue;
    theVisualAnimationQueue = nullptr;
}

void VisualAnimationQueue::push(const VisualAnimationComponent& component, const VisualItemIdentifier& owner) {
    // A multimap inserts behind the entries of an equal key, which keeps the owner's order.
    auto inserted = getInstance()->animations.emplace(owner, Entry{std::unique_ptr<VisualAnimationComponent>(component.clone())});
    inserted->second.component->start();
}

void VisualAnimationQueue::processAnimations() {
    VisualAnimationQueue* queue = getInstance();
    if (queue->animations.empty() || queue->isWalking) return;

    std::vector<std::unique_ptr<VisualAnimationComponent>> dying;
    queue->isWalking = true;
    for (auto entry = queue->animations.begin(); entry != queue->animations.end();) {
        if (entry->second.isRemoved) {
            ++entry;
            continue;
        }
        VisualAnimationComponent& component = *entry->second.component;
        component.update();
        // Removed by one of its own callbacks: it goes without a death notification.
        if (entry->second.isRemoved) {
            ++entry;
            continue;
        }
        if (component.isReadyToDie()) {
            dying.push_back(std::move(entry->second.component));
            // Only this walk erases entries, so the iterators of the others stay valid.
            entry = queue->animations.erase(entry);
            continue;
        }
        if (component.isRunning()) component.animate();
        ++entry;
    }
    queue->isWalking = false;
    queue->eraseRemovedEntries();

    // After the walk, so that death callbacks may push and remove freely (even dispose the queue).
    for (auto& component : dying) {
        component->notifyBeforeDeath();
        component.reset();
    }
}

template <typename Predicate>
void VisualAnimationQueue::removeEntries(EntryMap::iterator first, EntryMap::iterator last, Predicate shouldRemove) {
    for (auto entry = first; entry != last;) {
        if (entry->second.isRemoved || !shouldRemove(entry->second)) {
            ++entry;
        } else if (isWalking) {
            entry->second.isRemoved = true;
            ++entry;
        } else {
            entry = animations.erase(entry);
        }
    }
}

void VisualAnimationQueue::eraseRemovedEntries() {
    for (auto entry = animations.begin(); entry != animations.end();) {
        entry = entry->second.isRemoved ? animations.erase(entry) : std::next(entry);
    }
}

void VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(const VisualItemIdentifier& owner,
                                                                     AnimatedProperty property) {
    VisualAnimationQueue* queue = getInstance();
    auto range = queue->animations.equal_range(owner);
    queue->removeEntries(range.first, range.second, [property](const Entry& entry) {
        return entry.component->getAnimatedProperty() == property;
    });
}

void VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(const VisualItemIdentifier& owner) {
    VisualAnimationQueue* queue = getInstance();
    auto range = queue->animations.equal_range(owner);
    queue->removeEntries(range.first, range.second, [](const Entry&) { return true; });
}

void VisualAnimationQueue::removeVisualAnimationsOfAsset(const VisualAnimatedAsset* asset) {
    VisualAnimationQueue* queue = getInstance();
    queue->removeEntries(queue->animations.begin(), queue->animations.end(), [asset](const Entry& entry) {
        return entry.component->getEnclosingAsset() == asset;
    });
}

void VisualAnimationQueue::copyAnimationsFromAssetToAsset(const VisualAnimatedAsset& from, VisualAnimatedAsset& to) {
    VisualAnimationQueue* queue = getInstance();
    // Collected first: adding to the target removes the target's animations of the same property.
    std::vector<std::unique_ptr<VisualAnimationComponent>> copies;
    for (const auto& entry : queue->animations) {
        const VisualAnimationComponent& component = *entry.second.component;
        // A component that has finished would only die again, calling its death callback twice.
        if (entry.second.isRemoved || component.isReadyToDie() || component.getEnclosingAsset() != &from) continue;
        copies.emplace_back(component.clone());
    }
    for (auto& copy : copies) to.addAnimation(*copy);
}

VisualAnimationComponent* VisualAnimationQueue::getVisualAnimation(const VisualItemIdentifier& identifier) {
    for (auto& entry : getInstance()->animations) {
        if (entry.second.isRemoved) continue;
        if (VisualAnimationComponent* found = entry.second.component->getVisualAnimation(identifier)) return found;
    }
    return nullptr;
}

VisualAnimationComponent* VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(
    const VisualItemIdentifier& owner, const AnimatedProperty& property) {
    auto range = getInstance()->animations.equal_range(owner);
    for (auto entry = range.first; entry != range.second; ++entry) {
        if (!entry->second.isRemoved && entry->second.component->getAnimatedProperty() == property) {
            return entry->second.component.get();
        }
    }
    return nullptr;
}

}  // namespace Orbel
