/*
 * Passes each drawing request of an actor straight on to VisualGraphics, adding no checks, state
 * or conversions of its own. All calls but getCirclePoint fetch the singleton anew, so no pointer
 * to it is kept between calls. Limits on arguments are therefore those of the VisualGraphics
 * method behind each call.
 */
#include "VisualActorGraphics.h"

#include "VisualGraphics.h"

namespace Orbel {

// The bare pointer carries no size, so the callee cannot learn how much room there is;
// VisualActor::getError passes a local array of the full size and then cuts the text to its own
// caller's buffer.
bool VisualActorGraphics::getError(char* errorString) { return VisualGraphics::getInstance()->getOpenGLError(errorString); }

RGBAColor VisualActorGraphics::getBackgroundColor() { return VisualGraphics::getInstance()->getBackgroundColor(); }

void VisualActorGraphics::resetModelViewMatrix() { VisualGraphics::getInstance()->resetModelViewMatrix(); }

uint64_t VisualActorGraphics::getCanvasPixelWidth() { return VisualGraphics::getInstance()->getCanvasPixelWidth(); }

uint64_t VisualActorGraphics::getCanvasPixelHeight() { return VisualGraphics::getInstance()->getCanvasPixelHeight(); }

// Pixel positions are 16 bits wide in both conversions, 0 to 65535, while the canvas sizes above
// are 64 bits wide.
uint16_t VisualActorGraphics::yCoordToPixel(double y, const VisualCamera& camera) {
    return VisualGraphics::getInstance()->yCoordToPixel(y, camera);
}

double VisualActorGraphics::yPixelToCoord(unsigned short pixels, const VisualCamera& camera) {
    return VisualGraphics::getInstance()->yPixelToCoord(pixels, camera);
}

// This is a static function of VisualGraphics and works from its arguments, so no instance is
// fetched.
Point3D VisualActorGraphics::getCirclePoint(unsigned index, unsigned count, double radius, const Point3D& center) {
    return VisualGraphics::getCirclePoint(index, count, radius, center);
}

void VisualActorGraphics::drawVertexChain(const std::vector<VisualVertex*>& vertices, int primitive,
                                          BlendMode blendMode) {
    VisualGraphics::getInstance()->drawVertexChain(vertices, primitive, blendMode);
}

// VisualActor::show ends up here, so this is what a subclass without its own show draws.
void VisualActorGraphics::doFallbackActorShow(const char* actorName) {
    VisualGraphics::getInstance()->doFallbackActorShow(actorName);
}

void VisualActorGraphics::scaleMatrix(double x, double y, double z) {
    VisualGraphics::getInstance()->scaleMatrix(x, y, z);
}

void VisualActorGraphics::translateMatrix(double x, double y, double z) {
    VisualGraphics::getInstance()->translateMatrix(x, y, z);
}

// The angle comes first and is in degrees, as in VisualAsset::doDraw, which gives the axis 0, 1, 0
// to turn about y.
void VisualActorGraphics::rotateMatrix(double angle, double x, double y, double z) {
    VisualGraphics::getInstance()->rotateMatrix(angle, x, y, z);
}

void VisualActorGraphics::enableDepthTest() { VisualGraphics::getInstance()->enableDepthTest(); }

void VisualActorGraphics::disableDepthTest() { VisualGraphics::getInstance()->disableDepthTest(); }

void VisualActorGraphics::enableCullFace() { VisualGraphics::getInstance()->enableCullFace(); }

void VisualActorGraphics::disableCullFace() { VisualGraphics::getInstance()->disableCullFace(); }

void VisualActorGraphics::cullFaceFront() { VisualGraphics::getInstance()->cullFaceFront(); }

void VisualActorGraphics::cullFaceBack() { VisualGraphics::getInstance()->cullFaceBack(); }

void VisualActorGraphics::setClippingRect(const BottomLeftPositionedPixelRect& clipRect) {
    VisualGraphics::getInstance()->setClippingRect(clipRect);
}

void VisualActorGraphics::disableClipping() { VisualGraphics::getInstance()->disableClipping(); }

}  // namespace Orbel
