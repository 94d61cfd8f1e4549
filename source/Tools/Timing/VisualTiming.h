#ifndef VisualTiming_h
#define VisualTiming_h

#include <cstdint>
#include <map>
#include <memory>

#include "VisualItemIdentifier.h"

namespace Orbel {

/// Reads the time in seconds into *seconds; answers 0 on success or an error code.
typedef int (*VisualTimeSource)(void* userData, double* seconds);

/// The system's clock: one current time stamp, refreshed only by update() (once per host
/// message), and named duration items that remember when they were reset and last asked.
class VisualTiming {
public:
    static VisualTiming* getInstance();
    static void dispose();

    /// Reads the time source into the current time stamp.
    static void update();

    static void resetTimestamp(const char* name);
    static void resetTimestamp(const VisualItemIdentifier& identifier);
    static void addDurationItemToDurationMap(const VisualItemIdentifier& identifier);
    /// Forgets the item; its owner (a timeline, an animation) is gone.
    static void removeDurationItemFromDurationMap(const VisualItemIdentifier& identifier);

    static uint32_t getElapsedMilliSecsSinceReset(const char* name);
    static uint32_t getElapsedMilliSecsSinceReset(const VisualItemIdentifier& identifier);
    static uint32_t getElapsedMilliSecsSinceLastCall(const char* name);
    static uint32_t getElapsedMilliSecsSinceLastCall(const VisualItemIdentifier& identifier);

    /// Replaces the time source (null restores the monotonic system clock). Tests inject a fake
    /// clock here; the host can supply its own so that offscreen frames are deterministic.
    static void setTimeSource(VisualTimeSource source, void* userData);

    /// The time stamp of the last update(), in seconds.
    static double getCurrentTime();

    /// Whether the host steps the time (offscreen, with its own time source, each frame on its
    /// request). Then everything that changes the picture happens in the host's time: delayed
    /// tasks run with the frames, and a frame waits for the worker results it depends on.
    static void setTimeSteppedByHost(bool steppedByHost);
    static bool isTimeSteppedByHost();

private:
    struct DurationItem {
        double startTime;
        double lastCallTime;
    };
    enum class Since { reset, lastCall };

    VisualTiming() = default;
    static uint32_t elapsedMilliSecs(const VisualItemIdentifier& identifier, Since since);
    DurationItem& itemFor(const VisualItemIdentifier& identifier);

    static VisualTiming* theVisualTiming;

    std::map<VisualItemIdentifier, std::unique_ptr<DurationItem>> durationMap;
    double currentTime = 0.0;
};

}  // namespace Orbel

#endif
