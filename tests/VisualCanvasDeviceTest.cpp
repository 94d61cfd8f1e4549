/*
 * Checks how a viewport's size is turned into an orientation and an aspect ratio, and which device
 * answers as the current one. The current device is process-wide state held as a pointer, so a
 * test that registers its own device takes it back before the device is destroyed.
 */
#include "VisualCanvasDevice.h"

#include <gtest/gtest.h>

#include "VisualNullCanvasDevice.h"

using namespace Orbel;

namespace {

TEST(VisualCanvasDevice, OrientationAndAspectRatioOfAViewport) {
    struct Case {
        uint64_t width, height;
        ViewportOrientation orientation;
        double aspectRatio;
    };
    // The ratio is the longer side over the shorter, so it is 2.0 both for 1000 x 500 and for 500
    // x 1000. A zero on either side gives a square with 1.0.
    const Case cases[] = {{1000, 500, kLandscape, 2.0}, {500, 1000, kPortrait, 2.0}, {7, 7, kSquare, 1.0},
                          {0, 0, kSquare, 1.0},         {0, 300, kSquare, 1.0},      {300, 0, kSquare, 1.0}};
    for (const Case& c : cases) {
        const ViewportOrientationAndAspectRatio result =
            VisualCanvasDevice::getOrientationAndAspectRatio(c.width, c.height);
        EXPECT_EQ(result.orientation, c.orientation) << c.width << " x " << c.height;
        EXPECT_EQ(result.aspectRatio, c.aspectRatio) << c.width << " x " << c.height;
    }
}

TEST(VisualCanvasDevice, TheNullDeviceAnswersWhileNoOtherIsRegistered) {
    EXPECT_EQ(&VisualCanvasDevice::getCurrent(), &VisualCanvasDevice::getNullDevice());
    VisualNullCanvasDevice other;
    VisualCanvasDevice::setCurrent(&other);
    EXPECT_EQ(&VisualCanvasDevice::getCurrent(), &other);
    // Null is the way back to the null device, so getCurrent always has something to refer to.
    VisualCanvasDevice::setCurrent(nullptr);
    EXPECT_EQ(&VisualCanvasDevice::getCurrent(), &VisualCanvasDevice::getNullDevice());
}

TEST(VisualCanvasDevice, NullDeviceViewportFollowsItsCanvas) {
    VisualNullCanvasDevice nullDevice;
    nullDevice.setCanvasPixelRect({300, 900});
    EXPECT_EQ(nullDevice.getCanvasPixelRect().height, 900u);
    EXPECT_EQ(nullDevice.getViewportOrientationAndAspectRatio().orientation, kPortrait);
    EXPECT_EQ(nullDevice.getViewportOrientationAndAspectRatio().aspectRatio, 3.0);
}

}  // namespace
