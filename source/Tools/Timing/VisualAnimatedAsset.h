#ifndef VisualAnimatedAsset_h
#define VisualAnimatedAsset_h

#include "VisualAnimationComponent.h"
#include "VisualItemIdentifier.h"

namespace Orbel {

class VisualStagePosition;

/// What an animation asks of the asset it drives: the identifier its animations are queued
/// under, the present value of a property, the ends of a location animation and the setters the
/// value callbacks reach. An asset implements this; animations know no more of it.
///
/// The value callbacks below take the asset as a VisualAnimatedAsset* in their user data, so
/// an implementation must not replace them with callbacks that cast the user data to its own
/// class (with several bases the two pointers differ).
class VisualAnimatedAsset {
public:
    virtual ~VisualAnimatedAsset() = default;

    /// The key of this asset's animations in the animation queue. Every asset, and every copy
    /// of one, answers an identifier of its own.
    virtual VisualItemIdentifier getAnimationOwnerIdentifier() const = 0;
    /// The present value in animation units (rotation in turns, not degrees).
    virtual double getCurrentAnimationValueOfProperty(const AnimatedProperty& property) const = 0;
    virtual double getCurrentAnimationValueForAnimatedLocation(const VisualStagePosition& start,
                                                               const VisualStagePosition& stop) const = 0;
    virtual void setStartValueVisualStagePosition(const VisualStagePosition& position) = 0;
    virtual void setStopValueVisualStagePosition(const VisualStagePosition& position) = 0;

    virtual void setOpacityValue(double opacity) = 0;
    virtual void setScaleFactor(double scaleFactor) = 0;
    virtual void setRotationAngle(double degrees) = 0;
    /// Places the asset between the start and stop stage positions (0.0 start, 1.0 stop).
    virtual void updateLocation(double value) = 0;

    /// Prepares the component for this asset and queues a copy of it under this asset.
    virtual void addAnimation(VisualAnimationComponent& animation) = 0;

    /// Value callbacks; the user data is the VisualAnimatedAsset*.
    static void animateOpacity(double value, void* asset);
    static void animateScaleFactor(double value, void* asset);
    /// The value is in turns: 1.0 is 360 degrees.
    static void animateRotation(double value, void* asset);
    static void animateLocation(double value, void* asset);
};

}  // namespace Orbel

#endif
