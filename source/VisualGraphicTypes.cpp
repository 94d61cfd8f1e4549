/*
 * Turns enumeration values into constant texts for diagnostics, which the caller must not free.
 */
#include "VisualGraphicTypes.h"

namespace Orbel {

const char* convertBlendModeToString(BlendMode mode) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // a new one; a value from outside falls through to the text after the switch.
    switch (mode) {
        case kBlend: return "kBlend";
        case kKeepBlendState: return "kKeepBlendState";
    }
    return "unknownBlendMode";
}

const char* convertVisibilityToString(Visibility visibility) {
    switch (visibility) {
        case kVisible: return "kVisible";
        case kInvisible: return "kInvisible";
    }
    return "unknownVisibility";
}

const char* convertViewportOrientationToString(ViewportOrientation orientation) {
    switch (orientation) {
        case kPortrait: return "kPortrait";
        case kLandscape: return "kLandscape";
        case kSquare: return "kSquare";
    }
    return "unknownViewportOrientation";
}

const char* convertProjectionTypeToString(ProjectionType type) {
    switch (type) {
        case kOrthographic: return "kOrthographic";
        case kPerspective: return "kPerspective";
    }
    return "unknownProjectionType";
}

}  // namespace Orbel
