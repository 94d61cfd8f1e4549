#ifndef VisualAnimationQueue_h
#define VisualAnimationQueue_h

#include <map>
#include <memory>

#include "VisualAnimationComponent.h"
#include "VisualItemIdentifier.h"

namespace Orbel {

class VisualAnimatedAsset;

/// The registry of every running animation component, keyed by the identifier of the item that
/// owns it (as a rule an asset). It holds its own copies and advances them once per frame; owners
/// find their copy again here by owner and property or by the component's identifier.
///
/// Render thread only. Callbacks run while the queue is walked may push and remove components:
/// removed ones are taken out of every lookup at once and deleted after the walk, so no component
/// is deleted while one of its calls is still running.
class VisualAnimationQueue {
public:
    static VisualAnimationQueue* getInstance();
    /// Deletes every queued component without death notification, then the queue.
    static void dispose();

    /// Queues a copy of the component under the owner and starts the copy.
    static void push(const VisualAnimationComponent& component, const VisualItemIdentifier& owner);

    /// The per-frame step: update every component, apply the running ones, and remove, notify
    /// and delete those that died.
    static void processAnimations();

    /// Removes the owner's components whose property is exactly the given one.
    static void removeVisualAnimationsWithOwnerIdentifier(const VisualItemIdentifier& owner,
                                                          AnimatedProperty property);
    static void removeVisualAnimationsWithOwnerIdentifier(const VisualItemIdentifier& owner);
    /// Removes the components bound to the asset, whoever owns them.
    static void removeVisualAnimationsOfAsset(const VisualAnimatedAsset* asset);
    /// Adds a copy of every live component bound to from to the asset to (which prepares it for
    /// itself and queues it under its own identifier).
    static void copyAnimationsFromAssetToAsset(const VisualAnimatedAsset& from, VisualAnimatedAsset& to);

    /// The first component, searching collections too, with the identifier, or null.
    static VisualAnimationComponent* getVisualAnimation(const VisualItemIdentifier& identifier);
    /// The owner's first component, in the order they were pushed, with the property, or null.
    static VisualAnimationComponent* getFirstVisualAnimationWithOwnerIdentifier(const VisualItemIdentifier& owner,
                                                                               const AnimatedProperty& property);

private:
    struct Entry {
        std::unique_ptr<VisualAnimationComponent> component;
        /// Removed while the queue was walked: invisible at once, deleted after the walk.
        bool isRemoved = false;
    };
    using EntryMap = std::multimap<VisualItemIdentifier, Entry>;

    VisualAnimationQueue() = default;
    ~VisualAnimationQueue() = default;

    template <typename Predicate>
    void removeEntries(EntryMap::iterator first, EntryMap::iterator last, Predicate shouldRemove);
    void eraseRemovedEntries();

    static VisualAnimationQueue* theVisualAnimationQueue;

    EntryMap animations;
    bool isWalking = false;
};

}  // namespace Orbel

#endif
