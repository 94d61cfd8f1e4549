#ifndef QuorvaneHost_X11PlayerWindow_h
#define QuorvaneHost_X11PlayerWindow_h

#include <cstdint>
#include <string>

struct _XDisplay;

namespace QuorvaneHost {

/// The player's top-level X11 window: the plug-in puts its own child window inside it. The
/// player reads its own keys here: keys pressed on this window, and the keys the plug-in's
/// view did not use, which it passes up to this window. When the X server goes away the window
/// says so once (kDisplayLost) instead of letting Xlib end the process.
class X11PlayerWindow {
public:
    /// kDisplayLost: the X server went away (its one line is printed); the player ends.
    enum class EventKind { kNone, kKey, kResized, kCloseRequested, kDisplayLost };
    struct Event {
        EventKind kind = EventKind::kNone;
        unsigned long keySymbol = 0;  // X keysym of a key
        uint32_t width = 0;           // new size of a resize
        uint32_t height = 0;
    };

    X11PlayerWindow() = default;
    ~X11PlayerWindow();
    X11PlayerWindow(const X11PlayerWindow&) = delete;
    X11PlayerWindow& operator=(const X11PlayerWindow&) = delete;

    /// Opens the display ($DISPLAY), makes and maps the window; false with a reason.
    bool open(uint32_t width, uint32_t height, const std::string& title, std::string& error);
    void close();

    uint64_t getWindowId() const { return window; }
    /// The connection's file descriptor, for poll().
    int getConnectionDescriptor() const;
    /// The next event that matters to the player, kNone when none is queued.
    Event nextEvent();
    void setTitle(const std::string& title);
    /// Full screen through the window manager, or by covering the screen when there is none.
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const { return fullScreen; }
    uint32_t getWidth() const { return width; }
    uint32_t getHeight() const { return height; }

    /// Whether the connection to the X server broke; the window and the connection are then
    /// abandoned (Xlib would wait forever for answers that cannot come).
    bool isDisplayLost() const { return displayLost; }

private:
    bool windowManagerIsRunning();
    bool isUsable() const { return display != nullptr && window != 0 && !displayLost; }
    static void connectionBroke(_XDisplay* display, void* userData);

    _XDisplay* display = nullptr;
    unsigned long window = 0;
    unsigned long deleteAtom = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool fullScreen = false;
    bool displayLost = false;  // set by Xlib's exit handler, on this (the player's) thread
    bool displayLossReported = false;
    int savedX = 0, savedY = 0;
    uint32_t savedWidth = 0, savedHeight = 0;
};

}  // namespace QuorvaneHost

#endif
