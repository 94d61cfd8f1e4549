/*
 * Checks how VisualStageBox turns a content size in pixels, a stage position, a scaling behaviour
 * and a scale factor into edges in camera coordinates, and how its vertex chains follow that
 * result. The fixture gives the shared null device a 1000 x 500 canvas and activates the item's
 * camera, from which the box takes its room. Setters with a new value only mark the box as stale,
 * and the edge getters or updateIfNeeded() calculate it again. The later tests cover copying,
 * chain bookkeeping, opacity, tweening and a box without an owner.
 */
#include "VisualStageBox.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "VisualCamera.h"
#include "VisualCanvasDevice.h"
#include "VisualNullCanvasDevice.h"
#include "VisualStageBoxOwner.h"

using namespace Orbel;

namespace {

constexpr double kTolerance = 1e-9;

// The item a box belongs to: a camera and, optionally, an image of a given logical size.
class StageItem : public VisualStageBoxOwner {
public:
    const VisualCamera& getStageBoxCamera() const override { return camera; }
    // Returning false leaves both outputs untouched, and the box then uses the relative texture
    // coordinates as they are.
    bool getStageBoxImageLogicalSize(double& width, double& height) const override {
        if (!hasImage) return false;
        width = imageWidth;
        height = imageHeight;
        return true;
    }

    VisualCamera camera;
    bool hasImage = false;
    double imageWidth = 0.0;
    double imageHeight = 0.0;
};

// A device whose viewport has a shape no camera knows: cameras keep their (zero) extents.
class ShapelessDevice : public VisualNullCanvasDevice {
public:
    // Hands out an orientation value that gives the camera no width, which the test using this
    // device asserts before it relies on it.
    ViewportOrientationAndAspectRatio getViewportOrientationAndAspectRatio() override {
        return {static_cast<ViewportOrientation>(7), 1.0};
    }
};

// Changes only the size held by the shared null device. The tests activate an existing camera
// afterwards so that its extents follow the new canvas.
void setCanvas(uint64_t width, uint64_t height) {
    VisualCanvasDevice::getNullDevice().setCanvasPixelRect({width, height});
}

// A 1000 x 500 canvas: the camera spans x -2..2 and y -1..1.
class VisualStageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        setCanvas(1000, 500);
        item.camera.activate();
    }
    // A test may have made a device on its own stack current. That object is gone by the time this
    // runs, so the current device must not keep pointing to it.
    void TearDown() override { VisualCanvasDevice::setCurrent(nullptr); }

    // Needs no update call beforehand, because the coordinate getters recalculate a stale box
    // themselves. The box is passed as non-const for that reason.
    void expectEdges(VisualStageBox& box, double left, double right, double bottom, double top) {
        EXPECT_NEAR(box.getLeftCoord(), left, kTolerance);
        EXPECT_NEAR(box.getRightCoord(), right, kTolerance);
        EXPECT_NEAR(box.getBottomCoord(), bottom, kTolerance);
        EXPECT_NEAR(box.getTopCoord(), top, kTolerance);
    }

    StageItem item;
};

// Content sizes are in pixels and the expected edges in camera coordinates. One pixel is 4.0 /
// 1000 = 0.004 on both axes, so 250 pixels measure 1.0.
struct LayoutCase {
    const char* name;
    unsigned long contentWidth;
    unsigned long contentHeight;
    uint32_t scalingBehaviour;
    void (*configure)(VisualStagePosition&);
    double left, right, bottom, top;
};

// Behaviour 6 combines bit 2, the size limits, with bit 4, the aspect ratio, and 22 adds bit 16,
// which lets the box pass its margins. In the last two cases a minimum of 2000 px asks for 8.0 and
// the square content makes that 8.0 x 8.0. With 6 it is cut back to the camera height, 2.0 x 2.0.
// With 22 it keeps its size and grows from the right edge at 2.0 and the bottom edge at -1.0,
// hence -6.0 and 7.0.
const LayoutCase kLayoutCases[] = {
    {"default position centres the content", 250, 250, 6, [](VisualStagePosition&) {}, -0.5, 0.5, -0.5, 0.5},
    {"bottom aligned rests on a 10 px minimum margin", 250, 250, 6,
     [](VisualStagePosition& p) {
         // The ordinary margin stays 0, so the minimum margin takes effect: 10 px are 0.04, and
         // the bottom edge rests at -1.0 + 0.04 = -0.96.
         p.verticalAlignment = kBottomAligned;
         p.minMarginBottom = 10;
     },
     -0.5, 0.5, -0.96, 0.04},
    {"top margin of 10 percent when top aligned", 250, 250, 6,
     [](VisualStagePosition& p) {
         // The percentage refers to the camera height: 10 percent of 2.0 is 0.2, which puts the
         // top edge at 0.8.
         p.verticalAlignment = kTopAligned;
         p.marginTop = 10;
         p.marginTopUnit = kPercent;
     },
     -0.5, 0.5, -0.2, 0.8},
    {"right aligned with a 20 px margin", 250, 250, 6,
     [](VisualStagePosition& p) {
         // 20 px are 0.08, so the right edge stops at 2.0 - 0.08 = 1.92.
         p.horizontalAlignment = kRightAligned;
         p.marginRight = 20;
     },
     0.92, 1.92, -0.5, 0.5},
    {"too wide content is fitted keeping its aspect ratio", 2000, 250, 6, [](VisualStagePosition&) {}, -2.0, 2.0,
     -0.25, 0.25},
    {"aspect ratio is kept only together with the size limits", 2000, 250, 2, [](VisualStagePosition&) {}, -2.0,
     2.0, -0.5, 0.5},
    {"keep-aspect bit alone keeps nothing", 2000, 250, 4, [](VisualStagePosition&) {}, -2.0, 2.0, -0.5, 0.5},
    {"empty content fills the camera", 0, 0, 6, [](VisualStagePosition&) {}, -2.0, 2.0, -1.0, 1.0},
    {"empty content fills the room the margins leave", 0, 0, 6,
     [](VisualStagePosition& p) {
         // Here the percentage refers to the camera width: 10 percent of 4.0 is 0.4, so the box
         // starts at -1.6 and fills the remaining 3.6.
         p.horizontalAlignment = kLeftAligned;
         p.marginLeft = 10;
         p.marginLeftUnit = kPercent;
     },
     -1.6, 2.0, -1.0, 1.0},
    {"tiny content grows to the 5 px default minimum, aspect kept", 2, 2, 6, [](VisualStagePosition&) {}, -0.01,
     0.01, -0.01, 0.01},
    {"maximum width of 50 percent", 2000, 1000, 6,
     [](VisualStagePosition& p) {
         // The content would measure 8.0 x 4.0. Half of the camera width allows 2.0, and the kept
         // 2:1 ratio brings the height down to 1.0.
         p.maxWidth = 50;
         p.maxWidthUnit = kPercent;
     },
     -1.0, 1.0, -0.5, 0.5},
    {"cover: 100 percent height between 5 px minimum margins", 600, 600, 6,
     [](VisualStagePosition& p) {
         // The 5 px margins take 0.02 from each side, and 100 percent then means the room left
         // between them: 2.0 - 0.04 = 1.96, or 0.98 either way from the centre. The width follows
         // from the square content, since its own limits are 0.
         p.minMarginTop = p.minMarginLeft = p.minMarginBottom = p.minMarginRight = 5;
         p.minWidth = p.maxWidth = 0;
         p.minHeight = p.maxHeight = 100;
         p.minHeightUnit = p.maxHeightUnit = kPercent;
     },
     -0.98, 0.98, -0.98, 0.98},
    {"plasma: 100 percent limits without aspect fill the canvas", 256, 256, 2,
     [](VisualStagePosition& p) {
         // Equal minimum and maximum force each side to the full camera size. Without the aspect
         // bit the square content is stretched to 4.0 x 2.0.
         p.verticalAlignment = kTopAligned;
         p.minWidth = p.maxWidth = p.minHeight = p.maxHeight = 100;
         p.minWidthUnit = p.maxWidthUnit = p.minHeightUnit = p.maxHeightUnit = kPercent;
     },
     -2.0, 2.0, -1.0, 1.0},
    {"a pixel minimum larger than the canvas is clamped back inside", 250, 250, 6,
     [](VisualStagePosition& p) { p.minWidth = 2000; }, -1.0, 1.0, -1.0, 1.0},
    {"kMayExceedMinMargins lets it overflow from its resting edges", 250, 250, 22,
     [](VisualStagePosition& p) { p.minWidth = 2000; }, -6.0, 2.0, -1.0, 7.0},
};

// Joins the fixture with the parameter interface, so SetUp() has prepared the canvas and camera
// before each case is laid out.
class VisualStageBoxLayoutTest : public VisualStageBoxTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(VisualStageBoxLayoutTest, PlacesTheBox) {
    const LayoutCase& layout = GetParam();
    VisualStageBox box(&item);
    box.setContentPixelWidth(layout.contentWidth);
    box.setContentPixelHeight(layout.contentHeight);
    box.setScalingBehaviour(layout.scalingBehaviour);
    VisualStagePosition position;
    layout.configure(position);
    box.setVisualStagePosition(position);
    expectEdges(box, layout.left, layout.right, layout.bottom, layout.top);
    EXPECT_NEAR(box.getCoordWidth(), layout.right - layout.left, kTolerance);
    EXPECT_NEAR(box.getCoordHeight(), layout.top - layout.bottom, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, VisualStageBoxLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name and needs each one to be unique. Other characters
                             // are dropped and the letter after them is raised, so "maximum width
                             // of 50 percent" becomes "MaximumWidthOf50Percent". Two case names
                             // that differ only in punctuation or spacing at the same word breaks
                             // would collide.
                             std::string name;
                             bool wordStart = true;
                             for (const char* c = info.param.name; *c; ++c) {
                                 // std::isalnum and std::toupper are undefined for negative values
                                 // other than EOF, which a plain char can hold.
                                 const unsigned char letter = static_cast<unsigned char>(*c);
                                 if (!std::isalnum(letter)) {
                                     wordStart = true;
                                     continue;
                                 }
                                 name += wordStart ? static_cast<char>(std::toupper(letter)) : *c;
                                 wordStart = false;
                             }
                             return name;
                         });

// The aligned edge stays where it is while the opposite one moves in. A left aligned box runs from
// -2.0 to -1.0 unscaled and to -1.5 at half scale, and a centred one shrinks evenly on both sides.
// The unscaled getters go on reporting 1.0.
TEST_F(VisualStageBoxTest, ScaleFactorShrinksAroundTheAlignmentAnchor) {
    struct Case {
        HorizontalAlignment horizontal;
        VerticalAlignment vertical;
        double left, right, bottom, top;
    };
    const Case cases[] = {
        {kCenteredHorizontally, kCenteredVertically, -0.25, 0.25, -0.25, 0.25},
        {kLeftAligned, kTopAligned, -2.0, -1.5, 0.5, 1.0},
        {kRightAligned, kBottomAligned, 1.5, 2.0, -1.0, -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(convertHorizontalAlignmentToString(c.horizontal));
        VisualStageBox box(&item);
        box.setContentPixelWidth(250);
        box.setContentPixelHeight(250);
        VisualStagePosition position;
        position.horizontalAlignment = c.horizontal;
        position.verticalAlignment = c.vertical;
        box.setVisualStagePosition(position);
        box.setScaleFactor(0.5);
        expectEdges(box, c.left, c.right, c.bottom, c.top);
        EXPECT_NEAR(box.getCoordWidth(), 0.5, kTolerance);
        EXPECT_NEAR(box.getUnscaledCoordWidth(), 1.0, kTolerance);
        EXPECT_NEAR(box.getUnscaledCoordHeight(), 1.0, kTolerance);
    }
}

// The offsets are added after the layout and are not held inside the camera: the centred box from
// -0.5 to 0.5 moves down by 1.0 to -1.5, below the camera's lower edge at -1.0.
TEST_F(VisualStageBoxTest, CoordOffsetsMoveTheFinishedBoxWithoutResizingIt) {
    VisualStageBox box(&item);
    box.setContentPixelWidth(250);
    box.setContentPixelHeight(250);
    VisualStagePosition position;
    position.horizontalCoordOffset = 0.5;
    position.verticalCoordOffset = -1.0;
    box.setVisualStagePosition(position);
    expectEdges(box, 0.0, 1.0, -1.5, -0.5);
    EXPECT_NEAR(box.getCoordWidth(), 1.0, kTolerance);
}

// The scaled depth is 4.0 x 0.5 = 2.0. Front alignment puts the front face 0.01 behind the near
// plane, so the back is at -2.01. Back alignment keeps the back face 0.01 before the far plane, at
// -9.99 with the front at -7.99. Centring lays the box around z = 0, so its front half has
// positive z.
TEST_F(VisualStageBoxTest, DepthFollowsTheDepthAlignmentAndTheScaleFactor) {
    struct Case {
        DepthAlignment alignment;
        double front, back;
    };
    // Depth 4.0 at scale 0.5 on the orthographic camera (near 0, far 10).
    const Case cases[] = {
        {kFrontAligned, -0.01, -2.01},
        {kCenteredInDepth, 1.0, -1.0},
        {kBackAligned, -7.99, -9.99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(convertDepthAlignmentToString(c.alignment));
        VisualStageBox box(&item);
        VisualStagePosition position;
        position.depthAlignment = c.alignment;
        box.setVisualStagePosition(position);
        box.setCoordDepth(4.0);
        box.setScaleFactor(0.5);
        EXPECT_NEAR(box.getFrontPosition(), c.front, kTolerance);
        EXPECT_NEAR(box.getBackPosition(), c.back, kTolerance);
        EXPECT_NEAR(box.getCoordDepth(), 2.0, kTolerance);
        EXPECT_NEAR(box.getUnscaledCoordDepth(), 4.0, kTolerance);
        EXPECT_LT(box.getBackPosition(), 0.0);  // inside the view volume, which lies at negative z
    }
}

TEST_F(VisualStageBoxTest, RelativeVerticesFollowEveryRecalculation) {
    VisualStageBox box(&item);
    box.setContentPixelWidth(250);
    box.setContentPixelHeight(250);
    const VisualItemIdentifier chain("relative chain");
    box.initializeVertexChain(chain);
    // The second point holds the position relative to the box, 0 to 1 from left to right and from
    // bottom to top, and replaces the absolute 9.0 values on the next calculation. kNotRelative
    // exempts an axis, so z keeps its -3.0.
    auto* corner = new VisualVertex(Point3D{9.0, 9.0, -3.0}, Point3D{0.0, 1.0, kNotRelative}, white);
    box.addVertexToChain(chain, corner);
    box.updateIfNeeded();
    EXPECT_NEAR(corner->vertexPosition.x, -0.5, kTolerance);
    EXPECT_NEAR(corner->vertexPosition.y, 0.5, kTolerance);
    EXPECT_EQ(corner->vertexPosition.z, -3.0);

    // The width doubles to 2.0 and is halved again by the scale, which leaves x unchanged. The
    // height goes from 1.0 to 0.5, so the top drops to 0.25.
    box.setContentPixelWidth(500);
    box.setScaleFactor(0.5);
    box.updateIfNeeded();
    EXPECT_NEAR(corner->vertexPosition.x, -0.5, kTolerance);  // 2.0 wide, halved around the centre
    EXPECT_NEAR(corner->vertexPosition.y, 0.25, kTolerance);
    EXPECT_EQ(corner->vertexPosition.z, -3.0);
}

// A vertex made without an image keeps its relative s and t. With one, each is multiplied by the
// logical size: t is 0.5 x 200/256 = 100/256.
TEST_F(VisualStageBoxTest, TextureCoordinatesScaleByTheImageLogicalSizeOnlyWithAnImage) {
    VisualStageBox box(&item);
    box.setContentPixelWidth(250);
    box.setContentPixelHeight(250);
    // The caller owns a vertex returned by createVertex() until it is added to a chain, hence the
    // unique_ptr here and none for the chained vertex below.
    std::unique_ptr<VisualVertex> plain(box.createVertex(1.0, 1.0, 0.0, 1.0, 0.5, white));
    EXPECT_NEAR(plain->vertexPosition.x, 0.5, kTolerance);
    EXPECT_NEAR(plain->vertexPosition.y, 0.5, kTolerance);
    EXPECT_NEAR(plain->vertexPosition.z, -0.01, kTolerance);
    EXPECT_EQ(plain->texCoordPosition.s, 1.0);
    EXPECT_EQ(plain->texCoordPosition.t, 0.5);

    item.hasImage = true;
    item.imageWidth = 300.0 / 512.0;
    item.imageHeight = 200.0 / 256.0;
    const VisualItemIdentifier chain("textured chain");
    box.addVertexToChain(chain, box.createVertex(1.0, 1.0, 0.0, 1.0, 0.5, white));
    VisualVertex* vertex = box.getVertexChain(chain)->front();
    EXPECT_NEAR(vertex->texCoordPosition.s, 300.0 / 512.0, kTolerance);
    EXPECT_NEAR(vertex->texCoordPosition.t, 100.0 / 256.0, kTolerance);
    item.imageWidth = 600.0;  // a new image: the next recalculation follows it
    // Changing the item does not tell the box anything, so the test calls update() to force the
    // recalculation instead of updateIfNeeded().
    box.update();
    EXPECT_NEAR(vertex->texCoordPosition.s, 600.0, kTolerance);
}

// Zero takes part in the search as its starting value. With all vertices at positive positions the
// left and bottom edges are therefore 0.0 and not 0.5 and 0.2, while the right and top edges come
// from the vertices.
TEST_F(VisualStageBoxTest, ChainEdgesAreSearchedFromZero) {
    VisualStageBox box(&item);
    const VisualItemIdentifier chain("high chain");
    box.addVertexToChain(chain, new VisualVertex(Point3D{0.5, 0.2, 0.0}));
    box.addVertexToChain(chain, new VisualVertex(Point3D{1.5, 0.7, 0.0}));
    EXPECT_EQ(box.getBottomCoord(&chain), 0.0);
    EXPECT_EQ(box.getLeftCoord(&chain), 0.0);
    EXPECT_EQ(box.getTopCoord(&chain), 0.7);
    EXPECT_EQ(box.getRightCoord(&chain), 1.5);

    QuorvaneTest::LogCapture log;
    const VisualItemIdentifier unknown("never added chain");
    // An unknown chain gives an edge of 0.0, the same value a real chain can have. Only
    // getVertexChain() tells the two apart, by returning null.
    EXPECT_EQ(box.getTopCoord(&unknown), 0.0);
    EXPECT_EQ(box.getVertexChain(unknown), nullptr);
    EXPECT_TRUE(log.contains("unable to find vertex chain to return in file: "));
}

// With no pixels there is no ratio between pixels and coordinates, so calcCoords() returns false
// and the box stays stale. Because it is not marked valid, the getters calculate it as soon as the
// canvas and camera have a size, with no setter called again.
TEST_F(VisualStageBoxTest, ZeroCanvasSkipsTheCalculationUntilTheCanvasExists) {
    setCanvas(0, 0);
    item.camera.activate();
    VisualStageBox box(&item);
    box.setContentPixelWidth(250);
    box.setContentPixelHeight(250);
    EXPECT_FALSE(box.calcCoords(item.camera));
    EXPECT_EQ(box.getCoordWidth(), 0.0);
    EXPECT_FALSE(box.hasValidCoords());

    setCanvas(1000, 500);
    item.camera.activate();
    expectEdges(box, -0.5, 0.5, -0.5, 0.5);
    EXPECT_TRUE(box.hasValidCoords());
}

TEST_F(VisualStageBoxTest, CameraWithoutExtentSkipsTheCalculation) {
    ShapelessDevice device;
    device.setCanvasPixelRect({1000, 500});
    VisualCanvasDevice::setCurrent(&device);
    // Created after the device became current, so that its camera takes its extents from that
    // device.
    StageItem shapeless;
    ASSERT_EQ(shapeless.camera.getCoordWidth(), 0.0);
    VisualStageBox box(&shapeless);
    box.setContentPixelWidth(250);
    box.setContentPixelHeight(250);
    EXPECT_FALSE(box.calcCoords(shapeless.camera));
    EXPECT_EQ(box.getLeftCoord(), 0.0);
    EXPECT_EQ(box.getCoordHeight(), 0.0);
    EXPECT_FALSE(box.hasValidCoords());
}

TEST_F(VisualStageBoxTest, CopiesAreDeepAndAssignmentReplacesTheChains) {
    VisualStageBox source(&item);
    const VisualItemIdentifier quad("quad");
    source.addVertexToChain(quad, new VisualVertex(Point3D{1.0, 2.0, 3.0}, red));

    VisualStageBox copy(source);
    ASSERT_TRUE(copy.hasVertexChain(quad));
    // A changed vertex in the copy must not show up in the source, so the vertices are duplicated
    // and each box keeps its own.
    VisualVertex* copied = copy.getVertexChain(quad)->front();
    EXPECT_NE(copied, source.getVertexChain(quad)->front());
    copied->vertexPosition.x = 42.0;
    EXPECT_EQ(source.getVertexChain(quad)->front()->vertexPosition.x, 1.0);

    StageItem otherItem;
    VisualStageBox target(&otherItem);
    const VisualItemIdentifier stale("stale");
    target.addVertexToChain(stale, new VisualVertex(zeroCoord));
    // Assignment drops the chains the target had before and does not merge them: "stale"
    // disappears and one chain remains.
    target = source;
    EXPECT_FALSE(target.hasVertexChain(stale));
    EXPECT_EQ(target.getNumberOfVertexChains(), 1u);
    EXPECT_EQ(target.getVertexChain(quad)->front()->vertexColor.r, 1.0);
}

// The content is assigned but the owner is not. The target goes on asking its own item for the
// image size and gets 1.0 x 0.25 for s; had it taken over the other item, which has no image, s
// would have been 1.0.
TEST_F(VisualStageBoxTest, AssignmentKeepsTheBoxWithItsOwnItem) {
    VisualStageBox plainBox(&item);
    StageItem textured;
    textured.hasImage = true;
    textured.imageWidth = 0.25;
    textured.imageHeight = 0.5;
    VisualStageBox texturedBox(&textured);
    texturedBox = plainBox;
    std::unique_ptr<VisualVertex> vertex(texturedBox.createVertex(0.0, 0.0, 0.0, 1.0, 1.0, white));
    EXPECT_EQ(vertex->texCoordPosition.s, 0.25);
    EXPECT_EQ(vertex->texCoordPosition.t, 0.5);
}

// Assignment clears the target's chains first in effect, so assigning a box to itself has to be
// recognised or its vertices would be lost. The same vertex pointer must still be there
// afterwards.
TEST_F(VisualStageBoxTest, SelfAssignmentKeepsTheChains) {
    VisualStageBox box(&item);
    const VisualItemIdentifier chain("kept chain");
    auto* vertex = new VisualVertex(Point3D{1.0, 1.0, 1.0}, blue);
    box.addVertexToChain(chain, vertex);
    VisualStageBox& alias = box;
    // Going through a reference keeps compilers from warning about an obvious self-assignment.
    box = alias;
    ASSERT_TRUE(box.hasVertexChain(chain));
    ASSERT_EQ(box.getVertexChain(chain)->size(), 1u);
    EXPECT_EQ(box.getVertexChain(chain)->front(), vertex);
    EXPECT_EQ(vertex->vertexColor.b, 1.0);
}

// The index follows the order of the identifiers and not that of insertion: "second chain" is
// added first and still comes at index 1. An index past the end gives a null chain and an
// identifier equal to neither.
TEST_F(VisualStageBoxTest, ChainsAreKeptInIdentifierOrderAndReplacedWhenInitialisedAgain) {
    VisualStageBox box(&item);
    const VisualItemIdentifier first("first chain");
    const VisualItemIdentifier second("second chain");
    box.addVertexToChain(second, new VisualVertex(zeroCoord));  // never initialised: created
    box.initializeVertexChain(first);
    box.addVertexToChain(first, new VisualVertex(zeroCoord));
    ASSERT_EQ(box.getNumberOfVertexChains(), 2u);
    EXPECT_EQ(box.getVertexChainIdentifier(0), first);
    EXPECT_EQ(box.getVertexChain(1ul), box.getVertexChain(second));
    EXPECT_EQ(box.getVertexChain(2ul), nullptr);
    EXPECT_NE(box.getVertexChainIdentifier(2), first);
    EXPECT_NE(box.getVertexChainIdentifier(2), second);

    // Initialising an existing chain empties it but keeps its entry, so the count is still 2 until
    // the first chain is removed. Removing an unknown chain changes nothing.
    box.initializeVertexChain(second);
    EXPECT_TRUE(box.getVertexChain(second)->empty());
    box.removeVertexChain(VisualItemIdentifier("no such chain"));
    box.removeVertexChain(first);
    EXPECT_EQ(box.getNumberOfVertexChains(), 1u);
}

// Each call starts again from the unchanged r, g, b and a. Setting 0.5 twice gives red 1.0 x 0.5 =
// 0.5 and alpha 0.8 x 0.5 = 0.4; accumulating would give 0.25 and 0.2.
TEST_F(VisualStageBoxTest, OpacityIsAppliedToTheBaseColourNotAccumulated) {
    VisualStageBox box(&item);
    const VisualItemIdentifier chain("faded chain");
    auto* vertex = new VisualVertex(zeroCoord, makeRGBAColor(1.0, 0.5, 0.0, 0.8));
    box.addVertexToChain(chain, vertex);
    box.setOpacityValue(0.5);
    box.setOpacityValue(0.5);
    EXPECT_EQ(vertex->vertexColor.rPremultiplied, 0.5);
    EXPECT_EQ(vertex->vertexColor.gPremultiplied, 0.25);
    EXPECT_EQ(vertex->vertexColor.aPremultiplied, 0.4);
    EXPECT_EQ(vertex->vertexColor.r, 1.0);
    EXPECT_EQ(vertex->vertexColor.a, 0.8);
}

// A box without vertices reports the starting values, 1.0 for a minimum and 0.0 for a maximum.
// With vertices the search runs over all chains together, so the smallest s comes from one tile
// and the largest from the other.
TEST_F(VisualStageBoxTest, RelativeTextureExtremesStartFromOneAndZero) {
    VisualStageBox box(&item);
    EXPECT_EQ(box.getMinSRelTexCoord(), 1.0);
    EXPECT_EQ(box.getMaxTRelTexCoord(), 0.0);
    const VisualItemIdentifier a("tile a");
    const VisualItemIdentifier b("tile b");
    box.addVertexToChain(a, box.createVertex(0, 0, 0, 0.2, 0.6, white));
    box.addVertexToChain(b, box.createVertex(0, 0, 0, 0.7, 1.3, white));
    EXPECT_EQ(box.getMinSRelTexCoord(), 0.2);
    EXPECT_EQ(box.getMaxSRelTexCoord(), 0.7);
    EXPECT_EQ(box.getMinTRelTexCoord(), 0.6);
    EXPECT_EQ(box.getMaxTRelTexCoord(), 1.3);
}

// The repeated calls pass either the width set before or values equal to the defaults, so the
// calculated coordinates stay valid. One changed member of the position is enough to make them
// stale.
TEST_F(VisualStageBoxTest, OnlyChangedInputsInvalidateTheBox) {
    VisualStageBox box(&item);
    box.setContentPixelWidth(250);
    box.updateIfNeeded();
    ASSERT_TRUE(box.hasValidCoords());
    box.setContentPixelWidth(250);
    box.setVisualStagePosition(VisualStagePosition());
    box.setScaleFactor(1.0);
    box.setScalingBehaviour(6);
    EXPECT_TRUE(box.hasValidCoords());
    VisualStagePosition moved;
    moved.verticalCoordOffset = 0.1;
    box.setVisualStagePosition(moved);
    EXPECT_FALSE(box.hasValidCoords());
}

// Halfway, maxWidth goes from 40 to 60 percent because both ends use the same unit. minHeight has
// pixels at one end and percent at the other, so number and unit both stay with the start. Margins
// and alignments are not interpolated and keep the start's values too, even though the marginTop
// units agree.
TEST(VisualStageBoxTween, SizeLimitsMoveOnlyBetweenEqualUnitsAndOffsetsAlways) {
    VisualStagePosition start;
    VisualStagePosition stop;
    start.maxWidth = 40;
    stop.maxWidth = 80;
    start.maxWidthUnit = stop.maxWidthUnit = kPercent;
    start.minHeight = 10;
    stop.minHeight = 90;
    stop.minHeightUnit = kPercent;  // start keeps kPixel
    stop.horizontalCoordOffset = 2.0;
    stop.marginTop = 50;
    stop.horizontalAlignment = kRightAligned;
    setCanvas(1000, 500);
    StageItem item;
    VisualStageBox box(&item);
    const VisualStagePosition middle = VisualStageBox::tweenVisualStagePosition(start, stop, 0.5, box);
    EXPECT_EQ(middle.maxWidth, 60.0);
    EXPECT_EQ(middle.minHeight, 10.0);
    EXPECT_EQ(middle.minHeightUnit, kPixel);
    EXPECT_EQ(middle.horizontalCoordOffset, 1.0);
    EXPECT_EQ(middle.marginTop, 0.0);
    EXPECT_EQ(middle.horizontalAlignment, kCenteredHorizontally);
}

TEST(VisualStageBoxOwnerless, IsLoggedAndNeverCalculates) {
    QuorvaneTest::LogCapture log;
    VisualStageBox box(nullptr);
    // Taken right after construction, so the single line counted here can only come from the
    // constructor.
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("ERR: assetRef == NULL in file: ", 0), 0u);
    EXPECT_NE(lines[0].find("[VisualStageBox])"), std::string::npos);
    box.setContentPixelWidth(100);
    EXPECT_EQ(box.getCoordWidth(), 0.0);
    std::unique_ptr<VisualVertex> vertex(box.createVertex(1, 1, 1, 0.5, 0.5, white));
    // Without an owner there is no image to ask for, so the relative coordinate is kept unscaled.
    EXPECT_EQ(vertex->texCoordPosition.s, 0.5);
}

}  // namespace
