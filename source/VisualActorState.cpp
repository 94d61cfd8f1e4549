/*
 * Turns an actor state into the name of its constant.
 */
#include "VisualActorState.h"

#include <cstdio>

namespace Orbel {

void convertVisualActorStateToString(VisualActorState state, char* buffer, std::size_t bufferSize) {
    // Indexed by the enum value, 0 to 3: a new state needs its name here and a new upper bound
    // below.
    static const char* const names[] = {"kVisActUndefinedState", "kVisActOff", "kVisActOn", "kVisActNoShow"};
    const char* name = (state >= 0 && state <= kVisActNoShow) ? names[state] : "unknownVisualActorState";
    if (buffer && bufferSize > 0) std::snprintf(buffer, bufferSize, "%s", name);
}

}  // namespace Orbel
