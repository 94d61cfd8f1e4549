#ifndef VisualGraphicTypes_h
#define VisualGraphicTypes_h

#include <cstdint>

namespace Orbel {

/// A position or a size in coordinates: origin in the centre of the viewport, x to the right,
/// y up, z towards the viewer; the shorter viewport side spans -1 .. +1.
struct Point3D {
    double x;
    double y;
    double z;
};

/// A texture coordinate. For 2D textures 0..1 spans the whole texture (the picture covers
/// 0 .. its logical size); for rectangle textures the unit is a texel.
struct TexCoord {
    double s;
    double t;
};

/// An absolute position and the same position relative to a stage box.
struct VertexPosition {
    Point3D coord;
    Point3D relativeCoord;
};

/// A colour carried twice: r, g, b, a as it was set, and the same four components multiplied by
/// the opacity currently applied to its owner. Drawing and pixel conversion use the premultiplied
/// half; a new opacity is always applied to the base half, so fades never accumulate.
struct RGBAColor {
    double r;
    double g;
    double b;
    double a;
    double rPremultiplied;
    double gPremultiplied;
    double bPremultiplied;
    double aPremultiplied;
};

/// A colour made from scratch: both halves hold the same values.
constexpr RGBAColor makeRGBAColor(double r, double g, double b, double a) {
    return RGBAColor{r, g, b, a, r, g, b, a};
}

/// A pixel position (device pixels).
struct Pixel {
    uint64_t x;
    uint64_t y;
};

/// A size in pixels.
struct PixelRect {
    uint64_t width;
    uint64_t height;
};

/// A pixel rectangle whose rows count from the top.
struct TopLeftPositionedPixelRect {
    PixelRect pixelRect;
    Pixel topLeftPixel;
};

/// A pixel rectangle whose rows count from the bottom, as OpenGL counts them (viewport, scissor
/// box, framebuffer reads).
struct BottomLeftPositionedPixelRect {
    PixelRect pixelRect;
    Pixel bottomLeftPixel;
};

/// kBlend: the draw call enables premultiplied-alpha blending (GL_ONE, GL_ONE_MINUS_SRC_ALPHA)
/// and modulated texturing itself and disables blending afterwards. kKeepBlendState: the draw
/// call leaves blending and texture environment as the caller set them.
enum BlendMode : int32_t {
    kBlend = 0,
    kKeepBlendState = 1
};

enum Visibility : int32_t {
    kVisible = 0,
    kInvisible = 1
};

/// kPortrait: higher than wide; kLandscape: wider than high; kSquare: equal (also 0 x 0).
enum ViewportOrientation : int32_t {
    kPortrait = 0,
    kLandscape = 1,
    kSquare = 2
};

/// The orientation of the viewport and its longer pixel side divided by its shorter one
/// (at least 1.0; exactly 1.0 for kSquare).
struct ViewportOrientationAndAspectRatio {
    ViewportOrientation orientation;
    double aspectRatio;
};

/// Which projection a camera set last.
enum ProjectionType : int32_t {
    kOrthographic = 0,
    kPerspective = 1
};

/// OpenGL enumerators under names of our own, so that actors and effects need no OpenGL header.
constexpr int32_t kGL_POINTS = 0;
constexpr int32_t kGL_LINES = 1;
constexpr int32_t kGL_LINE_LOOP = 2;
constexpr int32_t kGL_LINE_STRIP = 3;
constexpr int32_t kGL_TRIANGLES = 4;
constexpr int32_t kGL_TRIANGLE_STRIP = 5;
constexpr int32_t kGL_TRIANGLE_FAN = 6;
constexpr int32_t kGL_QUADS = 7;
constexpr int32_t kGL_QUAD_STRIP = 8;
constexpr int32_t kGL_POLYGON = 9;

constexpr int32_t kGL_RGBA = 0x1908;
constexpr int32_t kGL_BGRA = 0x80E1;
constexpr int32_t kGL_RGB = 0x1907;
constexpr int32_t kGL_LUMINANCE = 0x1909;
constexpr int32_t kGL_LUMINANCE_WITH_ALPHA = 0x190A;
constexpr int32_t kGL_INTENSITY = 0x8049;
constexpr int32_t kGL_UNSIGNED_BYTE = 0x1401;
constexpr int32_t kGL_FLOAT = 0x1406;
constexpr int32_t kGL_UNSIGNED_INT_8_8_8_8_REV = 0x8367;
constexpr int32_t kGL_UNSIGNED_INT_8_8_8_8 = 0x8035;
constexpr int32_t kGL_FRONT_COLOR_BUFFER = 0x0404;
constexpr int32_t kGL_BACK_COLOR_BUFFER = 0x0405;

inline constexpr RGBAColor black = makeRGBAColor(0.0, 0.0, 0.0, 1.0);
inline constexpr RGBAColor white = makeRGBAColor(1.0, 1.0, 1.0, 1.0);
inline constexpr RGBAColor red = makeRGBAColor(1.0, 0.0, 0.0, 1.0);
inline constexpr RGBAColor green = makeRGBAColor(0.0, 1.0, 0.0, 1.0);
inline constexpr RGBAColor blue = makeRGBAColor(0.0, 0.0, 1.0, 1.0);
inline constexpr RGBAColor transparent = makeRGBAColor(0.0, 0.0, 0.0, 0.0);

inline constexpr Point3D zeroCoord = {0.0, 0.0, 0.0};

/// Names for diagnostics; a value outside the enumeration answers a text beginning "unknown".
const char* convertBlendModeToString(BlendMode mode);
const char* convertVisibilityToString(Visibility visibility);
const char* convertViewportOrientationToString(ViewportOrientation orientation);
const char* convertProjectionTypeToString(ProjectionType type);

}  // namespace Orbel

#endif
