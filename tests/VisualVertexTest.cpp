/*
 * Checks what each way of building a vertex sets and what it leaves at a default. Relative
 * positions that were not given hold kNotRelative, and a separate flag tells whether a colour was
 * given, because the default black could just as well have been chosen. The setters change the
 * relative values only.
 */
#include "VisualVertex.h"

#include <gtest/gtest.h>

using namespace Orbel;

namespace {

TEST(VisualVertex, OnlyAPositionAloneLeavesTheColourUnset) {
    const VisualVertex bare(Point3D{1.0, 2.0, 3.0});
    EXPECT_FALSE(bare.colorHasBeenSet());
    // The default colour is already opaque, so only colorHasBeenSet tells this vertex from one
    // that was made black on purpose.
    EXPECT_EQ(bare.vertexColor.a, 1.0);  // black
    EXPECT_EQ(bare.relativeVertexPosition.x, kNotRelative);
    EXPECT_EQ(bare.relativeTexCoordPosition.t, kNotRelative);
    EXPECT_EQ(bare.texCoordPosition.s, 0.0);

    const VisualVertex coloured(Point3D{1.0, 2.0, 3.0}, red);
    EXPECT_TRUE(coloured.colorHasBeenSet());
    EXPECT_EQ(coloured.vertexColor.r, 1.0);
    // A copy keeps the flag along with the colour.
    EXPECT_TRUE(VisualVertex(coloured).colorHasBeenSet());
}

TEST(VisualVertex, EachConstructorSetsWhatItNamesAndDefaultsTheRest) {
    const Point3D position{1.0, 2.0, 3.0};
    const Point3D relative{0.0, 0.5, 1.0};
    const TexCoord texCoord{0.25, 0.75};
    const TexCoord relativeTexCoord{0.5, 0.5};

    const VisualVertex textured(position, texCoord, blue);
    EXPECT_EQ(textured.texCoordPosition.t, 0.75);
    EXPECT_EQ(textured.relativeVertexPosition.y, kNotRelative);

    const VisualVertex full(position, relative, texCoord, relativeTexCoord, green);
    EXPECT_EQ(full.vertexPosition.z, 3.0);
    EXPECT_EQ(full.relativeVertexPosition.y, 0.5);
    EXPECT_EQ(full.texCoordPosition.s, 0.25);
    EXPECT_EQ(full.relativeTexCoordPosition.s, 0.5);
    EXPECT_EQ(full.vertexColor.g, 1.0);

    const VisualVertex fromPosition(VertexPosition{position, relative}, white);
    EXPECT_EQ(fromPosition.vertexPosition.x, 1.0);
    EXPECT_EQ(fromPosition.relativeVertexPosition.z, 1.0);
    // VertexPosition carries the absolute and the relative position together, but no texture
    // coordinates, so those stay not relative.
    EXPECT_EQ(fromPosition.relativeTexCoordPosition.s, kNotRelative);
    EXPECT_TRUE(fromPosition.colorHasBeenSet());

    VisualVertex moved(position, relative, red);
    moved.setRelativeTexCoordPosition({0.1, 0.2});
    moved.setRelativeVertexPosition({1.0, 1.0, 0.0});
    EXPECT_EQ(moved.relativeTexCoordPosition.t, 0.2);
    EXPECT_EQ(moved.relativeVertexPosition.x, 1.0);
    EXPECT_EQ(moved.vertexPosition.x, 1.0);  // the absolute position waits for the box
}

}  // namespace
