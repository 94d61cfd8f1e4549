#ifndef VisualNotificationQueue_h
#define VisualNotificationQueue_h

#include <atomic>
#include <cstddef>
#include <list>

#include "VisualNotification.h"

namespace Orbel {

/// Carries notifications from any thread to the render thread. Posting lands in an input
/// sequence that update() moves into the ready sequence, so a producer never waits for the
/// render thread's handling and whatever is posted during a frame waits for the next frame.
/// Any thread may push; only the render thread calls update(), size() and pop().
class VisualNotificationQueue {
public:
    static VisualNotificationQueue* getInstance();
    /// Discards every queued notification (their pointers are not followed) and deletes the queue.
    static void dispose();

    /// Appends a copy of the notification to the input sequence.
    static void push(const VisualNotification& notification);
    /// Moves everything posted so far, in order, behind the ready notifications.
    static void update();
    /// Number of ready notifications; what was posted since the last update() is not counted.
    static std::size_t size();
    /// Removes and answers the oldest ready notification; an empty queue answers (and logs) a
    /// notification with key kNoNotificationKey.
    static VisualNotification pop();

private:
    VisualNotificationQueue() = default;
    ~VisualNotificationQueue() = default;
    VisualNotificationQueue(const VisualNotificationQueue&) = delete;
    VisualNotificationQueue& operator=(const VisualNotificationQueue&) = delete;

    static std::atomic<VisualNotificationQueue*> visualNotificationQueueInstance;

    std::list<VisualNotification> notificationQueue;
    std::list<VisualNotification> inputNotificationQueue;
};

}  // namespace Orbel

#endif
