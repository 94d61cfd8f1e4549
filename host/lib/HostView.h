#ifndef QuorvaneHost_HostView_h
#define QuorvaneHost_HostView_h

#include <cstdint>

#include "iTunesVisualAPI.h"

namespace QuorvaneHost {

/// Builds the view record that 'Vact' hands to the plug-in.
class HostView {
public:
    /// Render into a child of the X11 window parentWindow on displayName (null: $DISPLAY).
    static QuorvaneHostView window(uint64_t parentWindow, const char* displayName);
    /// Render width x height pixels offscreen; each finished frame goes to frameSink (may be null).
    /// With a time source the plug-in's clock follows the host's, so frames are repeatable.
    static QuorvaneHostView offscreen(int32_t width, int32_t height, QuorvaneFrameSinkProc frameSink,
                                      void* frameSinkUserData, QuorvaneHostTimeSourceProc timeSource = nullptr,
                                      void* timeSourceUserData = nullptr);
    /// The same with each frame handed to bandSink in bands of rows.
    static QuorvaneHostView offscreenInBands(int32_t width, int32_t height, QuorvaneFrameBandSinkProc bandSink,
                                             void* bandSinkUserData, QuorvaneHostTimeSourceProc timeSource,
                                             void* timeSourceUserData);
};

}  // namespace QuorvaneHost

#endif
