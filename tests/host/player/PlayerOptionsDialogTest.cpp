// The options dialog from the player, end to end: quorvane-player in a real X11 window under
// Xvfb with the real plug-in bundle. Key o opens the dialog titled "Quorvane Options" while the
// visualizer draws on; a key press in the dialog hides the cover, which is stored at once and
// leaves the following frames without it; the player then quits cleanly with the dialog open.
// A picture of the dialog goes to the test output (docs/options-dialog.png is one of them).

// GoogleTest before Xlib: Xlib's macros (None, Bool) would break GoogleTest's templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "PlayerTestSupport.h"
#include "PngEncoder.h"
#include "TestPictureFiles.h"
#include "XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "X11TestWindows.h"

using PlayerTest::TemporaryFolder;
using QuorvaneTest::findWindow;
using QuorvaneTest::firstChild;
using QuorvaneTest::pressKey;

namespace {

constexpr int kViewWidth = 320;
constexpr int kViewHeight = 240;

bool waitFor(const std::function<bool()>& condition, double seconds = 20.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

/// A window's pixels as 8-bit RGB rows from the top; empty when it cannot be read.
std::vector<uint8_t> capture(Display* display, Window window, int& width, int& height) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return {};
    width = attributes.width;
    height = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* out = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            out[0] = static_cast<uint8_t>(pixel >> 16);
            out[1] = static_cast<uint8_t>(pixel >> 8);
            out[2] = static_cast<uint8_t>(pixel);
        }
    XDestroyImage(image);
    return rgb;
}

/// Red of the cover's top left quadrant in the view (the quadrant picture's red, 0xE0, when the
/// cover is fully shown; the stage around it is black).
int coverRed(Display* display, Window view) {
    int width = 0, height = 0;
    const std::vector<uint8_t> rgb = capture(display, view, width, height);
    if (rgb.empty() || width != kViewWidth || height != kViewHeight) return -1;
    const int x = kViewWidth / 2 - 50, y = kViewHeight / 2 - 50;
    return rgb[(static_cast<std::size_t>(y) * width + x) * 3];
}

/// Runs a helper program to its end; its output goes to a folder of its own.
int run(const std::vector<std::string>& arguments, const std::string& display, const std::string& folder) {
    ::mkdir(folder.c_str(), 0700);
    PlayerTest::Program program(arguments, {"DISPLAY=" + display}, folder);
    return program.wait(20.0).exitStatus;
}

}  // namespace

TEST(PlayerOptionsDialogTest, KeyOOpensTheDialogWhoseChangesTheRunningVisualizerFollows) {
    const std::string xvfb = QuorvaneTest::XvfbServer::findProgram();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb): the dialog is not tested";
    if (!PlayerTest::programExists("xdotool")) GTEST_SKIP() << "xdotool is not installed: the dialog is not tested";
    TemporaryFolder folder;
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "track.wav", 60.0, 22050, 220.0, 330.0, 0.3));
    QuorvaneTest::writeFile(folder / "cover.png",
                            QuorvaneTest::encodePNG(QuorvaneTest::makeQuadrantPicture(200, 200, false),
                                                    QuorvaneTest::PNGKind::kTrueColour));
    QuorvaneTest::XvfbServer server;
    ASSERT_EQ(server.start(xvfb, "1024x768x24"), "");
    const std::string displayName = server.getDisplayName();
    Display* display = XOpenDisplay(displayName.c_str());
    ASSERT_NE(display, nullptr);

    PlayerTest::Program player(
        {QUORVANE_PLAYER_PROGRAM, "--plugin", QUORVANE_BUNDLE_DIR, "--config-dir", folder / "config", "--cover",
         folder / "cover.png", "--size", std::to_string(kViewWidth) + "x" + std::to_string(kViewHeight), "--pref",
         "kFadeInTimeOnPlayInMS=300", folder / "track.wav"},
        {"DISPLAY=" + displayName, "DBUS_SESSION_BUS_ADDRESS=", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"},
        folder.path);
    Window window = 0, view = 0;
    ASSERT_TRUE(waitFor([&] {
        window = findWindow(display, "Quorvane Player");
        view = window ? firstChild(display, window) : 0;
        return view != 0;
    })) << "no player window with the plug-in's view inside";
    ASSERT_TRUE(waitFor([&] { return coverRed(display, view) > 0xC0; })) << "the cover is not shown";

    pressKey(display, view, XK_o);
    Window dialog = 0;
    ASSERT_TRUE(waitFor([&] { return (dialog = findWindow(display, "Quorvane Options")) != 0; }))
        << "no window titled \"Quorvane Options\"";
    char* title = nullptr;
    ASSERT_TRUE(XFetchName(display, dialog, &title) && title);
    EXPECT_STREQ(title, "Quorvane Options");
    XFree(title);

    // The picture of the dialog as it opens on the stored (default) preferences, once GTK has
    // painted it (a window is black until then; the dialog's theme is light).
    int width = 0, height = 0;
    std::vector<uint8_t> picture;
    ASSERT_TRUE(waitFor([&] {
        picture = capture(display, dialog, width, height);
        const auto light = std::count_if(picture.begin(), picture.end(), [](uint8_t value) { return value > 160; });
        return width > 200 && height > 100 && light > static_cast<long>(picture.size() / 2);
    })) << "the dialog was not painted";
    const std::string outputFolder = std::string(QUORVANE_TEST_OUTPUT_DIR) + "/PlayerOptionsDialogTest";
    ::mkdir(QUORVANE_TEST_OUTPUT_DIR, 0755);
    ::mkdir(outputFolder.c_str(), 0755);
    std::string error;
    EXPECT_TRUE(QuorvaneHost::PngEncoder::writeFile(outputFolder + "/options-dialog.png", picture.data(),
                                                    static_cast<uint32_t>(width), static_cast<uint32_t>(height), 6,
                                                    error))
        << error;
    std::printf("dialog: %s/options-dialog.png\n", outputFolder.c_str());

    // The visualizer draws on behind the open dialog.
    EXPECT_GT(coverRed(display, view), 0xC0);

    // Alt+H is the cover pane's "Hide": a key press in the dialog, as a user types it.
    const std::string dialogId = std::to_string(dialog);
    EXPECT_EQ(run({"xdotool", "windowfocus", dialogId}, displayName, folder / "xdotool"), 0);
    EXPECT_EQ(run({"xdotool", "key", "--clearmodifiers", "alt+h"}, displayName, folder / "xdotool"), 0);
    const std::string preferenceFile = folder / "config/preferences.conf";
    EXPECT_TRUE(waitFor([&] {
        return PlayerTest::readFile(preferenceFile).find("kHideCoverArtPref = bool true") != std::string::npos;
    }, 10.0)) << "the preference file was not rewritten:\n" << PlayerTest::readFile(preferenceFile);
    EXPECT_TRUE(waitFor([&] { return coverRed(display, view) == 0; }, 10.0))
        << "the cover is still in the frames: " << coverRed(display, view);
    EXPECT_NE(findWindow(display, "Quorvane Options"), 0u) << "the dialog stays open";

    // q in the player's view quits, the dialog still open.
    pressKey(display, view, XK_q);
    const PlayerTest::RunResult result = player.wait(20.0);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.errors.find("AddressSanitizer"), std::string::npos) << result.errors;
    XCloseDisplay(display);
}
