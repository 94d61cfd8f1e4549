/*
 * Holds the process-wide pointer to the graphics device and falls back to a display-free one while
 * none is registered. It also classifies a pixel size as portrait, landscape or square.
 */
#include "VisualCanvasDevice.h"

#include <atomic>

#include "VisualNullCanvasDevice.h"

namespace Orbel {

namespace {
std::atomic<VisualCanvasDevice*> registeredDevice{nullptr};
}  // namespace

VisualCanvasDevice& VisualCanvasDevice::getCurrent() {
    // Pairs with the release store in setCurrent: a thread that sees the pointer also sees what
    // was written to the device before it was registered.
    VisualCanvasDevice* device = registeredDevice.load(std::memory_order_acquire);
    if (device) return *device;
    return getNullDevice();
}

void VisualCanvasDevice::setCurrent(VisualCanvasDevice* device) {
    registeredDevice.store(device, std::memory_order_release);
}

VisualNullCanvasDevice& VisualCanvasDevice::getNullDevice() {
    // Built on the first call.
    static VisualNullCanvasDevice nullDevice;
    return nullDevice;
}

ViewportOrientationAndAspectRatio VisualCanvasDevice::getOrientationAndAspectRatio(uint64_t width,
                                                                                    uint64_t height) {
    // A viewport with one empty side has no shape yet; calling it square keeps the extents finite.
    if (width == 0 || height == 0) return {kSquare, 1.0};
    // 600 by 900 pixels give portrait with 1.5.
    if (height > width) return {kPortrait, static_cast<double>(height) / static_cast<double>(width)};
    if (width > height) return {kLandscape, static_cast<double>(width) / static_cast<double>(height)};
    return {kSquare, 1.0};
}

}  // namespace Orbel
