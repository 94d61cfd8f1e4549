// How quorvane-player ends when it is not asked by its own keys: its X server goes away (a
// desktop session ending), or SIGINT or SIGTERM comes, in every mode and whatever the plug-in is
// doing. It ends within 2 s with the status --help names and one line, never hangs.

// GoogleTest before Xlib: Xlib's macros (None, Bool) would break GoogleTest's templates.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "PlayerTestSupport.h"
#include "PrivateSessionBus.h"

#include <X11/Xlib.h>

#include "X11TestWindows.h"
#include "XvfbServer.h"

using PlayerTest::TemporaryFolder;

namespace {

using SteadyClock = std::chrono::steady_clock;

/// What the end may take: the player's bound is 1 s from the moment it hears of it. A sanitizer's
/// runtime adds its own work at the exit of a program it watches.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kEndDeadlineInSeconds = 3.0;
#else
constexpr double kEndDeadlineInSeconds = 2.0;
#endif

bool waitFor(const std::function<bool()>& condition, double seconds = 30.0) {
    const auto deadline = SteadyClock::now() + std::chrono::duration<double>(seconds);
    while (SteadyClock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

/// The player's end after something was done to it: its status and how long it took.
struct Ending {
    PlayerTest::RunResult result;
    double seconds = 0.0;
};

Ending endAfter(PlayerTest::Program& player, const std::function<void()>& cause) {
    const auto start = SteadyClock::now();
    cause();
    Ending ending;
    ending.result = player.wait(30.0);  // a hang is caught here, and the player killed
    ending.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    return ending;
}

class PlayerEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb = QuorvaneTest::XvfbServer::findProgram();
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb): the window's end is not tested";
        ASSERT_TRUE(PlayerTest::writeSineFile(folder / "sine.wav", 60.0, 22050, 441.0, 441.0));
        ASSERT_EQ(server.start(xvfb, "320x240x24"), "");
        std::string error;
        if (PlayerTest::programExists("dbus-daemon")) {
            ASSERT_TRUE(bus.start(error)) << error;
        }
    }

    std::vector<std::string> environment() const {
        return {"DISPLAY=" + server.getDisplayName(), "DBUS_SESSION_BUS_ADDRESS=" + bus.getAddress(),
                "XDG_RUNTIME_DIR=", "QUORVANE_CONFIG_DIR=" + (folder / "config"),
                "PULSE_SERVER=unix:" + (folder / "no-sound-server"), "QUORVANE_RECORDING_PLUGIN_LOG=" + logPath()};
    }

    std::string logPath() const { return folder / "log.txt"; }

    bool logHas(const std::string& start, std::size_t count = 1) const {
        const std::vector<std::string> lines = PlayerTest::readLines(logPath());
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                   return PlayerTest::startsWith(line, start);
               })) >= count;
    }

    /// Waits until the player's window shows the plug-in's frames: the run asks for a red
    /// background, so a red middle means its view is set up and draws. The test's own connection
    /// stays open meanwhile: Xvfb resets when its last client leaves, and the player must not
    /// meet such a moment as it opens its display.
    bool waitForFrames(const std::string& title) {
        Display* display = XOpenDisplay(server.getDisplayName().c_str());
        if (display == nullptr) return false;
        const bool shows = waitFor([&] {
            const Window window = QuorvaneTest::findWindow(display, title);
            if (window == 0 || QuorvaneTest::firstChild(display, window) == 0) return false;
            XImage* image = XGetImage(display, window, 80, 60, 1, 1, AllPlanes, ZPixmap);
            if (image == nullptr) return false;
            const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
            XDestroyImage(image);
            return pixel == 0xFF0000;
        });
        XCloseDisplay(display);
        return shows;
    }

    TemporaryFolder folder;
    std::string xvfb;
    QuorvaneTest::XvfbServer server;
    QuorvaneHost::PrivateSessionBus bus;
};

}  // namespace

TEST_F(PlayerEndTest, TheXServerGoingAwayEndsAWindowPlayerWithStatusOneAndOneLine) {
    // The real plug-in: its view talks to the same server over GLX on a thread of its own.
    struct Mode {
        const char* name;
        std::vector<std::string> arguments;
        const char* title;
    };
    const Mode modes[] = {
        {"window", {"--size", "160x120", "--pref", "kCanvasBackgroundColorRed=1", folder / "sine.wav"},
         "Quorvane Player - sine"},
        {"follow in a window",
         {"--follow", "--size", "160x120", "--pref", "kCanvasBackgroundColorRed=1", "--audio-source", "none"},
         "Quorvane Player - following"},
    };
    for (const Mode& mode : modes) {
        if (std::string(mode.name) == "follow in a window" && !bus.isRunning()) continue;  // no dbus-daemon
        if (&mode != &modes[0]) {
            ASSERT_EQ(server.start(xvfb, "320x240x24"), "");  // the last one went away
        }
        std::vector<std::string> arguments = {QUORVANE_PLAYER_PROGRAM, "--plugin", QUORVANE_BUNDLE_DIR};
        arguments.insert(arguments.end(), mode.arguments.begin(), mode.arguments.end());
        PlayerTest::Program player(arguments, environment(), folder.path);
        ASSERT_TRUE(waitForFrames(mode.title))
            << mode.name << ": " << PlayerTest::readFile(folder / "program-errors.txt");

        const Ending ending = endAfter(player, [&] { server.stop(); });

        EXPECT_EQ(ending.result.exitStatus, 1) << mode.name << "\n" << ending.result.errors;
        EXPECT_LT(ending.seconds, kEndDeadlineInSeconds) << mode.name;
        EXPECT_EQ(countOf(ending.result.errors, "went away: ending\n"), 1) << mode.name << "\n"
                                                                              << ending.result.errors;
        EXPECT_EQ(countOf(ending.result.errors, "XIO"), 0) << ending.result.errors;
    }
}

TEST_F(PlayerEndTest, SigintAndSigtermEndEveryModeWithinTwoSecondsWithTheirStatus) {
    struct Mode {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> moreEnvironment;
        int signal;
        const char* running;  // the plug-in's record that says the mode runs
        std::size_t times;
    };
    const std::string frames = folder / "frames";
    const Mode modes[] = {
        {"window", {"--size", "160x120", folder / "sine.wav"}, {}, SIGTERM, "Vpls ", 5},
        {"headless", {"--headless", "--realtime", "--output", frames, "--size", "64x64", folder / "sine.wav"}, {},
         SIGTERM, "Vdrw", 5},
        {"headless, Ctrl-C", {"--headless", "--realtime", "--output", frames, "--size", "64x64", folder / "sine.wav"},
         {}, SIGINT, "Vdrw", 5},
        {"follow, headless", {"--follow", "--headless", "--output", frames, "--size", "64x64", "--audio-source", "none"},
         {}, SIGTERM, "null", 5},
        {"a plug-in stuck in a message", {"--size", "160x120", folder / "sine.wav"},
         {"QUORVANE_RECORDING_PLUGIN_STUCK_AFTER=10"}, SIGTERM, "stuck", 1},
    };
    for (const Mode& mode : modes) {
        if (std::string(mode.name).find("follow") != std::string::npos && !bus.isRunning()) continue;
        ::unlink(logPath().c_str());
        std::vector<std::string> arguments = {QUORVANE_PLAYER_PROGRAM, "--plugin", QUORVANE_RECORDING_PLUGIN_DIR};
        arguments.insert(arguments.end(), mode.arguments.begin(), mode.arguments.end());
        std::vector<std::string> variables = environment();
        variables.insert(variables.end(), mode.moreEnvironment.begin(), mode.moreEnvironment.end());
        PlayerTest::Program player(arguments, variables, folder.path);
        ASSERT_TRUE(waitFor([&] { return logHas(mode.running, mode.times); })) << mode.name;

        const Ending ending = endAfter(player, [&] { ::kill(player.getProcess(), mode.signal); });

        EXPECT_EQ(ending.result.exitStatus, 128 + mode.signal) << mode.name << "\n" << ending.result.errors;
        EXPECT_LT(ending.seconds, kEndDeadlineInSeconds) << mode.name;
    }
}
