#include "VisualStageControl.h"

#include <mutex>

#include "VisualActor.h"
#include "VisualAnimationQueue.h"
#include "VisualCustomization.h"
#include "VisualEnsemble.h"
#include "VisualPlayerState.h"

namespace Orbel {

VisualStageControl* VisualStageControl::theVisualStageControl = nullptr;

namespace {

/// Creation and disposal of the stage. Recursive: the actors' init() registers with the stage
/// that is being made, on the same thread.
std::recursive_mutex& stageSingletonMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

VisualStageControl::VisualStageControl() = default;

VisualStageControl::~VisualStageControl() = default;

VisualStageControl* VisualStageControl::getInstance() {
    std::lock_guard<std::recursive_mutex> guard(stageSingletonMutex());
    if (!theVisualStageControl) {
        // Stored before init(): the actors' init() may already reach the stage control to register.
        theVisualStageControl = new VisualStageControl();
        theVisualStageControl->init();
    }
    return theVisualStageControl;
}

void VisualStageControl::init() {
    visualEnsemble = std::make_unique<VisualEnsemble>();
    VisualCustomization::initEnsembleMembers();
}

void VisualStageControl::dispose() {
    std::lock_guard<std::recursive_mutex> guard(stageSingletonMutex());
    delete theVisualStageControl;
    theVisualStageControl = nullptr;
}

void VisualStageControl::addEnsembleMember(VisualActor* actor) { getInstance()->visualEnsemble->addEnsembleMember(actor); }

VisualActor* VisualStageControl::getVisualActorByName(const char* name) {
    return getInstance()->visualEnsemble->getVisualActorByName(name);
}

void VisualStageControl::registerObserverForNotification(VisualActor* actor, VisualNotificationKey key) {
    getInstance()->visualEnsemble->registerObserverForNotification(actor, key);
}

void VisualStageControl::dispatchNotification(VisualNotification& notification) {
    getInstance()->visualEnsemble->dispatchNotification(notification);
}

void VisualStageControl::doEnsembleShow(const VisualPlayerState& playerState) {
    // Every animation of the frame moves before any actor draws.
    VisualAnimationQueue::processAnimations();
    getInstance()->visualEnsemble->showEnsemble(playerState);
}

void VisualStageControl::checkForFadeOutEvent() {
    if (VisualPlayerState::getInstance()->fadeOutEventShouldBeSent())
        VisualNotification::post(kAudioPlayReachedFadeOutTimeEvt);
}

}  // namespace Orbel
