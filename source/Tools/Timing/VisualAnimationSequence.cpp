#include "VisualAnimationSequence.h"

namespace Orbel {

VisualAnimationSequence* VisualAnimationSequence::clone() const { return new VisualAnimationSequence(*this); }

VisualAnimationComponent* VisualAnimationSequence::currentMember() const {
    if (currentIndex < 0 || static_cast<std::size_t>(currentIndex) >= members.size()) return nullptr;
    return members[static_cast<std::size_t>(currentIndex)].get();
}

void VisualAnimationSequence::start() { startNextMember(); }

void VisualAnimationSequence::startNextMember() {
    while (static_cast<std::size_t>(currentIndex + 1) < members.size()) {
        ++currentIndex;
        VisualAnimationComponent* member = currentMember();
        member->start();
        // A member with nothing to run (an empty collection) would never say that it ended.
        if (!member->isReadyToDie()) return;
    }
}

void VisualAnimationSequence::update() {
    VisualAnimationComponent* member = currentMember();
    if (member && !member->isReadyToDie()) member->update();
}

void VisualAnimationSequence::animate() {
    // A member still waiting out its start delay has no value to apply yet.
    VisualAnimationComponent* member = currentMember();
    if (member && member->isRunning()) member->animate();
    performAdditionalAction();
}

void VisualAnimationSequence::handleOneCollectionItemAnimationDied() {
    if (isStopping()) return;
    // Only the end of the member that runs now moves the sequence on; a later member stopped
    // early is skipped when its turn comes.
    VisualAnimationComponent* member = currentMember();
    if (!member || !member->isReadyToDie()) return;
    startNextMember();
    reportEndToParentCollection();
}

}  // namespace Orbel
