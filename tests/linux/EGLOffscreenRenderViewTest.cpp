/*
 * Drives the offscreen EGL view through its whole life with a live OpenGL context and checks the
 * pictures that come out. A test gives the view a frame procedure, chooses whether the host steps
 * it or its own timer does, calls setup and start, and then steps or waits for frames. Finished
 * frames reach a sink whole or in bands, as 0xAARRGGBB words with the bottom row first. Timer
 * frames arrive on another thread, so the sink locks its data; tests stepped by the host may read
 * it directly. Other tests cover refusals, resizing, stopping, repeated cleanup and the handling
 * of the context.
 */
#include "EGLOffscreenRenderView.h"

#include <EGL/egl.h>
// Must come before the GL headers, which declare functions such as glCheckFramebufferStatus only
// when this is set.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <ostream>
#include <utility>
#include <vector>

#include "GraphicsSanitizerSupport.h"
#include "LogCapture.h"

using Orbel::EGLOffscreenRenderView;
using Orbel::VisualRenderView;

namespace {

// Width and height differ, so a view that swapped them would be noticed.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

/// The host's side: keeps every frame the view hands over, and on which thread it came.
struct FrameSink {
    // Guards the fields below against the view's frame thread.
    std::mutex mutex;
    std::condition_variable frameArrived;
    std::vector<std::vector<uint32_t>> frames;
    std::vector<std::thread::id> threads;
    int32_t width = 0;
    int32_t height = 0;

    // Copies the pixels, so the frame can be examined after the call. The rows are expected to
    // follow each other without padding, width times height words in all.
    static void receive(void* userData, const uint32_t* pixels, int32_t width, int32_t height) {
        auto* sink = static_cast<FrameSink*>(userData);
        std::lock_guard<std::mutex> guard(sink->mutex);
        sink->frames.emplace_back(pixels, pixels + static_cast<std::size_t>(width) * height);
        sink->threads.push_back(std::this_thread::get_id());
        sink->width = width;
        sink->height = height;
        sink->frameArrived.notify_all();
    }

    // The condition is tested before waiting, so frames that have already arrived count. After 20
    // seconds without enough of them it returns false, and a view that delivers nothing fails the
    // test instead of hanging it.
    bool waitForFrames(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return frameArrived.wait_for(lock, std::chrono::seconds(20), [&] { return frames.size() >= count; });
    }

    std::size_t frameCount() {
        std::lock_guard<std::mutex> guard(mutex);
        return frames.size();
    }
};

struct ClearColor {
    float red, green, blue, alpha;
};

/// Clears the canvas to one colour, the bottom row to red and the rest of the left column to
/// green: a picture whose rows and columns cannot be swapped or flipped unnoticed.
void drawAsymmetricPicture(void* userData) {
    const ClearColor& background = *static_cast<const ClearColor*>(userData);
    // glClear obeys the scissor box, so the first clear needs it off to fill the canvas and the
    // later ones need it on to colour a single row or column.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(background.red, background.green, background.blue, background.alpha);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kWidth, 1);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Starts at row 1, which leaves the bottom left corner red.
    glScissor(0, 1, 1, kHeight - 1);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// Computes with kWidth, so it only fits frames of that width.
uint32_t pixelAt(const std::vector<uint32_t>& pixels, int x, int yFromBottom) {
    return pixels[static_cast<std::size_t>(yFromBottom) * kWidth + x];
}

class EGLOffscreenRenderViewTest : public ::testing::Test {
protected:
    EGLOffscreenRenderViewTest() : view(kWidth, kHeight, FrameSink::receive, &sink) {}

    // Declared before the view, so it is built first and destroyed last: the view holds a pointer
    // to it.
    FrameSink sink;
    EGLOffscreenRenderView view;
};

struct ColorCase {
    const char* name;
    ClearColor color;
    // Alpha, red, green and blue from the highest byte down. Half red with half alpha gives
    // 0x80800000: the colour is handed over as it stands, neither multiplied by alpha again nor
    // divided by it.
    uint32_t expectedWord;
};

// Lets GoogleTest print the name of the case instead of its raw bytes.
void PrintTo(const ColorCase& colorCase, std::ostream* stream) { *stream << colorCase.name; }

class EGLOffscreenRenderViewColorTest : public EGLOffscreenRenderViewTest,
                                         public ::testing::WithParamInterface<ColorCase> {};

// The corners tell the mistakes apart. Red at both ends of row 0 shows that the bottom row comes
// first, green up the left side shows that rows and columns are not swapped, and the other two
// points must hold the background.
TEST_P(EGLOffscreenRenderViewColorTest, FrameSinkGetsARGBWordsWithTheBottomRowFirst) {
    ClearColor background = GetParam().color;
    view.setFrameProcedure(drawAsymmetricPicture, &background);
    ASSERT_TRUE(view.setSteppedByHost(true));
    ASSERT_TRUE(view.setup());
    ASSERT_TRUE(view.start());

    ASSERT_TRUE(view.stepFrame());

    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.width, kWidth);
    EXPECT_EQ(sink.height, kHeight);
    const std::vector<uint32_t>& pixels = sink.frames[0];
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kWidth * kHeight));
    EXPECT_EQ(pixelAt(pixels, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(pixels, kWidth - 1, 0), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(pixels, 0, 1), 0xFF00FF00u);
    EXPECT_EQ(pixelAt(pixels, 0, kHeight - 1), 0xFF00FF00u);
    EXPECT_EQ(pixelAt(pixels, 1, 1), GetParam().expectedWord);
    EXPECT_EQ(pixelAt(pixels, kWidth - 1, kHeight - 1), GetParam().expectedWord);
}

INSTANTIATE_TEST_SUITE_P(
    Colors, EGLOffscreenRenderViewColorTest,
    ::testing::Values(ColorCase{"blue", {0.0f, 0.0f, 1.0f, 1.0f}, 0xFF0000FFu},
                      ColorCase{"yellow", {1.0f, 1.0f, 0.0f, 1.0f}, 0xFFFFFF00u},
                      ColorCase{"premultipliedHalfRed", {0.5f, 0.0f, 0.0f, 0.5f}, 0x80800000u},
                      ColorCase{"transparent", {0.0f, 0.0f, 0.0f, 0.0f}, 0x00000000u}),
    [](const ::testing::TestParamInfo<ColorCase>& info) { return info.param.name; });

// Has no lock. The tests read it after frames made on their own thread, or once cleanup has ended
// the view's loop.
struct CountingProcedure {
    int calls = 0;
    std::vector<std::thread::id> threads;
    static void run(void* userData) {
        auto* counter = static_cast<CountingProcedure*>(userData);
        ++counter->calls;
        counter->threads.push_back(std::this_thread::get_id());
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

TEST_F(EGLOffscreenRenderViewTest, EachHostStepRendersOneFrameOnTheHostsThread) {
    CountingProcedure counter;
    view.setFrameProcedure(CountingProcedure::run, &counter);
    view.setSteppedByHost(true);
    ASSERT_TRUE(view.setup());
    ASSERT_TRUE(view.start());

    constexpr int kSteps = 7;
    for (int step = 0; step < kSteps; ++step) {
        ASSERT_TRUE(view.stepFrame());
    }

    EXPECT_EQ(counter.calls, kSteps);
    EXPECT_EQ(sink.frames.size(), static_cast<std::size_t>(kSteps));
    for (const std::thread::id& thread : counter.threads) {
        // A step renders before it returns and on the caller's thread, which is why neither the
        // counter nor the sink is locked here.
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
}

// Without setSteppedByHost(true) the view runs its own loop, and a step by the host must then be
// refused, since two threads would otherwise drive the same frames.
TEST_F(EGLOffscreenRenderViewTest, TimerDeliversFramesFromItsOwnThreadUntilCleanup) {
    CountingProcedure counter;
    view.setFrameProcedure(CountingProcedure::run, &counter);
    // A frame every 4 ms, so the three frames come quickly.
    view.setFramesPerSecond(250.0);
    ASSERT_TRUE(view.setup());
    ASSERT_TRUE(view.start());
    {
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(view.stepFrame());
        EXPECT_TRUE(log.contains("runs its own frame loop"));
    }

    ASSERT_TRUE(sink.waitForFrames(3));
    // Must come before the counts are read: the loop has ended by then, so the counter and the
    // thread list can be read without a lock.
    view.cleanup();

    const std::size_t framesAtCleanup = sink.frameCount();
    // Equal counts mean that each frame rendered was also delivered, even the last one before
    // cleanup.
    EXPECT_EQ(static_cast<std::size_t>(counter.calls), framesAtCleanup);
    for (const std::thread::id& thread : sink.threads) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
    EXPECT_FALSE(view.drawFrame());
    // The refused draw must not have run the frame procedure either.
    EXPECT_EQ(static_cast<std::size_t>(counter.calls), framesAtCleanup);
}

TEST_F(EGLOffscreenRenderViewTest, UnreachableFrameRateIsLoggedAndReplaced) {
    view.setFramesPerSecond(1.0e6);
    ASSERT_TRUE(view.setup());
    // Set up before start, because that is the call expected to write the message. A rate replaced
    // by a usable one must still produce a frame.
    QuorvaneTest::LogCapture log;
    ASSERT_TRUE(view.start());
    EXPECT_TRUE(log.contains("out of reach"));
    EXPECT_TRUE(sink.waitForFrames(1));
}

TEST_F(EGLOffscreenRenderViewTest, CleanupTwiceOrBeforeSetupIsHarmless) {
    // Called on a view that was never set up, and the normal cycle after it must still work.
    view.cleanup();
    view.setSteppedByHost(true);
    ASSERT_TRUE(view.setup());
    ASSERT_TRUE(view.start());
    ASSERT_TRUE(view.stepFrame());

    view.cleanup();
    view.cleanup();

    EXPECT_FALSE(view.drawFrame());
    // A width of zero is how the view reports that it has no canvas.
    EXPECT_EQ(view.getCanvasPixelSize().width, 0u);
    QuorvaneTest::LogCapture log;
    EXPECT_FALSE(view.stepFrame());
    EXPECT_TRUE(log.contains("not started"));
}

TEST_F(EGLOffscreenRenderViewTest, CanBeSetUpAgainAfterCleanup) {
    CountingProcedure counter;
    view.setFrameProcedure(CountingProcedure::run, &counter);
    view.setSteppedByHost(true);
    // The frame procedure and the stepping mode are set only once, so they must survive the
    // cleanup between the rounds.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(view.setup());
        ASSERT_TRUE(view.start());
        ASSERT_TRUE(view.stepFrame());
        view.cleanup();
    }
    EXPECT_EQ(counter.calls, 2);
    EXPECT_EQ(sink.frames.size(), 2u);
}

TEST_F(EGLOffscreenRenderViewTest, StepBeforeStartIsRefused) {
    view.setSteppedByHost(true);
    ASSERT_TRUE(view.setup());
    QuorvaneTest::LogCapture log;
    // Setup alone has made the context, but frames are allowed only after start.
    EXPECT_FALSE(view.stepFrame());
    EXPECT_TRUE(log.contains("not started"));
    EXPECT_TRUE(sink.frames.empty());
}

/// A frame that leaves pack state and framebuffer bindings as a careless actor would.
void drawAndDisturbReadBackState(void* userData) {
    drawAsymmetricPicture(userData);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    // With 100 pixels to a row, a read that trusted this state would spread the 64-pixel rows
    // apart, and the 3 skipped rows would shift the picture. The alignment of 8 alone would change
    // nothing, as a row of 64 words is 256 bytes.
    glPixelStorei(GL_PACK_ROW_LENGTH, 100);
    glPixelStorei(GL_PACK_SKIP_ROWS, 3);
    // With no read buffer selected, reading the pixels is an error, so the view has to choose its
    // own.
    glReadBuffer(GL_NONE);
}

TEST_F(EGLOffscreenRenderViewTest, ReadBackIgnoresAndKeepsTheFramesPixelStoreState) {
    ClearColor background{0.0f, 0.0f, 1.0f, 1.0f};
    view.setFrameProcedure(drawAndDisturbReadBackState, &background);
    view.setSteppedByHost(true);
    ASSERT_TRUE(view.setup());
    ASSERT_TRUE(view.start());

    ASSERT_TRUE(view.stepFrame());

    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(pixelAt(sink.frames[0], 5, 0), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(sink.frames[0], 0, 5), 0xFF00FF00u);
    EXPECT_EQ(pixelAt(sink.frames[0], 5, 5), 0xFF0000FFu);
    VisualRenderView::ContextLock lock(view);
    ASSERT_TRUE(lock.isLocked());
    GLint rowLength = 0;
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    // The other half of the rule: after the read-back, the state is again what the frame left
    // behind.
    EXPECT_EQ(rowLength, 100);
}

// Locks may nest on one thread: releasing the inner one must leave the context current, and only
// the outer one gives it up.
TEST_F(EGLOffscreenRenderViewTest, ContextLockMakesTheContextCurrentOnlyWhileHeld) {
    ASSERT_TRUE(view.setup());
    {
        VisualRenderView::ContextLock outer(view);
        ASSERT_TRUE(outer.isLocked());
        {
            VisualRenderView::ContextLock inner(view);
            EXPECT_TRUE(inner.isLocked());
        }
        EXPECT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        ASSERT_NE(version, nullptr);
        GLint profileMask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profileMask);
        // The frames use immediate mode and the matrix stacks, which exist only in a compatibility
        // profile.
        EXPECT_TRUE(profileMask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) << version;
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        // The viewport must already fit the canvas before the first frame, since frame procedures
        // such as drawAsymmetricPicture do not set it.
        EXPECT_EQ(viewport[2], kWidth);
        EXPECT_EQ(viewport[3], kHeight);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST_F(EGLOffscreenRenderViewTest, CleanupOfOneViewLeavesAnotherRendering) {
    FrameSink otherSink;
    EGLOffscreenRenderView other(8, 8, FrameSink::receive, &otherSink);
    ClearColor background{0.0f, 0.0f, 1.0f, 1.0f};
    other.setFrameProcedure(drawAsymmetricPicture, &background);
    other.setSteppedByHost(true);
    view.setSteppedByHost(true);
    ASSERT_TRUE(view.setup());
    ASSERT_TRUE(other.setup());
    ASSERT_TRUE(other.start());

    // Comes after both views are set up, so whatever they share is in use by the other one at this
    // moment.
    view.cleanup();

    ASSERT_TRUE(other.stepFrame());
    ASSERT_EQ(otherSink.frames.size(), 1u);
    EXPECT_EQ(otherSink.frames[0][0], 0xFFFF0000u);
    // Top right corner of the 8 x 8 frame, at index 63. The scissor boxes are meant for 64 x 48
    // but are cut off at the canvas, so the picture keeps its red row and green column.
    EXPECT_EQ(otherSink.frames[0][8 * 7 + 7], 0xFF0000FFu);
}

TEST(EGLOffscreenRenderViewSizeTest, RefusesCanvasSizesNoRenderbufferCanHold) {
    // A zero in each direction, a negative side, and one just above the limit with the other side
    // harmless.
    const int32_t sizes[][2] = {{0, 48}, {64, 0}, {-1, 48}, {EGLOffscreenRenderView::kMaximumCanvasSide + 1, 1}};
    for (const auto& size : sizes) {
        EGLOffscreenRenderView view(size[0], size[1], nullptr, nullptr);
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(view.setup()) << size[0] << " x " << size[1];
        EXPECT_TRUE(log.contains("refused")) << size[0] << " x " << size[1];
        // A refused setup leaves nothing to draw with, so drawing must fail rather than use a
        // missing context.
        EXPECT_FALSE(view.drawFrame());
    }
}

TEST(EGLOffscreenRenderViewSinkTest, FramesWithoutASinkAreRenderedAndDropped) {
    EGLOffscreenRenderView view(16, 16, nullptr, nullptr);
    CountingProcedure counter;
    view.setFrameProcedure(CountingProcedure::run, &counter);
    view.setSteppedByHost(true);
    ASSERT_TRUE(view.setup());
    ASSERT_TRUE(view.start());
    // The step still counts as a success: having nobody to take the frame is not an error.
    EXPECT_TRUE(view.stepFrame());
    EXPECT_EQ(counter.calls, 1);
}

/// The host's side of a band sink: the frame put together from its bands, and the rows of each.
struct BandSink {
    std::vector<uint32_t> frame;
    std::vector<std::pair<int32_t, int32_t>> bands;  // first row, row count

    static void receive(void* userData, const uint32_t* pixels, int32_t width, int32_t height, int32_t firstRow,
                        int32_t rowCount) {
        auto* sink = static_cast<BandSink*>(userData);
        // Changes the size at the first band only, so the rows already copied stay in place while
        // the others arrive.
        sink->frame.resize(static_cast<std::size_t>(width) * height);
        // The pointer leads to the band's own first row, and firstRow gives its place in the whole
        // frame.
        std::copy(pixels, pixels + static_cast<std::size_t>(rowCount) * width,
                  sink->frame.begin() + static_cast<std::ptrdiff_t>(firstRow) * width);
        sink->bands.emplace_back(firstRow, rowCount);
    }
};

/// A triangle shaded from corner to corner over grey: every row differs from the next.
void drawShadedTriangle(void*) {
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // With both matrices at identity, the vertices are given straight in the range from -1 to 1
    // that covers the viewport.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_TRIANGLES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex2f(1.0f, -0.8f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex2f(-0.2f, 1.0f);
    glEnd();
}

TEST(EGLOffscreenRenderViewSinkTest, ABandSinkGetsTheFrameInBandsFromTheBottomUp) {
    // Rows of 16 KiB: bands of 32 rows, and a short one at the top.
    constexpr int32_t kWideWidth = 4096;
    constexpr int32_t kOddHeight = 101;
    FrameSink whole;
    BandSink inBands;
    EGLOffscreenRenderView wholeView(kWideWidth, kOddHeight, FrameSink::receive, &whole);
    // No whole-frame sink here: the band sink is the last argument and shares the user data
    // pointer.
    EGLOffscreenRenderView bandView(kWideWidth, kOddHeight, nullptr, &inBands, BandSink::receive);
    for (EGLOffscreenRenderView* view : {&wholeView, &bandView}) {
        view->setFrameProcedure(drawShadedTriangle, nullptr);
        view->setSteppedByHost(true);
        ASSERT_TRUE(view->setup());
        ASSERT_TRUE(view->start());
        ASSERT_TRUE(view->stepFrame());
    }
    ASSERT_EQ(whole.frames.size(), 1u);
    // A row takes 4096 x 4 bytes, so 32 rows make 512 KiB. 101 rows are three such bands and 5
    // rows left over.
    const std::vector<std::pair<int32_t, int32_t>> expectedBands = {{0, 32}, {32, 32}, {64, 32}, {96, 5}};
    EXPECT_EQ(inBands.bands, expectedBands);
    // Compared inside EXPECT_TRUE, so a failure does not try to print two vectors of 413,696
    // words.
    EXPECT_TRUE(inBands.frame == whole.frames[0]) << "the bands make another picture than the whole frame";
}

}  // namespace

namespace {

/// A frame procedure that follows canvas changes as the render step does: the viewport is set
/// anew after a change, then one quad is drawn over the left half of the viewport.
struct ViewportFollower {
    EGLOffscreenRenderView* view = nullptr;
    int changesSeen = 0;
    static void run(void* userData) {
        auto* follower = static_cast<ViewportFollower*>(userData);
        // Taking the change also clears it, so the viewport is set once for each resize and not in
        // every frame.
        if (follower->view->takeCanvasChange()) {
            ++follower->changesSeen;
            const VisualRenderView::CanvasSize size = follower->view->getCanvasPixelSize();
            glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
        }
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3f(1.0f, 1.0f, 1.0f);
        // Reaches from the left edge to the middle, so the number of lit columns gives away the
        // viewport width: 32 for a width of 64, 75 for 150.
        glRectf(-1.0f, -1.0f, 0.0f, 1.0f);
    }
};

/// Columns lit in the middle row of the last frame.
int litColumns(FrameSink& sink) {
    std::lock_guard<std::mutex> guard(sink.mutex);
    const std::vector<uint32_t>& frame = sink.frames.back();
    int lit = 0;
    // Alpha is masked out, because the black background is opaque and would otherwise count as
    // lit.
    for (int x = 0; x < sink.width; ++x) lit += (frame[static_cast<std::size_t>(sink.height / 2) * sink.width + x] & 0xFFFFFF) != 0;
    return lit;
}

}  // namespace

TEST_F(EGLOffscreenRenderViewTest, AResizedCanvasReachesTheNextFrameOnce) {
    ViewportFollower follower;
    follower.view = &view;
    view.setFrameProcedure(ViewportFollower::run, &follower);
    view.setSteppedByHost(true);
    ASSERT_TRUE(view.setup());
    ASSERT_TRUE(view.start());
    ASSERT_TRUE(view.stepFrame());
    EXPECT_EQ(litColumns(sink), kWidth / 2);

    ASSERT_TRUE(view.resizeCanvas(150, 30));
    EXPECT_EQ(view.getCanvasPixelSize().width, 150u);
    // Two steps after one resize: the first must see the change and the second must not.
    ASSERT_TRUE(view.stepFrame());
    ASSERT_TRUE(view.stepFrame());

    // The frame before the resize saw no change either, so setup does not count as one.
    EXPECT_EQ(follower.changesSeen, 1);
    EXPECT_EQ(sink.width, 150);
    EXPECT_EQ(sink.height, 30);
    EXPECT_EQ(litColumns(sink), 75);  // the left half of the new viewport, not of the old one

    QuorvaneTest::LogCapture log;
    EXPECT_FALSE(view.resizeCanvas(0, 30));
    EXPECT_FALSE(view.resizeCanvas(150, EGLOffscreenRenderView::kMaximumCanvasSide + 1));
    EXPECT_TRUE(log.contains("refused"));
    EXPECT_EQ(view.getCanvasPixelSize().width, 150u);
    // The refused sizes must leave neither a new canvas nor a change waiting for the next frame.
    EXPECT_FALSE(view.takeCanvasChange());
    view.cleanup();
    EXPECT_FALSE(view.resizeCanvas(80, 60));  // no canvas to resize
}

TEST_F(EGLOffscreenRenderViewTest, StopEndsTheFramesButKeepsTheContextForTheCleanUp) {
    CountingProcedure counter;
    view.setFrameProcedure(CountingProcedure::run, &counter);
    ASSERT_TRUE(view.setup());
    ASSERT_TRUE(view.start());
    ASSERT_TRUE(sink.waitForFrames(2));

    view.stop();

    // Read once stop has returned, so any later increase would mean a frame made after the stop.
    const std::size_t framesAtStop = sink.frameCount();
    {
        // Unlike cleanup, stop keeps the context, so the owner can still delete its GL objects.
        // Creating a texture proves that the context really works.
        VisualRenderView::ContextLock lock(view);
        ASSERT_TRUE(lock.isLocked());
        EXPECT_TRUE(VisualRenderView::hasContextLockOnThisThread());
        GLuint texture = 0;
        glGenTextures(1, &texture);
        EXPECT_NE(texture, 0u);
        glDeleteTextures(1, &texture);
    }
    EXPECT_FALSE(VisualRenderView::hasContextLockOnThisThread());
    EXPECT_EQ(sink.frameCount(), framesAtStop);
    ASSERT_TRUE(view.start());  // and it can go on
    // Counted from the frames already there, so only new ones can satisfy the wait.
    ASSERT_TRUE(sink.waitForFrames(framesAtStop + 2));
    view.cleanup();
}

namespace {

// Asks for the cleanup while the view is still inside the frame that runs this procedure.
struct SelfCleaningProcedure {
    EGLOffscreenRenderView* view = nullptr;
    static void run(void* userData) { static_cast<SelfCleaningProcedure*>(userData)->view->cleanup(); }
};

}  // namespace

TEST_F(EGLOffscreenRenderViewTest, ACleanUpFromInsideItsOwnFrameIsRefused) {
    SelfCleaningProcedure procedure;
    procedure.view = &view;
    view.setFrameProcedure(SelfCleaningProcedure::run, &procedure);
    for (const bool stepped : {true, false}) {
        SCOPED_TRACE(stepped ? "stepped by the host" : "own frame loop");
        // The sink keeps its frames from one round to the next, so each round counts from here.
        const std::size_t framesBefore = sink.frameCount();
        view.setSteppedByHost(stepped);
        QuorvaneTest::LogCapture log;
        ASSERT_TRUE(view.setup());
        ASSERT_TRUE(view.start());
        if (stepped) {
            EXPECT_TRUE(view.stepFrame());
        }
        // The stepped round needs the one frame it made. The loop has to deliver two, which shows
        // that it goes on after the first refusal.
        ASSERT_TRUE(sink.waitForFrames(framesBefore + 2 - (stepped ? 1 : 0)));
        // Ends the loop before the log and the canvas are looked at. The canvas must still have
        // its size, and only the cleanup from outside the frame takes it away.
        view.stop();
        EXPECT_TRUE(log.contains("cleanup of the render view from inside its own frame refused"));
        EXPECT_EQ(view.getCanvasPixelSize().width, static_cast<uint32_t>(kWidth));
        view.cleanup();
        EXPECT_EQ(view.getCanvasPixelSize().width, 0u);
    }
}
