#ifndef VisualStageBox_h
#define VisualStageBox_h

#include <cstdint>
#include <map>
#include <memory>

#include "VisualGraphicTypes.h"
#include "VisualItemIdentifier.h"
#include "VisualStagePosition.h"
#include "VisualVertex.h"

namespace Orbel {

class VisualCamera;
class VisualStageBoxOwner;

/// Bits of a stage box's scaling behaviour.
enum ScalingBehaviour : uint32_t {
    /// Apply minWidth, minHeight, maxWidth, maxHeight, then keep the box inside the minimum margins.
    kApplySizeLimits = 2,
    /// Only together with kApplySizeLimits: a fit or a limit that changes one dimension scales the
    /// other by the same ratio.
    kKeepAspectRatio = 4,
    /// Skip the final clamp inside the minimum margins after the size limits.
    kMayExceedMinMargins = 16
};

/// The rectangle (with a depth) that a drawable item occupies in camera coordinates, and the
/// vertex chains drawn inside it. The box is laid out from the content's pixel size, a stage
/// position and the owner's camera; it recalculates lazily whenever one of them changed, applies
/// its scale factor around its alignment anchor, and then moves every vertex that was defined
/// relative to it.
class VisualStageBox {
public:
    /// A null owner is logged; such a box never calculates.
    explicit VisualStageBox(VisualStageBoxOwner* assetRef);
    /// A deep copy that refers to the same owner; an owner copying itself gives the copy its own
    /// box and assigns to it.
    VisualStageBox(const VisualStageBox& other);
    /// A deep copy of the other's geometry and chains; the box keeps its own owner, since a box
    /// belongs to the item that made it.
    VisualStageBox& operator=(const VisualStageBox& other);
    ~VisualStageBox();

    void setContentPixelWidth(unsigned long width);
    void setContentPixelHeight(unsigned long height);
    unsigned long getContentPixelWidth() const { return contentPixelWidth; }
    unsigned long getContentPixelHeight() const { return contentPixelHeight; }

    /// Sets the scaled and the unscaled depth (an asset passes its camera's depth).
    void setCoordDepth(double depth);
    /// The next calculation overwrites front and back unless the depth alignment is unknown.
    void setFrontPosition(double position);
    void setBackPosition(double position);
    double getFrontPosition();
    double getBackPosition();

    /// Lays the box out in the camera's extents on the current canvas. Answers false, and leaves
    /// the box as it was, while the canvas has no pixels or the camera no extent.
    bool calcCoords(const VisualCamera& camera);
    /// The same on a canvas of the given pixel size.
    bool calcCoords(const VisualCamera& camera, const PixelRect& canvasPixelRect);

    void setVisualStagePosition(const VisualStagePosition& position);
    VisualStagePosition getVisualStagePosition() const { return stagePosition; }
    void setScalingBehaviour(uint32_t behaviour);
    uint32_t getScalingBehaviour() const { return scalingBehaviour; }
    void setScaleFactor(double factor);
    double getScaleFactor() const { return scaleFactor; }

    void setDirty() { coordsAreValid = false; }
    bool hasValidCoords() const { return coordsAreValid; }
    /// Invalidates and recalculates at once with the owner's camera.
    void update();
    void updateIfNeeded();

    // The getters of coordinates and sizes recalculate first when the box is invalid.
    double getCoordWidth();
    double getUnscaledCoordWidth();
    double getCoordHeight();
    double getUnscaledCoordHeight();
    double getCoordDepth();
    double getUnscaledCoordDepth();
    /// Without a chain identifier the box edge; with one the extreme of the chain's vertices,
    /// searched from 0.0 (so 0.0 also for an unknown chain).
    double getTopCoord(const VisualItemIdentifier* chainIdentifier = nullptr);
    double getLeftCoord(const VisualItemIdentifier* chainIdentifier = nullptr);
    double getBottomCoord(const VisualItemIdentifier* chainIdentifier = nullptr);
    double getRightCoord(const VisualItemIdentifier* chainIdentifier = nullptr);

    /// Puts a new empty chain under the identifier, deleting a chain it had before.
    void initializeVertexChain(const VisualItemIdentifier& chainIdentifier);
    /// Appends the vertex (the box takes ownership) and invalidates the box; a chain that was
    /// never initialised is created.
    void addVertexToChain(const VisualItemIdentifier& chainIdentifier, VisualVertex* vertex);
    /// The chain, or null (logged) for an unknown identifier.
    VertexChain* getVertexChain(const VisualItemIdentifier& chainIdentifier);
    /// The chain at that position in identifier order, or null.
    VertexChain* getVertexChain(unsigned long index);
    /// Its identifier, or the box's no-chain identifier when out of range.
    VisualItemIdentifier getVertexChainIdentifier(unsigned long index) const;
    unsigned long getNumberOfVertexChains() const { return vertexChains.size(); }
    /// Every chain in identifier order, the order they are drawn in.
    std::vector<const VertexChain*> getVertexChains() const { return getVertexChainsWithout(nullptr); }
    /// The same without the chain of the identifier (none for null).
    std::vector<const VertexChain*> getVertexChainsWithout(const VisualItemIdentifier* leftOut) const;
    bool hasVertexChain(const VisualItemIdentifier& chainIdentifier) const;
    void removeVertexChain(const VisualItemIdentifier& chainIdentifier);
    void removeAllVertexChains();

    /// Extremes of the relative texture coordinates over all vertices of all chains, the
    /// minimum searched from 1.0, the maximum from 0.0.
    double getMinSRelTexCoord() const;
    double getMinTRelTexCoord() const;
    double getMaxSRelTexCoord() const;
    double getMaxTRelTexCoord() const;

    /// Every vertex colour's premultiplied components become its base components x opacity.
    void setOpacityValue(double opacity);

    /// A new vertex at the relative position in the box (the caller adds it to a chain); the
    /// texture coordinate is the relative one scaled by the owner's image logical size, or the
    /// relative one itself when the owner has no image.
    VisualVertex* createVertex(double xRel, double yRel, double zRel, double sRel, double tRel, RGBAColor color);
    VisualVertex* createVertex(double xRel, double yRel, double zRel, RGBAColor color);

    /// A copy of start whose size limits (where both ends use the same unit) and coordinate
    /// offsets are moved towards stop by t.
    static VisualStagePosition tweenVisualStagePosition(const VisualStagePosition& start,
                                                        const VisualStagePosition& stop, double t,
                                                        const VisualStageBox& box);

private:
    typedef std::map<VisualItemIdentifier, std::unique_ptr<VertexChain>> VertexChainMap;

    void copyFrom(const VisualStageBox& other);
    void setCoordsFromLayout(double top, double left, double bottom, double right, const VisualCamera& camera);
    void applyScaleFactor();
    void updateVertices();
    void invalidateIfChanged(bool changed);
    bool getImageLogicalSize(double& width, double& height) const;
    /// Extreme of one vertex component over a chain, starting from 0.0.
    double chainExtreme(const VisualItemIdentifier& chainIdentifier, bool vertical, bool largest);
    /// Extreme of one relative texture component over all chains.
    double relativeTexCoordExtreme(bool tComponent, bool largest, double start) const;
    static void deleteVertices(VertexChain& chain);

    bool coordsAreValid = false;
    double topCoord = 0.0;
    double leftCoord = 0.0;
    double bottomCoord = 0.0;
    double rightCoord = 0.0;
    double frontPosition = 0.0;
    double backPosition = 0.0;
    double coordWidth = 0.0;
    double unscaledCoordWidth = 0.0;
    double coordHeight = 0.0;
    double unscaledCoordHeight = 0.0;
    double coordDepth = 0.0;
    double unscaledCoordDepth = 0.0;
    unsigned long contentPixelWidth = 0;
    unsigned long contentPixelHeight = 0;
    VisualStagePosition stagePosition;
    uint32_t scalingBehaviour = kApplySizeLimits | kKeepAspectRatio;
    double scaleFactor = 1.0;
    VertexChainMap vertexChains;
    VisualItemIdentifier noVertexChainIdentifier;
    VisualStageBoxOwner* assetRef;
};

}  // namespace Orbel

#endif
