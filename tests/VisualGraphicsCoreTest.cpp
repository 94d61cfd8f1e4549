/*
 * Tests the graphics core that sits between the host's view record and the render view. A test
 * hands the core a record, may set up a context from it, and then checks the canvas size, the
 * locking or the running frames. The core is a single shared instance, so the fixture disposes of
 * it after each test to keep records and views from carrying over. The last test adds a second
 * thread, where frames query the core while the host thread changes and cleans it up.
 */
#include "VisualGraphicsCore.h"

// Has an effect only when defined before GL/gl.h is included.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "LogCapture.h"
#include "VisualRenderView.h"
#include "iTunesVisualAPI.h"

using Orbel::PixelRect;
using Orbel::VisualGraphicsCore;

namespace {

// Zeroed first, so fields not set here read as 0 or null; structSize tells the core how much of
// the record the host filled in.
QuorvaneHostView makeOffscreenRecord(int32_t width, int32_t height) {
    QuorvaneHostView record;
    std::memset(&record, 0, sizeof(record));
    record.structSize = sizeof(record);
    record.backend = kQuorvaneHostViewOffscreen;
    record.offscreen.width = width;
    record.offscreen.height = height;
    return record;
}

class VisualGraphicsCoreTest : public ::testing::Test {
protected:
    ~VisualGraphicsCoreTest() override { VisualGraphicsCore::dispose(); }
    VisualGraphicsCore& core = *VisualGraphicsCore::getInstance();
};

TEST_F(VisualGraphicsCoreTest, KeepsACopyOfTheHostsRecord) {
    auto hostRecord = std::make_unique<QuorvaneHostView>(makeOffscreenRecord(320, 240));
    core.setPlatformView(hostRecord.get());
    hostRecord.reset();  // the host may free its record once the call returns

    const QuorvaneHostView* stored = core.getPlatformView();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->offscreen.width, 320);
    const PixelRect canvas = core.getCanvasRect();
    EXPECT_EQ(canvas.width, 320u);
    EXPECT_EQ(canvas.height, 240u);
    EXPECT_EQ(core.getScreenScaleFactor(), 1.0f);

    core.setPlatformView(nullptr);
    EXPECT_EQ(core.getPlatformView(), nullptr);
    EXPECT_EQ(core.getCanvasRect().width, 0u);
}

TEST_F(VisualGraphicsCoreTest, WindowDisplayNameIsCopiedToo) {
    std::string displayName = ":42";
    QuorvaneHostView record;
    std::memset(&record, 0, sizeof(record));
    record.structSize = sizeof(record);
    record.backend = kQuorvaneHostViewWindow;
    record.window.parentWindow = 0x1234;
    record.window.displayName = displayName.c_str();
    core.setPlatformView(&record);
    // Changes the caller's string after the call. A core that had kept the bare pointer would no
    // longer read :42.
    displayName = "gone";

    ASSERT_NE(core.getPlatformView(), nullptr);
    EXPECT_STREQ(core.getPlatformView()->window.displayName, ":42");
    EXPECT_EQ(core.getCanvasRect().width, 0u) << "a window is measured by its view only";
}

TEST_F(VisualGraphicsCoreTest, ShortRecordsAreReadOnlyAsFarAsTheHostFilledThem) {
    QuorvaneHostView tooShort = makeOffscreenRecord(320, 240);
    // Four bytes cannot hold the fields the core needs, so the whole record is dropped, not just
    // its tail.
    tooShort.structSize = 4;
    {
        QuorvaneTest::LogCapture log;
        core.setPlatformView(&tooShort);
        EXPECT_TRUE(log.contains("too short"));
    }
    EXPECT_EQ(core.getPlatformView(), nullptr);

    // The offscreen size lies beyond what this host filled in: it is not there.
    QuorvaneHostView older = makeOffscreenRecord(320, 240);
    // The declared size ends just before the offscreen member. The 320 by 240 is still in memory,
    // so a core that ignored structSize would report it instead of 0.
    older.structSize = offsetof(QuorvaneHostView, offscreen);
    core.setPlatformView(&older);
    ASSERT_NE(core.getPlatformView(), nullptr);
    EXPECT_EQ(core.getPlatformView()->offscreen.width, 0);
    EXPECT_EQ(core.getCanvasRect().width, 0u);
}

TEST_F(VisualGraphicsCoreTest, SetupFailureIsLoggedAndLeavesNoView) {
    // Covers two causes of failure, no record at all and a record with an empty size; both must
    // leave no view to lock or start.
    for (bool withRecord : {false, true}) {
        const QuorvaneHostView empty = makeOffscreenRecord(0, 0);
        core.setPlatformView(withRecord ? &empty : nullptr);
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(core.setupContext());
        EXPECT_TRUE(log.contains("error: unable to setup visualView in file: ")) << withRecord;
        EXPECT_EQ(core.getRenderView(), nullptr);
        EXPECT_FALSE(core.lockContext());
        EXPECT_FALSE(core.startRendering());
    }
}

TEST_F(VisualGraphicsCoreTest, ContextIsCurrentOnlyWhileLocked) {
    const QuorvaneHostView record = makeOffscreenRecord(64, 32);
    core.setPlatformView(&record);
    ASSERT_TRUE(core.setupContext());
    EXPECT_EQ(core.setCurrentContext(), 0);
    EXPECT_EQ(core.getCanvasRect().width, 64u);
    {
        VisualGraphicsCore::ContextLock lock;
        ASSERT_TRUE(lock.isLocked());
        EXPECT_NE(glGetString(GL_VERSION), nullptr);
    }
    // The lock went out of scope, so no context is current on this thread and glGetString has
    // nothing to report.
    EXPECT_EQ(glGetString(GL_VERSION), nullptr);

    core.cleanupContext();
    // The second call finds nothing left to clean up and must do no harm.
    core.cleanupContext();
    EXPECT_EQ(core.getRenderView(), nullptr);
    EXPECT_FALSE(core.lockContext());
    EXPECT_EQ(core.getCanvasRect().width, 64u) << "the record still tells the size";
}

/// A frame procedure that asks for the canvas size, as every render step does.
struct CanvasSizeProbe {
    std::mutex mutex;
    std::condition_variable frameDone;
    int frames = 0;
    uint64_t smallestWidth = ~0ull;
    std::thread::id frameThread;

    static void run(void* userData) {
        auto* probe = static_cast<CanvasSizeProbe*>(userData);
        // Asked before the probe's mutex is taken, so the probe does not hold its own lock while
        // waiting for the core's.
        const PixelRect canvas = VisualGraphicsCore::getInstance()->getCanvasRect();
        std::lock_guard<std::mutex> guard(probe->mutex);
        ++probe->frames;
        probe->smallestWidth = std::min(probe->smallestWidth, canvas.width);
        probe->frameThread = std::this_thread::get_id();
        probe->frameDone.notify_all();
    }

    bool waitForFrames(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers spurious wake-ups and frames that finished before the wait began;
        // the time limit turns a stalled loop into a failure instead of a hang.
        return frameDone.wait_for(lock, std::chrono::seconds(20), [&] { return frames >= count; });
    }
};

TEST_F(VisualGraphicsCoreTest, HostThreadChangesAndCleansUpWhileFramesAskForTheCanvas) {
    const QuorvaneHostView record = makeOffscreenRecord(64, 32);
    core.setPlatformView(&record);
    ASSERT_TRUE(core.setupContext());
    CanvasSizeProbe probe;
    core.getRenderView()->setFrameProcedure(CanvasSizeProbe::run, &probe);
    core.getRenderView()->setFramesPerSecond(500.0);
    ASSERT_TRUE(core.startRendering());
    ASSERT_TRUE(probe.waitForFrames(3));

    for (int change = 0; change < 50; ++change) core.setPlatformView(&record);
    // If the core held its lock while joining, a frame waiting in getCanvasRect could not finish
    // and neither thread would go on.
    core.cleanupContext();  // joins the frame loop, whose frames want the core's state

    EXPECT_EQ(core.getRenderView(), nullptr);
    std::lock_guard<std::mutex> guard(probe.mutex);
    // A frame that caught the core between two records would have seen a width of 0, and the
    // minimum would have kept it.
    EXPECT_EQ(probe.smallestWidth, 64u);
    EXPECT_NE(probe.frameThread, std::this_thread::get_id());
}

}  // namespace
