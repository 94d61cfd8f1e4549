/*
 * Keeps a private copy of the host's view record, builds the render view from it and answers how
 * large the canvas is. The record arrives through setPlatformView, setupContext turns it into a
 * view, startRendering runs the frames, and cleanupContext or dispose ends them. The record, the
 * stored size and the view pointer are shared between threads under stateMutex. Starting,
 * stopping, resizing and cleaning up a view happen after that mutex is released, because frames
 * ask for the canvas size while they hold the view's own locks.
 */
#include "VisualGraphicsCore.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "VisualErrorHandling.h"
#include "VisualRenderView.h"
#include "iTunesVisualAPI.h"

namespace Orbel {

VisualGraphicsCore* VisualGraphicsCore::theVisualGraphicsCore = nullptr;

namespace {

/// Longer display names are cut here; the view refuses them anyway.
constexpr std::size_t kMaximumDisplayNameCopy = 256;

// A field counts as present only when its last byte lies within structSize. A 4-byte field at
// offset 24 ends at 28, so a record of 28 bytes holds it and one of 27 does not.
template <typename Field>
bool recordHolds(const QuorvaneHostView& record, const Field& field) {
    const auto fieldEnd = reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&record) + sizeof(Field);
    return fieldEnd <= record.structSize;
}

}  // namespace

// Creation takes no lock, so the first call has to be finished before other threads ask. A call
// after dispose makes a new core that has no record and no view.
VisualGraphicsCore* VisualGraphicsCore::getInstance() {
    if (!theVisualGraphicsCore) {
        theVisualGraphicsCore = new VisualGraphicsCore();
    }
    return theVisualGraphicsCore;
}

void VisualGraphicsCore::dispose() {
    if (!theVisualGraphicsCore) return;
    // Runs while the static pointer is still set, so that frames finishing during the cleanup
    // still reach this object through getInstance.
    theVisualGraphicsCore->cleanupContext();
    delete theVisualGraphicsCore;
    theVisualGraphicsCore = nullptr;
}

VisualGraphicsCore::VisualGraphicsCore() = default;

// Defined here because the unique_ptr members need the complete types of the record and the view
// to delete them.
VisualGraphicsCore::~VisualGraphicsCore() = default;

void VisualGraphicsCore::setPlatformView(const QuorvaneHostView* hostView) {
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        if (!hostView) {
            platformView.reset();
            platformDisplayName.clear();
        } else if (hostView->structSize < offsetof(QuorvaneHostView, backend) + sizeof(hostView->backend)) {
            QUORVANE_LOG_AT("Err: the host's view record is too short (%u bytes)", hostView->structSize);
            // The earlier record stays in force, and neither the resize nor the measuring below
            // takes place.
            return;
        } else {
            // The host may free its record after the call: keep a copy of what it filled in.
            auto copy = std::make_unique<QuorvaneHostView>();
            // Fields beyond the end of a shorter host record then read as 0 or null.
            std::memset(copy.get(), 0, sizeof(QuorvaneHostView));
            const std::size_t filled = std::min<std::size_t>(hostView->structSize, sizeof(QuorvaneHostView));
            std::memcpy(copy.get(), hostView, filled);
            // States the bytes really copied, so that recordHolds judges the copy: a longer host
            // record is cut to the size known here, a shorter one keeps its own.
            copy->structSize = static_cast<uint32_t>(filled);
            platformDisplayName.clear();
            if (recordHolds(*copy, copy->window.displayName) && copy->window.displayName) {
                const char* name = copy->window.displayName;
                platformDisplayName.assign(name, strnlen(name, kMaximumDisplayNameCopy));
                // Taken after the assign, which may move the string's buffer. The host's own name
                // pointer must not survive in the copy.
                copy->window.displayName = platformDisplayName.c_str();
            }
            platformView = std::move(copy);
        }
    }
    // Both calls lock stateMutex themselves, and it is not recursive, so they stand outside the
    // block above. The resize comes first so that the measuring sees the new size.
    resizeOffscreenCanvasToRecord();
    refreshCanvasRect();
}

void VisualGraphicsCore::resizeOffscreenCanvasToRecord() {
    int32_t width = 0;
    int32_t height = 0;
    VisualRenderView* view = nullptr;
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        if (!platformView || !visualView || !visualView->isOffscreen()) return;
        const QuorvaneHostView& record = *platformView;
        if (record.backend != kQuorvaneHostViewOffscreen || !recordHolds(record, record.offscreen.height)) return;
        width = record.offscreen.width;
        height = record.offscreen.height;
        view = visualView.get();
    }
    // Outside the mutex: the view takes its context lock, which frames hold while they ask for
    // the canvas size. The view lives until cleanupContext, which runs on this same thread.
    const VisualRenderView::CanvasSize current = view->getCanvasPixelSize();
    // A repeated record of the same size leaves the canvas alone. Both sides are compared as
    // signed 64-bit numbers, so a negative size in the record stays negative.
    if (static_cast<int64_t>(current.width) == width && static_cast<int64_t>(current.height) == height) return;
    view->resizeCanvas(width, height);
}

// The mutex covers only the fetching of the pointer; the record behind it lasts until the next
// setPlatformView replaces or drops it.
const QuorvaneHostView* VisualGraphicsCore::getPlatformView() {
    std::lock_guard<std::mutex> guard(stateMutex);
    return platformView.get();
}

// Asks the view first, then an offscreen record, then falls back on the stored size. A view that
// still reports 0 x 0 beside an offscreen record of 640 x 480 gives 640 x 480.
PixelRect VisualGraphicsCore::measureCanvas() const {
    if (!platformView) return {0, 0};
    if (visualView) {
        const VisualRenderView::CanvasSize size = visualView->getCanvasPixelSize();
        if (size.width > 0 && size.height > 0) return {size.width, size.height};
    }
    const QuorvaneHostView& record = *platformView;
    if (record.backend == kQuorvaneHostViewOffscreen && recordHolds(record, record.offscreen.height) &&
        record.offscreen.width > 0 && record.offscreen.height > 0) {
        return {static_cast<uint64_t>(record.offscreen.width), static_cast<uint64_t>(record.offscreen.height)};
    }
    // A window's size is known to its view only; until the view exists the stored size stands.
    return {canvasPixelWidth, canvasPixelHeight};
}

void VisualGraphicsCore::refreshCanvasRect() {
    // Held across measuring and storing, since measureCanvas reads the same fields that are
    // written here.
    std::lock_guard<std::mutex> guard(stateMutex);
    const PixelRect canvas = measureCanvas();
    canvasPixelWidth = canvas.width;
    canvasPixelHeight = canvas.height;
}

void VisualGraphicsCore::updateRenderView() {
    VisualRenderView* view = getRenderView();
    if (view) view->update();
    refreshCanvasRect();
}

PixelRect VisualGraphicsCore::getCanvasRect() {
    std::lock_guard<std::mutex> guard(stateMutex);
    return measureCanvas();
}

float VisualGraphicsCore::getScreenScaleFactor() { return 1.0f; }

bool VisualGraphicsCore::setupContext() {
    // The old view is gone before a new one is built, so a failure below leaves no view at all.
    cleanupContext();
    // The view is built from a copy, outside the mutex: frames hold the view's locks while they
    // ask for the canvas size, so the state mutex is never held while taking a view's lock.
    QuorvaneHostView record;
    std::string displayName;
    bool hasRecord = false;
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        if (platformView) {
            record = *platformView;
            displayName = platformDisplayName;
            // The copied pointer still leads into platformDisplayName, which another
            // setPlatformView may change once the mutex is free; the local string lasts until the
            // view is set up.
            if (record.window.displayName) record.window.displayName = displayName.c_str();
            hasRecord = true;
        }
    }
    std::unique_ptr<VisualRenderView> view;
    if (hasRecord) view = VisualRenderView::createForHostView(&record);
    if (!view || !view->setup()) {
        QUORVANE_LOG_AT("error: unable to setup visualView");
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        // Stored only after setup succeeded, so other methods never meet a view that is half
        // ready.
        visualView = std::move(view);
    }
    refreshCanvasRect();
    return true;
}

bool VisualGraphicsCore::startRendering() {
    VisualRenderView* view = getRenderView();
    return view && view->start();
}

void VisualGraphicsCore::stopRendering() {
    VisualRenderView* view = getRenderView();
    if (view) view->stop();
}

void VisualGraphicsCore::cleanupContext() {
    std::unique_ptr<VisualRenderView> view;
    {
        std::lock_guard<std::mutex> guard(stateMutex);
        // From here getRenderView answers null, and a second cleanup finds nothing to do.
        view = std::move(visualView);
    }
    // Outside the mutex: cleanup joins the frame loop, whose frames ask for the canvas size.
    if (view) view->cleanup();
}

int VisualGraphicsCore::setCurrentContext() { return 0; }

void VisualGraphicsCore::finishGLDrawing() {}

bool VisualGraphicsCore::lockContext() {
    VisualRenderView* view = getRenderView();
    return view && view->lockContext();
}

// Looks the view up anew, so the view that was locked must still be the stored one: a
// cleanupContext or setupContext between the two calls would leave the lock without its release.
void VisualGraphicsCore::unlockContext() {
    VisualRenderView* view = getRenderView();
    if (view) view->unlockContext();
}

// The pointer is lent, not shared: it is valid until cleanupContext takes the view away.
VisualRenderView* VisualGraphicsCore::getRenderView() {
    std::lock_guard<std::mutex> guard(stateMutex);
    return visualView.get();
}

}  // namespace Orbel
