#ifndef VisualAsset_h
#define VisualAsset_h

#include <memory>

#include "VisualAnimatedAsset.h"
#include "VisualCamera.h"
#include "VisualItemIdentifier.h"
#include "VisualObject.h"
#include "VisualStageBox.h"
#include "VisualStageBoxOwner.h"
#include "VisualStagePosition.h"
#include "VisualVertex.h"

namespace Orbel {

class VisualImage;

/// The drawable item of the stage: an optional image, a camera, a stage box with its vertex
/// chains, and the animatable opacity, scale factor, rotation and location. Actors and effects
/// give it an image and a position, attach animations and let it draw itself every frame.
///
/// Its object identifier is the key of its animations in the animation queue, so every asset,
/// a copy included, has an identifier of its own: fading one copy never touches another.
/// Render thread only.
class VisualAsset : public VisualObject, public VisualAnimatedAsset, public VisualStageBoxOwner {
public:
    /// No image, an orthographic camera, opacity 1, scale 1, rotation 0.
    VisualAsset();
    /// A new owner: a fresh identifier, its own copies of image, camera and box, and copies of
    /// the animations running for the other asset.
    VisualAsset(const VisualAsset& other);
    /// Becomes a copy of the other as above but keeps its own identifier; its own animations
    /// are replaced by copies of the other's.
    VisualAsset& operator=(const VisualAsset& other);
    /// Removes the asset's animations from the queue first, so no callback reaches it after.
    ~VisualAsset() override;

    VisualAsset* clone() const override;
    void copy(const VisualAsset& other) { *this = other; }

    bool operator<(const VisualAsset& other) const { return getIdentifier() < other.getIdentifier(); }
    bool operator==(const VisualAsset& other) const { return getIdentifier() == other.getIdentifier(); }
    bool operator!=(const VisualAsset& other) const { return getIdentifier() != other.getIdentifier(); }

    /// Copies the camera, activates it, gives the box the camera's depth and lays it out at once.
    void setCamera(const VisualCamera& aCamera);
    VisualCamera& getCamera() { return *camera; }
    VisualStageBox* getBox() { return box.get(); }

    VisualStagePosition getPosition() const { return box->getVisualStagePosition(); }
    void setPosition(const VisualStagePosition& position);
    /// Re-reads the viewport through the camera and lays the box out again (after a reshape).
    void updateCoords();

    /// Keeps a copy of the image and builds the quad that shows it in the box. Passing the
    /// asset's own image keeps that image.
    void setImage(const VisualImage& anImage);
    bool hasImage() const { return image != nullptr; }
    VisualImage* getImage() { return image.get(); }
    const VisualImage* getImage() const { return image.get(); }
    /// Deletes the image and empties the box's content size.
    void removeImage();

    /// Draws every chain an effect added, or the asset's own quad when it is the only chain.
    void draw();
    /// Draws one chain of the box; an unknown identifier draws nothing.
    void draw(const VisualItemIdentifier& chainIdentifier);
    /// Draws the chain through the camera, rotated about the y axis: textured with the image,
    /// or as a line loop without one.
    void doDraw(const VertexChain& chain);
    /// The chains draw() draws, in their order.
    std::vector<const VertexChain*> getChainsToDraw() const;

    /// Default position, no animations, no image, opacity 0.
    void clear();

    void setOpacityValue(double opacity) override;
    double getOpacityValue() const { return opacityValue; }
    void setScaleFactor(double factor) override;
    double getScaleFactor() const { return scaleFactor; }
    void setRotationAngle(double degrees) override;
    double getRotationAngle() const { return rotationAngle; }

    void addAnimation(VisualAnimationComponent& animation) override;
    /// The first queued animation of this asset with the property, or null.
    VisualAnimationComponent* getAnimation(const AnimatedProperty& property) const;
    /// kUndefinedAnimatedProperty removes every animation of the asset, another value only
    /// those of that property.
    void removeAnimations(AnimatedProperty property);

    VisualItemIdentifier getAnimationOwnerIdentifier() const override { return getIdentifier(); }
    /// Opacity, scale factor, rotation in turns; 0 for undefined and custom properties; an
    /// unknown property (location included, which has its own operation) is logged and gives 0.
    double getCurrentAnimationValueOfProperty(const AnimatedProperty& property) const override;
    /// Always 0: a location animation starts at its start position.
    double getCurrentAnimationValueForAnimatedLocation(const VisualStagePosition& start,
                                                       const VisualStagePosition& stop) const override;
    void setStartValueVisualStagePosition(const VisualStagePosition& position) override;
    void setStopValueVisualStagePosition(const VisualStagePosition& position) override;
    /// The box's position becomes the tween of the start and stop positions at t.
    void updateLocation(double t) override;

    // VisualStageBoxOwner
    const VisualCamera& getStageBoxCamera() const override { return *camera; }
    bool getStageBoxImageLogicalSize(double& width, double& height) const override;

private:
    void copyPartsFrom(const VisualAsset& other);
    void buildImageQuad();

    std::unique_ptr<VisualImage> image;
    std::unique_ptr<VisualCamera> camera;
    std::unique_ptr<VisualStageBox> box;
    VisualItemIdentifier vertexChainIdentifier;
    double rotationAngle = 0.0;
    double opacityValue = 1.0;
    double scaleFactor = 1.0;
    VisualStagePosition startValueVisualStagePosition;
    VisualStagePosition stopValueVisualStagePosition;
};

}  // namespace Orbel

#endif
