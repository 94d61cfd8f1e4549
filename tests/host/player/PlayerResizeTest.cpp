// The picture follows the window: quorvane-player with the real plug-in in a window under Xvfb
// (started by the test) shows a four-colour cover; after the window is resized, as a user drags
// its corner, the cover must be square and centred at the new size. Its placement depends on the
// viewport and the camera, so a view that kept the old viewport draws it stretched or off-centre.

// GoogleTest before Xlib: Xlib's macros (None, Bool) would break GoogleTest's templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "PlayerTestSupport.h"
#include "PngEncoder.h"
#include "TestPictureFiles.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "X11TestWindows.h"
#include "XvfbServer.h"

using PlayerTest::TemporaryFolder;
using QuorvaneTest::findWindow;

namespace {

// Runs the condition at once, then about every 100 ms on the calling thread until it holds or the
// time is up. Side effects are part of the contract: callers let the condition fill captured
// variables, so after the return these hold what the last try saw, whether it succeeded or not.
bool waitFor(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One more try after the deadline, so that a condition that came true during the last sleep
    // still counts.
    return condition();
}

/// What the screen shows inside the window, as 0xRRGGBB rows from the top.
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // No bounds check: x and y must lie inside the shot. In a 640 wide shot at(5, 2) reads index 2
    // * 640 + 5 = 1285.
    uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Reads the pixels from the root window at the place where the window lies, which gives what is
// really on the screen. The window must lie wholly on the screen, or XGetImage raises an X error.
// When the attributes or the image can't be had, the shot stays 0x0 without pixels, which callers
// see as a wrong width.
Screenshot takeScreenshot(Display* display, Window window) {
    Screenshot shot;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return shot;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, attributes.width, attributes.height,
                              AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
    for (int row = 0; row < shot.height; ++row)
        for (int column = 0; column < shot.width; ++column)
            shot.pixels[static_cast<std::size_t>(row) * shot.width + column] = XGetPixel(image, column, row) & 0xFFFFFF;
    XDestroyImage(image);
    return shot;
}

// Edges are inclusive: left 10 and right 19 make a width of 10 and a centre of 14.5. The start
// values are inside out, so the first matching pixel sets all four edges, and a box that never got
// one answers false to found(). Width, height and centre mean something only when found() is true.
struct LitBox {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    bool found() const { return right >= left && bottom >= top; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    double centreX() const { return (left + right) / 2.0; }
    double centreY() const { return (top + bottom) / 2.0; }
};

// Compares red, green and blue separately, each with a tolerance of 40: against 0xFF, 0xD7 still
// passes and 0xD6 does not.
bool isNear(uint32_t pixel, uint32_t colour) {
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>(pixel >> shift & 0xFF) - static_cast<int>(colour >> shift & 0xFF)) > 40)
            return false;
    return true;
}

/// Where the fully faded-in cover lies: the pixels in one of its four quadrant colours (and not
/// in those of anything else on the stage).
LitBox findCover(const Screenshot& shot) {
    const uint32_t quadrants[] = {QuorvaneTest::kQuadrantTopLeft, QuorvaneTest::kQuadrantTopRight,
                                  QuorvaneTest::kQuadrantBottomLeft, QuorvaneTest::kQuadrantBottomRight};
    LitBox box;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t pixel = shot.at(x, y);
            if (std::none_of(std::begin(quadrants), std::end(quadrants),
                             [&](uint32_t colour) { return isNear(pixel, colour); }))
                continue;
            // The box spans all matching pixels, connected or not, so a single stray one far from
            // the cover widens it and spoils the square.
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    return box;
}

// Allows 3 pixels of error in squareness and in each centre coordinate, and wants the cover's
// shorter side above 70 % of the window's. At 1000x500 the centre must be near 500,250 and both
// sides over 350.
bool isSquareAndCentred(const LitBox& box, int width, int height) {
    return box.found() && std::abs(box.width() - box.height()) <= 3 && std::abs(box.centreX() - width / 2.0) <= 3.0 &&
           std::abs(box.centreY() - height / 2.0) <= 3.0 && std::min(box.width(), box.height()) > std::min(width, height) * 7 / 10;
}

// Unpacks each 0xRRGGBB value into three bytes for the encoder. The picture is only an aid for
// looking: a failed write does not change the test's result.
void saveScreenshot(const Screenshot& shot, const std::string& name) {
    std::vector<uint8_t> rgb(shot.pixels.size() * 3);
    for (std::size_t index = 0; index < shot.pixels.size(); ++index) {
        rgb[index * 3] = static_cast<uint8_t>(shot.pixels[index] >> 16);
        rgb[index * 3 + 1] = static_cast<uint8_t>(shot.pixels[index] >> 8);
        rgb[index * 3 + 2] = static_cast<uint8_t>(shot.pixels[index]);
    }
    const std::string outputFolder = std::string(QUORVANE_TEST_OUTPUT_DIR) + "/PlayerResizeTest";
    ::mkdir(QUORVANE_TEST_OUTPUT_DIR, 0755);
    ::mkdir(outputFolder.c_str(), 0755);
    std::string error;
    QuorvaneHost::PngEncoder::writeFile(outputFolder + "/" + name, rgb.data(), static_cast<uint32_t>(shot.width),
                                        static_cast<uint32_t>(shot.height), 6, error);
}

std::string describe(const LitBox& box) {
    return box.found() ? std::to_string(box.width()) + "x" + std::to_string(box.height()) + " centred at " +
                             std::to_string(box.centreX()) + "," + std::to_string(box.centreY())
                       : "no cover";
}

}  // namespace

TEST(PlayerResizeTest, AfterTheWindowIsResizedTheCoverIsSquareAndCentredAtTheNewSize) {
    const std::string xvfb = QuorvaneTest::XvfbServer::findProgram();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb): window not tested";
    TemporaryFolder folder;
    // The 60 s of sound outlast the 30 s and 20 s that the two waits for the picture may take.
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "track.wav", 60.0, 22050, 220.0, 330.0, 0.3));
    QuorvaneTest::writeFile(folder / "cover.png",
                            QuorvaneTest::encodePNG(QuorvaneTest::makeQuadrantPicture(200, 200, false),
                                                    QuorvaneTest::PNGKind::kTrueColour));

    // Declared before the player, so an early return from a failed assertion destroys the player
    // first and its display server afterwards.
    QuorvaneTest::XvfbServer server;
    ASSERT_EQ(server.start(xvfb, "1280x720x24"), "");
    const std::string displayName = server.getDisplayName();
    Display* display = XOpenDisplay(displayName.c_str());
    ASSERT_NE(display, nullptr);

    PlayerTest::Program player({QUORVANE_PLAYER_PROGRAM, "--plugin", QUORVANE_BUNDLE_DIR, "--config-dir",
                                folder / "config", "--cover", folder / "cover.png", "--size", "640x360",
                                // the cover alone, centred on the whole window
                                "--pref", "kHideTrackInfoPref=true", folder / "track.wav"},
                               {"DISPLAY=" + displayName, "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR="},
                               folder.path);
    Window window = 0;
    ASSERT_TRUE(waitFor([&] { return (window = findWindow(display, "Quorvane Player")) != 0; }, 20.0))
        << "no player window";

    // The cover fades in over five seconds; then it stands still.
    Screenshot shot;
    // A half-faded cover is too far from the quadrant colours to be found, so this wait also
    // covers the fade.
    const bool shownAtFirst = waitFor(
        [&] {
            shot = takeScreenshot(display, window);
            return shot.width == 640 && isSquareAndCentred(findCover(shot), 640, 360);
        },
        30.0);
    // Saved before the assertion, so that a failed run leaves its last picture too.
    saveScreenshot(shot, "before-resize.png");
    ASSERT_TRUE(shownAtFirst) << describe(findCover(shot));

    // XResizeWindow only queues the request; XSync sends it and waits until the server has handled
    // it. The player redraws in its own time, hence the polling that follows.
    XResizeWindow(display, window, 1000, 500);
    XSync(display, False);
    const bool followed = waitFor(
        [&] {
            shot = takeScreenshot(display, window);
            // The new window size alone is not enough: a cover still centred at 320,180 is 180
            // pixels left of the new centre, so the wait goes on until it is redrawn in place.
            return shot.width == 1000 && shot.height == 500 && isSquareAndCentred(findCover(shot), 1000, 500);
        },
        20.0);
    saveScreenshot(shot, "after-resize.png");
    // Expected, not asserted, so that the player is still stopped and the display closed below
    // after a failure.
    EXPECT_TRUE(followed) << describe(findCover(shot)) << " in a window of " << shot.width << "x" << shot.height;

    ::kill(player.getProcess(), SIGTERM);
    player.wait(20.0);
    XCloseDisplay(display);
}
