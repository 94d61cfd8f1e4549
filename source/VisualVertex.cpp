/*
 * Fills a vertex from whichever parts the caller has. Fields a constructor does not name keep the
 * defaults of the class, so relative components left out stay kNotRelative.
 */
#include "VisualVertex.h"

namespace Orbel {

// The one constructor that clears colorFlag. Assigning vertexColor afterwards does not set it
// again, so colorHasBeenSet keeps answering false.
VisualVertex::VisualVertex(const Point3D& position) : vertexPosition(position), colorFlag(false) {}

VisualVertex::VisualVertex(const Point3D& position, const RGBAColor& color)
    : vertexColor(color), vertexPosition(position) {}

VisualVertex::VisualVertex(const Point3D& position, const Point3D& relativePosition, const RGBAColor& color)
    : vertexColor(color), vertexPosition(position), relativeVertexPosition(relativePosition) {}

// Differs from the overload above only in the type of the second argument: a TexCoord here leaves
// the position absolute.
VisualVertex::VisualVertex(const Point3D& position, const TexCoord& texCoord, const RGBAColor& color)
    : vertexColor(color), vertexPosition(position), texCoordPosition(texCoord) {}

VisualVertex::VisualVertex(const Point3D& position, const Point3D& relativePosition, const TexCoord& texCoord,
                           const RGBAColor& color)
    : vertexColor(color),
      vertexPosition(position),
      relativeVertexPosition(relativePosition),
      texCoordPosition(texCoord) {}

VisualVertex::VisualVertex(const Point3D& position, const Point3D& relativePosition, const TexCoord& texCoord,
                           const TexCoord& relativeTexCoord, const RGBAColor& color)
    : vertexColor(color),
      vertexPosition(position),
      relativeVertexPosition(relativePosition),
      texCoordPosition(texCoord),
      relativeTexCoordPosition(relativeTexCoord) {}

// Splits the pair into its absolute and relative halves.
VisualVertex::VisualVertex(const VertexPosition& position, const RGBAColor& color)
    : vertexColor(color), vertexPosition(position.coord), relativeVertexPosition(position.relativeCoord) {}

}  // namespace Orbel
