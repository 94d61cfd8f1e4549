/*
 * Copies, resets, compares and names the settings that say where a stage box lies. The copy and
 * the reset rest on the class's own copy operations and member defaults, so they follow a new
 * member without a change here; the comparison and the name lookups are written out by hand and do
 * not.
 */
#include "VisualStagePosition.h"

namespace Orbel {

// Copies only the members of this class: a subclass that adds its own has to override this to keep
// them.
VisualStagePosition* VisualStagePosition::clone() const {
    return new VisualStagePosition(*this);
}

void VisualStagePosition::reset() {
    *this = VisualStagePosition();
}

// A member added to the class has to be added here too, or positions that differ only in it
// compare equal. A NaN in any double makes a position unequal even to itself.
bool VisualStagePosition::operator==(const VisualStagePosition& other) const {
    return horizontalAlignment == other.horizontalAlignment && verticalAlignment == other.verticalAlignment &&
           depthAlignment == other.depthAlignment && marginTop == other.marginTop &&
           marginLeft == other.marginLeft && marginBottom == other.marginBottom &&
           marginRight == other.marginRight && minMarginTop == other.minMarginTop &&
           minMarginLeft == other.minMarginLeft && minMarginBottom == other.minMarginBottom &&
           minMarginRight == other.minMarginRight && minWidth == other.minWidth && maxWidth == other.maxWidth &&
           minHeight == other.minHeight && maxHeight == other.maxHeight && marginTopUnit == other.marginTopUnit &&
           marginLeftUnit == other.marginLeftUnit && marginRightUnit == other.marginRightUnit &&
           marginBottomUnit == other.marginBottomUnit && minMarginTopUnit == other.minMarginTopUnit &&
           minMarginLeftUnit == other.minMarginLeftUnit && minMarginRightUnit == other.minMarginRightUnit &&
           minMarginBottomUnit == other.minMarginBottomUnit && minWidthUnit == other.minWidthUnit &&
           maxWidthUnit == other.maxWidthUnit && minHeightUnit == other.minHeightUnit &&
           maxHeightUnit == other.maxHeightUnit && horizontalCoordOffset == other.horizontalCoordOffset &&
           verticalCoordOffset == other.verticalCoordOffset;
}

// The four lookups return string literals, so the caller must not free them.
const char* convertHorizontalAlignmentToString(HorizontalAlignment alignment) {
    switch (alignment) {
        case kLeftAligned: return "kLeftAligned";
        case kCenteredHorizontally: return "kCenteredHorizontally";
        case kRightAligned: return "kRightAligned";
    }
    // Reached by a number cast to the enumeration, for example 7, that matches no case.
    return "unknownHorizontalAlignment";
}

const char* convertVerticalAlignmentToString(VerticalAlignment alignment) {
    switch (alignment) {
        case kTopAligned: return "kTopAligned";
        case kCenteredVertically: return "kCenteredVertically";
        case kBottomAligned: return "kBottomAligned";
    }
    return "unknownVerticalAlignment";
}

const char* convertDepthAlignmentToString(DepthAlignment alignment) {
    switch (alignment) {
        case kFrontAligned: return "kFrontAligned";
        case kCenteredInDepth: return "kCenteredInDepth";
        case kBackAligned: return "kBackAligned";
    }
    return "unknownDepthAlignment";
}

const char* convertStagePositionUnitToString(StagePositionUnit unit) {
    switch (unit) {
        case kPixel: return "kPixel";
        case kPercent: return "kPercent";
    }
    return "unknownStagePositionUnit";
}

}  // namespace Orbel
