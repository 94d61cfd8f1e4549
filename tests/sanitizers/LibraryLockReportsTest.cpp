// What ThreadSanitizer builds drop of its lock reports (scripts/sanitizers/LibraryLockReports.cpp):
// only those where a library's own code is on top of every stack. A misuse of our own locks is
// reported even when it happens under a library's callback, with the library's frames below.
// (The library's own reports that are dropped meet every run of the options dialog's tests,
// GtkOptionsDialogWindowTest: GDK's connection and its display lock.) Each case runs in a child
// process, since a report ends the program (halt_on_error).

// GoogleTest before Xlib: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "XvfbServer.h"

namespace {

#ifdef __SANITIZE_THREAD__
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

/// Runs the work as a GLib main loop callback on the calling thread: GLib's frames are below it.
void runUnderGLibCallback(void (*work)()) {
    GMainContext* context = g_main_context_new();
    GSource* idle = g_idle_source_new();
    g_source_set_callback(
        idle,
        [](gpointer data) -> gboolean {
            reinterpret_cast<void (*)()>(data)();
            return G_SOURCE_REMOVE;
        },
        reinterpret_cast<gpointer>(work), nullptr);
    g_source_attach(idle, context);
    g_source_unref(idle);
    g_main_context_iteration(context, FALSE);
    g_main_context_unref(context);
}

class LibraryLockReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kThreadSanitizer) GTEST_SKIP() << "only a ThreadSanitizer build reports lock misuse";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(LibraryLockReportsTest, OurLockUnlockedByAThreadThatDoesNotHoldItUnderAnXlibErrorHandlerIsReported) {
    const std::string program = QuorvaneTest::XvfbServer::findProgram();
    if (program.empty()) GTEST_SKIP() << "Xvfb is not installed: no Xlib callback to run under";
    QuorvaneTest::XvfbServer xvfb;
    const std::string failure = xvfb.start(program);
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_EXIT(
        {
            static std::mutex ours;
            std::thread([] { ours.lock(); }).join();
            Display* display = XOpenDisplay(xvfb.getDisplayName().c_str());
            XSetErrorHandler([](Display*, XErrorEvent*) {
                ours.unlock();  // libX11's error dispatch is below us
                return 0;
            });
            XMapWindow(display, 0x7FFFFF);  // no such window: the server answers with an error
            XSync(display, False);
            std::fprintf(stderr, "not reported\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(66), "ThreadSanitizer: unlock of an unlocked mutex");
}

TEST_F(LibraryLockReportsTest, OurLockTakenInTheOtherOrderUnderAGLibCallbackIsReported) {
    EXPECT_EXIT(
        {
            static std::mutex first;
            static std::mutex second;
            {
                std::lock_guard<std::mutex> outer(first);
                std::lock_guard<std::mutex> inner(second);
            }
            runUnderGLibCallback([] {
                std::lock_guard<std::mutex> outer(second);
                std::lock_guard<std::mutex> inner(first);
            });
            std::fprintf(stderr, "not reported\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(66), "ThreadSanitizer: lock-order-inversion");
}

}  // namespace
