#ifndef VisualAnimationComponent_h
#define VisualAnimationComponent_h

#include <cstdint>

#include "VisualObject.h"

namespace Orbel {

class VisualAnimatedAsset;
class VisualAnimationComponent;

/// What an animation drives. Removing by property matches the value exactly; an asset that
/// wants all of its animations removed asks for that itself.
enum AnimatedProperty : int32_t {
    kUndefinedAnimatedProperty = 0,
    /// The owner sets the value callback itself.
    kCustomAnimatedProperty = 1,
    kSizeAnimatedProperty = 2,
    /// Runs 0.0 to 1.0 between the asset's start and stop stage positions.
    kLocationAnimatedProperty = 3,
    kOpacityAnimatedProperty = 4,
    /// One unit is one full turn (360 degrees).
    kRotationAnimatedProperty = 5
};

/// Receives the current value of an animation; the user data is not owned.
typedef void (*VisualAnimationAnimateCallback)(double currentValue, void* userData);
/// Receives a component (after it animated, or before it dies); the user data is not owned.
typedef void (*VisualAnimationComponentCallback)(VisualAnimationComponent* component, void* userData);

/// What the animation queue works with: a single animation or a collection of them. A copy
/// keeps the identifier of its source, so the copy the queue holds is found with the identifier
/// of the component its owner built.
class VisualAnimationComponent : public VisualObject {
public:
    VisualAnimationComponent() = default;
    VisualAnimationComponent(const VisualAnimationComponent& other) = default;
    VisualAnimationComponent& operator=(const VisualAnimationComponent& other) = default;
    ~VisualAnimationComponent() override = default;

    /// A heap copy; the caller owns it.
    VisualAnimationComponent* clone() const override = 0;

    /// Applies the current value.
    virtual void animate() = 0;
    /// Advances by the time of the current frame.
    virtual void update() = 0;
    virtual bool isRunning() const = 0;
    virtual bool isReadyToDie() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual AnimatedProperty getAnimatedProperty() const = 0;
    /// Replaces the asset's running animations of the same property and binds to the asset.
    virtual void preparePriorToAddingToAsset(VisualAnimatedAsset& asset) = 0;
    virtual VisualAnimatedAsset* getEnclosingAsset() const = 0;
    /// Makes the component a member of the collection, which owns it and outlives it (null: a
    /// member of nothing). A direct link rather than the collection's identifier: copies of a
    /// collection share its identifier, so a member of one queued copy would find another.
    virtual void setParentCollection(VisualAnimationComponent* collection) = 0;
    virtual void setCallbackToPerformAnyAdditionalAction(VisualAnimationComponentCallback callback,
                                                         void* userData) = 0;
    virtual void setCallbackToNotifyBeforeDeath(VisualAnimationComponentCallback callback, void* userData) = 0;
    /// A member of this collection has ended.
    virtual void handleOneCollectionItemAnimationDied() = 0;
    /// The component with the identifier, searching this component and its members, or null.
    virtual VisualAnimationComponent* getVisualAnimation(const VisualItemIdentifier& identifier) = 0;
    virtual void notifyBeforeDeath() = 0;
};

/// Names for diagnostics; a value outside the enumeration answers "unknownAnimatedProperty".
const char* convertAnimatedPropertyToString(AnimatedProperty property);

}  // namespace Orbel

#endif
