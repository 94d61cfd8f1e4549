#ifndef TestAnimatedAsset_h
#define TestAnimatedAsset_h

#include "VisualAnimatedAsset.h"
#include "VisualAnimationQueue.h"
#include "VisualItemIdentifier.h"
#include "VisualStagePosition.h"

namespace QuorvaneTest {

/// A drawing-free asset for animation tests: it keeps the animatable values and registers its
/// animations the way an asset does, under an identifier of its own. A copy is a new owner
/// (fresh identifier) that takes copies of the source's running animations.
class TestAnimatedAsset : public Orbel::VisualAnimatedAsset {
public:
    TestAnimatedAsset() = default;
    // The identifier is left out of the initializers and so is built anew, as are the two
    // positions. The queue is called in the body, when that identifier already exists.
    TestAnimatedAsset(const TestAnimatedAsset& other)
        : opacity(other.opacity), scaleFactor(other.scaleFactor), rotationDegrees(other.rotationDegrees),
          location(other.location) {
        Orbel::VisualAnimationQueue::copyAnimationsFromAssetToAsset(other, *this);
    }
    TestAnimatedAsset& operator=(const TestAnimatedAsset&) = delete;
    // Done here rather than left to the base class: in this body the identifier is still alive and
    // virtual calls still reach this class's overrides.
    ~TestAnimatedAsset() override { Orbel::VisualAnimationQueue::removeVisualAnimationsOfAsset(this); }

    Orbel::VisualItemIdentifier getAnimationOwnerIdentifier() const override { return identifier; }

    double getCurrentAnimationValueOfProperty(const Orbel::AnimatedProperty& property) const override {
        switch (property) {
            case Orbel::kSizeAnimatedProperty: return scaleFactor;
            case Orbel::kOpacityAnimatedProperty: return opacity;
            // Answered in whole turns although the field and setRotationAngle use degrees: 90
            // degrees gives 0.25.
            case Orbel::kRotationAnimatedProperty: return rotationDegrees / 360.0;
            default: return 0.0;
        }
    }
    double getCurrentAnimationValueForAnimatedLocation(const Orbel::VisualStagePosition&,
                                                       const Orbel::VisualStagePosition&) const override {
        return 0.0;
    }
    void setStartValueVisualStagePosition(const Orbel::VisualStagePosition& position) override {
        startPosition = position;
    }
    void setStopValueVisualStagePosition(const Orbel::VisualStagePosition& position) override {
        stopPosition = position;
    }

    void setOpacityValue(double value) override { opacity = value; }
    void setScaleFactor(double value) override { scaleFactor = value; }
    void setRotationAngle(double degrees) override { rotationDegrees = degrees; }
    void updateLocation(double value) override { location = value; }

    void addAnimation(Orbel::VisualAnimationComponent& animation) override {
        // Prepared first, so that the queue receives a component that already knows its asset.
        animation.preparePriorToAddingToAsset(*this);
        Orbel::VisualAnimationQueue::push(animation, identifier);
    }

    Orbel::VisualItemIdentifier identifier;
    double opacity = 1.0;
    double scaleFactor = 1.0;
    double rotationDegrees = 0.0;
    double location = 0.0;
    Orbel::VisualStagePosition startPosition;
    Orbel::VisualStagePosition stopPosition;
};

}  // namespace QuorvaneTest

#endif
