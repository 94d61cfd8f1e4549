#include "GtkDialogThread.h"

#include <dlfcn.h>
#include <pthread.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "VisualErrorHandling.h"
#include "X11ErrorTrap.h"

namespace Orbel {

namespace {

enum class ThreadState { kStopped, kStarting, kRunning, kFailed };

/// Everything the thread shares with those who post to it, guarded by one mutex.
struct DialogThreadShared {
    std::mutex mutex;
    std::condition_variable stateChanged;
    ThreadState state = ThreadState::kStopped;
    std::thread thread;
    std::deque<GtkDialogThread::Work> work;
    bool drainScheduled = false;
    GMainLoop* loop = nullptr;
    /// GTK's X server went away: GTK cannot be used again in this process.
    bool displayLost = false;
    /// The loop of the thread that ended with it, kept for the process's life.
    GMainLoop* abandonedLoop = nullptr;
};

DialogThreadShared& shared() {
    // Lives as long as the process: a late post never finds it destroyed.
    static DialogThreadShared* const instance = new DialogThreadShared();
    return *instance;
}

/// GTK cannot be unloaded once its types are registered: keep its libraries loaded even when
/// the host unloads the plug-in that brought them in.
void keepGtkLoaded() {
    for (void* symbol : {reinterpret_cast<void*>(&gtk_init_check), reinterpret_cast<void*>(&gdk_display_get_default)}) {
        Dl_info info{};
        if (::dladdr(symbol, &info) != 0 && info.dli_fname) {
            // The handle is deliberately never closed: RTLD_NODELETE pins the library anyway.
            ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
    }
}

/// Told when GTK's connection to the X server breaks, on the GTK thread, from inside the GDK call
/// that met it: the dialog's windows went with the server. GDK cannot go on without its server
/// (its own handler would end the process, and what it does with the failed answers crashes):
/// the thread ends right here, never to return into GDK, and GTK is not used again.
[[noreturn]] void gtkDisplayLost(Display*, void*) {
    DialogThreadShared& threadShared = shared();
    {
        std::lock_guard<std::mutex> guard(threadShared.mutex);
        threadShared.displayLost = true;
        threadShared.abandonedLoop = threadShared.loop;  // abandoned with the thread, as GDK's state is
        threadShared.loop = nullptr;
        threadShared.work.clear();
        threadShared.drainScheduled = false;
        threadShared.state = ThreadState::kStopped;
        threadShared.stateChanged.notify_all();
    }
    writeLog("Err: The options dialog's X server went away: the dialog is gone");
    pthread_exit(nullptr);
}

bool gtkDisplayWasLost() {
    DialogThreadShared& threadShared = shared();
    std::lock_guard<std::mutex> guard(threadShared.mutex);
    return threadShared.displayLost;
}

bool initializeGtk() {
    static bool initialized = false;
    if (gtkDisplayWasLost()) {
        writeLog("Err: The options dialog cannot open: its X server went away");
        return false;
    }
    if (initialized) return true;
    // The host's locale is the host's: GTK must not switch the process to the user's (numbers
    // in files would change their decimal point).
    gtk_disable_setlocale();
    // Xlib's error handlers are process-wide, and GDK would install its own, which end the
    // process when any connection breaks: the host's and the render view's handlers stay.
    const XErrorHandler previousErrorHandler = XSetErrorHandler(nullptr);
    XSetErrorHandler(previousErrorHandler);
    const XIOErrorHandler previousIOErrorHandler = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(previousIOErrorHandler);
    // The plug-in lives in an X11 window; GDK's Wayland backend would end the process when its
    // compositor goes away.
    gdk_set_allowed_backends("x11");
    const bool hostStartedGtk = gdk_display_get_default() != nullptr;
    const bool started = gtk_init_check(nullptr, nullptr);
    XSetErrorHandler(previousErrorHandler);
    XSetIOErrorHandler(previousIOErrorHandler);
    if (!started) {
        const char* display = g_getenv("DISPLAY");
        writeLogFormat("Err: The options dialog cannot open the display \"%s\"", display ? display : "");
        return false;
    }
    // A display the host opened for GTK itself is the host's to look after.
    GdkDisplay* display = gdk_display_get_default();
    if (!hostStartedGtk && GDK_IS_X11_DISPLAY(display))
        X11ErrorTrap::watch(gdk_x11_display_get_xdisplay(display), gtkDisplayLost, nullptr);
    keepGtkLoaded();
    initialized = true;
    return true;
}

gboolean drainWork(gpointer) {
    DialogThreadShared& threadShared = shared();
    std::deque<GtkDialogThread::Work> batch;
    {
        std::lock_guard<std::mutex> guard(threadShared.mutex);
        batch.swap(threadShared.work);
        threadShared.drainScheduled = false;
    }
    for (GtkDialogThread::Work& item : batch) item();
    return G_SOURCE_REMOVE;
}

/// Caller holds the mutex.
void scheduleDrainLocked(DialogThreadShared& threadShared) {
    if (threadShared.state != ThreadState::kRunning || threadShared.drainScheduled || threadShared.work.empty())
        return;
    threadShared.drainScheduled = true;
    g_idle_add(drainWork, nullptr);  // GLib wakes the default context's loop from any thread
}

void runThread() {
    DialogThreadShared& threadShared = shared();
    if (!initializeGtk()) {
        std::lock_guard<std::mutex> guard(threadShared.mutex);
        threadShared.work.clear();
        threadShared.state = ThreadState::kFailed;
        threadShared.stateChanged.notify_all();
        return;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    {
        std::lock_guard<std::mutex> guard(threadShared.mutex);
        threadShared.loop = loop;
        threadShared.state = ThreadState::kRunning;
        scheduleDrainLocked(threadShared);
        threadShared.stateChanged.notify_all();
    }
    g_main_loop_run(loop);
    // Let what the last work released (windows being finalised, idle handlers) finish here.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    {
        std::lock_guard<std::mutex> guard(threadShared.mutex);
        threadShared.loop = nullptr;
        threadShared.work.clear();
        threadShared.drainScheduled = false;
        threadShared.state = ThreadState::kStopped;
        threadShared.stateChanged.notify_all();
    }
    g_main_loop_unref(loop);
}

/// Caller holds the lock. A thread that ended (stopped or failed) is joined at once: it has
/// nothing left to do.
void startLocked(DialogThreadShared& threadShared) {
    if (threadShared.state == ThreadState::kStarting || threadShared.state == ThreadState::kRunning) return;
    if (threadShared.thread.joinable()) threadShared.thread.join();
    threadShared.state = ThreadState::kStarting;
    threadShared.thread = std::thread(runThread);
}

}  // namespace

void GtkDialogThread::post(Work work) {
    DialogThreadShared& threadShared = shared();
    std::lock_guard<std::mutex> guard(threadShared.mutex);
    threadShared.work.push_back(std::move(work));
    startLocked(threadShared);
    scheduleDrainLocked(threadShared);
}

bool GtkDialogThread::runAndWait(Work work) {
    DialogThreadShared& threadShared = shared();
    std::unique_lock<std::mutex> lock(threadShared.mutex);
    threadShared.stateChanged.wait(lock, [&] { return threadShared.state != ThreadState::kStarting; });
    if (threadShared.state != ThreadState::kRunning) return false;
    bool done = false;
    threadShared.work.push_back([&] {
        work();
        std::lock_guard<std::mutex> guard(threadShared.mutex);
        done = true;
        threadShared.stateChanged.notify_all();
    });
    scheduleDrainLocked(threadShared);
    // A thread that stops drops the work it has not run; the state change ends the wait then.
    threadShared.stateChanged.wait(lock, [&] { return done || threadShared.state != ThreadState::kRunning; });
    return done;
}

void GtkDialogThread::stop(Work lastWork) {
    DialogThreadShared& threadShared = shared();
    std::thread ending;
    {
        std::unique_lock<std::mutex> lock(threadShared.mutex);
        if (!threadShared.thread.joinable()) return;
        threadShared.stateChanged.wait(lock, [&] { return threadShared.state != ThreadState::kStarting; });
        if (threadShared.state == ThreadState::kRunning) {
            threadShared.work.push_back(std::move(lastWork));
            GMainLoop* loop = threadShared.loop;
            threadShared.work.push_back([loop] { g_main_loop_quit(loop); });
            scheduleDrainLocked(threadShared);
        }
        ending = std::move(threadShared.thread);
    }
    ending.join();
}

bool GtkDialogThread::isRunning() {
    DialogThreadShared& threadShared = shared();
    std::lock_guard<std::mutex> guard(threadShared.mutex);
    return threadShared.state == ThreadState::kRunning;
}

}  // namespace Orbel
