#include "VisualRenderView.h"

#include <cmath>

#include "VisualErrorHandling.h"
#include "VisualMainAction.h"

namespace Orbel {

namespace {

constexpr double kMinimumFramesPerSecond = 1.0;
constexpr double kMaximumFramesPerSecond = 1000.0;

void runRenderStep(void*) { VisualMainAction::renderAction(); }

bool passKeyToMainAction(void*, char key) { return VisualMainAction::handleKeyPressEvent(key); }

}  // namespace

VisualRenderView::VisualRenderView() : frameProcedure(runRenderStep), keyPressProcedure(passKeyToMainAction) {}

VisualRenderView::~VisualRenderView() = default;

bool VisualRenderView::drawFrame() {
    ContextLock lock(*this);
    if (!lock.isLocked()) {
        return false;
    }
    runFrameProcedure();
    return presentFrame();
}

bool VisualRenderView::stepFrame() {
    QUORVANE_LOG_AT("Err: this render view is not stepped by the host");
    return false;
}

void VisualRenderView::setFramesPerSecond(double framesPerSecond) {
    std::lock_guard<std::mutex> guard(settingsMutex);
    requestedFramesPerSecond = framesPerSecond;
}

double VisualRenderView::getFramesPerSecond() const {
    std::lock_guard<std::mutex> guard(settingsMutex);
    return requestedFramesPerSecond;
}

bool VisualRenderView::setSteppedByHost(bool) { return false; }

void VisualRenderView::keepDisplayAwake() {}

bool VisualRenderView::isSteppedByHost() const { return false; }

void VisualRenderView::setFrameProcedure(FrameProcedure procedure, void* userData) {
    std::lock_guard<std::recursive_mutex> guard(contextMutex);
    frameProcedure = procedure ? procedure : runRenderStep;
    frameProcedureUserData = procedure ? userData : nullptr;
}

void VisualRenderView::setKeyPressProcedure(KeyPressProcedure procedure, void* userData) {
    std::lock_guard<std::mutex> guard(settingsMutex);
    keyPressProcedure = procedure ? procedure : passKeyToMainAction;
    keyPressUserData = procedure ? userData : nullptr;
}

bool VisualRenderView::lockContext() {
    contextMutex.lock();
    if (contextLockDepth == 0 && !makeContextCurrent()) {
        contextMutex.unlock();
        return false;
    }
    ++contextLockDepth;
    return true;
}

void VisualRenderView::unlockContext() {
    if (--contextLockDepth == 0) {
        releaseContext();
    }
    contextMutex.unlock();
}

bool VisualRenderView::forwardKeyPress(char key) {
    KeyPressProcedure procedure;
    void* userData;
    {
        std::lock_guard<std::mutex> guard(settingsMutex);
        procedure = keyPressProcedure;
        userData = keyPressUserData;
    }
    return procedure(userData, key);
}

double VisualRenderView::effectiveFramesPerSecond(double displayRefreshRate) const {
    const double requested = getFramesPerSecond();
    if (requested > 0.0) {
        if (std::isfinite(requested) && requested >= kMinimumFramesPerSecond && requested <= kMaximumFramesPerSecond) {
            return requested;
        }
        writeLogFormat("Warn: a frame rate of %g per second is out of reach; the render view uses %g", requested,
                       kDefaultFramesPerSecond);
        return kDefaultFramesPerSecond;
    }
    if (std::isfinite(displayRefreshRate) && displayRefreshRate >= kMinimumFramesPerSecond &&
        displayRefreshRate <= kMaximumFramesPerSecond) {
        return displayRefreshRate;
    }
    return kDefaultFramesPerSecond;
}

void VisualRenderView::runFrameProcedure() { frameProcedure(frameProcedureUserData); }

}  // namespace Orbel
