#include "VisualNotificationQueue.h"

#include "VisualCriticalSection.h"
#include "VisualErrorHandling.h"

namespace Orbel {

// Lock order throughout: input region, then ready region, then singleton region. push holds the
// input region while it looks up the instance, and dispose takes all three before deleting, so
// a queue that is being disposed is never written to.

std::atomic<VisualNotificationQueue*> VisualNotificationQueue::visualNotificationQueueInstance{nullptr};

VisualNotificationQueue* VisualNotificationQueue::getInstance() {
    VisualNotificationQueue* instance = visualNotificationQueueInstance.load(std::memory_order_acquire);
    if (instance) return instance;
    VisualCriticalSection singletonSection(VisualThreadingManager::notificationQueueSingletonCriticalRegion);
    instance = visualNotificationQueueInstance.load(std::memory_order_relaxed);
    if (!instance) {
        instance = new VisualNotificationQueue();
        visualNotificationQueueInstance.store(instance, std::memory_order_release);
    }
    return instance;
}

void VisualNotificationQueue::dispose() {
    VisualCriticalSection inputSection(VisualThreadingManager::inputNotificationQueueAccessCriticalRegion);
    VisualCriticalSection readySection(VisualThreadingManager::notificationQueueAccessCriticalRegion);
    VisualCriticalSection singletonSection(VisualThreadingManager::notificationQueueSingletonCriticalRegion);
    delete visualNotificationQueueInstance.exchange(nullptr, std::memory_order_acq_rel);
}

void VisualNotificationQueue::push(const VisualNotification& notification) {
    VisualCriticalSection inputSection(VisualThreadingManager::inputNotificationQueueAccessCriticalRegion);
    getInstance()->inputNotificationQueue.push_back(notification);
}

void VisualNotificationQueue::update() {
    VisualCriticalSection inputSection(VisualThreadingManager::inputNotificationQueueAccessCriticalRegion);
    VisualCriticalSection readySection(VisualThreadingManager::notificationQueueAccessCriticalRegion);
    VisualNotificationQueue* queue = getInstance();
    // Splicing keeps the order and the values without copying, so producers wait only briefly.
    queue->notificationQueue.splice(queue->notificationQueue.end(), queue->inputNotificationQueue);
}

std::size_t VisualNotificationQueue::size() {
    VisualCriticalSection readySection(VisualThreadingManager::notificationQueueAccessCriticalRegion);
    return getInstance()->notificationQueue.size();
}

VisualNotification VisualNotificationQueue::pop() {
    VisualCriticalSection readySection(VisualThreadingManager::notificationQueueAccessCriticalRegion);
    std::list<VisualNotification>& ready = getInstance()->notificationQueue;
    if (ready.empty()) {
        QUORVANE_LOG_AT("Err: pop called on an empty notification queue");
        return VisualNotification();
    }
    VisualNotification oldest(ready.front());
    ready.pop_front();
    return oldest;
}

}  // namespace Orbel
