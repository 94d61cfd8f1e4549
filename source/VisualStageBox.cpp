/*
 * Lays out a box of content within a camera's view and keeps the vertices that belong to it in
 * place. Setters store their input and mark the coordinates stale; the coordinate getters first go
 * through updateIfNeeded, which takes the camera from the owner and runs calcCoords. That converts
 * pixels and margins to coordinates, fits and limits the size, and places the edges, after which
 * setCoordsFromLayout adds depth, offsets and scaling and moves the vertices. The box owns its
 * vertices through raw pointers in its chains and deletes them itself.
 */
#include "VisualStageBox.h"

#include <algorithm>
#include <cmath>

#include "VisualCamera.h"
#include "VisualCanvasDevice.h"
#include "VisualErrorHandling.h"
#include "VisualStageBoxOwner.h"

namespace Orbel {

namespace {

// Front-aligned content sits this far behind the near plane (and back-aligned content this far
// before the far plane), so that it is never clipped by the plane itself.
constexpr double kDepthClearance = 0.01;

// Pixel values of a stage position count whole pixels of an unsigned 16-bit range; negative,
// NaN and oversized values saturate instead of wrapping.
double truncateToUInt16(double value) {
    // Written as a negated test because NaN fails every ordering comparison and so lands here too.
    if (!(value > 0.0)) return 0.0;
    if (value >= 65535.0) return 65535.0;
    return std::trunc(value);
}

// One direction of the layout: the camera's extent in coordinates and the canvas's in pixels.
struct Axis {
    double extent;
    double pixelExtent;

    // With an extent of 4 over 800 pixels, 100.7 pixels are cut to 100 and give 0.5.
    double coordsOfPixels(double pixels) const { return truncateToUInt16(pixels) * extent / pixelExtent; }
    // The way back also cuts to whole pixels: with the same axis, 0.503 is 100.6 pixels and gives
    // 100.
    double pixelsOfCoords(double coords) const { return truncateToUInt16(coords * pixelExtent / extent); }

    // A margin as a coordinate distance.
    double distance(double value, StagePositionUnit unit) const {
        if (value == 0.0) return 0.0;
        switch (unit) {
            case kPixel: return coordsOfPixels(value);
            // 25 percent of an extent of 4 is 1. A negative percentage stays negative, whereas
            // negative pixels become 0.
            case kPercent: return value / 100.0 * extent;
        }
        return 0.0;
    }
};

// Distances inward from the camera's edges, in coordinates. The values are filled in by position,
// so the order top, left, bottom, right matters to the initializers in calcCoords.
struct Edges {
    double top;
    double left;
    double bottom;
    double right;
};

struct Size {
    double width;
    double height;

    void setWidth(double newWidth, bool keepAspectRatio) {
        // The height is scaled first, while the old width is still there for the ratio: 4 x 2 set
        // to width 2 becomes 2 x 1. A width of 0 has no ratio, so the height is then left alone.
        if (keepAspectRatio && width > 0.0) height = height * newWidth / width;
        width = newWidth;
    }
    void setHeight(double newHeight, bool keepAspectRatio) {
        if (keepAspectRatio && height > 0.0) width = width * newHeight / height;
        height = newHeight;
    }
};

enum class LimitKind { minimum, maximum };

// One size limit along one axis. Answers whether it applies and, if so, the new size: the target
// less the minimum margins when those leave less room than the target, else less the margins
// in effect.
bool limitSize(double size, double limit, StagePositionUnit unit, LimitKind kind, const Axis& axis,
               double minMarginSum, double marginSum, double& newSize) {
    // Zero, a negative value and NaN all mean that there is no limit.
    if (!(limit > 0.0)) return false;
    double current = 0.0;
    double target = 0.0;
    switch (unit) {
        case kPercent:
            // The size is converted to the limit's own unit for the comparison, and the limit to
            // coordinates for the result.
            current = size / axis.extent * 100.0;
            target = limit * axis.extent / 100.0;
            break;
        case kPixel:
            // The size is compared in whole pixels, so 100.6 pixels do not exceed a maximum of
            // 100.
            current = axis.pixelsOfCoords(size);
            target = axis.coordsOfPixels(limit);
            break;
        default: return false;
    }
    const bool applies = (kind == LimitKind::minimum) ? limit > current : current > limit;
    if (!applies) return false;
    // For an extent of 4 and a target of 3, minimum margins of 1.5 leave 2.5, which is less than
    // the target, so the size is 3 - 1.5 = 1.5. With minimum margins of 0.5 the room is 3.5 and
    // the margins in effect are taken off instead.
    newSize = (axis.extent - minMarginSum < target) ? target - minMarginSum : target - marginSum;
    return true;
}

// Content too large for the room inside the minimum margins is fitted into it (those margins are
// then in effect); otherwise the plain margins are. Empty content fills the room they leave.
Edges fitIntoCamera(Size& size, const Edges& margin, const Edges& minMargin, const Axis& horizontal,
                    const Axis& vertical, bool keepAspectRatio) {
    Edges inEffect{};
    const double roomWidth = horizontal.extent - minMargin.right - minMargin.left;
    // Width goes first, so with the aspect ratio kept the height test below sees the height
    // already reduced. In a 4 x 3 view without margins, 8 x 4 becomes 4 x 2 and needs no second
    // step.
    if (size.width > roomWidth) {
        size.setWidth(roomWidth, keepAspectRatio);
        inEffect.left = minMargin.left;
        inEffect.right = minMargin.right;
    } else {
        // A negative margin counts as none when room is measured, though placement still gets the
        // value as it was given.
        inEffect.left = std::max(margin.left, 0.0);
        inEffect.right = std::max(margin.right, 0.0);
    }
    const double roomHeight = vertical.extent - minMargin.top - minMargin.bottom;
    if (size.height > roomHeight) {
        size.setHeight(roomHeight, keepAspectRatio);
        inEffect.top = minMargin.top;
        inEffect.bottom = minMargin.bottom;
    } else {
        inEffect.top = std::max(margin.top, 0.0);
        inEffect.bottom = std::max(margin.bottom, 0.0);
    }
    // Content without a pixel size takes what the margins leave: an extent of 4 with margins of
    // 0.5 on both sides gives 3. Each direction is filled by itself, without regard to the aspect
    // ratio.
    if (size.width == 0.0) size.width = horizontal.extent - inEffect.left - inEffect.right;
    if (size.height == 0.0) size.height = vertical.extent - inEffect.top - inEffect.bottom;
    return inEffect;
}

void applySizeLimits(Size& size, const VisualStagePosition& position, const Edges& minMargin, const Edges& inEffect,
                     const Axis& horizontal, const Axis& vertical, bool keepAspectRatio, bool mayExceedMinMargins) {
    const double minMarginWidth = minMargin.left + minMargin.right;
    const double minMarginHeight = minMargin.top + minMargin.bottom;
    const double marginWidth = inEffect.left + inEffect.right;
    const double marginHeight = inEffect.top + inEffect.bottom;
    double newSize = 0.0;
    // The order decides conflicts: minimums come before maximums, and the room inside the minimum
    // margins comes last, so a later step overrides an earlier one. With the aspect ratio kept, a
    // step on one side also changes the other side, which may already have been limited.
    if (limitSize(size.width, position.minWidth, position.minWidthUnit, LimitKind::minimum, horizontal,
                  minMarginWidth, marginWidth, newSize)) {
        size.setWidth(newSize, keepAspectRatio);
    }
    if (limitSize(size.height, position.minHeight, position.minHeightUnit, LimitKind::minimum, vertical,
                  minMarginHeight, marginHeight, newSize)) {
        size.setHeight(newSize, keepAspectRatio);
    }
    if (limitSize(size.width, position.maxWidth, position.maxWidthUnit, LimitKind::maximum, horizontal,
                  minMarginWidth, marginWidth, newSize)) {
        size.setWidth(newSize, keepAspectRatio);
    }
    if (limitSize(size.height, position.maxHeight, position.maxHeightUnit, LimitKind::maximum, vertical,
                  minMarginHeight, marginHeight, newSize)) {
        size.setHeight(newSize, keepAspectRatio);
    }
    // With this flag the limits have the last word, even if the box then reaches into the minimum
    // margins.
    if (mayExceedMinMargins) return;
    if (size.width > horizontal.extent - minMarginWidth) size.setWidth(horizontal.extent - minMarginWidth, keepAspectRatio);
    if (size.height > vertical.extent - minMarginHeight) size.setHeight(vertical.extent - minMarginHeight, keepAspectRatio);
}

// Centred placement: the centred box, extended by each margin towards its own edge, never past
// the minimum margins. A box that reaches the minimum margin rests on it.
void placeVertically(VerticalAlignment alignment, Size& size, const Edges& margin, const Edges& minMargin,
                     const VisualCamera& camera, bool keepAspectRatio, double& top, double& bottom) {
    const double extent = camera.getCoordHeight();
    const double maxTop = camera.getMaxTopCoord();
    const double maxBottom = camera.getMaxBottomCoord();
    switch (alignment) {
        case kTopAligned:
            // The y axis points up, so margins are subtracted at the top and added at the bottom.
            // The larger of the two margins holds the aligned edge; the opposite edge follows from
            // the height alone.
            top = maxTop - std::max(minMargin.top, margin.top);
            bottom = top - size.height;
            return;
        case kBottomAligned:
            bottom = maxBottom + std::max(minMargin.bottom, margin.bottom);
            top = bottom + size.height;
            return;
        case kCenteredVertically:
            // True when the lower edge of the centred box would touch or pass the minimum bottom
            // margin.
            if (size.height / 2.0 >= extent / 2.0 - minMargin.bottom) {
                bottom = maxBottom + minMargin.bottom;
                top = bottom + size.height;
                if (size.height + (extent - minMargin.bottom - size.height) + minMargin.bottom > extent) {
                    size.setHeight(extent - minMargin.top - minMargin.bottom, keepAspectRatio);
                    top = maxTop - minMargin.top;
                    bottom = maxBottom + minMargin.bottom;
                }
            } else {
                // Each edge is computed separately, so margins stretch the box. With an extent of
                // 4 and a height of 2 there is 1 free on either side; a top margin of 0.25 reduces
                // the upper gap to 0.75 and the box becomes 2.25 high.
                top = maxTop - std::max(minMargin.top, (extent - size.height) / 2.0 - margin.top);
                bottom = maxBottom + std::max(minMargin.bottom, (extent - size.height) / 2.0 - margin.bottom);
            }
            return;
    }
    // Reached only with an alignment value outside the cases above; the box then collapses to
    // nothing at 0.
    top = 0.0;
    bottom = 0.0;
}

// The same rules as in placeVertically, with x growing to the right and the right edge in the role
// of the bottom one: it is the minimum right margin that decides whether a centred box rests on
// its margin.
void placeHorizontally(HorizontalAlignment alignment, Size& size, const Edges& margin, const Edges& minMargin,
                       const VisualCamera& camera, bool keepAspectRatio, double& left, double& right) {
    const double extent = camera.getCoordWidth();
    const double maxLeft = camera.getMaxLeftCoord();
    const double maxRight = camera.getMaxRightCoord();
    switch (alignment) {
        case kLeftAligned:
            left = maxLeft + std::max(minMargin.left, margin.left);
            right = left + size.width;
            return;
        case kRightAligned:
            right = maxRight - std::max(minMargin.right, margin.right);
            left = right - size.width;
            return;
        case kCenteredHorizontally:
            if (size.width / 2.0 >= extent / 2.0 - minMargin.right) {
                right = maxRight - minMargin.right;
                left = right - size.width;
                if (size.width + (extent - minMargin.right - size.width) + minMargin.right > extent) {
                    size.setWidth(extent - minMargin.left - minMargin.right, keepAspectRatio);
                    left = maxLeft + minMargin.left;
                    right = maxRight - minMargin.right;
                }
            } else {
                // With an extent of 6 and a width of 2 there is 2 free on either side; a left
                // margin of 0.5 moves the left edge out to 1.5 from the camera's edge.
                left = maxLeft + std::max(minMargin.left, (extent - size.width) / 2.0 - margin.left);
                right = maxRight - std::max(minMargin.right, (extent - size.width) / 2.0 - margin.right);
            }
            return;
    }
    left = 0.0;
    right = 0.0;
}

}  // namespace

// A null owner is logged but accepted. The getters then return the stored values, because
// updateIfNeeded has no camera to lay out with.
VisualStageBox::VisualStageBox(VisualStageBoxOwner* anAssetRef) : assetRef(anAssetRef) {
    if (!assetRef) QUORVANE_LOG_AT("ERR: assetRef == NULL");
}

// Both boxes refer to the same owner, but each gets vertices of its own.
VisualStageBox::VisualStageBox(const VisualStageBox& other) : assetRef(other.assetRef) {
    copyFrom(other);
}

VisualStageBox& VisualStageBox::operator=(const VisualStageBox& other) {
    // Without this test, assigning a box to itself would delete the chains before they were
    // copied.
    if (this == &other) return *this;
    // copyFrom expects an empty box: replacing a chain in the map frees its list but not the
    // vertices it points to. The owner is not part of the copy, so this box keeps its own.
    removeAllVertexChains();
    copyFrom(other);
    return *this;
}

VisualStageBox::~VisualStageBox() {
    removeAllVertexChains();
}

void VisualStageBox::copyFrom(const VisualStageBox& other) {
    coordsAreValid = other.coordsAreValid;
    topCoord = other.topCoord;
    leftCoord = other.leftCoord;
    bottomCoord = other.bottomCoord;
    rightCoord = other.rightCoord;
    frontPosition = other.frontPosition;
    backPosition = other.backPosition;
    coordWidth = other.coordWidth;
    unscaledCoordWidth = other.unscaledCoordWidth;
    coordHeight = other.coordHeight;
    unscaledCoordHeight = other.unscaledCoordHeight;
    coordDepth = other.coordDepth;
    unscaledCoordDepth = other.unscaledCoordDepth;
    contentPixelWidth = other.contentPixelWidth;
    contentPixelHeight = other.contentPixelHeight;
    stagePosition = other.stagePosition;
    scalingBehaviour = other.scalingBehaviour;
    scaleFactor = other.scaleFactor;
    noVertexChainIdentifier = other.noVertexChainIdentifier;
    for (const auto& entry : other.vertexChains) {
        auto chain = std::make_unique<VertexChain>();
        chain->reserve(entry.second->size());
        // Every vertex is duplicated, so that no vertex is deleted by two boxes.
        for (const VisualVertex* vertex : *entry.second) chain->push_back(new VisualVertex(*vertex));
        vertexChains[entry.first] = std::move(chain);
    }
}

void VisualStageBox::invalidateIfChanged(bool changed) {
    // Only ever clears the flag. Setting an equal value keeps the layout and spares the
    // recalculation.
    if (changed) coordsAreValid = false;
}

void VisualStageBox::setContentPixelWidth(unsigned long width) {
    invalidateIfChanged(width != contentPixelWidth);
    contentPixelWidth = width;
}

void VisualStageBox::setContentPixelHeight(unsigned long height) {
    invalidateIfChanged(height != contentPixelHeight);
    contentPixelHeight = height;
}

void VisualStageBox::setCoordDepth(double depth) {
    // Scaling makes the two depths differ. With an unscaled depth of 2 and a factor of 0.5 the
    // scaled one is 1, so setting 2 again must still invalidate, because the scaled depth is
    // overwritten just below.
    invalidateIfChanged(depth != coordDepth || depth != unscaledCoordDepth);
    coordDepth = depth;
    unscaledCoordDepth = depth;
}

void VisualStageBox::setFrontPosition(double position) {
    invalidateIfChanged(position != frontPosition);
    frontPosition = position;
}

void VisualStageBox::setBackPosition(double position) {
    invalidateIfChanged(position != backPosition);
    backPosition = position;
}

double VisualStageBox::getFrontPosition() {
    updateIfNeeded();
    return frontPosition;
}

double VisualStageBox::getBackPosition() {
    updateIfNeeded();
    return backPosition;
}

void VisualStageBox::setVisualStagePosition(const VisualStagePosition& position) {
    if (position == stagePosition) return;
    stagePosition = position;
    coordsAreValid = false;
}

void VisualStageBox::setScalingBehaviour(uint32_t behaviour) {
    invalidateIfChanged(behaviour != scalingBehaviour);
    scalingBehaviour = behaviour;
}

void VisualStageBox::setScaleFactor(double factor) {
    invalidateIfChanged(factor != scaleFactor);
    scaleFactor = factor;
}

// Forces a new layout. It is needed after a change of the camera or the canvas, which does not
// clear the flag the way the setters do.
void VisualStageBox::update() {
    coordsAreValid = false;
    updateIfNeeded();
}

void VisualStageBox::updateIfNeeded() {
    // If calcCoords finds no usable canvas the flag stays false, and the next getter tries again.
    if (coordsAreValid || !assetRef) return;
    calcCoords(assetRef->getStageBoxCamera());
}

bool VisualStageBox::calcCoords(const VisualCamera& camera) {
    return calcCoords(camera, VisualCanvasDevice::getCurrent().getCanvasPixelRect());
}

// Returns false with the box unchanged when the camera or the canvas has no size; otherwise the
// coordinates are valid and the vertices moved on return.
bool VisualStageBox::calcCoords(const VisualCamera& camera, const PixelRect& canvasPixelRect) {
    const Axis horizontal{camera.getCoordWidth(), static_cast<double>(canvasPixelRect.width)};
    const Axis vertical{camera.getCoordHeight(), static_cast<double>(canvasPixelRect.height)};
    // Before the canvas exists there is nothing to lay out in; dividing by its size would not do.
    if (!(horizontal.extent > 0.0) || !(vertical.extent > 0.0) || canvasPixelRect.width == 0 ||
        canvasPixelRect.height == 0) {
        return false;
    }
    const VisualStagePosition& position = stagePosition;
    const bool applyLimits = (scalingBehaviour & kApplySizeLimits) != 0;
    // The ratio is kept only when both flags are set; kKeepAspectRatio without kApplySizeLimits
    // has no effect.
    const bool keepAspectRatio =
        (scalingBehaviour & (kApplySizeLimits | kKeepAspectRatio)) == (kApplySizeLimits | kKeepAspectRatio);
    const bool mayExceedMinMargins = (scalingBehaviour & kMayExceedMinMargins) != 0;

    // Content of 400 pixels on a canvas 800 pixels wide with an extent of 4 is 2 wide. A pixel
    // size of 0 stays 0 here and is filled by fitIntoCamera.
    Size size{contentPixelWidth / horizontal.pixelExtent * horizontal.extent,
              contentPixelHeight / vertical.pixelExtent * vertical.extent};
    const Edges margin{vertical.distance(position.marginTop, position.marginTopUnit),
                       horizontal.distance(position.marginLeft, position.marginLeftUnit),
                       vertical.distance(position.marginBottom, position.marginBottomUnit),
                       horizontal.distance(position.marginRight, position.marginRightUnit)};
    const Edges minMargin{vertical.distance(position.minMarginTop, position.minMarginTopUnit),
                          horizontal.distance(position.minMarginLeft, position.minMarginLeftUnit),
                          vertical.distance(position.minMarginBottom, position.minMarginBottomUnit),
                          horizontal.distance(position.minMarginRight, position.minMarginRightUnit)};

    // Has to come before the limits: they need the margins in effect, and empty content must have
    // its size by then.
    const Edges inEffect = fitIntoCamera(size, margin, minMargin, horizontal, vertical, keepAspectRatio);
    if (applyLimits) {
        applySizeLimits(size, position, minMargin, inEffect, horizontal, vertical, keepAspectRatio,
                        mayExceedMinMargins);
    }
    double top = 0.0;
    double bottom = 0.0;
    double left = 0.0;
    double right = 0.0;
    // Placement takes the plain margins, not those in effect, and weighs them against the minimum
    // margins itself.
    placeVertically(position.verticalAlignment, size, margin, minMargin, camera, keepAspectRatio, top, bottom);
    placeHorizontally(position.horizontalAlignment, size, margin, minMargin, camera, keepAspectRatio, left, right);
    setCoordsFromLayout(top, left, bottom, right, camera);
    return true;
}

void VisualStageBox::setCoordsFromLayout(double top, double left, double bottom, double right,
                                         const VisualCamera& camera) {
    switch (stagePosition.depthAlignment) {
        case kFrontAligned:
            // With a near position of 1 and a depth of 2 the front is at -1.01 and the back at
            // -3.01.
            frontPosition = -(camera.getMaxNearPos() + kDepthClearance);
            backPosition = frontPosition - unscaledCoordDepth;
            break;
        case kCenteredInDepth:
            frontPosition = unscaledCoordDepth / 2.0;
            backPosition = -unscaledCoordDepth / 2.0;
            break;
        // Only the back is set here; applyScaleFactor derives the front from it.
        case kBackAligned:
            // Visible content lies at negative z: the far plane is at -far.
            backPosition = -(camera.getMaxFarPos() - kDepthClearance);
            break;
    }
    topCoord = top;
    leftCoord = left;
    bottomCoord = bottom;
    rightCoord = right;
    // Measured from the edges and not taken from the fitted size, since centred placement may have
    // stretched the box by its margins.
    coordWidth = unscaledCoordWidth = rightCoord - leftCoord;
    coordHeight = unscaledCoordHeight = topCoord - bottomCoord;
    // Both edges move by the same amount, so an offset shifts the box without resizing it. It is
    // added after the margins were applied and may carry the box beyond them.
    leftCoord += stagePosition.horizontalCoordOffset;
    rightCoord += stagePosition.horizontalCoordOffset;
    topCoord += stagePosition.verticalCoordOffset;
    bottomCoord += stagePosition.verticalCoordOffset;
    // Needs the shifted edges and the unscaled sizes, both of which are final at this point.
    applyScaleFactor();
    // Valid before the vertices move: the vertex update reads the box through its getters.
    coordsAreValid = true;
    updateVertices();
}

// Scales about the aligned edge, or about the middle when centred. A box from 1 to 5 with a factor
// of 0.5 becomes 1 to 3 when left-aligned, 3 to 5 when right-aligned and 2 to 4 when centred.
void VisualStageBox::applyScaleFactor() {
    const double scaledWidth = unscaledCoordWidth * scaleFactor;
    const double scaledHeight = unscaledCoordHeight * scaleFactor;
    const double scaledDepth = unscaledCoordDepth * scaleFactor;
    switch (stagePosition.horizontalAlignment) {
        case kLeftAligned: rightCoord = leftCoord + scaledWidth; break;
        case kRightAligned: leftCoord = rightCoord - scaledWidth; break;
        case kCenteredHorizontally: {
            // Half of the difference goes to each side; a factor above 1 makes the inset negative
            // and the box grows both ways.
            const double inset = (unscaledCoordWidth - scaledWidth) / 2.0;
            leftCoord += inset;
            rightCoord -= inset;
            break;
        }
    }
    switch (stagePosition.verticalAlignment) {
        case kTopAligned: bottomCoord = topCoord - scaledHeight; break;
        case kBottomAligned: topCoord = bottomCoord + scaledHeight; break;
        case kCenteredVertically: {
            const double inset = (unscaledCoordHeight - scaledHeight) / 2.0;
            bottomCoord += inset;
            topCoord -= inset;
            break;
        }
    }
    switch (stagePosition.depthAlignment) {
        case kFrontAligned: backPosition = frontPosition - scaledDepth; break;
        case kBackAligned: frontPosition = backPosition + scaledDepth; break;
        case kCenteredInDepth:
            // Centred depth lies around z = 0, whatever the camera's near and far positions are.
            frontPosition = scaledDepth / 2.0;
            backPosition = -scaledDepth / 2.0;
            break;
    }
    coordWidth = rightCoord - leftCoord;
    coordHeight = topCoord - bottomCoord;
    // Depth is counted from the front backwards, so that it keeps the sign of the unscaled depth.
    coordDepth = frontPosition - backPosition;
}

bool VisualStageBox::getImageLogicalSize(double& width, double& height) const {
    // Without an owner the answer is false and the two outputs keep the caller's values.
    return assetRef && assetRef->getStageBoxImageLogicalSize(width, height);
}

void VisualStageBox::updateVertices() {
    double imageWidth = 0.0;
    double imageHeight = 0.0;
    const bool hasImage = getImageLogicalSize(imageWidth, imageHeight);
    const double left = getLeftCoord();
    const double bottom = getBottomCoord();
    const double width = getCoordWidth();
    const double height = getCoordHeight();
    const double front = getFrontPosition();
    // Runs from front to back and is therefore negative for a positive depth. Relative z is 0 at
    // the front and 1 at the back: from -1.01 to -3.01, a value of 0.5 gives -2.01.
    const double depth = getBackPosition() - front;
    for (auto& entry : vertexChains) {
        for (VisualVertex* vertex : *entry.second) {
            const Point3D& relative = vertex->relativeVertexPosition;
            // A component marked kNotRelative keeps its absolute value; the others are placed
            // within the box. With the left edge at 1 and a width of 4, a relative x of 0.25 gives
            // 2.
            if (relative.x != kNotRelative) vertex->vertexPosition.x = left + width * relative.x;
            if (relative.y != kNotRelative) vertex->vertexPosition.y = bottom + height * relative.y;
            if (relative.z != kNotRelative) vertex->vertexPosition.z = front + relative.z * depth;
            // With no image size to scale by, the texture coordinates stay as they were.
            if (!hasImage) continue;
            const TexCoord& relativeTexCoord = vertex->relativeTexCoordPosition;
            // Texture coordinates are in units of the image's logical size: 0.5 of a width of 640
            // is 320.
            if (relativeTexCoord.s != kNotRelative) vertex->texCoordPosition.s = relativeTexCoord.s * imageWidth;
            if (relativeTexCoord.t != kNotRelative) vertex->texCoordPosition.t = relativeTexCoord.t * imageHeight;
        }
    }
}

// Like the other coordinate getters this is not const: the first call after a change runs the
// whole layout and moves the vertices.
double VisualStageBox::getCoordWidth() {
    updateIfNeeded();
    return coordWidth;
}

double VisualStageBox::getUnscaledCoordWidth() {
    updateIfNeeded();
    return unscaledCoordWidth;
}

double VisualStageBox::getCoordHeight() {
    updateIfNeeded();
    return coordHeight;
}

double VisualStageBox::getUnscaledCoordHeight() {
    updateIfNeeded();
    return unscaledCoordHeight;
}

double VisualStageBox::getCoordDepth() {
    updateIfNeeded();
    return coordDepth;
}

double VisualStageBox::getUnscaledCoordDepth() {
    updateIfNeeded();
    return unscaledCoordDepth;
}

double VisualStageBox::chainExtreme(const VisualItemIdentifier& chainIdentifier, bool vertical, bool largest) {
    // Brings the vertices up to date first, since their positions are read directly below.
    updateIfNeeded();
    double extreme = 0.0;
    const VertexChain* chain = getVertexChain(chainIdentifier);
    // An unknown chain answers 0, after getVertexChain has logged it.
    if (!chain) return extreme;
    for (const VisualVertex* vertex : *chain) {
        const double value = vertical ? vertex->vertexPosition.y : vertex->vertexPosition.x;
        extreme = largest ? std::max(extreme, value) : std::min(extreme, value);
    }
    return extreme;
}

double VisualStageBox::getTopCoord(const VisualItemIdentifier* chainIdentifier) {
    if (chainIdentifier) return chainExtreme(*chainIdentifier, true, true);
    updateIfNeeded();
    return topCoord;
}

double VisualStageBox::getLeftCoord(const VisualItemIdentifier* chainIdentifier) {
    if (chainIdentifier) return chainExtreme(*chainIdentifier, false, false);
    updateIfNeeded();
    return leftCoord;
}

double VisualStageBox::getBottomCoord(const VisualItemIdentifier* chainIdentifier) {
    if (chainIdentifier) return chainExtreme(*chainIdentifier, true, false);
    updateIfNeeded();
    return bottomCoord;
}

double VisualStageBox::getRightCoord(const VisualItemIdentifier* chainIdentifier) {
    if (chainIdentifier) return chainExtreme(*chainIdentifier, false, true);
    updateIfNeeded();
    return rightCoord;
}

// The chains hold raw pointers, so destroying a chain frees only its list. Its vertices must pass
// through here first.
void VisualStageBox::deleteVertices(VertexChain& chain) {
    for (VisualVertex* vertex : chain) delete vertex;
    chain.clear();
}

void VisualStageBox::initializeVertexChain(const VisualItemIdentifier& chainIdentifier) {
    // Deletes the vertices of a chain already kept under this identifier, which the assignment
    // below would otherwise leave behind.
    removeVertexChain(chainIdentifier);
    vertexChains[chainIdentifier] = std::make_unique<VertexChain>();
}

// The box takes ownership: the vertex must come from new and be in no other chain, as
// deleteVertices deletes it.
void VisualStageBox::addVertexToChain(const VisualItemIdentifier& chainIdentifier, VisualVertex* vertex) {
    if (!vertex) {
        QUORVANE_LOG_AT("ERR: vertex == NULL");
        return;
    }
    // For a new identifier the lookup inserts an empty pointer, which the next line fills.
    std::unique_ptr<VertexChain>& chain = vertexChains[chainIdentifier];
    if (!chain) chain = std::make_unique<VertexChain>();
    chain->push_back(vertex);
    // Lets the next coordinate getter place the new vertex along with the rest.
    coordsAreValid = false;
}

// The chain stays the box's property, and the pointer is good only until that chain is removed or
// initialized again.
VertexChain* VisualStageBox::getVertexChain(const VisualItemIdentifier& chainIdentifier) {
    auto found = vertexChains.find(chainIdentifier);
    if (found == vertexChains.end()) {
        QUORVANE_LOG_AT("unable to find vertex chain to return");
        return nullptr;
    }
    return found->second.get();
}

VertexChain* VisualStageBox::getVertexChain(unsigned long index) {
    if (index >= vertexChains.size()) return nullptr;
    // Counts in the container's own order, so adding or removing a chain can change which one an
    // index means.
    return std::next(vertexChains.begin(), static_cast<long>(index))->second.get();
}

// With a null identifier nothing is left out. The pointers refer to chains the box still owns and
// may delete.
std::vector<const VertexChain*> VisualStageBox::getVertexChainsWithout(const VisualItemIdentifier* leftOut) const {
    std::vector<const VertexChain*> chains;
    chains.reserve(vertexChains.size());
    for (const auto& entry : vertexChains)
        if (!leftOut || entry.first != *leftOut) chains.push_back(entry.second.get());
    return chains;
}

VisualItemIdentifier VisualStageBox::getVertexChainIdentifier(unsigned long index) const {
    // An index past the end gives the stored placeholder identifier instead of failing.
    if (index >= vertexChains.size()) return noVertexChainIdentifier;
    return std::next(vertexChains.begin(), static_cast<long>(index))->first;
}

bool VisualStageBox::hasVertexChain(const VisualItemIdentifier& chainIdentifier) const {
    return vertexChains.count(chainIdentifier) != 0;
}

void VisualStageBox::removeVertexChain(const VisualItemIdentifier& chainIdentifier) {
    auto found = vertexChains.find(chainIdentifier);
    if (found == vertexChains.end()) return;
    deleteVertices(*found->second);
    vertexChains.erase(found);
}

void VisualStageBox::removeAllVertexChains() {
    for (auto& entry : vertexChains) deleteVertices(*entry.second);
    vertexChains.clear();
}

// The start value is the answer when there are no vertices, and it bounds the result: a minimum
// begun at 1 cannot exceed 1. Relative values of 0.2 and 0.8 give 0.2 as the minimum and 0.8 as
// the maximum.
double VisualStageBox::relativeTexCoordExtreme(bool tComponent, bool largest, double start) const {
    double extreme = start;
    for (const auto& entry : vertexChains) {
        for (const VisualVertex* vertex : *entry.second) {
            const double value = tComponent ? vertex->relativeTexCoordPosition.t : vertex->relativeTexCoordPosition.s;
            extreme = largest ? std::max(extreme, value) : std::min(extreme, value);
        }
    }
    return extreme;
}

double VisualStageBox::getMinSRelTexCoord() const {
    return relativeTexCoordExtreme(false, false, 1.0);
}

double VisualStageBox::getMinTRelTexCoord() const {
    return relativeTexCoordExtreme(true, false, 1.0);
}

double VisualStageBox::getMaxSRelTexCoord() const {
    return relativeTexCoordExtreme(false, true, 0.0);
}

double VisualStageBox::getMaxTRelTexCoord() const {
    return relativeTexCoordExtreme(true, true, 0.0);
}

void VisualStageBox::setOpacityValue(double opacity) {
    for (auto& entry : vertexChains) {
        for (VisualVertex* vertex : *entry.second) {
            RGBAColor& color = vertex->vertexColor;
            // Computed from the plain colour each time, so repeated calls do not add up: a red of
            // 0.8 becomes 0.4 at opacity 0.5 and is 0.8 again at opacity 1. Vertices added
            // afterwards are not affected.
            color.rPremultiplied = color.r * opacity;
            color.gPremultiplied = color.g * opacity;
            color.bPremultiplied = color.b * opacity;
            color.aPremultiplied = color.a * opacity;
        }
    }
}

// The vertex is not put into a chain; the caller owns it until it is handed to addVertexToChain.
VisualVertex* VisualStageBox::createVertex(double xRel, double yRel, double zRel, double sRel, double tRel,
                                           RGBAColor color) {
    VisualVertex* vertex = createVertex(xRel, yRel, zRel, color);
    double imageWidth = 0.0;
    double imageHeight = 0.0;
    if (getImageLogicalSize(imageWidth, imageHeight)) {
        vertex->texCoordPosition = {sRel * imageWidth, tRel * imageHeight};
    } else {
        // Without an image the relative values stand in until updateVertices can scale them by an
        // image size.
        vertex->texCoordPosition = {sRel, tRel};
    }
    vertex->relativeTexCoordPosition = {sRel, tRel};
    return vertex;
}

VisualVertex* VisualStageBox::createVertex(double xRel, double yRel, double zRel, RGBAColor color) {
    // The getters may run a layout first, so the position comes from current edges, by the same
    // formula as in updateVertices.
    const double left = getLeftCoord();
    const double bottom = getBottomCoord();
    const double front = getFrontPosition();
    const Point3D position{left + xRel * getCoordWidth(), bottom + yRel * getCoordHeight(),
                           front + zRel * (getBackPosition() - front)};
    return new VisualVertex(position, Point3D{xRel, yRel, zRel}, color);
}

VisualStagePosition VisualStageBox::tweenVisualStagePosition(const VisualStagePosition& start,
                                                             const VisualStagePosition& stop, double t,
                                                             const VisualStageBox& /*box*/) {
    // Gives the start at t = 0 and the stop at t = 1; from 100 to 200 a t of 0.25 gives 125.
    // Values of t outside that range are not clamped.
    auto tween = [t](double from, double to) { return from + (to - from) * t; };
    // Whatever is not blended below, such as the alignments and margins, keeps the start's value
    // throughout.
    VisualStagePosition result(start);
    // Numbers in different units cannot be blended, so a limit whose unit changes stays at the
    // start's value.
    if (start.minWidthUnit == stop.minWidthUnit) result.minWidth = tween(start.minWidth, stop.minWidth);
    if (start.maxWidthUnit == stop.maxWidthUnit) result.maxWidth = tween(start.maxWidth, stop.maxWidth);
    if (start.minHeightUnit == stop.minHeightUnit) result.minHeight = tween(start.minHeight, stop.minHeight);
    if (start.maxHeightUnit == stop.maxHeightUnit) result.maxHeight = tween(start.maxHeight, stop.maxHeight);
    result.horizontalCoordOffset = tween(start.horizontalCoordOffset, stop.horizontalCoordOffset);
    result.verticalCoordOffset = tween(start.verticalCoordOffset, stop.verticalCoordOffset);
    return result;
}

}  // namespace Orbel
