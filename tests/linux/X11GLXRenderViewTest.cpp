// GoogleTest before Xlib: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include "X11GLXRenderView.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "EGLOffscreenRenderView.h"
#include "FramePacer.h"
#include "GraphicsSanitizerSupport.h"
#include "LogCapture.h"
#include "VisualDiagnosticFont.h"
#include "VisualRenderView.h"
#include "XvfbServer.h"
#include "iTunesVisualAPI.h"

using Orbel::VisualDiagnosticFont;
using Orbel::VisualRenderView;
using Orbel::X11GLXRenderView;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Wide enough for the diagnostic text further down: 24 characters of 8 pixels take 192 columns,
// and four lines of 16 take 64 rows.
constexpr int kParentWidth = 200;
constexpr int kParentHeight = 150;
// An upper limit for waits that end as soon as their condition holds, so a generous value costs
// time only when a test fails.
constexpr auto kPatience = std::chrono::seconds(20);

// Polls on the calling thread, so a condition may use the host's X connection. The condition is
// tested before the clock and therefore runs at least once.
template <typename Condition>
bool waitUntil(Condition condition) {
    const auto deadline = SteadyClock::now() + kPatience;
    while (!condition()) {
        if (SteadyClock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/// The frame procedure of these tests: clears to one colour and notes when each frame ran and on
/// which thread.
struct FrameLog {
    // The drawing thread reads the colours without the mutex, so they must not change while the
    // view is running.
    float red = 0.2f, green = 0.4f, blue = 0.6f;  // exactly 0x33, 0x66, 0x99
    // Guards times and thread, which the drawing thread writes and the test thread reads.
    std::mutex mutex;
    std::condition_variable frameDrawn;
    std::vector<SteadyClock::time_point> times;
    std::thread::id thread;

    // A static function with a user pointer, as setFrameProcedure takes it. It needs a current GL
    // context, and it notes the frame before returning, thus before that frame can be on the
    // screen.
    static void draw(void* userData) {
        auto* log = static_cast<FrameLog*>(userData);
        glClearColor(log->red, log->green, log->blue, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        std::lock_guard<std::mutex> guard(log->mutex);
        log->times.push_back(SteadyClock::now());
        log->thread = std::this_thread::get_id();
        log->frameDrawn.notify_all();
    }

    // count is the total since the log was made, not a number of further frames. The predicate
    // also covers frames drawn before the wait began and spurious wake-ups.
    bool waitForFrames(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return frameDrawn.wait_for(lock, kPatience, [&] { return times.size() >= count; });
    }

    // Hands out a copy, so the caller can evaluate the times without holding up the drawing
    // thread.
    std::vector<SteadyClock::time_point> copyTimes() {
        std::lock_guard<std::mutex> guard(mutex);
        return times;
    }
};

/// Keys the view forwarded; every key but 'x' counts as consumed.
struct KeyLog {
    std::mutex mutex;
    std::condition_variable keyArrived;
    std::string keys;

    static bool receive(void* userData, char key) {
        auto* log = static_cast<KeyLog*>(userData);
        std::lock_guard<std::mutex> guard(log->mutex);
        log->keys.push_back(key);
        log->keyArrived.notify_all();
        // The x is recorded all the same; false just tells the view that the key was not consumed.
        return key != 'x';
    }

    bool waitForKeys(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return keyArrived.wait_for(lock, kPatience, [&] { return keys.size() >= count; });
    }
};

// Plays the host application: a private Xvfb server, a connection and parent window of the host's
// own, and a view created for that window but not yet set up. Each test calls setup(), and start()
// where it needs the view's own frames.
class X11GLXRenderViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown also runs after a skip, which is why it has to cope with a null view and a null
        // connection.
        const std::string program = QuorvaneTest::XvfbServer::findProgram();
        if (program.empty()) {
            GTEST_SKIP() << "Xvfb is not installed: the window view cannot be tested without an X server";
        }
        const std::string failure = xvfb.start(program);
        ASSERT_TRUE(failure.empty()) << failure;
        displayName = xvfb.getDisplayName();
        host = XOpenDisplay(displayName.c_str());
        ASSERT_NE(host, nullptr);
        parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, kParentWidth, kParentHeight, 0,
                                     BlackPixel(host, DefaultScreen(host)), BlackPixel(host, DefaultScreen(host)));
        // The parent listens for key presses so that a test can see the keys the view passes on.
        XSelectInput(host, parent, KeyPressMask);
        XMapWindow(host, parent);
        // Waits until the server has handled the requests. The view uses another connection, and
        // without this it might look for the window before it exists.
        XSync(host, False);

        std::memset(&record, 0, sizeof record);
        record.structSize = sizeof record;
        record.backend = kQuorvaneHostViewWindow;
        record.window.parentWindow = parent;
        // Points into the displayName member, which must stay unchanged while the record is in
        // use.
        record.window.displayName = displayName.c_str();
        view = VisualRenderView::createForHostView(&record);
        ASSERT_NE(view, nullptr);
        view->setFrameProcedure(FrameLog::draw, &frames);
    }

    // The order matters: the view goes while its parent window and server still exist, and the
    // server stops last, because Xlib ends the process by default when a connection breaks.
    void TearDown() override {
        view.reset();
        if (host) {
            XCloseDisplay(host);
        }
        xvfb.stop();
    }

    // The cast holds because SetUp asks for the window backend in the record.
    X11GLXRenderView& windowView() { return static_cast<X11GLXRenderView&>(*view); }

    Window childWindow() { return static_cast<Window>(windowView().getChildWindow()); }

    unsigned long screenPixelInParent(int x, int y) {
        // Reading the parent includes the visible parts of its child windows, so this sees what
        // the view put on the screen.
        XImage* image = XGetImage(host, parent, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) {
            // Cannot be mistaken for a colour, since real results are masked to 24 bits.
            return 0xDEADBEEF;
        }
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return pixel & 0xFFFFFF;
    }

    // Sends a synthetic key press straight to the view's child window. Propagation is off, so a
    // press that later turns up at the parent was passed on by the view.
    void sendKey(KeySym symbol, unsigned int modifiers) {
        XEvent event;
        std::memset(&event, 0, sizeof event);
        event.xkey.type = KeyPress;
        event.xkey.display = host;
        event.xkey.window = childWindow();
        event.xkey.root = DefaultRootWindow(host);
        event.xkey.time = CurrentTime;
        event.xkey.x = 5;
        event.xkey.y = 5;
        event.xkey.same_screen = True;
        event.xkey.state = modifiers;
        // The keycode names the key alone; Shift and the other modifiers travel in the state
        // field.
        event.xkey.keycode = XKeysymToKeycode(host, symbol);
        XSendEvent(host, childWindow(), False, KeyPressMask, &event);
        // No reply is awaited, so the event has to be pushed out of Xlib's buffer.
        XFlush(host);
    }

    /// The keycode of the next key press that reaches the host's window, 0 if none comes.
    unsigned int nextKeyPressAtParent() {
        XEvent event;
        // The check takes the event out of the queue without blocking, so repeated calls give the
        // presses in order of arrival. 0 can stand for "none" because X keycodes start at 8.
        const bool arrived = waitUntil([&] { return XCheckTypedWindowEvent(host, parent, KeyPress, &event) == True; });
        return arrived ? event.xkey.keycode : 0;
    }

    QuorvaneTest::XvfbServer xvfb;
    std::string displayName;
    Display* host = nullptr;
    Window parent = 0;
    QuorvaneHostView record;
    std::unique_ptr<VisualRenderView> view;
    // Declared after the view and so destroyed before it; the reset in TearDown drops the view
    // while this log still exists.
    FrameLog frames;
};

TEST_F(X11GLXRenderViewTest, ChildWindowInsideTheHostWindowShowsTheFrames) {
    ASSERT_TRUE(view->setup());
    ASSERT_TRUE(view->start());
    ASSERT_TRUE(frames.waitForFrames(3));

    Window root = 0;
    Window queriedParent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    // Exactly one child must exist, and it must be the window the view reports. The list belongs
    // to the caller and is freed with XFree.
    ASSERT_TRUE(XQueryTree(host, parent, &root, &queriedParent, &children, &childCount));
    ASSERT_EQ(childCount, 1u);
    EXPECT_EQ(children[0], childWindow());
    XFree(children);

    EXPECT_FALSE(view->isOffscreen());
    EXPECT_EQ(view->getCanvasPixelSize().width, static_cast<uint32_t>(kParentWidth));
    EXPECT_EQ(view->getCanvasPixelSize().height, static_cast<uint32_t>(kParentHeight));
    // A frame is counted before it is shown, so the pixel may lag behind the count and is polled.
    // 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153, hence 0x336699.
    EXPECT_TRUE(waitUntil([&] { return screenPixelInParent(kParentWidth / 2, kParentHeight / 2) == 0x336699; }))
        << std::hex << screenPixelInParent(kParentWidth / 2, kParentHeight / 2);
    // The far corner shows that the child covers the whole parent, not just its middle.
    EXPECT_EQ(screenPixelInParent(kParentWidth - 1, kParentHeight - 1), 0x336699u);
    std::lock_guard<std::mutex> guard(frames.mutex);
    // The default id would mean that no frame ran; the second check shows that the view draws on a
    // thread of its own.
    EXPECT_NE(frames.thread, std::thread::id());
    EXPECT_NE(frames.thread, std::this_thread::get_id());
}

TEST_F(X11GLXRenderViewTest, DisplayLinkFollowsTheHostWindowsSize) {
    ASSERT_TRUE(view->setup());
    ASSERT_TRUE(view->start());

    // The resize comes from the host's connection and update() is not called, so the running view
    // has to notice it by itself.
    XResizeWindow(host, parent, 320, 240);
    XFlush(host);

    ASSERT_TRUE(waitUntil([&] {
        const VisualRenderView::CanvasSize size = view->getCanvasPixelSize();
        return size.width == 320 && size.height == 240;
    }));
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    ASSERT_TRUE(XGetGeometry(host, childWindow(), &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);
    // The next frame learns of the change once, to set the viewport and tell the actors.
    EXPECT_TRUE(view->takeCanvasChange());
    EXPECT_FALSE(view->takeCanvasChange());
    const std::size_t framesSoFar = frames.copyTimes().size();
    // Asks for two more frames because one may already have been under way at the old size.
    ASSERT_TRUE(frames.waitForFrames(framesSoFar + 2));
    // The point lies outside the old 200 x 150 area, so the colour there comes from a frame drawn
    // at the new size.
    EXPECT_TRUE(waitUntil([&] { return screenPixelInParent(300, 220) == 0x336699; }));
}

TEST_F(X11GLXRenderViewTest, UpdateTakesTheHostWindowsNewSizeAtOnce) {
    ASSERT_TRUE(view->setup());  // no display link: only update() can follow the host

    XResizeWindow(host, parent, 90, 60);
    // The server must have applied the resize before update() asks for the size over another
    // connection; a mere flush would leave that open.
    XSync(host, False);
    view->update();

    EXPECT_EQ(view->getCanvasPixelSize().width, 90u);
    EXPECT_EQ(view->getCanvasPixelSize().height, 60u);
    EXPECT_TRUE(view->takeCanvasChange());
    view->update();  // the same size again is no change
    EXPECT_FALSE(view->takeCanvasChange());
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    ASSERT_TRUE(XGetGeometry(host, childWindow(), &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_EQ(width, 90u);
    EXPECT_EQ(height, 60u);
}

// A requested rate of 0 asks for the display's own rate, for which the test expects 60.
struct PacingCase {
    const char* name;
    double requestedFramesPerSecond;
    double expectedFramesPerSecond;
};

// GoogleTest finds this overload by argument type and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const PacingCase& pacingCase, std::ostream* stream) { *stream << pacingCase.name; }

// A suite of its own, so the rates repeat only the pacing test and not the other tests of the
// fixture.
class X11GLXRenderViewPacingTest : public X11GLXRenderViewTest, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(X11GLXRenderViewPacingTest, FramesComeNearTheRateAlthoughXvfbSwapsAtOnce) {
    constexpr std::size_t kFramesMeasured = 16;
    // Where the display's own rate is asked for, the first frames find out whether the swaps wait
    // for the refresh; Xvfb's do not, and from then on the timer paces.
    constexpr std::size_t kFirstTimedFrame = Orbel::FramePacer::kProbeFrames;
    view->setFramesPerSecond(GetParam().requestedFramesPerSecond);
    ASSERT_TRUE(view->setup());
    ASSERT_TRUE(view->start());
    // The last index used is kFirstTimedFrame + 16, which needs one frame more than that number.
    ASSERT_TRUE(frames.waitForFrames(kFirstTimedFrame + kFramesMeasured + 1));
    // Ends the drawing before the times are copied and evaluated.
    view->cleanup();

    // The first timed frame starts the grid; the next kFramesMeasured lie one period apart.
    const std::vector<SteadyClock::time_point> times = frames.copyTimes();
    // The 17 frames from the first timed one to the last enclose 16 periods: about 0.4 s at 40
    // frames per second and 0.27 s at 60.
    const std::chrono::duration<double> elapsed = times[kFirstTimedFrame + kFramesMeasured] - times[kFirstTimedFrame];
    const double measuredRate = kFramesMeasured / elapsed.count();
    const double expected = GetParam().expectedFramesPerSecond;
    // Unpaced, Xvfb would give hundreds of frames per second; sanitizer builds may run slow.
    EXPECT_LT(measuredRate, expected * 1.15);
    EXPECT_GT(measuredRate, expected * 0.3);
}

INSTANTIATE_TEST_SUITE_P(Rates, X11GLXRenderViewPacingTest,
                         ::testing::Values(PacingCase{"requested40", 40.0, 40.0},
                                           PacingCase{"displayRefreshOrSixty", 0.0, 60.0}),
                         [](const ::testing::TestParamInfo<PacingCase>& info) { return info.param.name; });

TEST_F(X11GLXRenderViewTest, KeyPressesReachTheKeyHandlerAsOneCharacter) {
    KeyLog keys;
    // Installed before start(), so no key can arrive without a handler.
    view->setKeyPressProcedure(KeyLog::receive, &keys);
    ASSERT_TRUE(view->setup());
    ASSERT_TRUE(view->start());

    const struct {
        KeySym symbol;
        unsigned int modifiers;
    } presses[] = {{XK_d, 0}, {XK_d, ControlMask}, {XK_d, ShiftMask}, {XK_i, Mod1Mask}, {XK_1, 0}};
    for (const auto& press : presses) {
        sendKey(press.symbol, press.modifiers);
    }

    ASSERT_TRUE(keys.waitForKeys(5));
    std::lock_guard<std::mutex> guard(keys.mutex);
    // Control+d arrives as a plain d and not as a control character, Shift gives the capital, and
    // Mod1 leaves the i as it is.
    EXPECT_EQ(keys.keys, "ddDi1");
}

TEST_F(X11GLXRenderViewTest, KeysTheHandlerDoesNotTakeGoOnToTheHostWindow) {
    KeyLog keys;
    view->setKeyPressProcedure(KeyLog::receive, &keys);
    ASSERT_TRUE(view->setup());
    ASSERT_TRUE(view->start());

    sendKey(XK_x, 0);     // offered to the handler, which declines it
    sendKey(XK_Left, 0);  // no character: never offered

    // The keys must arrive in the order they were sent, although one went through the handler and
    // the other did not.
    EXPECT_EQ(nextKeyPressAtParent(), static_cast<unsigned int>(XKeysymToKeycode(host, XK_x)));
    EXPECT_EQ(nextKeyPressAtParent(), static_cast<unsigned int>(XKeysymToKeycode(host, XK_Left)));
    std::lock_guard<std::mutex> guard(keys.mutex);
    // Left has already reached the parent here, so its absence from the log shows that the handler
    // was never asked.
    EXPECT_EQ(keys.keys, "x");
}

/// Reads back the rows [bottom, bottom + rows) of the first `width` columns.
std::vector<unsigned char> readLuminance(int bottom, int width, int rows) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * rows);
    // The default alignment of 4 pads rows whose width is no multiple of four, while the buffer
    // has exactly width bytes per row. One channel is enough for white text on black.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, bottom, width, rows, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

/// Characters whose glyph cells (8 x 16 pixels from two rows below the baseline) differ between
/// the two drawings of the printable ASCII range, laid out kCharactersPerLine to a line.
std::string charactersThatDiffer(const std::vector<unsigned char>& first, const std::vector<unsigned char>& second,
                                 int charactersPerLine, int lineHeight) {
    const int width = charactersPerLine * VisualDiagnosticFont::kGlyphWidth;
    std::string differing;
    for (int code = ' '; code <= '~'; ++code) {
        const int index = code - ' ';
        const int left = (index % charactersPerLine) * VisualDiagnosticFont::kGlyphWidth;
        const int bottom = (index / charactersPerLine) * lineHeight;
        bool same = true;
        for (int row = bottom; row < bottom + lineHeight; ++row) {
            for (int column = left; column < left + VisualDiagnosticFont::kGlyphWidth; ++column) {
                same = same && first[static_cast<std::size_t>(row) * width + column] ==
                                   second[static_cast<std::size_t>(row) * width + column];
            }
        }
        if (!same) {
            differing.push_back(static_cast<char>(code));
        }
    }
    return differing;
}

// The 95 printable characters fill three lines of 24 and a fourth of 23, which is where the 4
// lines read back come from.
constexpr int kCharactersPerLine = 24;
constexpr int kLineHeight = 16;

/// Draws the printable ASCII range as diagnostic text, kCharactersPerLine to a line, into the
/// context the caller holds, and reads the lines back.
std::vector<unsigned char> drawPrintableCharacters() {
    // Viewport and projection have the same size, so one unit is one pixel and the raster
    // positions land on whole pixels.
    glViewport(0, 0, kParentWidth, kParentHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kParentWidth, 0, kParentHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Must come before glRasterPos2i, which takes the current colour along for the bitmaps that
    // follow.
    glColor3f(1, 1, 1);
    std::string printable;
    for (char character = ' '; character <= '~'; ++character) {
        printable.push_back(character);
    }
    for (std::size_t first = 0, line = 0; first < printable.size(); first += kCharactersPerLine, ++line) {
        // The baseline lies two rows above the bottom of the cell to leave room for descenders: y
        // is 2 for the first line and 50 for the fourth.
        glRasterPos2i(0, 2 + static_cast<int>(line) * kLineHeight);
        VisualDiagnosticFont::drawString(printable.substr(first, kCharactersPerLine).c_str());
    }
    return readLuminance(0, kCharactersPerLine * VisualDiagnosticFont::kGlyphWidth, 4 * kLineHeight);
}

// Searches the process's own memory map for part of a file name, so it also finds libraries that
// were pulled in indirectly.
bool processHasLibraryMapped(const char* namePart) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(namePart) != std::string::npos) return true;
    }
    return false;
}

TEST_F(X11GLXRenderViewTest, DiagnosticTextDrawsInTheWindowAsOffscreenWithoutGlut) {
    ASSERT_TRUE(view->setup());
    std::vector<unsigned char> inWindow;
    {
        // start() was not called, so no frame thread competes for the context. The inner block
        // releases the lock before cleanup().
        VisualRenderView::ContextLock lock(*view);
        ASSERT_TRUE(lock.isLocked());
        inWindow = drawPrintableCharacters();
    }
    view->cleanup();
    Orbel::EGLOffscreenRenderView offscreen(kParentWidth, kParentHeight, nullptr, nullptr);
    ASSERT_TRUE(offscreen.setup());
    std::vector<unsigned char> offscreenPixels;
    {
        VisualRenderView::ContextLock lock(offscreen);
        ASSERT_TRUE(lock.isLocked());
        offscreenPixels = drawPrintableCharacters();
    }
    offscreen.cleanup();

    // Two blank drawings would also be equal, so the comparison counts only if enough white pixels
    // are present.
    EXPECT_GT(std::count(inWindow.begin(), inWindow.end(), 255), 500);
    EXPECT_EQ(charactersThatDiffer(inWindow, offscreenPixels, kCharactersPerLine, kLineHeight), "");
    // Nothing brings GLUT in: it would open a connection of its own and end the host at exit.
    EXPECT_FALSE(processHasLibraryMapped("libglut"));
}

TEST_F(X11GLXRenderViewTest, HostWindowVanishingUnderTheViewIsLoggedNotFatal) {
    ASSERT_TRUE(view->setup());
    ASSERT_TRUE(view->start());
    ASSERT_TRUE(frames.waitForFrames(2));

    // The server destroys the view's child window along with its parent. Requests that still name
    // it cause X errors, which Xlib's default handler would answer by ending the process.
    XDestroyWindow(host, parent);
    XSync(host, False);
    QuorvaneTest::LogCapture log;
    view->cleanup();
    // The second call checks that cleanup() can be repeated.
    view->cleanup();

    EXPECT_TRUE(log.contains("X error"));
    EXPECT_FALSE(view->drawFrame());
}

TEST_F(X11GLXRenderViewTest, SetupInAWindowThatDoesNotExistFails) {
    // An id that no window in this test has, on a server that is otherwise reachable.
    record.window.parentWindow = parent + 0x1000;
    std::unique_ptr<VisualRenderView> stray = VisualRenderView::createForHostView(&record);
    ASSERT_NE(stray, nullptr);
    QuorvaneTest::LogCapture log;
    EXPECT_FALSE(stray->setup());
    EXPECT_TRUE(log.contains("cannot be found"));
    // After a failed setup() the view must refuse to start, and cleanup() must still be possible.
    EXPECT_FALSE(stray->start());
    stray->cleanup();
}

TEST_F(X11GLXRenderViewTest, SetupOnADisplayThatCannotBeOpenedFails) {
    // Creating the view succeeds even so; the display name is put to use in setup(), and the log
    // has to quote it.
    record.window.displayName = ":4242";
    std::unique_ptr<VisualRenderView> stray = VisualRenderView::createForHostView(&record);
    ASSERT_NE(stray, nullptr);
    QuorvaneTest::LogCapture log;
    EXPECT_FALSE(stray->setup());
    EXPECT_TRUE(log.contains("cannot open the X display \":4242\""));
}

TEST_F(X11GLXRenderViewTest, XServerGoingAwayDoesNotEndTheHostWhichThenExitsNormally) {
    // The child runs the program anew up to this test instead of forking a process with live
    // connections, so it has an X server of its own to stop. drawFrame() turning false is the sign
    // that the view has noticed the loss. std::exit leaves without TearDown, and both the exit
    // code 0 and the message on stderr are required.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child process, which ends through exit() with every exit handler and library
    // destructor run: none of them may wait for the dead connection or end the process itself.
    EXPECT_EXIT(
        {
            view->setup();
            view->start();
            frames.waitForFrames(2);
            xvfb.stop();
            waitUntil([&] { return !view->drawFrame(); });
            view->update();  // the host's thread, after the loss: nothing waits for the connection
            view->cleanup();
            std::fprintf(stderr, "host still running\n");
            std::fflush(stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "host still running");
}

}  // namespace
