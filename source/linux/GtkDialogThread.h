#ifndef GtkDialogThread_h
#define GtkDialogThread_h

#include <functional>

namespace Orbel {

/// The one thread on which GTK runs: it initialises GTK on the first work given to it, runs the
/// main loop of GLib's default context and ends on stop(). Work is run in the order it was
/// posted. Nothing that posts waits for it; only stop() joins the thread, whose work items are
/// all short. All operations may be called from any thread but the GTK thread itself, except
/// post().
class GtkDialogThread {
public:
    using Work = std::function<void()>;

    /// Runs the work on the GTK thread, starting the thread when it is not running. Returns at
    /// once. Work given while GTK cannot start (no display) is dropped.
    static void post(Work work);
    /// Runs the work on the GTK thread and waits until it has run; false when GTK is not running
    /// (never started, no display, or stopped). For tests, which drive the controls as a user
    /// would: on the thread that owns them.
    static bool runAndWait(Work work);
    /// Runs the last work, quits the main loop and joins the thread. Nothing when not running.
    static void stop(Work lastWork);
    /// Whether the thread runs GTK's main loop now.
    static bool isRunning();
};

}  // namespace Orbel

#endif
