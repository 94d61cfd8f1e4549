#ifndef QuorvaneHost_GLibLoopThread_h
#define QuorvaneHost_GLibLoopThread_h

#include <functional>
#include <thread>

struct _GMainContext;
struct _GMainLoop;

namespace QuorvaneHost {

/// A thread of its own serving a GLib main context, so that a bus connection's callbacks run
/// there and never on the thread that draws or plays.
class GLibLoopThread {
public:
    GLibLoopThread() = default;
    GLibLoopThread(const GLibLoopThread&) = delete;
    GLibLoopThread& operator=(const GLibLoopThread&) = delete;
    ~GLibLoopThread() { stop(); }

    /// Starts the thread: body runs with a new context as its thread default and calls runLoop()
    /// to serve it until stop().
    void start(std::function<void()> body);
    void runLoop();
    /// Ends the loop (as soon as body reaches it, if it has not yet) and joins the thread.
    void stop();

    _GMainContext* getContext() const { return context; }

private:
    std::thread thread;
    _GMainContext* context = nullptr;
    _GMainLoop* loop = nullptr;
};

}  // namespace QuorvaneHost

#endif
