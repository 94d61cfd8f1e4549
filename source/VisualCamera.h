#ifndef VisualCamera_h
#define VisualCamera_h

#include "VisualGraphicTypes.h"

namespace Orbel {

/// Turns the current viewport into the coordinate system (shorter side -1 .. +1, longer side
/// -aspectRatio .. +aspectRatio) and loads the matching orthographic or perspective projection.
/// The extents are a snapshot of the viewport taken whenever a projection is set; a copy keeps
/// its snapshot until it is activated again.
class VisualCamera {
public:
    /// Loads an orthographic projection at once (into the current canvas device).
    VisualCamera();
    VisualCamera(const VisualCamera& other) = default;
    VisualCamera& operator=(const VisualCamera& other) = default;
    ~VisualCamera() = default;

    /// Extents from the viewport, near 0.0, far 10.0.
    void setOrthographicProjection();
    /// Extents from the viewport describe the near plane; far = near + 2 x aspectRatio.
    void setPerspectiveProjection(double maxNearPos);
    /// Sets the projection of the current type again, so that the extents follow the viewport.
    void activate();
    void lookAt(Point3D eye, Point3D center, Point3D up);

    /// A new camera with an orthographic projection; the caller deletes it.
    static VisualCamera* createDefaultCamera();

    double getMaxTopCoord() const { return maxTopCoord; }
    double getMaxLeftCoord() const { return maxLeftCoord; }
    double getMaxBottomCoord() const { return maxBottomCoord; }
    double getMaxRightCoord() const { return maxRightCoord; }
    double getMaxNearPos() const { return maxNearPos; }
    double getMaxFarPos() const { return maxFarPos; }
    double getZoomFactor() const { return zoomFactor; }
    ProjectionType getProjectionType() const { return projectionType; }

    double getCoordWidth() const { return maxRightCoord - maxLeftCoord; }
    double getCoordHeight() const { return maxTopCoord - maxBottomCoord; }
    double getDepth() const { return maxFarPos - maxNearPos; }
    /// Width, height and depth at once, as x, y and z.
    Point3D getSize() const { return {getCoordWidth(), getCoordHeight(), getDepth()}; }

private:
    /// Reads the viewport's shape and stores the extents; answers its aspect ratio.
    double deriveExtentsFromViewport();

    double maxTopCoord = 0.0;
    double maxLeftCoord = 0.0;
    double maxBottomCoord = 0.0;
    double maxRightCoord = 0.0;
    double maxNearPos = 0.0;
    double maxFarPos = 0.0;
    double zoomFactor = 1.0;
    ProjectionType projectionType = kOrthographic;
};

}  // namespace Orbel

#endif
