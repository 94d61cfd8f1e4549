#ifndef VisualNullCanvasDevice_h
#define VisualNullCanvasDevice_h

#include "VisualCanvasDevice.h"

namespace Orbel {

/// A canvas device without a display: its viewport covers the canvas size it was given, and it
/// keeps the last projection and look-at it was asked to load instead of handing them to OpenGL.
/// It answers whenever no OpenGL device is registered, so geometry never depends on a context.
class VisualNullCanvasDevice : public VisualCanvasDevice {
public:
    /// A projection as it was loaded.
    struct Projection {
        ProjectionType type;
        double left;
        double right;
        double bottom;
        double top;
        double nearPos;
        double farPos;
        double zoom;
    };

    /// A look-at as it was applied.
    struct LookAt {
        Point3D eye;
        Point3D center;
        Point3D up;
    };

    VisualNullCanvasDevice() = default;

    /// Sets the canvas size; the viewport follows it, as after a reshape of a real canvas.
    void setCanvasPixelRect(const PixelRect& rect);

    PixelRect getCanvasPixelRect() override;
    ViewportOrientationAndAspectRatio getViewportOrientationAndAspectRatio() override;
    void setOrthographicProjection(double left, double right, double bottom, double top,
                                   double nearPos, double farPos, double zoom) override;
    void setPerspectiveProjection(double left, double right, double bottom, double top,
                                  double nearPos, double farPos, double zoom) override;
    void lookAt(const Point3D& eye, const Point3D& center, const Point3D& up) override;

    /// The projection loaded last (an orthographic unit projection before the first one).
    const Projection& getProjection() const { return projection; }
    const LookAt& getLookAt() const { return lastLookAt; }

private:
    PixelRect canvasPixelRect = {0, 0};
    Projection projection = {kOrthographic, -1.0, 1.0, -1.0, 1.0, -1.0, 1.0, 1.0};
    LookAt lastLookAt = {zeroCoord, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}};
};

}  // namespace Orbel

#endif
