#ifndef VisualNurbs_h
#define VisualNurbs_h

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "VisualGraphicTypes.h"

typedef struct GLUnurbs GLUnurbs;

namespace Orbel {

enum NurbsDisplayMode : int32_t {
    kNurbsDisplayFill = 0,
    kNurbsDisplayOutlinePolygon = 1
};

/// One NURBS surface drawn by GLU's NURBS renderer: knot vectors, orders, strides and control
/// points, optionally textured through a second surface of texture coordinates. A value: a copy
/// has its own renderer. The renderer itself calls no OpenGL until the surface is drawn; draw()
/// runs on the render thread with the context current.
class VisualNurbs {
public:
    /// The texture mapped onto the surface: a surface of s, t pairs over the same parameters.
    class NurbsTexture {
    public:
        NurbsTexture() = default;
        NurbsTexture(const NurbsTexture& other) = default;
        NurbsTexture& operator=(const NurbsTexture& other) = default;
        ~NurbsTexture() = default;
        void copy(const NurbsTexture& other) { *this = other; }

        uint8_t sKnotCount = 0;
        std::vector<float> sKnots;
        uint8_t tKnotCount = 0;
        std::vector<float> tKnots;
        uint16_t sStride = 0;
        uint16_t tStride = 0;
        uint16_t sOrder = 0;
        uint16_t tOrder = 0;
        uint32_t textureName = 0;
        bool useRectExtension = false;
        /// s, t of each control point; empty until set.
        std::vector<float> controlPoints;
    };

    VisualNurbs(uint8_t sKnotCount, const float* sKnots, uint8_t tKnotCount, const float* tKnots, uint16_t sStride,
                uint16_t tStride, uint16_t sOrder, uint16_t tOrder);
    VisualNurbs(const VisualNurbs& other);
    VisualNurbs& operator=(const VisualNurbs& other);
    ~VisualNurbs();
    void copy(const VisualNurbs& other) { *this = other; }

    void setNurbsProperty(unsigned property, float value);
    void setSamplingTolerance(double tolerance);
    /// Filled or outlined polygons; any other value leaves the mode as it is.
    void setDisplayMode(NurbsDisplayMode mode);
    NurbsDisplayMode getDisplayMode() const { return displayMode; }
    void setControlPointsVisibility(Visibility visibility) { controlPointsVisibility = visibility; }
    /// Replaces the control points by count floats (x, y, z of each point). A count other than
    /// three floats per point of the surface is refused with a log line: GLU would read past it.
    bool setControlPoints(uint16_t count, const double* values);
    /// Replaces the texture record; its control points must be set again before it is drawn.
    void setTexture(uint8_t sKnotCount, const float* sKnots, uint8_t tKnotCount, const float* tKnots,
                    uint16_t sStride, uint16_t tStride, uint16_t sOrder, uint16_t tOrder, uint32_t textureName,
                    bool useRectExtension);
    /// Replaces the texture's control points (s, t of each point); without a texture record, or
    /// with a count other than two floats per point, logged and refused.
    bool setTextureControlPoints(uint16_t count, const float* values);
    /// Draws the surface in the current colour, material and matrices. Without control points
    /// nothing is drawn (logged once); a texture without control points is left off.
    void draw();

    /// (sKnotCount - sOrder) x (tKnotCount - tOrder); 0 when the knots are too few.
    uint32_t getNumberOfControlPoints() const;
    uint32_t getNumberOfControlPointsS() const { return sKnotCount > sOrder ? sKnotCount - sOrder : 0; }
    uint32_t getNumberOfControlPointsT() const { return tKnotCount > tOrder ? tKnotCount - tOrder : 0; }
    bool hasControlPoints() const { return !controlPoints.empty(); }
    const std::vector<float>& getControlPoints() const { return controlPoints; }
    const NurbsTexture* getTexture() const { return nurbsTexture.get(); }

private:
    void copyFrom(const VisualNurbs& other);
    void createRenderer();
    void deleteRenderer();
    bool textureIsDrawable() const;
    void drawControlPoints() const;

    GLUnurbs* nurbsRenderer = nullptr;
    uint8_t sKnotCount = 0;
    std::vector<float> sKnots;
    uint8_t tKnotCount = 0;
    std::vector<float> tKnots;
    uint16_t sStride = 0;
    uint16_t tStride = 0;
    uint16_t sOrder = 0;
    uint16_t tOrder = 0;
    std::vector<float> controlPoints;
    Visibility controlPointsVisibility = kInvisible;
    std::unique_ptr<NurbsTexture> nurbsTexture;
    /// The renderer properties set so far, so that a copy draws the same.
    std::map<unsigned, float> rendererProperties;
    NurbsDisplayMode displayMode = kNurbsDisplayFill;
    bool missingControlPointsLogged = false;
};

/// Writes GLU's text for the error code to the log; meant as the renderer's error callback.
void nurbsError(unsigned code);

}  // namespace Orbel

#endif
