#ifndef X11GLXRenderView_h
#define X11GLXRenderView_h

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "BrokenPipeGuard.h"
#include "VisualRenderView.h"

struct _XDisplay;
struct __GLXcontextRec;
union _XEvent;

namespace Orbel {

/// The render view in a window: a child window inside the host's X11 window, drawn with a GLX
/// compatibility context. The view opens an X connection of its own and runs its own display
/// frame loop: a thread that renders once per refresh of the display. Where the swap interval
/// holds, the swaps pace it; where swaps return at once (Xvfb) it keeps time itself at XRandR's
/// rate, else 60 Hz (FramePacer times the swaps to tell). Between frames the same thread follows the host window's size and forwards
/// key presses.
class X11GLXRenderView : public VisualRenderView {
public:
    /// parentWindow: the host's window (an XID); displayName: the display to open, empty for $DISPLAY.
    X11GLXRenderView(uint64_t parentWindow, const std::string& displayName);
    ~X11GLXRenderView() override;

    void update() override;

    bool isOffscreen() const override { return false; }
    CanvasSize getCanvasPixelSize() const override;
    /// Resets the X server's screen saver timer, at most every few seconds.
    void keepDisplayAwake() override;

    /// The view's child window (an XID), 0 before setup. A host may give it the input focus.
    uint64_t getChildWindow() const { return childWindow.load(); }
    /// The refresh rate XRandR reported for the view's monitor at setup, 0 when unknown.
    double getDisplayRefreshRate() const { return displayRefreshRate.load(); }

protected:
    bool createDrawable() override;
    void destroyDrawable() override;
    double frameLoopRate() const override { return effectiveFramesPerSecond(displayRefreshRate.load()); }
    bool presentMayPaceFrames() const override { return swapIntervalEnabled; }
    void handleEventsBetweenFrames() override;
    bool canDrawNow() const override;
    bool frameLoopMustEnd() const override { return connectionLost.load(); }
    void waitBetweenFrames(Clock::time_point deadline) override;
    void wakeFrameLoop() override;

    bool makeContextCurrent() override;
    void releaseContext() override;
    bool presentFrame() override;

private:
    bool openDisplay();
    bool createWindowAndContext();
    void enableSwapInterval();
    void closeEverything();

    void handleEvent(const _XEvent& event);
    void handleKeyPress(const _XEvent& event);
    void setCanvasSize(uint32_t width, uint32_t height);

    static void connectionLostHandler(_XDisplay* display, void* userData);

    const unsigned long parentWindow;
    const std::string displayName;

    _XDisplay* display = nullptr;
    int screenNumber = 0;  // the screen of the host's window
    std::atomic<uint64_t> childWindow;
    unsigned long colormap = 0;
    __GLXcontextRec* context = nullptr;  // guarded by the context lock
    // Made and ended on the thread that holds the context lock, as it takes and releases it.
    std::optional<BrokenPipeGuard> contextHolderPipeGuard;
    bool swapIntervalEnabled = false;

    std::atomic<uint64_t> canvasSize;  // width in the high half, height in the low half
    std::atomic<double> displayRefreshRate;
    std::atomic<bool> windowAlive;
    std::atomic<bool> childMapped;
    std::atomic<bool> parentMapped;
    std::atomic<bool> connectionLost;
    std::chrono::steady_clock::time_point lastScreenSaverReset;  // frame loop thread only
    int wakeDescriptor = -1;  // an eventfd that interrupts the frame loop's wait
};

}  // namespace Orbel

#endif
