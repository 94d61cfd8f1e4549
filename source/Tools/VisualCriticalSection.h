#ifndef VisualCriticalSection_h
#define VisualCriticalSection_h

#include "VisualThreadingManager.h"

namespace Orbel {

/// Holds one of the threading manager's critical regions for the lifetime of the object.
class VisualCriticalSection {
public:
    explicit VisualCriticalSection(VisualThreadingManager::VisualCriticalRegion aRegion) : region(aRegion) {
        VisualThreadingManager::enterCriticalSection(region);
    }
    ~VisualCriticalSection() { VisualThreadingManager::exitCriticalSection(region); }
    VisualCriticalSection(const VisualCriticalSection&) = delete;
    VisualCriticalSection& operator=(const VisualCriticalSection&) = delete;

private:
    VisualThreadingManager::VisualCriticalRegion region;
};

}  // namespace Orbel

#endif
