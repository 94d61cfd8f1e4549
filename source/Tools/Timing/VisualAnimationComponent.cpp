/*
 * Maps each animated property to the spelling of its enumerator, as string literals that the
 * caller must not free.
 */
#include "VisualAnimationComponent.h"

namespace Orbel {

const char* convertAnimatedPropertyToString(AnimatedProperty property) {
    switch (property) {
        case kUndefinedAnimatedProperty: return "kUndefinedAnimatedProperty";
        case kCustomAnimatedProperty: return "kCustomAnimatedProperty";
        case kSizeAnimatedProperty: return "kSizeAnimatedProperty";
        case kLocationAnimatedProperty: return "kLocationAnimatedProperty";
        case kOpacityAnimatedProperty: return "kOpacityAnimatedProperty";
        case kRotationAnimatedProperty: return "kRotationAnimatedProperty";
    }
    // Reached only by a value cast from outside the enumeration, such as 9.
    return "unknownAnimatedProperty";
}

}  // namespace Orbel
