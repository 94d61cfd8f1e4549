/*
 * Checks which host view records VisualRenderView::createForHostView accepts and what state an
 * accepted view starts in. Two helpers build complete, zeroed records for the offscreen and window
 * backends, and the parameterized refusal cases spoil one field of such a record. A refused record
 * must give a null view and a log line that names the reason. Accepted records go on to the tests
 * of time keeping and of the canvas size before setup, after it and after cleanup.
 */
#include "VisualRenderView.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>

#include "LogCapture.h"
#include "iTunesVisualAPI.h"

using Orbel::VisualRenderView;

namespace {

// Serves as a non-null time source: the tests ask only whether the view is stepped by the host and
// never compare the 12.5 seconds.
int hostClock(void*, double* seconds) {
    *seconds = 12.5;
    return 0;
}

QuorvaneHostView offscreenRecord(int32_t width, int32_t height) {
    QuorvaneHostView record;
    // Zeroing leaves offscreen.timeSource null, and that is what makes a plain offscreen record
    // run on its own timer.
    std::memset(&record, 0, sizeof record);
    // The full size declares every field present; the cut-off cases lower it without touching the
    // fields themselves.
    record.structSize = sizeof record;
    record.backend = kQuorvaneHostViewOffscreen;
    record.offscreen.width = width;
    record.offscreen.height = height;
    return record;
}

QuorvaneHostView windowRecord() {
    QuorvaneHostView record;
    std::memset(&record, 0, sizeof record);
    record.structSize = sizeof record;
    record.backend = kQuorvaneHostViewWindow;
    // Must not be zero, since a zero parent window is one of the refused cases.
    record.window.parentWindow = 0x400001;
    record.window.displayName = ":0";
    return record;
}

struct RefusedRecord {
    const char* name;
    QuorvaneHostView record;
    // A fragment searched for with contains(), so the rest of the log line may change without
    // failing the case.
    const char* logText;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// RefusedRecord.
void PrintTo(const RefusedRecord& refused, std::ostream* stream) { *stream << refused.name; }

// Changes its own by-value copy and returns it, which lets a case be written as one expression.
// The plain function pointer takes only lambdas without captures.
QuorvaneHostView with(QuorvaneHostView record, void (*change)(QuorvaneHostView&)) {
    change(record);
    return record;
}

// Lives at namespace scope because the record holds just a pointer to the characters, and because
// a lambda without captures can still reach it here.
const std::string kLongDisplayName(300, 'x');

class VisualRenderViewRefusalTest : public ::testing::TestWithParam<RefusedRecord> {};

TEST_P(VisualRenderViewRefusalTest, HostViewRecordIsRefusedWithALogLine) {
    QuorvaneTest::LogCapture log;
    EXPECT_EQ(VisualRenderView::createForHostView(&GetParam().record), nullptr);
    EXPECT_TRUE(log.contains(GetParam().logText));
}

INSTANTIATE_TEST_SUITE_P(
    Records, VisualRenderViewRefusalTest,
    ::testing::Values(
        RefusedRecord{"sizeFieldOnly", with(offscreenRecord(64, 48), [](QuorvaneHostView& r) { r.structSize = 4; }),
                      "too short"},
        RefusedRecord{"unknownBackend", with(offscreenRecord(64, 48), [](QuorvaneHostView& r) { r.backend = 7; }),
                      "unknown render view backend 7"},
        RefusedRecord{"windowFieldsCutOff",
                      with(windowRecord(),
                           [](QuorvaneHostView& r) { r.structSize = offsetof(QuorvaneHostView, window); }),
                      "lacks the window fields"},
        RefusedRecord{"noParentWindow", with(windowRecord(), [](QuorvaneHostView& r) { r.window.parentWindow = 0; }),
                      "no parent window"},
        RefusedRecord{"displayNameTooLong",
                      with(windowRecord(), [](QuorvaneHostView& r) { r.window.displayName = kLongDisplayName.c_str(); }),
                      "display name is longer"},
        RefusedRecord{"offscreenFieldsCutOff",
                      with(offscreenRecord(64, 48),
                           [](QuorvaneHostView& r) {
                               // Eight bytes into the offscreen group is still too short, while a
                               // record that ends right before timeSource is accepted further
                               // down.
                               r.structSize = offsetof(QuorvaneHostView, offscreen) + 2 * sizeof(int32_t);
                           }),
                      "lacks the offscreen fields"},
        RefusedRecord{"zeroWidth", offscreenRecord(0, 48), "0 x 48"},
        RefusedRecord{"negativeHeight", offscreenRecord(64, -48), "64 x -48"},
        RefusedRecord{"tooWide", offscreenRecord(16385, 48), "16385 x 48"}),
    [](const ::testing::TestParamInfo<RefusedRecord>& info) { return info.param.name; });

TEST(VisualRenderViewTest, NoRecordAtAllIsRefused) {
    QuorvaneTest::LogCapture log;
    EXPECT_EQ(VisualRenderView::createForHostView(nullptr), nullptr);
    EXPECT_TRUE(log.contains("no view record"));
}

TEST(VisualRenderViewTest, WindowRecordBuildsAWindowViewWithoutTouchingTheDisplayYet) {
    QuorvaneHostView record = windowRecord();
    std::unique_ptr<VisualRenderView> view = VisualRenderView::createForHostView(&record);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isOffscreen());
    EXPECT_FALSE(view->setSteppedByHost(true));
    EXPECT_EQ(view->getCanvasPixelSize().width, 0u);
}

TEST(VisualRenderViewTest, OffscreenViewFollowsItsOwnTimerUnlessTheHostKeepsTime) {
    QuorvaneHostView ownClock = offscreenRecord(64, 48);
    QuorvaneHostView hostClockRecord = offscreenRecord(64, 48);
    hostClockRecord.offscreen.timeSource = hostClock;
    // An older host's record ends before the time source; what lies beyond is not a field.
    QuorvaneHostView olderHost = hostClockRecord;
    // The copied pointer still sits in memory past the stated size, so the expected false shows
    // that structSize decides and not the pointer.
    olderHost.structSize = offsetof(QuorvaneHostView, offscreen.timeSource);

    const struct {
        const QuorvaneHostView* record;
        bool steppedByHost;
    } cases[] = {{&ownClock, false}, {&hostClockRecord, true}, {&olderHost, false}};
    for (const auto& entry : cases) {
        std::unique_ptr<VisualRenderView> view = VisualRenderView::createForHostView(entry.record);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isOffscreen());
        EXPECT_EQ(view->isSteppedByHost(), entry.steppedByHost);
    }
}

TEST(VisualRenderViewTest, OffscreenCanvasHasTheHostsSizeOnceSetUp) {
    QuorvaneHostView record = offscreenRecord(64, 48);
    std::unique_ptr<VisualRenderView> view = VisualRenderView::createForHostView(&record);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getCanvasPixelSize().width, 0u);

    ASSERT_TRUE(view->setup());

    EXPECT_EQ(view->getCanvasPixelSize().width, 64u);
    EXPECT_EQ(view->getCanvasPixelSize().height, 48u);
    view->cleanup();
    EXPECT_EQ(view->getCanvasPixelSize().height, 0u);
}

}  // namespace
