#ifndef VisualAnimationCollection_h
#define VisualAnimationCollection_h

#include <cstddef>
#include <memory>
#include <vector>

#include "VisualAnimationComponent.h"

namespace Orbel {

/// What a sequence and a cluster share: several animation components that act as one entry of
/// the animation queue. The collection owns copies of its members, and each member holds a
/// direct link to the collection that owns it, so a member's end reaches exactly its own
/// collection even when the queue holds several copies of it (copies share the identifier).
/// The collection reports its own end to its parent collection once, when every member has
/// ended. Render thread only.
class VisualAnimationCollection : public VisualAnimationComponent {
public:
    VisualAnimationCollection() = default;
    /// Clones every member into the copy; the copy keeps the identifier and the callbacks but is a
    /// member of no collection until one adopts it.
    VisualAnimationCollection(const VisualAnimationCollection& other);
    VisualAnimationCollection& operator=(const VisualAnimationCollection& other);
    ~VisualAnimationCollection() override = default;

    /// Appends a copy of the component; the caller keeps its own, unchanged.
    void add(const VisualAnimationComponent& component);
    std::size_t getNumberOfMembers() const { return members.size(); }

    /// Stops every member; the collection then reports its end to its parent once.
    void stop() override;
    /// True while at least one member runs.
    bool isRunning() const override;
    /// True when every member is ready to die, also when there are none.
    bool isReadyToDie() const override;
    /// The property of the only member; with none or several, kUndefinedAnimatedProperty.
    AnimatedProperty getAnimatedProperty() const override;
    void preparePriorToAddingToAsset(VisualAnimatedAsset& asset) override;
    VisualAnimatedAsset* getEnclosingAsset() const override { return enclosingAsset; }
    void setParentCollection(VisualAnimationComponent* collection) override { parentCollection = collection; }
    void setCallbackToPerformAnyAdditionalAction(VisualAnimationComponentCallback callback, void* userData) override;
    void setCallbackToNotifyBeforeDeath(VisualAnimationComponentCallback callback, void* userData) override;
    /// This collection, or the first member (searched in order, nested ones included) with the
    /// identifier, or null.
    VisualAnimationComponent* getVisualAnimation(const VisualItemIdentifier& identifier) override;
    void notifyBeforeDeath() override;

protected:
    /// A member's end while the collection stops all its members is no news of its own.
    bool isStopping() const { return stopping; }
    /// Tells the parent collection, once, that this collection has ended (when it has).
    void reportEndToParentCollection();
    void performAdditionalAction();

    std::vector<std::unique_ptr<VisualAnimationComponent>> members;

private:
    void copyFrom(const VisualAnimationCollection& other);

    VisualAnimationComponent* parentCollection = nullptr;
    VisualAnimatedAsset* enclosingAsset = nullptr;
    VisualAnimationComponentCallback additionalActionCallback = nullptr;
    void* additionalActionUserData = nullptr;
    VisualAnimationComponentCallback callbackToNotifyBeforeDeath = nullptr;
    void* callbackToNotifyBeforeDeathUserData = nullptr;
    bool stopping = false;
    bool hasReportedEnd = false;
};

}  // namespace Orbel

#endif
