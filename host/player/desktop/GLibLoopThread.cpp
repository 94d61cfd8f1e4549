/*
 * Runs a body of code on a thread that has its own GLib context, and ends it by posting a quit
 * request into that context. stop() must be called from outside that thread, as it joins it.
 */
#include "GLibLoopThread.h"

#include <glib.h>

namespace QuorvaneHost {

namespace {

gboolean quitLoop(gpointer userData) {
    g_main_loop_quit(static_cast<GMainLoop*>(userData));
    return G_SOURCE_REMOVE;
}

}  // namespace

void GLibLoopThread::start(std::function<void()> body) {
    if (context != nullptr) return;
    // Context and loop are made before the thread starts, so getContext() and stop() find them at
    // once.
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    thread = std::thread([this, body = std::move(body)] {
        g_main_context_push_thread_default(context);
        body();
        g_main_context_pop_thread_default(context);
    });
}

void GLibLoopThread::runLoop() { g_main_loop_run(loop); }

void GLibLoopThread::stop() {
    if (context == nullptr) return;
    // An idle source quits the loop from inside it, also when the loop has not started yet.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, quitLoop, loop, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
    if (thread.joinable()) thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
    loop = nullptr;
    context = nullptr;
}

}  // namespace QuorvaneHost
