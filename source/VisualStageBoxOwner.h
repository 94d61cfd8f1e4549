#ifndef VisualStageBoxOwner_h
#define VisualStageBoxOwner_h

namespace Orbel {

class VisualCamera;

/// What a stage box asks of the item that owns it (an asset): the camera it is placed with and
/// the logical size of the item's image, which relative texture coordinates are scaled by.
class VisualStageBoxOwner {
public:
    virtual ~VisualStageBoxOwner() = default;

    /// The camera whose extents the box is laid out in.
    virtual const VisualCamera& getStageBoxCamera() const = 0;
    /// The image's extent in texture coordinates (texels for rectangle textures, the used
    /// fraction for 2D textures); false when the owner has no image.
    virtual bool getStageBoxImageLogicalSize(double& width, double& height) const = 0;
};

}  // namespace Orbel

#endif
