#ifndef VisualActorGraphics_h
#define VisualActorGraphics_h

#include <cstdint>
#include <vector>

#include "VisualGraphicTypes.h"
#include "VisualVertex.h"

namespace Orbel {

class VisualCamera;

/// What actors and effects may ask of the graphics layer: each operation forwards to the
/// VisualGraphics singleton, so that actors never hold the singleton or call OpenGL themselves.
class VisualActorGraphics {
public:
    VisualActorGraphics() = default;
    ~VisualActorGraphics() = default;

    /// When OpenGL reports an error, copies its text into errorString
    /// (VisualGraphics::kOpenGLErrorTextSize bytes) and answers true.
    static bool getError(char* errorString);
    static RGBAColor getBackgroundColor();
    static void resetModelViewMatrix();
    static uint64_t getCanvasPixelWidth();
    static uint64_t getCanvasPixelHeight();
    static uint16_t yCoordToPixel(double y, const VisualCamera& camera);
    static double yPixelToCoord(unsigned short pixels, const VisualCamera& camera);
    static Point3D getCirclePoint(unsigned index, unsigned count, double radius, const Point3D& center);
    static void drawVertexChain(const std::vector<VisualVertex*>& vertices, int primitive, BlendMode blendMode);
    static void doFallbackActorShow(const char* actorName);
    static void translateMatrix(double x, double y, double z);
    static void rotateMatrix(double angle, double x, double y, double z);
    static void scaleMatrix(double x, double y, double z);
    static void enableDepthTest();
    static void disableDepthTest();
    static void enableCullFace();
    static void disableCullFace();
    static void cullFaceFront();
    static void cullFaceBack();
    /// Drawing only inside the rectangle of canvas pixels until disableClipping.
    static void setClippingRect(const BottomLeftPositionedPixelRect& clipRect);
    static void disableClipping();
};

}  // namespace Orbel

#endif
