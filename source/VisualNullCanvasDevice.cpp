/*
 * Implements the canvas interface with plain member assignments and no OpenGL call; a setter
 * overwrites the value stored before, and the viewport's shape is derived from the stored size.
 */
#include "VisualNullCanvasDevice.h"

namespace Orbel {

void VisualNullCanvasDevice::setCanvasPixelRect(const PixelRect& rect) {
    canvasPixelRect = rect;
}

PixelRect VisualNullCanvasDevice::getCanvasPixelRect() {
    return canvasPixelRect;
}

ViewportOrientationAndAspectRatio VisualNullCanvasDevice::getViewportOrientationAndAspectRatio() {
    // Worked out on each call, so a new size takes effect at once.
    return getOrientationAndAspectRatio(canvasPixelRect.width, canvasPixelRect.height);
}

void VisualNullCanvasDevice::setOrthographicProjection(double left, double right, double bottom, double top,
                                                       double nearPos, double farPos, double zoom) {
    // Both projection setters write the same record, so its type tells which kind was loaded last.
    projection = {kOrthographic, left, right, bottom, top, nearPos, farPos, zoom};
}

void VisualNullCanvasDevice::setPerspectiveProjection(double left, double right, double bottom, double top,
                                                      double nearPos, double farPos, double zoom) {
    projection = {kPerspective, left, right, bottom, top, nearPos, farPos, zoom};
}

void VisualNullCanvasDevice::lookAt(const Point3D& eye, const Point3D& center, const Point3D& up) {
    lastLookAt = {eye, center, up};
}

}  // namespace Orbel
