// The moving cover art effects as a user sees them: the real player, headless, with the effect
// chosen in the preference file and a four-quadrant cover; the frames it writes are read back.
// The frames of the last run stay in <build>/test-output/PlayerCoverArtEffectsTest to look at.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "PlayerTestSupport.h"
#include "TestPictureFiles.h"

using namespace PlayerTest;

namespace {

constexpr int kFramesPerSecond = 2;
// Long enough for frames seconds apart between the fade-in and the fade-out (last 5 s). The
// fade-in (5 s) starts again when the answer to the lyrics request (none here) reaches the
// stage: asked 2 s into the track, it is there four frames (2 s at 2 fps) later, so the cover
// stands still from 9 s on.
constexpr double kTrackSeconds = 20.0;
constexpr uint32_t kCanvasWidth = 320;
constexpr uint32_t kCanvasHeight = 240;
constexpr double kEarlier = 9.5;
constexpr double kLater = 14.0;

struct Rgb {
    int r, g, b;
};

Rgb rgbAt(const Picture& frame, uint32_t x, uint32_t y) {
    const uint8_t* p = frame.pixel(x, y);
    return {p[0], p[1], p[2]};
}

int distance(const Rgb& a, const Rgb& b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

/// The share of pixels that differ clearly between two frames of the same size.
double shareOfDifferentPixels(const Picture& a, const Picture& b) {
    std::size_t different = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x)
            if (distance(rgbAt(a, x, y), rgbAt(b, x, y)) > 60) ++different;
    return static_cast<double>(different) / (static_cast<double>(a.width) * a.height);
}

/// The share of pixels near a quadrant colour of the cover, as it shows faded to at least a third.
double shareOfCoverColour(const Picture& frame, uint32_t word) {
    const Rgb full{static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                   static_cast<int>(word & 0xFF)};
    std::size_t near = 0;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const Rgb c = rgbAt(frame, x, y);
            // The same hue at any brightness from a third up: c = k x full for one k.
            const int brightest = std::max({full.r, full.g, full.b});
            const double k = static_cast<double>(std::max({c.r, c.g, c.b})) / brightest;
            if (k < 0.33) continue;
            const Rgb scaled{static_cast<int>(full.r * k), static_cast<int>(full.g * k), static_cast<int>(full.b * k)};
            if (distance(c, scaled) < 40) ++near;
        }
    return static_cast<double>(near) / (static_cast<double>(frame.width) * frame.height);
}

/// The pixel at a polar position around the canvas centre (angle in degrees, counter-clockwise
/// from the right, y up as on the stage).
Rgb polar(const Picture& frame, double radius, double degrees) {
    const double angle = degrees * M_PI / 180.0;
    const double x = frame.width / 2.0 + radius * std::cos(angle);
    const double y = frame.height / 2.0 - radius * std::sin(angle);
    return rgbAt(frame, static_cast<uint32_t>(std::lround(x)), static_cast<uint32_t>(std::lround(y)));
}

/// Runs the player once per effect and keeps its frames for all tests of the suite.
class EffectRuns {
public:
    static EffectRuns& get() {
        static EffectRuns runs;
        return runs;
    }
    std::string framesOf(const std::string& effect) {
        auto known = folders.find(effect);
        if (known != folders.end()) return known->second;
        const std::string config = folder / (effect + "-config");
        const std::string frames = folder / (effect + "-frames");
        ::mkdir(config.c_str(), 0700);
        // The effect is chosen where a user chooses it: in the preference file.
        // The title is hidden so that the effect alone fills the canvas around its centre.
        writeFile(config + "/preferences.conf",
                  "kCoverArtEffectPref = string \"" + effect + "\"\nkHideTrackInfoPref = bool true\n");
        RunResult run = runProgram({QUORVANE_PLAYER_PROGRAM, "--headless", "--plugin", QUORVANE_BUNDLE_DIR,
                                    "--config-dir", config, "--cover", folder / "cover.png", "--size", "320x240",
                                    "--fps", std::to_string(kFramesPerSecond), "--output", frames,
                                    folder / "track.wav"},
                                   {"DISPLAY="}, folder.path, 300.0);
        EXPECT_EQ(run.exitStatus, 0) << run.errors;
        keepForLooking(effect, frames);
        folders[effect] = frames;
        return frames;
    }
    Picture frame(const std::string& effect, double seconds) {
        char name[32];
        std::snprintf(name, sizeof(name), "/frame-%06d.png", static_cast<int>(seconds * kFramesPerSecond) + 1);
        Picture picture;
        EXPECT_TRUE(readPng(framesOf(effect) + name, picture)) << effect << " at " << seconds << " s";
        return picture;
    }

private:
    EffectRuns() {
        writeSineFile(folder / "track.wav", kTrackSeconds, 22050, 220.0, 330.0, 0.3);
        QuorvaneTest::TestPicture cover = QuorvaneTest::makeQuadrantPicture(200, 200, false);
        QuorvaneTest::writeFile(folder / "cover.png", QuorvaneTest::encodePNG(cover, QuorvaneTest::PNGKind::kTrueColour));
    }
    void keepForLooking(const std::string& effect, const std::string& frames) {
        const std::string output = std::string(QUORVANE_TEST_OUTPUT_DIR) + "/PlayerCoverArtEffectsTest";
        ::mkdir(QUORVANE_TEST_OUTPUT_DIR, 0755);
        ::mkdir(output.c_str(), 0755);
        for (double seconds : {kEarlier, kLater}) {
            char name[32];
            std::snprintf(name, sizeof(name), "/frame-%06d.png", static_cast<int>(seconds * kFramesPerSecond) + 1);
            writeFile(output + "/" + effect + "-" + std::to_string(static_cast<int>(seconds)) + "s.png",
                      readFile(frames + name));
        }
    }

    TemporaryFolder folder;
    std::map<std::string, std::string> folders;
};

class PlayerCoverArtEffectsTest : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(PlayerCoverArtEffectsTest, MovesShowsTheCoversColoursAndDiffersFromThePlainCover) {
    const std::string effect = GetParam();
    EffectRuns& runs = EffectRuns::get();
    const Picture earlier = runs.frame(effect, kEarlier);
    const Picture later = runs.frame(effect, kLater);
    const Picture plain = runs.frame("None", kLater);
    ASSERT_EQ(later.width, kCanvasWidth);
    ASSERT_EQ(later.height, kCanvasHeight);

    // The plain cover stands still once faded in; the effect moves.
    EXPECT_LT(shareOfDifferentPixels(runs.frame("None", kEarlier), plain), 0.001);
    // The kaleidoscope's drift takes random steps and can move less than 1% of the pixels in
    // these five seconds; a still picture differs by less than the plain cover's 0.1%.
    EXPECT_GT(shareOfDifferentPixels(earlier, later), 0.003) << effect << " does not move";
    EXPECT_GT(shareOfDifferentPixels(later, plain), 0.05) << effect << " looks like the plain cover";
    for (uint32_t colour : {QuorvaneTest::kQuadrantTopLeft, QuorvaneTest::kQuadrantTopRight,
                            QuorvaneTest::kQuadrantBottomLeft, QuorvaneTest::kQuadrantBottomRight}) {
        EXPECT_GT(shareOfCoverColour(later, colour), 0.003) << effect << std::hex << " lacks the colour " << colour;
    }
}

INSTANTIATE_TEST_SUITE_P(MovingEffects, PlayerCoverArtEffectsTest,
                         ::testing::Values("Cuboid", "Vertigo", "Kaleidoscope"));

TEST(PlayerCoverArtEffectsUprightTest, VertigoCopiesAreUprightAndGrowFromTheCentre) {
    EffectRuns& runs = EffectRuns::get();
    const Picture earlier = runs.frame("Vertigo", kEarlier);
    const Picture later = runs.frame("Vertigo", kLater);
    // Every copy is centred, so around the centre each quadrant shows its own colour: red top
    // left, green top right, blue bottom left, yellow bottom right.
    for (const Picture* frame : {&earlier, &later}) {
        const uint32_t cx = kCanvasWidth / 2, cy = kCanvasHeight / 2, d = 8;
        const Rgb topLeft = rgbAt(*frame, cx - d, cy - d), topRight = rgbAt(*frame, cx + d, cy - d);
        const Rgb bottomLeft = rgbAt(*frame, cx - d, cy + d), bottomRight = rgbAt(*frame, cx + d, cy + d);
        EXPECT_GT(topLeft.r, 2 * std::max(topLeft.g, topLeft.b));
        EXPECT_GT(topRight.g, 2 * std::max(topRight.r, topRight.b));
        EXPECT_GT(bottomLeft.b, 2 * std::max(bottomLeft.r, bottomLeft.g));
        EXPECT_GT(std::min(bottomRight.r, bottomRight.g), 2 * bottomRight.b);
    }
    // The oldest copy has grown: the lit area widens.
    auto litWidth = [](const Picture& frame) {
        uint32_t first = frame.width, last = 0;
        for (uint32_t x = 0; x < frame.width; ++x) {
            const Rgb c = rgbAt(frame, x, frame.height / 2);
            if (c.r + c.g + c.b > 30) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        return last >= first ? last - first : 0u;
    };
    EXPECT_GT(litWidth(later), litWidth(earlier) + 20);
}

TEST(PlayerCoverArtEffectsMirrorTest, NeighbouringKaleidoscopeTrianglesAreMirrorImages) {
    const Picture frame = EffectRuns::get().frame("Kaleidoscope", kLater);
    // The centre hexagon sits on the canvas centre, its six triangles meeting there; its radius
    // is a quarter of the canvas height. Across each shared edge (every 60 degrees) the pixel at
    // the edge's angle plus an offset matches the one at the angle minus the offset.
    const double hexagonRadius = kCanvasHeight / 4.0;
    int compared = 0, mirrored = 0, varied = 0;
    for (int edge = 0; edge < 6; ++edge) {
        for (double radius = 0.3 * hexagonRadius; radius <= 0.8 * hexagonRadius; radius += 3.0) {
            for (double offset = 6.0; offset <= 24.0; offset += 6.0) {
                const Rgb one = polar(frame, radius, edge * 60.0 + offset);
                const Rgb other = polar(frame, radius, edge * 60.0 - offset);
                ++compared;
                if (distance(one, other) <= 45) ++mirrored;
                if (distance(one, polar(frame, radius, edge * 60.0 + 30.0)) > 90) ++varied;
            }
        }
    }
    EXPECT_GT(mirrored, compared * 9 / 10) << mirrored << " of " << compared;
    EXPECT_GT(varied, compared / 10) << "a uniform picture would be its own mirror image";
}
