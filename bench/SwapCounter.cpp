// Loaded into quorvane-player with LD_PRELOAD by WindowFrameRate: counts the frames the window
// shows. Every glXSwapBuffers passes through here to the real one; at exit the number of swaps
// and the times of the first and last swap after a settling time go to the file named by
// QUORVANE_SWAP_COUNT_FILE, as "swaps first last" (seconds on the monotonic clock).
#include <GL/glx.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// Swaps in the first seconds of play (the cover arriving, the renderer compiling) do not count.
double settlingSeconds() {
    const char* text = std::getenv("QUORVANE_SWAP_SETTLING_SECONDS");
    return text ? std::atof(text) : 2.0;
}

std::atomic<long> swaps{0};
std::atomic<double> firstSwap{0.0};
std::atomic<double> firstCounted{0.0};
std::atomic<double> lastCounted{0.0};

struct Report {
    ~Report() {
        const char* path = std::getenv("QUORVANE_SWAP_COUNT_FILE");
        if (!path) return;
        if (FILE* file = std::fopen(path, "w")) {
            std::fprintf(file, "%ld %.6f %.6f\n", swaps.load(), firstCounted.load(), lastCounted.load());
            std::fclose(file);
        }
    }
} report;

}  // namespace

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    using Swap = void (*)(Display*, GLXDrawable);
    static const auto real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    if (real) real(display, drawable);
    const double time = now();
    double expected = 0.0;
    firstSwap.compare_exchange_strong(expected, time);
    if (time - firstSwap.load() < settlingSeconds()) return;
    expected = 0.0;
    firstCounted.compare_exchange_strong(expected, time);
    lastCounted = time;
    ++swaps;
}
