#include "VisualAsset.h"

#include "VisualAnimationQueue.h"
#include "VisualErrorHandling.h"
#include "VisualGraphics.h"
#include "VisualImage.h"

namespace Orbel {

namespace {

/// The corners of the image quad: relative position (x, y, z) and relative texture coordinate
/// (s, t). t = 1 is the top row of the picture, so the quad shows it upright.
struct QuadCorner {
    double xRel;
    double yRel;
    double zRel;
    double sRel;
    double tRel;
};

constexpr QuadCorner kImageQuadCorners[] = {
    {0.0, 1.0, 0.0, 0.0, 1.0},  // top left
    {0.0, 0.0, 0.0, 0.0, 0.0},  // bottom left
    {1.0, 0.0, 0.0, 1.0, 0.0},  // bottom right
    {1.0, 1.0, 0.0, 1.0, 1.0},  // top right
};

}  // namespace

VisualAsset::VisualAsset()
    : camera(std::make_unique<VisualCamera>()), box(std::make_unique<VisualStageBox>(this)) {
    setCamera(*camera);
}

VisualAsset::VisualAsset(const VisualAsset& other)
    : VisualObject(other),
      VisualAnimatedAsset(other),
      VisualStageBoxOwner(other),
      camera(std::make_unique<VisualCamera>(*other.camera)),
      box(std::make_unique<VisualStageBox>(this)) {
    // The identifier keys the animations in the queue: a copy that kept the other's would share
    // (and stop) the other's fades.
    setIdentifier(VisualItemIdentifier());
    copyPartsFrom(other);
    VisualAnimationQueue::copyAnimationsFromAssetToAsset(other, *this);
}

VisualAsset& VisualAsset::operator=(const VisualAsset& other) {
    if (this == &other) return *this;
    removeAnimations(kUndefinedAnimatedProperty);
    const VisualItemIdentifier ownIdentifier = getIdentifier();
    VisualObject::operator=(other);
    setIdentifier(ownIdentifier);
    copyPartsFrom(other);
    VisualAnimationQueue::copyAnimationsFromAssetToAsset(other, *this);
    return *this;
}

VisualAsset::~VisualAsset() {
    VisualAnimationQueue::removeVisualAnimationsOfAsset(this);
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(getIdentifier());
}

void VisualAsset::copyPartsFrom(const VisualAsset& other) {
    *camera = *other.camera;
    *box = *other.box;  // the box keeps this asset as its owner
    image = other.image ? std::make_unique<VisualImage>(*other.image) : nullptr;
    // Names the quad chain inside the copied box, which holds it under this identifier.
    vertexChainIdentifier = other.vertexChainIdentifier;
    rotationAngle = other.rotationAngle;
    opacityValue = other.opacityValue;
    scaleFactor = other.scaleFactor;
    startValueVisualStagePosition = other.startValueVisualStagePosition;
    stopValueVisualStagePosition = other.stopValueVisualStagePosition;
}

VisualAsset* VisualAsset::clone() const { return new VisualAsset(*this); }

void VisualAsset::setCamera(const VisualCamera& aCamera) {
    *camera = aCamera;
    camera->activate();
    box->setCoordDepth(camera->getDepth());
    box->update();
}

void VisualAsset::setPosition(const VisualStagePosition& position) { box->setVisualStagePosition(position); }

void VisualAsset::updateCoords() {
    camera->activate();
    box->update();
}

void VisualAsset::setImage(const VisualImage& anImage) {
    if (&anImage != image.get()) {
        image = std::make_unique<VisualImage>(anImage);
    }
    box->setContentPixelWidth(static_cast<unsigned long>(image->getWidth()));
    box->setContentPixelHeight(static_cast<unsigned long>(image->getHeight()));
    buildImageQuad();
}

void VisualAsset::buildImageQuad() {
    box->initializeVertexChain(vertexChainIdentifier);
    for (const QuadCorner& corner : kImageQuadCorners) {
        box->addVertexToChain(vertexChainIdentifier, box->createVertex(corner.xRel, corner.yRel, corner.zRel,
                                                                       corner.sRel, corner.tRel, white));
    }
    // New vertices are white; the asset's present opacity applies to them too, or a faded-out
    // asset would flash up at full opacity when it gets its image.
    box->setOpacityValue(opacityValue);
}

void VisualAsset::removeImage() {
    if (!image) return;
    image.reset();
    box->setContentPixelWidth(0);
    box->setContentPixelHeight(0);
}

std::vector<const VertexChain*> VisualAsset::getChainsToDraw() const {
    // An effect's own chains replace the plain quad without removing it.
    return box->getNumberOfVertexChains() > 1 ? box->getVertexChainsWithout(&vertexChainIdentifier)
                                              : box->getVertexChains();
}

void VisualAsset::draw() {
    const std::vector<const VertexChain*> chains = getChainsToDraw();
    if (chains.empty()) return;
    // A turned asset turns each chain once more than the one before it, as it always has; an
    // upright one draws all its chains through one projection and one drawing state, which lets
    // the renderer take them as one batch (the plasma's 400 quads).
    if (rotationAngle != 0.0 || !image) {
        for (const VertexChain* chain : chains) doDraw(*chain);
        return;
    }
    camera->activate();
    box->updateIfNeeded();
    image->draw(chains);
}

void VisualAsset::draw(const VisualItemIdentifier& chainIdentifier) {
    if (VertexChain* chain = box->getVertexChain(chainIdentifier)) doDraw(*chain);
}

void VisualAsset::doDraw(const VertexChain& chain) {
    camera->activate();
    box->updateIfNeeded();
    VisualGraphics* graphics = VisualGraphics::getInstance();
    if (rotationAngle != 0.0) graphics->rotateMatrix(rotationAngle, 0.0, 1.0, 0.0);
    if (image) {
        image->draw(chain);
    } else {
        graphics->drawVertexChain(chain, kGL_LINE_LOOP, kKeepBlendState);
    }
}

void VisualAsset::clear() {
    box->setVisualStagePosition(VisualStagePosition());
    removeAnimations(kUndefinedAnimatedProperty);
    removeImage();
    setOpacityValue(0.0);
}

void VisualAsset::setOpacityValue(double opacity) {
    opacityValue = opacity;
    box->setOpacityValue(opacity);
}

void VisualAsset::setScaleFactor(double factor) {
    scaleFactor = factor;
    box->setScaleFactor(factor);
}

void VisualAsset::setRotationAngle(double degrees) { rotationAngle = degrees; }

void VisualAsset::addAnimation(VisualAnimationComponent& animation) {
    animation.preparePriorToAddingToAsset(*this);
    VisualAnimationQueue::push(animation, getIdentifier());
}

VisualAnimationComponent* VisualAsset::getAnimation(const AnimatedProperty& property) const {
    return VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(getIdentifier(), property);
}

void VisualAsset::removeAnimations(AnimatedProperty property) {
    if (property == kUndefinedAnimatedProperty) {
        VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(getIdentifier());
    } else {
        VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(getIdentifier(), property);
    }
}

double VisualAsset::getCurrentAnimationValueOfProperty(const AnimatedProperty& property) const {
    switch (property) {
        case kUndefinedAnimatedProperty:
        case kCustomAnimatedProperty:
            return 0.0;
        case kSizeAnimatedProperty:
            return scaleFactor;
        case kOpacityAnimatedProperty:
            return opacityValue;
        case kRotationAnimatedProperty:
            return rotationAngle / 360.0;
        default:
            QUORVANE_LOG_AT("unknown AnimatedProperty %d", static_cast<int>(property));
            return 0.0;
    }
}

double VisualAsset::getCurrentAnimationValueForAnimatedLocation(const VisualStagePosition&,
                                                                const VisualStagePosition&) const {
    return 0.0;
}

void VisualAsset::setStartValueVisualStagePosition(const VisualStagePosition& position) {
    startValueVisualStagePosition = position;
}

void VisualAsset::setStopValueVisualStagePosition(const VisualStagePosition& position) {
    stopValueVisualStagePosition = position;
}

void VisualAsset::updateLocation(double t) {
    box->setVisualStagePosition(VisualStageBox::tweenVisualStagePosition(startValueVisualStagePosition,
                                                                         stopValueVisualStagePosition, t, *box));
}

bool VisualAsset::getStageBoxImageLogicalSize(double& width, double& height) const {
    if (!image) return false;
    width = image->getLogicalWidth();
    height = image->getLogicalHeight();
    return true;
}

}  // namespace Orbel
