#ifndef VisualCanvasDevice_h
#define VisualCanvasDevice_h

#include <cstdint>

#include "VisualGraphicTypes.h"

namespace Orbel {

class VisualNullCanvasDevice;

/// The few operations of the graphics device layer that cameras and stage boxes rely on: the
/// canvas size, the viewport's shape, and loading projections. The OpenGL device registers
/// itself with setCurrent() once it exists; until then, and in tests, the display-free
/// VisualNullCanvasDevice answers, so that geometry can be computed without a GL context.
class VisualCanvasDevice {
public:
    virtual ~VisualCanvasDevice() = default;

    /// The canvas size in device pixels.
    virtual PixelRect getCanvasPixelRect() = 0;
    /// Orientation and aspect ratio of the current viewport.
    virtual ViewportOrientationAndAspectRatio getViewportOrientationAndAspectRatio() = 0;
    /// Loads the projection; every extent is multiplied by zoom, near and far are not.
    virtual void setOrthographicProjection(double left, double right, double bottom, double top,
                                           double nearPos, double farPos, double zoom) = 0;
    virtual void setPerspectiveProjection(double left, double right, double bottom, double top,
                                          double nearPos, double farPos, double zoom) = 0;
    /// Multiplies the current matrix with the look-at matrix of the nine values.
    virtual void lookAt(const Point3D& eye, const Point3D& center, const Point3D& up) = 0;

    /// The registered device, else the null device.
    static VisualCanvasDevice& getCurrent();
    /// Registers the device (not owned); null returns to the null device.
    static void setCurrent(VisualCanvasDevice* device);
    /// The display-free device that answers while no other is registered.
    static VisualNullCanvasDevice& getNullDevice();

    /// Orientation and aspect ratio of a viewport of the given pixel size; a viewport with an
    /// empty side counts as square.
    static ViewportOrientationAndAspectRatio getOrientationAndAspectRatio(uint64_t width, uint64_t height);
};

}  // namespace Orbel

#endif
