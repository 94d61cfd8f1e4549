#ifndef VisualActorState_h
#define VisualActorState_h

#include <cstddef>
#include <cstdint>

namespace Orbel {

/// Whether an actor is shown. Every state but kVisActNoShow is drawn; what "off" looks like is
/// the actor's own business.
enum VisualActorState : int32_t {
    kVisActUndefinedState = 0,
    kVisActOff = 1,
    kVisActOn = 2,
    kVisActNoShow = 3
};

/// Writes the state's name, or "unknownVisualActorState", into the buffer (always terminated).
void convertVisualActorStateToString(VisualActorState state, char* buffer, std::size_t bufferSize);

}  // namespace Orbel

#endif
