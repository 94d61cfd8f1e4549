/*
 * Supplies the default behaviour of an actor: it starts switched on and named "UNKNOWN", draws the
 * fallback picture with its name, and only logs the notifications it gets. Drawing and error
 * queries go through VisualActorGraphics.
 */
#include "VisualActor.h"

#include <cstdio>

#include "VisualActorGraphics.h"
#include "VisualErrorHandling.h"
#include "VisualGraphics.h"
#include "VisualNotification.h"

namespace Orbel {

VisualActor::VisualActor() : actorState(kVisActOn) { setName("UNKNOWN"); }

VisualActor::~VisualActor() = default;

// Copies name and state into a plain VisualActor, so a subclass that does not override this loses
// its type and its own fields.
VisualActor* VisualActor::clone() const {
    auto* copy = new VisualActor();
    copy->setName(actorName);
    copy->actorState = actorState;
    return copy;
}

void VisualActor::init() {}

const char* VisualActor::getName() const { return actorName; }

void VisualActor::show(const VisualPlayerState&) { VisualActorGraphics::doFallbackActorShow(actorName); }

VisualActorState VisualActor::getState() const { return actorState; }

void VisualActor::setState(VisualActorState state) { actorState = state; }

void VisualActor::handleNotification(VisualNotification& notification) {
    char keyName[64];
    VisualNotification::convertNotificationKeyToString(notification.getKey(), keyName);
    writeLogFormat("VisualActor::handleNotification: %s -- %s", actorName, keyName);
}

bool VisualActor::getError(char* buffer, std::size_t bufferSize) {
    char errorText[VisualGraphics::kOpenGLErrorTextSize] = {0};
    bool hasError = VisualActorGraphics::getError(errorText);
    // Without an error the buffer becomes an empty string; a null buffer still gets the right
    // return value.
    if (buffer && bufferSize > 0) std::snprintf(buffer, bufferSize, "%s", hasError ? errorText : "");
    return hasError;
}

// Names longer than 63 characters are cut, and null becomes an empty name.
void VisualActor::setName(const char* name) { std::snprintf(actorName, sizeof(actorName), "%s", name ? name : ""); }

}  // namespace Orbel
