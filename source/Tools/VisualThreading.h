#ifndef VisualThreading_h
#define VisualThreading_h

#include "VisualThreadingManager.h"

namespace Orbel {

/// The one call the system uses to start a worker.
class VisualThreading {
public:
    static bool createThread(ThreadingFuncPtr procedure, void* payload, ThreadDidFinishCallback callback = nullptr,
                             uint32_t resultAwaitLimitInMS = 0) {
        return VisualThreadingManager::createThread(procedure, payload, callback, resultAwaitLimitInMS);
    }
};

}  // namespace Orbel

#endif
