// quorvane-player in a real X11 window under Xvfb (started by the test): the window appears with
// the plug-in's view inside (a screenshot goes to the test output), keys pressed in the view reach
// the plug-in, and the keys it does not use reach the player.

// GoogleTest before Xlib: Xlib's macros (None, Bool) would break GoogleTest's templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "PlayerTestSupport.h"
#include "PngEncoder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "X11TestWindows.h"
#include "XvfbServer.h"

using PlayerTest::TemporaryFolder;
using QuorvaneTest::findWindow;
using QuorvaneTest::firstChild;
using QuorvaneTest::pressKey;

namespace {

bool waitFor(const std::function<bool()>& condition, double seconds = 10.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

/// Waits for the player's window of that title with the plug-in's view inside; the view, or 0.
Window waitForView(Display* display, const std::string& title, Window& window) {
    Window view = 0;
    waitFor([&] {
        window = findWindow(display, title);
        view = window ? firstChild(display, window) : 0;
        return view != 0;
    });
    return view;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(PlayerWindowTest, TheWindowShowsThePluginsViewAndKeysReachBoth) {
    const std::string xvfb = QuorvaneTest::XvfbServer::findProgram();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb): window not tested";
    TemporaryFolder folder;
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "sine.wav", 30.0, 22050, 441.0, 441.0));

    QuorvaneTest::XvfbServer server;
    ASSERT_EQ(server.start(xvfb, "640x480x24"), "");
    const std::string displayName = server.getDisplayName();
    Display* display = XOpenDisplay(displayName.c_str());
    ASSERT_NE(display, nullptr);

    const std::string logPath = folder / "log.txt";
    PlayerTest::Program player({QUORVANE_PLAYER_PROGRAM, "--plugin", QUORVANE_RECORDING_PLUGIN_DIR, "--size",
                                "320x240", folder / "sine.wav"},
                               {"DISPLAY=" + displayName, "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=",
                                "QUORVANE_RECORDING_PLUGIN_LOG=" + logPath},
                               folder.path);
    Window window = 0;
    const Window view = waitForView(display, "Quorvane Player - sine", window);
    ASSERT_NE(view, 0u) << "no player window with the plug-in's view inside";
    ASSERT_TRUE(waitFor([&] {
        const auto lines = PlayerTest::readLines(logPath);
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return PlayerTest::startsWith(line, "Vpls "); }) >= 5;
    })) << "no pulses";

    // The screenshot: the recording plug-in's sea-green view fills the player's window.
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, 640, 480, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    std::vector<uint8_t> rgb(640 * 480 * 3);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            rgb[(y * 640 + x) * 3] = static_cast<uint8_t>(pixel >> 16);
            rgb[(y * 640 + x) * 3 + 1] = static_cast<uint8_t>(pixel >> 8);
            rgb[(y * 640 + x) * 3 + 2] = static_cast<uint8_t>(pixel);
        }
    const unsigned long middle = XGetPixel(image, 160, 120);
    XDestroyImage(image);
    const std::string outputFolder = std::string(QUORVANE_TEST_OUTPUT_DIR) + "/PlayerWindowTest";
    ::mkdir(QUORVANE_TEST_OUTPUT_DIR, 0755);
    ::mkdir(outputFolder.c_str(), 0755);
    std::string error;
    EXPECT_TRUE(QuorvaneHost::PngEncoder::writeFile(outputFolder + "/screenshot.png", rgb.data(), 640, 480, 6, error))
        << error;
    std::printf("screenshot: %s/screenshot.png\n", outputFolder.c_str());
    EXPECT_EQ(middle & 0xFFFFFF, 0x2E8B57u) << "the plug-in's view is not inside the player's window";

    // Keys in the view go to the plug-in; it passes those it does not use up to the player:
    // f (full screen), o (options), Right (seek), space (pause), q (quit).
    for (const KeySym key : {XK_k, XK_f, XK_o, XK_Right, XK_space}) {
        pressKey(display, view, key);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    pressKey(display, view, XK_q);
    const PlayerTest::RunResult result = player.wait(20.0);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    XCloseDisplay(display);

    const std::vector<std::string> lines = PlayerTest::readLines(logPath);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "Vact window parent=" + std::to_string(window) + " full=0");
    for (const char* expected : {"key k", "key f", "Vmov full=1", "Vfrm", "key o", "cnfg", "key Right", "key space",
                                 "vstp", "null", "key q"})
        EXPECT_TRUE(contains(lines, expected)) << expected;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return PlayerTest::startsWith(line, "setp position=1");  // 10 s on from about 1 s
    }));
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"Vdct", "clr", "plugin clr"}));
}

// The window player with the real plug-in and no session bus in its environment: it brings a bus
// of its own, so the lyrics script reaches it and the lyrics show; when it has quit, no temporary
// file of the lyrics is left in the runtime folder.
TEST(PlayerWindowTest, WithoutASessionBusTheLyricsStillShowAndNoTemporaryFileStays) {
    const std::string xvfb = QuorvaneTest::XvfbServer::findProgram();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb): window not tested";
    TemporaryFolder folder;
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "sine.wav", 60.0, 22050, 441.0, 441.0, 0.3));
    std::string lyrics;
    for (int line = 0; line < 12; ++line) lyrics += "WWWWWWWWWW\n";
    ASSERT_TRUE(PlayerTest::writeFile(folder / "lyrics.txt", lyrics));
    ASSERT_EQ(::mkdir((folder / "runtime").c_str(), 0700), 0);

    QuorvaneTest::XvfbServer server;
    ASSERT_EQ(server.start(xvfb, "640x480x24"), "");
    const std::string displayName = server.getDisplayName();
    Display* display = XOpenDisplay(displayName.c_str());
    ASSERT_NE(display, nullptr);
    PlayerTest::Program player({QUORVANE_PLAYER_PROGRAM, "--plugin", QUORVANE_BUNDLE_DIR, "--config-dir",
                                folder / "config", "--size", "320x240", "--lyrics", folder / "lyrics.txt", "--pref",
                                "kHideTrackInfoPref=true", "--pref", "kFadeInTimeOnPlayInMS=300",
                                folder / "sine.wav"},
                               {"DISPLAY=" + displayName, "DBUS_SESSION_BUS_ADDRESS=",
                                "XDG_RUNTIME_DIR=" + (folder / "runtime")},
                               folder.path);
    Window window = 0;
    const Window view = waitForView(display, "Quorvane Player - sine", window);
    ASSERT_NE(view, 0u) << "no player window with the plug-in's view inside";
    // The lyrics are white lines on a black stage (no cover, no title).
    const auto litPixelsInView = [&] {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, view, &attributes)) return 0;
        XImage* image = XGetImage(display, view, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image) return 0;
        int lit = 0;
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                if ((XGetPixel(image, x, y) & 0xFF) > 200) ++lit;
        XDestroyImage(image);
        return lit;
    };
    EXPECT_TRUE(waitFor([&] { return litPixelsInView() > 500; }, 60.0)) << "the lyrics never showed";
    pressKey(display, view, XK_q);
    const PlayerTest::RunResult result = player.wait(30.0);
    XCloseDisplay(display);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(result.output.find("The lyrics script failed"), std::string::npos) << result.output;
    if (DIR* temporaryItems = ::opendir((folder / "runtime/quorvane").c_str())) {
        while (const dirent* entry = ::readdir(temporaryItems))
            EXPECT_NE(std::string(entry->d_name).rfind("OrbelLyrics", 0), 0u) << entry->d_name << " stayed behind";
        ::closedir(temporaryItems);
    }
}
