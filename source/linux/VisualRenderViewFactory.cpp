// Builds the Linux render view the host's view record asks for.

#include <cstddef>
#include <cstring>
#include <string>

#include "EGLOffscreenRenderView.h"
#include "VisualErrorHandling.h"
#include "VisualRenderView.h"
#include "X11GLXRenderView.h"
#include "iTunesVisualAPI.h"

namespace Orbel {

namespace {

// Counted without the terminating zero.
constexpr std::size_t kMaximumDisplayNameLength = 255;

/// The host fills in only as much of the record as it knows (structSize); a field beyond that
/// is not there, whatever the memory after it holds.
template <typename Field>
bool recordHolds(const QuorvaneHostView& record, const Field& field) {
    // The offset of the first byte after the field, so the field must be a member of this very
    // record. An 8-byte field at offset 16 needs a structSize of 24 or more; with 23 it counts as
    // absent.
    const auto fieldEnd = reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&record) + sizeof(Field);
    return fieldEnd <= record.structSize;
}

std::unique_ptr<VisualRenderView> createWindowView(const QuorvaneHostView& record) {
    // Testing the whole window member at once covers parentWindow and displayName, so neither
    // needs a size check of its own below.
    if (!recordHolds(record, record.window)) {
        QUORVANE_LOG_AT("Err: the host's view record (%u bytes) lacks the window fields", record.structSize);
        return nullptr;
    }
    if (record.window.parentWindow == 0) {
        QUORVANE_LOG_AT("Err: the host's view record names no parent window");
        return nullptr;
    }
    std::string displayName;
    // A null name leaves the string empty, which the view later opens as the default display.
    if (record.window.displayName) {
        // At most 256 bytes are read, even if the terminator is missing. A result of 256 means too
        // long, while a name of exactly 255 bytes passes.
        const std::size_t length = strnlen(record.window.displayName, kMaximumDisplayNameLength + 1);
        if (length > kMaximumDisplayNameLength) {
            QUORVANE_LOG_AT("Err: the host's display name is longer than %zu bytes", kMaximumDisplayNameLength);
            return nullptr;
        }
        displayName.assign(record.window.displayName, length);
    }
    return std::unique_ptr<VisualRenderView>(new X11GLXRenderView(record.window.parentWindow, displayName));
}

std::unique_ptr<VisualRenderView> createOffscreenView(const QuorvaneHostView& record) {
    // A record that ends before this field is refused, while frameBandSink and timeSource are
    // optional and get their own checks further down.
    if (!recordHolds(record, record.offscreen.frameSinkUserData)) {
        QUORVANE_LOG_AT("Err: the host's view record (%u bytes) lacks the offscreen fields", record.structSize);
        return nullptr;
    }
    const int32_t width = record.offscreen.width;
    const int32_t height = record.offscreen.height;
    // The sides are signed, so zero and negative values are turned away here; the maximum itself
    // is still accepted.
    if (width <= 0 || height <= 0 || width > EGLOffscreenRenderView::kMaximumCanvasSide ||
        height > EGLOffscreenRenderView::kMaximumCanvasSide) {
        QUORVANE_LOG_AT("Err: offscreen canvas of %d x %d pixels refused (1 to %d per side)", width, height,
                        EGLOffscreenRenderView::kMaximumCanvasSide);
        return nullptr;
    }
    // A record too short for this field gives a null sink, and the memory behind the record is not
    // read.
    const QuorvaneFrameBandSinkProc bandSink =
        recordHolds(record, record.offscreen.frameBandSink) ? record.offscreen.frameBandSink : nullptr;
    std::unique_ptr<EGLOffscreenRenderView> view(new EGLOffscreenRenderView(
        width, height, record.offscreen.frameSink, record.offscreen.frameSinkUserData, bandSink));
    // A host that brings its own clock steps time, and with it the frames: that is what makes
    // offscreen output repeatable. Without one, frames follow the view's own timer.
    const bool hostKeepsTime = recordHolds(record, record.offscreen.timeSource) && record.offscreen.timeSource;
    // False both for a record that ends before timeSource and for one whose timeSource is null.
    view->setSteppedByHost(hostKeepsTime);
    return view;
}

}  // namespace

// Answers null for every record it refuses, after the refusing step has logged the reason, so the
// caller must test the result.
std::unique_ptr<VisualRenderView> VisualRenderView::createForHostView(const QuorvaneHostView* record) {
    if (!record) {
        QUORVANE_LOG_AT("Err: the host handed over no view record");
        return nullptr;
    }
    // Must pass before the switch reads backend, which may itself lie beyond a very short record.
    if (!recordHolds(*record, record->backend)) {
        QUORVANE_LOG_AT("Err: the host's view record is too short (%u bytes)", record->structSize);
        return nullptr;
    }
    switch (record->backend) {
        case kQuorvaneHostViewWindow:
            return createWindowView(*record);
        case kQuorvaneHostViewOffscreen:
            return createOffscreenView(*record);
        default:
            QUORVANE_LOG_AT("Err: unknown render view backend %d in the host's view record", record->backend);
            return nullptr;
    }
}

}  // namespace Orbel
