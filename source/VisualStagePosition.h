#ifndef VisualStagePosition_h
#define VisualStagePosition_h

#include <cstdint>

namespace Orbel {

enum HorizontalAlignment : int32_t {
    kLeftAligned = 0,
    kCenteredHorizontally = 1,
    kRightAligned = 2
};

enum VerticalAlignment : int32_t {
    kTopAligned = 0,
    kCenteredVertically = 1,
    kBottomAligned = 2
};

enum DepthAlignment : int32_t {
    kFrontAligned = 0,
    kCenteredInDepth = 1,
    kBackAligned = 2
};

/// kPercent is a share of the camera's coordinate width for horizontal values and of its height
/// for vertical values.
enum StagePositionUnit : int32_t {
    kPixel = 0,
    kPercent = 1
};

/// Where a stage box lies: alignment, margins (distances that keep content away from an edge),
/// minimum margins (edge distances the box does not cross), size limits (a maximum of 0 means
/// none) and coordinate offsets that move the finished box. Each value is read with the unit of
/// the same name.
class VisualStagePosition {
public:
    VisualStagePosition() = default;
    VisualStagePosition(const VisualStagePosition& other) = default;
    VisualStagePosition& operator=(const VisualStagePosition& other) = default;
    virtual ~VisualStagePosition() = default;

    /// A heap copy; the caller deletes it.
    virtual VisualStagePosition* clone() const;

    /// Back to the defaults.
    void reset();

    /// Every member equal (doubles compared exactly).
    bool operator==(const VisualStagePosition& other) const;
    bool operator!=(const VisualStagePosition& other) const { return !(*this == other); }

    HorizontalAlignment horizontalAlignment = kCenteredHorizontally;
    VerticalAlignment verticalAlignment = kCenteredVertically;
    DepthAlignment depthAlignment = kFrontAligned;

    double marginTop = 0.0;
    double marginLeft = 0.0;
    double marginBottom = 0.0;
    double marginRight = 0.0;

    double minMarginTop = 0.0;
    double minMarginLeft = 0.0;
    double minMarginBottom = 0.0;
    double minMarginRight = 0.0;

    double minWidth = 5.0;
    double maxWidth = 0.0;
    double minHeight = 5.0;
    double maxHeight = 0.0;

    StagePositionUnit marginTopUnit = kPixel;
    StagePositionUnit marginLeftUnit = kPixel;
    StagePositionUnit marginRightUnit = kPixel;
    StagePositionUnit marginBottomUnit = kPixel;
    StagePositionUnit minMarginTopUnit = kPixel;
    StagePositionUnit minMarginLeftUnit = kPixel;
    StagePositionUnit minMarginRightUnit = kPixel;
    StagePositionUnit minMarginBottomUnit = kPixel;
    StagePositionUnit minWidthUnit = kPixel;
    StagePositionUnit maxWidthUnit = kPixel;
    StagePositionUnit minHeightUnit = kPixel;
    StagePositionUnit maxHeightUnit = kPixel;

    double horizontalCoordOffset = 0.0;
    double verticalCoordOffset = 0.0;
};

/// Names for diagnostics; a value outside the enumeration answers a text beginning "unknown".
const char* convertHorizontalAlignmentToString(HorizontalAlignment alignment);
const char* convertVerticalAlignmentToString(VerticalAlignment alignment);
const char* convertDepthAlignmentToString(DepthAlignment alignment);
const char* convertStagePositionUnitToString(StagePositionUnit unit);

}  // namespace Orbel

#endif
