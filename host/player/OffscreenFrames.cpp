/*
 * Pairs each draw with the frame it delivers by a counter under one mutex: receive copies the
 * pixels and raises the count, and drawAndWait wakes once the count differs from the one it read
 * before the draw.
 */
#include "OffscreenFrames.h"

#include <chrono>

namespace QuorvaneHost {

OffscreenFrames::OffscreenFrames(int32_t aWidth, int32_t aHeight) : width(aWidth), height(aHeight) {}

void OffscreenFrames::receive(void* userData, const uint32_t* pixels, int32_t width, int32_t height) {
    auto* frames = static_cast<OffscreenFrames*>(userData);
    std::lock_guard<std::mutex> lock(frames->mutex);
    if (pixels == nullptr || width != frames->width || height != frames->height) return;
    frames->frame.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    ++frames->deliveries;
    frames->arrived.notify_all();
}

OffscreenFrames::Delivery OffscreenFrames::drawAndWait(const std::function<void()>& draw) {
    uint64_t deliveriesBefore;
    {
        // Read before the draw, as the frame may arrive within it; the lock ends first, because
        // receive takes the same mutex.
        std::lock_guard<std::mutex> lock(mutex);
        deliveriesBefore = deliveries;
    }
    draw();
    std::unique_lock<std::mutex> lock(mutex);
    // After three missing frames the wait is zero, yet the predicate still finds a frame that came
    // during the draw.
    const auto patience = missing >= 3 ? std::chrono::milliseconds(0)
                                       : (draws == 0 ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(1000));
    ++draws;
    if (arrived.wait_for(lock, patience, [&] { return deliveries != deliveriesBefore; })) return Delivery::kDelivered;
    if (frame.empty()) frame.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF000000u);
    return ++missing == 1 ? Delivery::kFirstMissing : Delivery::kMissing;
}

}  // namespace QuorvaneHost
