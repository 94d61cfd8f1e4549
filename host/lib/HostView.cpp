/*
 * Fills in view records for the two ways of rendering, into a window or offscreen. Each builder
 * starts from emptyView(), which sets the size and the backend, and then adds the values of its
 * own kind. offscreenInBands() builds on offscreen() and differs only in the sink.
 */
#include "HostView.h"

namespace QuorvaneHost {

namespace {

QuorvaneHostView emptyView(int32_t backend) {
    // The braces zero the record, so a field that no builder sets is null or 0 instead of stray
    // memory.
    QuorvaneHostView view{};
    view.structSize = sizeof(QuorvaneHostView);
    view.backend = backend;
    return view;
}

}  // namespace

QuorvaneHostView HostView::window(uint64_t parentWindow, const char* displayName) {
    QuorvaneHostView view = emptyView(kQuorvaneHostViewWindow);
    view.window.parentWindow = parentWindow;
    view.window.displayName = displayName;
    return view;
}

QuorvaneHostView HostView::offscreen(int32_t width, int32_t height, QuorvaneFrameSinkProc frameSink,
                                     void* frameSinkUserData, QuorvaneHostTimeSourceProc timeSource,
                                     void* timeSourceUserData) {
    QuorvaneHostView view = emptyView(kQuorvaneHostViewOffscreen);
    view.offscreen.width = width;
    view.offscreen.height = height;
    view.offscreen.frameSink = frameSink;
    view.offscreen.frameSinkUserData = frameSinkUserData;
    view.offscreen.timeSource = timeSource;
    view.offscreen.timeSourceUserData = timeSourceUserData;
    return view;
}

QuorvaneHostView HostView::offscreenInBands(int32_t width, int32_t height, QuorvaneFrameBandSinkProc bandSink,
                                            void* bandSinkUserData, QuorvaneHostTimeSourceProc timeSource,
                                            void* timeSourceUserData) {
    // The whole-frame sink stays null, and the band sink's user data travels in the field
    // frameSinkUserData.
    QuorvaneHostView view = offscreen(width, height, nullptr, bandSinkUserData, timeSource, timeSourceUserData);
    view.offscreen.frameBandSink = bandSink;
    return view;
}

}  // namespace QuorvaneHost
