#ifndef VisualActor_h
#define VisualActor_h

#include <cstddef>

#include "VisualActorState.h"

namespace Orbel {

class VisualNotification;
class VisualPlayerState;

/// An actor draws one thing on the stage and reacts to the notifications it registered for.
class VisualActor {
public:
    static constexpr std::size_t kActorNameCapacity = 64;

    VisualActor();
    virtual ~VisualActor();

    /// A plain actor with the same name and state.
    virtual VisualActor* clone() const;
    /// Called once after construction, before the actor joins the ensemble: register here.
    virtual void init();
    virtual const char* getName() const;
    /// Draws the actor for the current frame.
    virtual void show(const VisualPlayerState& playerState);
    virtual VisualActorState getState() const;
    virtual void setState(VisualActorState state);
    virtual void handleNotification(VisualNotification& notification);
    /// Whether drawing reported an error; if so, its text goes into the buffer.
    virtual bool getError(char* buffer, std::size_t bufferSize);

protected:
    void setName(const char* name);

    VisualActorState actorState;
    char actorName[kActorNameCapacity];
};

}  // namespace Orbel

#endif
