/*
 * Lets an animation drive an asset through a plain function pointer and a void*: each callback
 * casts the user data back to the asset interface and passes the value to one setter, or logs an
 * error and does nothing when the pointer is null.
 */
#include "VisualAnimatedAsset.h"

#include "VisualErrorHandling.h"

namespace Orbel {

namespace {

VisualAnimatedAsset* assetOf(void* userData, const char* callbackName) {
    if (!userData) {
        writeLogFormat("Err: %s called without an asset", callbackName);
    }
    return static_cast<VisualAnimatedAsset*>(userData);
}

}  // namespace

void VisualAnimatedAsset::animateOpacity(double value, void* asset) {
    if (VisualAnimatedAsset* target = assetOf(asset, __func__)) target->setOpacityValue(value);
}

void VisualAnimatedAsset::animateScaleFactor(double value, void* asset) {
    if (VisualAnimatedAsset* target = assetOf(asset, __func__)) target->setScaleFactor(value);
}

void VisualAnimatedAsset::animateRotation(double value, void* asset) {
    // A quarter turn arrives as 0.25 and leaves as 90 degrees.
    if (VisualAnimatedAsset* target = assetOf(asset, __func__)) target->setRotationAngle(value * 360.0);
}

void VisualAnimatedAsset::animateLocation(double value, void* asset) {
    if (VisualAnimatedAsset* target = assetOf(asset, __func__)) target->updateLocation(value);
}

}  // namespace Orbel
