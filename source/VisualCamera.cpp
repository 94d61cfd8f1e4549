/*
 * Takes the shape of the current viewport from the canvas device, turns it into coordinate extents
 * and loads an orthographic or perspective projection with them. Both projection setters derive
 * the extents first, then hand them to the device and store which type was set. activate relies on
 * that stored type, and on the stored near position, to repeat the same setup.
 */
#include "VisualCamera.h"

#include <algorithm>
#include <cmath>

#include "VisualCanvasDevice.h"

namespace Orbel {

namespace {

constexpr double kOrthographicNearPos = 0.0;
constexpr double kOrthographicFarPos = 10.0;

// An aspect ratio here is the longer side divided by the shorter, so a value below 1, an infinity
// or a NaN cannot describe a viewport.
bool isUsableAspectRatio(double aspectRatio) {
    return std::isfinite(aspectRatio) && aspectRatio >= 1.0;
}

}  // namespace

VisualCamera::VisualCamera() {
    setOrthographicProjection();
}

double VisualCamera::deriveExtentsFromViewport() {
    const ViewportOrientationAndAspectRatio viewport =
        VisualCanvasDevice::getCurrent().getViewportOrientationAndAspectRatio();
    const double aspectRatio = viewport.aspectRatio;
    const bool usable = isUsableAspectRatio(aspectRatio);
    // A portrait ratio of 1.5 gives x from -1 to 1 and y from -1.5 to 1.5; landscape swaps the
    // axes.
    if (usable && viewport.orientation == kPortrait) {
        maxLeftCoord = -1.0;
        maxRightCoord = 1.0;
        maxBottomCoord = -aspectRatio;
        maxTopCoord = aspectRatio;
        return aspectRatio;
    }
    if (usable && viewport.orientation == kLandscape) {
        maxLeftCoord = -aspectRatio;
        maxRightCoord = aspectRatio;
        maxBottomCoord = -1.0;
        maxTopCoord = 1.0;
        return aspectRatio;
    }
    if (viewport.orientation == kSquare) {
        maxLeftCoord = -1.0;
        maxRightCoord = 1.0;
        maxBottomCoord = -1.0;
        maxTopCoord = 1.0;
        return 1.0;
    }
    // An orientation the camera does not know keeps the extents it has; its depth follows them.
    const double width = getCoordWidth();
    const double height = getCoordHeight();
    // Extents of 3 by 2 give 1.5 whichever side is longer. A camera whose extents are still all
    // zero skips the division and answers 1.
    if (width > 0.0 && height > 0.0) return std::max(width, height) / std::min(width, height);
    return 1.0;
}

void VisualCamera::setOrthographicProjection() {
    deriveExtentsFromViewport();
    maxNearPos = kOrthographicNearPos;
    maxFarPos = kOrthographicFarPos;
    // The device multiplies the extents by the last argument, so a zoom factor of 2 halves the
    // visible range while the stored extents stay unzoomed.
    VisualCanvasDevice::getCurrent().setOrthographicProjection(maxLeftCoord, maxRightCoord, maxBottomCoord,
                                                               maxTopCoord, maxNearPos, maxFarPos,
                                                               1.0 / zoomFactor);
    projectionType = kOrthographic;
}

void VisualCamera::setPerspectiveProjection(double nearPos) {
    maxNearPos = nearPos;
    const double aspectRatio = deriveExtentsFromViewport();
    // The depth equals the length of the longer side: near 2 and ratio 1.5 put the far plane at 5.
    maxFarPos = maxNearPos + 2.0 * aspectRatio;
    VisualCanvasDevice::getCurrent().setPerspectiveProjection(maxLeftCoord, maxRightCoord, maxBottomCoord,
                                                              maxTopCoord, maxNearPos, maxFarPos,
                                                              1.0 / zoomFactor);
    projectionType = kPerspective;
}

void VisualCamera::activate() {
    switch (projectionType) {
        case kPerspective: setPerspectiveProjection(maxNearPos); break;
        case kOrthographic: setOrthographicProjection(); break;
    }
}

void VisualCamera::lookAt(Point3D eye, Point3D center, Point3D up) {
    VisualCanvasDevice::getCurrent().lookAt(eye, center, up);
}

VisualCamera* VisualCamera::createDefaultCamera() {
    return new VisualCamera();
}

}  // namespace Orbel
