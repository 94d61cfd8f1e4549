/*
 * Checks the project's graphic constants and enumeration names against what other code expects of
 * them. The kGL values have to equal the OpenGL enumerators, the colour constants must carry
 * matching plain and premultiplied halves, and the name functions must cope with values outside
 * their enumerations.
 */
#include "VisualGraphicTypes.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

using namespace Orbel;

namespace {

TEST(VisualGraphicTypes, GLConstantsEqualTheOpenGLEnumerators) {
    // Keeps the name with each pair so that a mismatch reports which constant is wrong. The signed
    // value is cast to GLenum before the comparison, which avoids comparing signed with unsigned.
    struct Case {
        int32_t ours;
        GLenum theirs;
        const char* name;
    };
    const Case cases[] = {
        {kGL_POINTS, GL_POINTS, "POINTS"},
        {kGL_LINES, GL_LINES, "LINES"},
        {kGL_LINE_LOOP, GL_LINE_LOOP, "LINE_LOOP"},
        {kGL_LINE_STRIP, GL_LINE_STRIP, "LINE_STRIP"},
        {kGL_TRIANGLES, GL_TRIANGLES, "TRIANGLES"},
        {kGL_TRIANGLE_STRIP, GL_TRIANGLE_STRIP, "TRIANGLE_STRIP"},
        {kGL_TRIANGLE_FAN, GL_TRIANGLE_FAN, "TRIANGLE_FAN"},
        {kGL_QUADS, GL_QUADS, "QUADS"},
        {kGL_QUAD_STRIP, GL_QUAD_STRIP, "QUAD_STRIP"},
        {kGL_POLYGON, GL_POLYGON, "POLYGON"},
        {kGL_RGBA, GL_RGBA, "RGBA"},
        {kGL_BGRA, GL_BGRA, "BGRA"},
        {kGL_RGB, GL_RGB, "RGB"},
        {kGL_LUMINANCE, GL_LUMINANCE, "LUMINANCE"},
        {kGL_LUMINANCE_WITH_ALPHA, GL_LUMINANCE_ALPHA, "LUMINANCE_ALPHA"},
        {kGL_INTENSITY, GL_INTENSITY, "INTENSITY"},
        {kGL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, "UNSIGNED_BYTE"},
        {kGL_FLOAT, GL_FLOAT, "FLOAT"},
        {kGL_UNSIGNED_INT_8_8_8_8_REV, GL_UNSIGNED_INT_8_8_8_8_REV, "UNSIGNED_INT_8_8_8_8_REV"},
        {kGL_UNSIGNED_INT_8_8_8_8, GL_UNSIGNED_INT_8_8_8_8, "UNSIGNED_INT_8_8_8_8"},
        {kGL_FRONT_COLOR_BUFFER, GL_FRONT, "FRONT"},
        {kGL_BACK_COLOR_BUFFER, GL_BACK, "BACK"},
    };
    for (const Case& c : cases) EXPECT_EQ(static_cast<GLenum>(c.ours), c.theirs) << c.name;
}

// Premultiplied means colour times alpha, so the halves agree when alpha is 1 or the components
// are 0. Blue at alpha 1 keeps 1.0, while transparent with alpha 0 needs components of 0 in both
// halves.
TEST(VisualGraphicTypes, ColourConstantsHaveEqualHalves) {
    for (const RGBAColor& color : {black, white, red, green, blue, transparent}) {
        EXPECT_EQ(color.rPremultiplied, color.r);
        EXPECT_EQ(color.gPremultiplied, color.g);
        EXPECT_EQ(color.bPremultiplied, color.b);
        EXPECT_EQ(color.aPremultiplied, color.a);
    }
    EXPECT_EQ(blue.b, 1.0);
    EXPECT_EQ(blue.r, 0.0);
    EXPECT_EQ(transparent.a, 0.0);
    EXPECT_EQ(black.a, 1.0);
}

TEST(VisualGraphicTypes, EnumerationNamesAnswerUnknownOutsideTheRange) {
    EXPECT_STREQ(convertBlendModeToString(kKeepBlendState), "kKeepBlendState");
    EXPECT_STREQ(convertViewportOrientationToString(kSquare), "kSquare");
    EXPECT_STREQ(convertProjectionTypeToString(kPerspective), "kPerspective");
    // rfind with position 0 tests for a prefix, leaving the rest of the text free. The values lie
    // above and below the enumerations; a bare table lookup with -1 would read before its first
    // entry.
    EXPECT_EQ(std::string(convertBlendModeToString(static_cast<BlendMode>(2))).rfind("unknown", 0), 0u);
    EXPECT_EQ(std::string(convertVisibilityToString(static_cast<Visibility>(-1))).rfind("unknown", 0), 0u);
    EXPECT_EQ(std::string(convertViewportOrientationToString(static_cast<ViewportOrientation>(3))).rfind("unknown", 0),
              0u);
}

}  // namespace
