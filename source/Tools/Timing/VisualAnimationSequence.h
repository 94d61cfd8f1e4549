#ifndef VisualAnimationSequence_h
#define VisualAnimationSequence_h

#include <cstdint>

#include "VisualAnimationCollection.h"

namespace Orbel {

/// Runs its members one after another: when one ends, the next starts in the same frame. The
/// sequence ends when its last member has ended. Render thread only.
class VisualAnimationSequence : public VisualAnimationCollection {
public:
    VisualAnimationSequence() = default;
    VisualAnimationSequence(const VisualAnimationSequence& other) = default;
    VisualAnimationSequence& operator=(const VisualAnimationSequence& other) = default;
    ~VisualAnimationSequence() override = default;

    VisualAnimationSequence* clone() const override;

    /// Starts the next member (the first on the first call); nothing with no member left.
    void start() override;
    /// Advances the member that runs now.
    void update() override;
    /// Applies the value of the member that runs now, then the additional action.
    void animate() override;
    /// The member that runs now has ended: the next one starts, or, after the last, the
    /// sequence reports its end to its parent collection.
    void handleOneCollectionItemAnimationDied() override;

    /// The member that runs now; -1 before the first start.
    int32_t getCurrentIndex() const { return currentIndex; }

private:
    VisualAnimationComponent* currentMember() const;
    /// Starts the members after the current one until one of them does not end at its start.
    void startNextMember();

    int32_t currentIndex = -1;
};

}  // namespace Orbel

#endif
