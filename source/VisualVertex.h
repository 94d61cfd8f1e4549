#ifndef VisualVertex_h
#define VisualVertex_h

#include <vector>

#include "VisualGraphicTypes.h"

namespace Orbel {

/// Marks a relative vertex or texture component as absolute: a stage box leaves it alone.
constexpr double kNotRelative = -1.0;

/// The vertex of every chain: a position, a texture coordinate and a colour, where position and
/// texture coordinate may each be given relative to a stage box (components 0..1) so that the
/// box moves them whenever it recalculates.
class VisualVertex {
public:
    /// Position only; the colour stays black and counts as not set.
    explicit VisualVertex(const Point3D& position);
    VisualVertex(const Point3D& position, const RGBAColor& color);
    VisualVertex(const Point3D& position, const Point3D& relativePosition, const RGBAColor& color);
    VisualVertex(const Point3D& position, const TexCoord& texCoord, const RGBAColor& color);
    VisualVertex(const Point3D& position, const Point3D& relativePosition, const TexCoord& texCoord,
                 const RGBAColor& color);
    VisualVertex(const Point3D& position, const Point3D& relativePosition, const TexCoord& texCoord,
                 const TexCoord& relativeTexCoord, const RGBAColor& color);
    VisualVertex(const VertexPosition& position, const RGBAColor& color);
    VisualVertex(const VisualVertex& other) = default;
    VisualVertex& operator=(const VisualVertex& other) = default;
    ~VisualVertex() = default;

    /// False only for a vertex made from a position alone: chains then draw it without a colour.
    bool colorHasBeenSet() const { return colorFlag; }

    void setRelativeVertexPosition(const Point3D& relativePosition) { relativeVertexPosition = relativePosition; }
    void setRelativeTexCoordPosition(const TexCoord& relativeTexCoord) { relativeTexCoordPosition = relativeTexCoord; }

    RGBAColor vertexColor = black;
    Point3D vertexPosition;
    Point3D relativeVertexPosition = {kNotRelative, kNotRelative, kNotRelative};
    TexCoord texCoordPosition = {0.0, 0.0};
    TexCoord relativeTexCoordPosition = {kNotRelative, kNotRelative};

private:
    bool colorFlag = true;
};

/// A chain of vertices drawn as one primitive; whoever keeps the chain owns its vertices.
typedef std::vector<VisualVertex*> VertexChain;

}  // namespace Orbel

#endif
