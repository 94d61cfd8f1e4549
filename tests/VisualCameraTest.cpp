/*
 * Checks how a camera turns the canvas size into its visible extents and loads the projection into
 * the current device. The null device stands in for a real canvas: a test sets its pixel size,
 * constructs or activates a camera, and then reads both the camera and what the device recorded.
 * That device is shared by the tests and keeps its last size, so a test that depends on the size
 * sets it before it creates the camera.
 */
#include "VisualCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "VisualCanvasDevice.h"
#include "VisualNullCanvasDevice.h"

using namespace Orbel;

namespace {

// While no other device is registered this is also the current one, so cameras made in the tests
// load their projection here.
VisualNullCanvasDevice& device() {
    return VisualCanvasDevice::getNullDevice();
}

// The shorter side always spans -1 to 1 and the longer one is stretched by the aspect ratio: 1000
// x 500 gives 2.0, hence -2 to 2 across. A canvas with an empty side counts as square, which
// avoids a division by zero.
struct ExtentCase {
    uint64_t width;
    uint64_t height;
    double left, right, bottom, top;
};

class VisualCameraExtentTest : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(VisualCameraExtentTest, OrthographicExtentsFollowTheViewportShape) {
    const ExtentCase& c = GetParam();
    // Has to come before the constructor, which reads the canvas size once and takes its extents
    // from it.
    device().setCanvasPixelRect({c.width, c.height});
    VisualCamera camera;
    EXPECT_EQ(camera.getMaxLeftCoord(), c.left);
    EXPECT_EQ(camera.getMaxRightCoord(), c.right);
    EXPECT_EQ(camera.getMaxBottomCoord(), c.bottom);
    EXPECT_EQ(camera.getMaxTopCoord(), c.top);
    EXPECT_EQ(camera.getMaxNearPos(), 0.0);
    EXPECT_EQ(camera.getMaxFarPos(), 10.0);
    EXPECT_EQ(camera.getProjectionType(), kOrthographic);
    // Constructing the camera loaded exactly this projection.
    const VisualNullCanvasDevice::Projection& loaded = device().getProjection();
    EXPECT_EQ(loaded.type, kOrthographic);
    EXPECT_EQ(loaded.left, c.left);
    EXPECT_EQ(loaded.right, c.right);
    EXPECT_EQ(loaded.bottom, c.bottom);
    EXPECT_EQ(loaded.top, c.top);
    EXPECT_EQ(loaded.nearPos, 0.0);
    EXPECT_EQ(loaded.farPos, 10.0);
    EXPECT_EQ(loaded.zoom, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Viewports, VisualCameraExtentTest,
                         ::testing::Values(ExtentCase{1000, 500, -2.0, 2.0, -1.0, 1.0},  // landscape
                                           ExtentCase{500, 1000, -1.0, 1.0, -2.0, 2.0},  // portrait
                                           ExtentCase{600, 600, -1.0, 1.0, -1.0, 1.0},   // square
                                           ExtentCase{0, 0, -1.0, 1.0, -1.0, 1.0},       // no canvas yet
                                           ExtentCase{0, 500, -1.0, 1.0, -1.0, 1.0}));   // one side empty

// The depth is twice the aspect ratio, whichever side is longer. For 1000 x 500 the far plane is 3
// + 2 * 2 = 7, and for 400 x 1000 it is 3 + 2 * 2.5 = 8.
TEST(VisualCamera, PerspectiveFarPlaneLiesTwoAspectRatiosBehindTheNearPlane) {
    struct Case {
        uint64_t width, height;
        double farPos;
    };
    for (const Case& c : {Case{1000, 500, 7.0}, Case{600, 600, 5.0}, Case{400, 1000, 8.0}}) {
        device().setCanvasPixelRect({c.width, c.height});
        VisualCamera camera;
        camera.setPerspectiveProjection(3.0);
        EXPECT_EQ(camera.getMaxNearPos(), 3.0);
        EXPECT_EQ(camera.getMaxFarPos(), c.farPos);
        EXPECT_EQ(camera.getDepth(), c.farPos - 3.0);
        EXPECT_EQ(camera.getProjectionType(), kPerspective);
        EXPECT_EQ(device().getProjection().type, kPerspective);
        EXPECT_EQ(device().getProjection().nearPos, 3.0);
        EXPECT_EQ(device().getProjection().farPos, c.farPos);
    }
}

TEST(VisualCamera, ActivateFollowsAResizedCanvasWhileACopyKeepsItsSnapshot) {
    device().setCanvasPixelRect({1000, 500});
    VisualCamera camera;
    camera.setPerspectiveProjection(5.0);
    const VisualCamera snapshot(camera);

    device().setCanvasPixelRect({500, 1500});
    EXPECT_EQ(camera.getMaxTopCoord(), 1.0);  // nothing changes before activation
    // Activation reads the canvas again but keeps the projection type and the near plane. The new
    // ratio is 1500 / 500 = 3, so the top moves to 3 and the far plane to 5 + 2 * 3 = 11. The copy
    // stays at 5 + 2 * 2 = 9.
    camera.activate();
    EXPECT_EQ(camera.getProjectionType(), kPerspective);
    EXPECT_EQ(camera.getMaxTopCoord(), 3.0);
    EXPECT_EQ(camera.getMaxRightCoord(), 1.0);
    EXPECT_EQ(camera.getMaxNearPos(), 5.0);
    EXPECT_EQ(camera.getMaxFarPos(), 11.0);

    EXPECT_EQ(snapshot.getMaxRightCoord(), 2.0);
    EXPECT_EQ(snapshot.getMaxTopCoord(), 1.0);
    EXPECT_EQ(snapshot.getMaxFarPos(), 9.0);
}

TEST(VisualCamera, SizeOfALandscapeCameraSpansTwiceTheAspectRatio) {
    device().setCanvasPixelRect({1920, 1080});
    std::unique_ptr<VisualCamera> camera(VisualCamera::createDefaultCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->getProjectionType(), kOrthographic);
    // 16 / 9 has no exact binary form, so the values derived from it are compared with a small
    // tolerance; the others are exact.
    const double aspectRatio = 1920.0 / 1080.0;
    EXPECT_DOUBLE_EQ(camera->getCoordWidth(), 2.0 * aspectRatio);
    const Point3D size = camera->getSize();
    EXPECT_DOUBLE_EQ(size.x, 2.0 * aspectRatio);
    EXPECT_EQ(size.y, 2.0);
    EXPECT_EQ(size.z, 10.0);
    EXPECT_EQ(camera->getZoomFactor(), 1.0);
}

TEST(VisualCamera, LookAtReachesTheDevice) {
    VisualCamera camera;
    camera.lookAt({0.0, 0.0, 5.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0});
    EXPECT_EQ(device().getLookAt().eye.z, 5.0);
    EXPECT_EQ(device().getLookAt().up.y, 1.0);
}

// A device that reports an orientation no camera knows.
class ShapelessDevice : public VisualNullCanvasDevice {
public:
    ViewportOrientationAndAspectRatio getViewportOrientationAndAspectRatio() override {
        // The ratio of 4.0 is chosen to differ from the camera's own 2.0. If it were used, the far
        // plane would lie at 3 + 2 * 4 = 11 instead of 7.
        return {static_cast<ViewportOrientation>(9), 4.0};
    }
};

TEST(VisualCamera, UnknownOrientationKeepsTheExtentsItHas) {
    device().setCanvasPixelRect({1000, 500});
    VisualCamera camera;
    ShapelessDevice shapeless;
    VisualCanvasDevice::setCurrent(&shapeless);
    camera.setPerspectiveProjection(3.0);
    // The local device has to be unregistered before it goes out of scope, or later tests would
    // reach a destroyed object.
    VisualCanvasDevice::setCurrent(nullptr);
    EXPECT_EQ(camera.getMaxLeftCoord(), -2.0);
    EXPECT_EQ(camera.getMaxTopCoord(), 1.0);
    EXPECT_EQ(camera.getMaxFarPos(), 7.0);  // depth from the kept extents' aspect ratio
    // The projection is still loaded, into the device that was current during the call.
    EXPECT_EQ(shapeless.getProjection().type, kPerspective);
}

}  // namespace
