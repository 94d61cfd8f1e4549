#include "CoverArtGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "VisualColorTools.h"
#include "VisualFontManager.h"
#include "VisualPreferences.h"
#include "VisualTextHash.h"
#include "VisualTextRenderer.h"

namespace Orbel {

namespace {

constexpr double kTwoPi = 2.0 * M_PI;
// Sizes as shares of the side, so that the layout holds at any kSide.
constexpr double kTextWidthShare = 0.84;
constexpr double kTextBottomMarginShare = 0.08;
constexpr double kAlbumFontShare = 0.1;
constexpr double kArtistFontShare = 0.055;
constexpr double kSmallestFontShare = 0.04;
// The album's lines may take this much of the height before its font shrinks.
constexpr double kAlbumHeightShare = 0.32;
constexpr double kShadowOpacity = 0.6;
constexpr int kShadowBlurRadius = 4;
constexpr int kShadowOffset = 3;

struct Color {
    double r = 0.0, g = 0.0, b = 0.0;
};

Color mix(const Color& from, const Color& to, double share) {
    return {from.r + (to.r - from.r) * share, from.g + (to.g - from.g) * share, from.b + (to.b - from.b) * share};
}

double smoothStep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

/// Every choice of the picture, drawn in order from the names' seed (splitmix64): the same names
/// always make the same choices.
class NameChoices {
public:
    explicit NameChoices(uint64_t seed) : state(seed) {}
    /// 0 <= value < 1.
    double next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) / 9007199254740992.0;
    }
    double between(double low, double high) { return low + (high - low) * next(); }
    int below(int count) { return std::min(count - 1, static_cast<int>(next() * count)); }

private:
    uint64_t state;
};

std::string trimmed(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

/// A unit separator between the names keeps "ab" + "c" apart from "a" + "bc".
uint64_t seedOfNames(const std::string& artist, const std::string& album) {
    return VisualTextHash::of(artist + '\x1F' + album);
}

/// At most kMaximumNameBytes, cut before a UTF-8 continuation byte, with an ellipsis.
std::string shortened(const std::string& name) {
    if (name.size() <= CoverArtGenerator::kMaximumNameBytes) return name;
    std::size_t end = CoverArtGenerator::kMaximumNameBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end) + "\xE2\x80\xA6";
}

Color colorOfHSL(double hue, double saturation, double lightness) {
    Color color;
    VisualColorTools::HSLToRGB(hue, saturation, lightness, &color.r, &color.g, &color.b);
    return color;
}

/// Five colours around one hue: two dark ones for the ground, two lively ones and an accent,
/// their hues apart by one of the classic schemes (neighbours, complement, triad, split).
struct Palette {
    Color deep, dark, middle, bright, accent;

    explicit Palette(NameChoices& choices) {
        static const double kSchemeOffsets[] = {0.12, 0.5, 1.0 / 3.0, 0.42};
        const double hue = choices.next();
        const double offset = kSchemeOffsets[choices.below(4)];
        deep = colorOfHSL(hue, choices.between(0.55, 0.8), choices.between(0.07, 0.13));
        dark = colorOfHSL(hue + offset * 0.5, choices.between(0.6, 0.85), choices.between(0.2, 0.3));
        middle = colorOfHSL(hue + offset, choices.between(0.65, 0.9), choices.between(0.42, 0.55));
        bright = colorOfHSL(hue - 0.08, choices.between(0.7, 0.95), choices.between(0.58, 0.68));
        // Opposite the middle of the two: a third hue in every scheme.
        accent = colorOfHSL(hue + offset * 0.5 + 0.5, choices.between(0.75, 0.95), choices.between(0.6, 0.72));
    }

    const Color& lively(int index) const {
        const Color* colors[] = {&middle, &bright, &accent};
        return *colors[index % 3];
    }
};

/// The picture while it is painted: colours as doubles, rows from the top.
class Canvas {
public:
    explicit Canvas(uint32_t aSide) : side(aSide), pixels(static_cast<std::size_t>(aSide) * aSide) {}

    uint32_t getSide() const { return side; }
    Color& at(uint32_t x, uint32_t y) { return pixels[static_cast<std::size_t>(y) * side + x]; }
    void blend(uint32_t x, uint32_t y, const Color& color, double opacity) {
        if (opacity <= 0.0) return;
        Color& pixel = at(x, y);
        pixel = mix(pixel, color, std::min(opacity, 1.0));
    }

    /// Calls paint(x, y, px, py) for every pixel of the box (clipped to the canvas), px and py
    /// being the pixel's centre in shares of the side.
    template <typename Paint>
    void forEachPixel(double left, double top, double right, double bottom, Paint paint) {
        const uint32_t x0 = clampedPixel(left), x1 = clampedPixel(right), y0 = clampedPixel(top),
                       y1 = clampedPixel(bottom);
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) paint(x, y, (x + 0.5) / side, (y + 0.5) / side);
    }
    template <typename Paint>
    void forEachPixel(Paint paint) {
        forEachPixel(0.0, 0.0, 1.0, 1.0, paint);
    }

    /// Opaque premultiplied words, bottom row first.
    void writeTo(uint32_t* words) const {
        auto byteOf = [](double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); };
        for (uint32_t y = 0; y < side; ++y) {
            const Color* row = &pixels[static_cast<std::size_t>(y) * side];
            uint32_t* out = words + static_cast<std::size_t>(side - 1 - y) * side;
            for (uint32_t x = 0; x < side; ++x)
                out[x] = VisualColorTools::getPixelColor(0xFF, byteOf(row[x].r), byteOf(row[x].g), byteOf(row[x].b));
        }
    }

private:
    uint32_t clampedPixel(double share) const {
        return static_cast<uint32_t>(std::clamp(std::floor(share * side), 0.0, static_cast<double>(side)));
    }

    uint32_t side;
    std::vector<Color> pixels;
};

/// How much of a pixel lies inside a shape whose edge is at signed distance 0 (negative inside),
/// the distance in shares of the side: a one-pixel soft edge instead of stairs.
double coverage(double signedDistance, uint32_t side) {
    return std::clamp(0.5 - signedDistance * side, 0.0, 1.0);
}

void paintGround(Canvas& canvas, const Palette& palette, NameChoices& choices) {
    const double angle = choices.next() * kTwoPi;
    const double dx = std::cos(angle), dy = std::sin(angle);
    canvas.forEachPixel([&](uint32_t x, uint32_t y, double px, double py) {
        const double along = (px - 0.5) * dx + (py - 0.5) * dy + 0.5;
        canvas.at(x, y) = mix(palette.deep, palette.dark, smoothStep(0.0, 1.0, along));
    });
}

/// Wide soft lights that melt into the ground.
void paintGlows(Canvas& canvas, const Palette& palette, NameChoices& choices) {
    const int count = 3 + choices.below(2);
    const int firstColor = choices.below(3);
    for (int index = 0; index < count; ++index) {
        const double cx = choices.between(0.05, 0.95), cy = choices.between(0.05, 0.8);
        const double radius = choices.between(0.3, 0.65);
        const double strength = choices.between(0.45, 0.75);
        const Color& color = palette.lively(firstColor + index);  // each lively colour glows somewhere
        canvas.forEachPixel(cx - radius, cy - radius, cx + radius, cy + radius,
                            [&](uint32_t x, uint32_t y, double px, double py) {
                                const double distance = std::hypot(px - cx, py - cy) / radius;
                                if (distance < 1.0) canvas.blend(x, y, color, strength * (1.0 - distance) * (1.0 - distance));
                            });
    }
}

void paintRings(Canvas& canvas, const Palette& palette, NameChoices& choices) {
    const double cx = choices.between(0.2, 0.8), cy = choices.between(0.15, 0.6);
    const int count = 4 + choices.below(4);
    const double spacing = choices.between(0.045, 0.08);
    const double width = spacing * choices.between(0.3, 0.6);
    const double opacity = choices.between(0.35, 0.6);
    const double outer = spacing * count + width;
    canvas.forEachPixel(cx - outer, cy - outer, cx + outer, cy + outer, [&](uint32_t x, uint32_t y, double px, double py) {
        const double distance = std::hypot(px - cx, py - cy);
        const int ring = static_cast<int>(std::lround(distance / spacing));
        if (ring < 1 || ring > count) return;
        const double fromCentreLine = std::fabs(distance - ring * spacing) - width / 2.0;
        canvas.blend(x, y, palette.lively(ring), opacity * coverage(fromCentreLine, canvas.getSide()));
    });
}

void paintBands(Canvas& canvas, const Palette& palette, NameChoices& choices) {
    const double angle = choices.between(0.15, 0.85) * M_PI;
    const double dx = std::cos(angle), dy = std::sin(angle);
    const int count = 3 + choices.below(4);
    for (int index = 0; index < count; ++index) {
        const double centre = choices.between(-0.6, 0.6), halfWidth = choices.between(0.02, 0.12);
        const double opacity = choices.between(0.25, 0.55);
        const Color& color = palette.lively(index + choices.below(3));
        canvas.forEachPixel([&](uint32_t x, uint32_t y, double px, double py) {
            const double across = (px - 0.5) * dx + (py - 0.5) * dy;
            canvas.blend(x, y, color, opacity * coverage(std::fabs(across - centre) - halfWidth, canvas.getSide()));
        });
    }
}

void paintDiscs(Canvas& canvas, const Palette& palette, NameChoices& choices) {
    const int count = 5 + choices.below(5);
    for (int index = 0; index < count; ++index) {
        const double cx = choices.next(), cy = choices.between(0.0, 0.75), radius = choices.between(0.04, 0.2);
        const double opacity = choices.between(0.3, 0.65);
        const Color& color = palette.lively(index);
        canvas.forEachPixel(cx - radius - 0.01, cy - radius - 0.01, cx + radius + 0.01, cy + radius + 0.01,
                            [&](uint32_t x, uint32_t y, double px, double py) {
                                const double edge = std::hypot(px - cx, py - cy) - radius;
                                canvas.blend(x, y, color, opacity * coverage(edge, canvas.getSide()));
                            });
    }
}

/// A sun setting over water: a disc resting on the horizon, its colour running from one lively
/// colour at the top to another at the water, cut by gaps that widen towards the horizon, and
/// below it a faint rippled reflection that fades with the depth.
void paintHorizon(Canvas& canvas, const Palette& palette, NameChoices& choices) {
    const double cx = choices.between(0.3, 0.7);
    const double horizon = choices.between(0.5, 0.6);
    const double radius = choices.between(0.24, 0.34);
    const int firstColor = choices.below(3);
    const Color& top = palette.lively(firstColor);
    const Color& bottom = palette.lively(firstColor + 1);
    const double stripePeriod = radius * choices.between(0.11, 0.15);
    const double reflectionDepth = radius * 0.6;
    const uint32_t side = canvas.getSide();
    // The sun's colour and cover at a height above the horizon (0 at the water, 1 at its top).
    auto sunAt = [&](double px, double height, Color& color) {
        const double edge = std::hypot(px - cx, height * radius) - radius;
        double cover = coverage(edge, side);
        const double share = std::clamp(height, 0.0, 1.0);
        color = mix(bottom, top, smoothStep(0.0, 1.0, share));
        // The lower half is cut by gaps that widen towards the water.
        const double gapShare = 0.55 * std::max(0.0, 0.5 - share) / 0.5;
        if (gapShare > 0.0) {
            const double phase = std::fmod(height * radius, stripePeriod) / stripePeriod;
            cover *= std::clamp((phase - gapShare) * stripePeriod * side, 0.0, 1.0);
        }
        return cover;
    };
    canvas.forEachPixel(cx - radius - 0.01, horizon - radius - 0.01, cx + radius + 0.01, horizon,
                        [&](uint32_t x, uint32_t y, double px, double py) {
                            Color color;
                            const double cover = sunAt(px, (horizon - py) / radius, color);
                            canvas.blend(x, y, color, 0.9 * cover);
                        });
    // The water line, brightest beneath the sun.
    canvas.forEachPixel(0.0, horizon - 0.004, 1.0, horizon + 0.004, [&](uint32_t x, uint32_t y, double px, double py) {
        const double nearSun = std::max(0.0, 1.0 - std::fabs(px - cx) / (radius * 2.5));
        canvas.blend(x, y, top, (0.15 + 0.5 * nearSun) * coverage(std::fabs(py - horizon) - 0.0015, side));
    });
    canvas.forEachPixel(cx - radius - 0.01, horizon, cx + radius + 0.01, horizon + reflectionDepth,
                        [&](uint32_t x, uint32_t y, double px, double py) {
                            const double depth = (py - horizon) / reflectionDepth;
                            // Ripples move each row a little sideways.
                            const double ripple = 0.012 * std::sin(depth * 38.0);
                            Color color;
                            const double cover = sunAt(px + ripple, depth * 1.4, color);
                            canvas.blend(x, y, color, 0.35 * (1.0 - depth) * (1.0 - depth) * cover);
                        });
}

void paintMotif(Canvas& canvas, const Palette& palette, NameChoices& choices) {
    switch (choices.below(4)) {
        case 0: paintRings(canvas, palette, choices); break;
        case 1: paintBands(canvas, palette, choices); break;
        case 2: paintDiscs(canvas, palette, choices); break;
        default: paintHorizon(canvas, palette, choices); break;
    }
}

/// Darker towards the corners, and towards the bottom where the names stand, so that they read.
void paintShade(Canvas& canvas) {
    const Color black;
    canvas.forEachPixel([&](uint32_t x, uint32_t y, double px, double py) {
        const double fromCentre = std::hypot(px - 0.5, py - 0.45) / 0.75;
        const double vignette = 0.45 * fromCentre * fromCentre;
        const double bottom = 0.5 * smoothStep(0.45, 1.0, py);
        canvas.blend(x, y, black, std::max(vignette, bottom));
    });
}

/// A text laid out in its bitmap: the words as the engine draws them and their place.
struct TextBlock {
    std::vector<uint32_t> words;  // premultiplied, bottom row first, as the engine renders
    uint32_t width = 0, height = 0;
    bool isEmpty() const { return height == 0; }
    /// Coverage 0..1 of a pixel counted from the block's top left corner.
    double coverageAt(uint32_t x, uint32_t y) const {
        return (words[static_cast<std::size_t>(height - 1 - y) * width + x] >> 24) / 255.0;
    }
};

/// The text wrapped at the width, in the family, at the largest size from fontSize down to
/// smallestSize whose lines fit the height.
TextBlock layOutText(const std::string& text, const char* family, double fontSize, double smallestSize,
                     uint32_t width, uint32_t maximumHeight) {
    TextBlock block;
    VisualTextRenderer* renderer = VisualTextRenderer::getInstance();
    if (text.empty() || !renderer) return block;
    VisualTextRenderer::Style style{family, fontSize, 1.0, 1.0, 1.0, VisualTextRenderer::kCenterAligned};
    VisualTextRenderer::Extents extents{};
    for (;;) {
        if (!renderer->measureText(text.c_str(), style, width, &extents)) return block;
        if (extents.logicalSize.height <= maximumHeight || style.fontSize * 0.85 < smallestSize) break;
        style.fontSize *= 0.85;
    }
    const auto height = static_cast<uint32_t>(std::min<uint64_t>(extents.logicalSize.height, maximumHeight));
    if (height == 0) return block;
    block.words.assign(static_cast<std::size_t>(width) * height, 0);
    if (!renderer->renderText(text.c_str(), style, width, height, block.words.data())) return block;
    block.width = width;
    block.height = height;
    return block;
}

/// The shadow's opacity at every pixel of the block, grown by the blur radius on each side: the
/// coverage spread with two passes of a box blur.
std::vector<double> shadowOf(const TextBlock& block, uint32_t& shadowWidth, uint32_t& shadowHeight) {
    const int radius = kShadowBlurRadius;
    shadowWidth = block.width + 2 * radius;
    shadowHeight = block.height + 2 * radius;
    std::vector<double> shadow(static_cast<std::size_t>(shadowWidth) * shadowHeight, 0.0);
    for (uint32_t y = 0; y < block.height; ++y)
        for (uint32_t x = 0; x < block.width; ++x)
            shadow[static_cast<std::size_t>(y + radius) * shadowWidth + x + radius] = block.coverageAt(x, y);
    std::vector<double> pass(shadow.size());
    auto blur = [&](bool horizontally) {
        const uint32_t lines = horizontally ? shadowHeight : shadowWidth;
        const uint32_t length = horizontally ? shadowWidth : shadowHeight;
        for (uint32_t line = 0; line < lines; ++line) {
            auto index = [&](int along) {
                return horizontally ? static_cast<std::size_t>(line) * shadowWidth + along
                                    : static_cast<std::size_t>(along) * shadowWidth + line;
            };
            for (int along = 0; along < static_cast<int>(length); ++along) {
                double sum = 0.0;
                for (int offset = -radius; offset <= radius; ++offset) {
                    const int at = along + offset;
                    if (at >= 0 && at < static_cast<int>(length)) sum += shadow[index(at)];
                }
                pass[index(along)] = sum / (2 * radius + 1);
            }
        }
        shadow.swap(pass);
    };
    for (int round = 0; round < 2; ++round) {
        blur(true);
        blur(false);
    }
    return shadow;
}

/// The block with its soft shadow, its top left corner at (left, top).
void paintTextBlock(Canvas& canvas, const TextBlock& block, uint32_t left, uint32_t top, const Color& color) {
    uint32_t shadowWidth = 0, shadowHeight = 0;
    const std::vector<double> shadow = shadowOf(block, shadowWidth, shadowHeight);
    const Color black;
    const uint32_t side = canvas.getSide();
    for (uint32_t y = 0; y < shadowHeight; ++y) {
        for (uint32_t x = 0; x < shadowWidth; ++x) {
            const int64_t cx = static_cast<int64_t>(left) + x - kShadowBlurRadius + kShadowOffset;
            const int64_t cy = static_cast<int64_t>(top) + y - kShadowBlurRadius + kShadowOffset;
            if (cx < 0 || cy < 0 || cx >= side || cy >= side) continue;
            canvas.blend(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), black,
                         kShadowOpacity * shadow[static_cast<std::size_t>(y) * shadowWidth + x]);
        }
    }
    for (uint32_t y = 0; y < block.height && top + y < side; ++y)
        for (uint32_t x = 0; x < block.width && left + x < side; ++x)
            canvas.blend(left + x, top + y, color, block.coverageAt(x, y));
}

/// The album's name above the artist's, centred, standing on the lower margin.
void paintNames(Canvas& canvas, const Palette& palette, const std::string& title, const std::string& byline) {
    char preferredFont[VisualPreferences::kPrefCharValueBufferSize] = {0};
    VisualPreferences::getValue(VisualPreferences::kTrackInfoFont, preferredFont);
    char family[VisualFontManager::kFontNameCapacity] = {0};
    VisualFontManager::getUsableFontName(preferredFont, family, sizeof(family));
    const double side = canvas.getSide();
    const auto width = static_cast<uint32_t>(side * kTextWidthShare);
    const TextBlock titleBlock = layOutText(title, family, side * kAlbumFontShare, side * kSmallestFontShare, width,
                                            static_cast<uint32_t>(side * kAlbumHeightShare));
    const TextBlock bylineBlock = layOutText(byline, family, side * kArtistFontShare, side * kSmallestFontShare,
                                             width, static_cast<uint32_t>(side * kArtistFontShare * 2.6));
    const auto left = static_cast<uint32_t>((side - width) / 2.0);
    auto top = static_cast<uint32_t>(side * (1.0 - kTextBottomMarginShare));
    if (!bylineBlock.isEmpty()) {
        top -= bylineBlock.height;
        paintTextBlock(canvas, bylineBlock, left, top, mix(palette.bright, Color{1.0, 1.0, 1.0}, 0.55));
    }
    if (!titleBlock.isEmpty()) {
        top -= titleBlock.height;
        paintTextBlock(canvas, titleBlock, left, top, Color{1.0, 1.0, 1.0});
    }
}

}  // namespace

bool CoverArtGenerator::namesAreBlank(const std::string& artist, const std::string& album, const std::string& title) {
    return trimmed(artist).empty() && trimmed(album).empty() && trimmed(title).empty();
}

bool CoverArtGenerator::paint(const std::string& artist, const std::string& album, const std::string& title,
                              VisualImageDecoder::Picture& picture) {
    if (namesAreBlank(artist, album, title)) return false;
    const std::string artistName = shortened(trimmed(artist));
    // A single without an album is its own album.
    const std::string albumName = shortened(trimmed(trimmed(album).empty() ? title : album));
    VisualImageDecoder::PixelBuffer words = VisualImageDecoder::allocatePixels(kSide, kSide);
    if (!words) return false;

    NameChoices choices(seedOfNames(artistName, albumName));
    const Palette palette(choices);
    Canvas canvas(kSide);
    paintGround(canvas, palette, choices);
    paintGlows(canvas, palette, choices);
    paintMotif(canvas, palette, choices);
    paintShade(canvas);
    // A track without an album shows its artist as the title.
    if (albumName.empty())
        paintNames(canvas, palette, artistName, std::string());
    else
        paintNames(canvas, palette, albumName, artistName);

    canvas.writeTo(words.get());
    picture.pixels = std::move(words);
    picture.width = kSide;
    picture.height = kSide;
    return true;
}

}  // namespace Orbel
