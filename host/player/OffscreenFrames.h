#ifndef QUORVANE_HOST_OFFSCREEN_FRAMES_H
#define QUORVANE_HOST_OFFSCREEN_FRAMES_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace QuorvaneHost {

/// The frames an offscreen view hands over while the plug-in draws: the last one of the canvas's
/// size is kept (another size is refused), and a draw that delivers none repeats the last one
/// (black before the first).
class OffscreenFrames {
public:
    enum class Delivery { kDelivered, kFirstMissing, kMissing };

    OffscreenFrames(int32_t width, int32_t height);

    /// The view's frame callback; userData is this object.
    static void receive(void* userData, const uint32_t* pixels, int32_t width, int32_t height);

    /// Runs the draw ('Vdrw') and waits for the frame it delivers. A stepped view delivers during
    /// the draw; a view that renders on its own timer gets a moment, and once frames have gone
    /// missing a few times, waiting is given up.
    Delivery drawAndWait(const std::function<void()>& draw);

    /// The frame to write, valid until the next draw.
    const uint32_t* pixels() const { return frame.data(); }
    uint64_t missingCount() const { return missing; }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<uint32_t> frame;
    uint64_t deliveries = 0;
    uint64_t draws = 0;
    uint64_t missing = 0;
    const int32_t width;
    const int32_t height;
};

}  // namespace QuorvaneHost

#endif
