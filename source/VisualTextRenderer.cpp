#include "VisualTextRenderer.h"

#include <cstring>
#include <mutex>

namespace Orbel {

VisualTextRenderer* VisualTextRenderer::theVisualTextRenderer = nullptr;

namespace {
// Text is measured on the render thread and fonts are registered from the host's thread.
std::mutex instanceMutex;
}  // namespace

VisualTextRenderer* VisualTextRenderer::getInstance() {
    std::lock_guard<std::mutex> guard(instanceMutex);
    if (!theVisualTextRenderer) {
        theVisualTextRenderer = createPlatformRenderer();
    }
    return theVisualTextRenderer;
}

void VisualTextRenderer::dispose() {
    std::lock_guard<std::mutex> guard(instanceMutex);
    delete theVisualTextRenderer;
    theVisualTextRenderer = nullptr;
}

VisualTextRenderer::Alignment VisualTextRenderer::alignmentFromName(const char* name) {
    if (!name) return kLeftAligned;
    if (std::strcmp(name, "center") == 0) return kCenterAligned;
    if (std::strcmp(name, "right") == 0) return kRightAligned;
    return kLeftAligned;
}

}  // namespace Orbel
