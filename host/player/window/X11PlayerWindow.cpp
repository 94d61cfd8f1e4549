#include "X11PlayerWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Last: Xlib's internal header (for LockDisplay) defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace QuorvaneHost {

namespace {

/// Xlib's default prints several lines about a broken connection and lets the exit handler end
/// the process; the window's exit handler decides instead, and the player prints one line.
int quietIOError(Display*) { return 0; }

/// Connections whose server went away: abandoned, never closed (closing would wait for the gone
/// server), and kept on record for the life of the process.
std::vector<Display*>& abandonedConnections() {
    static std::vector<Display*>* const connections = new std::vector<Display*>();
    return *connections;
}

}  // namespace

X11PlayerWindow::~X11PlayerWindow() { close(); }

void X11PlayerWindow::connectionBroke(Display* display, void* userData) {
    // Xlib comes here holding the connection's user lock (kept for the atexit handlers of a
    // process about to end) and having released its internal lock, which the interrupted call
    // releases once more when we return. The player ends in its own time: the user lock is given
    // back and the internal lock taken again for the caller to release.
    XUnlockDisplay(display);
    LockDisplay(display);
    // What waits in the output buffer can never be sent; Xlib flushes nothing any more, and a
    // full buffer would make every later request fail on null.
    display->bufptr = display->buffer;
    static_cast<X11PlayerWindow*>(userData)->displayLost = true;
}

bool X11PlayerWindow::open(uint32_t aWidth, uint32_t aHeight, const std::string& title, std::string& error) {
    // An X server without clients resets itself when the last one leaves (Xvfb does): a connection
    // refused in that moment is retried.
    // Before the plug-in's view installs its handlers, which pass other connections' errors on.
    XSetIOErrorHandler(quietIOError);
    for (int attempt = 0; attempt < 20 && display == nullptr; ++attempt) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) ::poll(nullptr, 0, 100);
    }
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        error = std::string("cannot open the X display ") + (name ? name : "(DISPLAY is not set)");
        return false;
    }
    XSetIOErrorExitHandler(display, connectionBroke, this);
    width = aWidth;
    height = aHeight;
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof(attributes));
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = KeyPressMask | StructureNotifyMask | ExposureMask;
    window = XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XClassHint classHint;
    classHint.res_name = const_cast<char*>("quorvane-player");
    classHint.res_class = const_cast<char*>("Quorvane Player");
    XSetClassHint(display, window, &classHint);
    XSizeHints sizeHints;
    std::memset(&sizeHints, 0, sizeof(sizeHints));
    sizeHints.flags = PMinSize;
    sizeHints.min_width = 64;
    sizeHints.min_height = 64;
    XSetWMNormalHints(display, window, &sizeHints);
    deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom protocols[] = {static_cast<Atom>(deleteAtom)};
    XSetWMProtocols(display, window, protocols, 1);
    setTitle(title);
    XMapWindow(display, window);
    XFlush(display);

    // The plug-in's child window needs a mapped parent: wait for the map (briefly).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    XEvent event;
    while (std::chrono::steady_clock::now() < deadline) {
        if (XCheckTypedWindowEvent(display, window, MapNotify, &event)) return true;
        pollfd descriptor = {ConnectionNumber(display), POLLIN, 0};
        ::poll(&descriptor, 1, 50);
    }
    error = "the window did not appear on the display";
    return false;
}

void X11PlayerWindow::close() {
    if (display == nullptr) return;
    if (!displayLost) {
        if (window != 0) XDestroyWindow(display, window);
        XCloseDisplay(display);
    } else {
        abandonedConnections().push_back(display);
    }
    display = nullptr;
    window = 0;
}

int X11PlayerWindow::getConnectionDescriptor() const {
    return display != nullptr && !displayLost ? ConnectionNumber(display) : -1;
}

X11PlayerWindow::Event X11PlayerWindow::nextEvent() {
    Event result;
    while (display != nullptr && !displayLost && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.xany.window != window) continue;
        switch (event.type) {
            case KeyPress: {
                char text[8];
                KeySym symbol = NoSymbol;
                XLookupString(&event.xkey, text, sizeof(text), &symbol, nullptr);
                result.kind = EventKind::kKey;
                result.keySymbol = symbol;
                return result;
            }
            case ConfigureNotify: {
                const uint32_t newWidth = static_cast<uint32_t>(event.xconfigure.width);
                const uint32_t newHeight = static_cast<uint32_t>(event.xconfigure.height);
                if (newWidth == width && newHeight == height) break;
                width = newWidth;
                height = newHeight;
                result.kind = EventKind::kResized;
                result.width = width;
                result.height = height;
                return result;
            }
            case ClientMessage:
                if (static_cast<unsigned long>(event.xclient.data.l[0]) == deleteAtom) {
                    result.kind = EventKind::kCloseRequested;
                    return result;
                }
                break;
            case DestroyNotify:
                window = 0;
                result.kind = EventKind::kCloseRequested;
                return result;
            default:
                break;
        }
    }
    if (displayLost && !displayLossReported) {
        displayLossReported = true;
        std::fprintf(stderr, "quorvane-player: the X display %s went away: ending\n", DisplayString(display));
        result.kind = EventKind::kDisplayLost;
    }
    return result;
}

void X11PlayerWindow::setTitle(const std::string& title) {
    if (!isUsable()) return;
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    const Atom netWMName = XInternAtom(display, "_NET_WM_NAME", False);
    XChangeProperty(display, window, netWMName, utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.c_str()), static_cast<int>(title.size()));
    // The plain WM_NAME for window managers and tools that read only that.
    XStoreName(display, window, title.c_str());
    XFlush(display);
}

bool X11PlayerWindow::windowManagerIsRunning() {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &remaining, &data) == Success &&
                       count == 1;
    if (data) XFree(data);
    return found;
}

void X11PlayerWindow::setFullScreen(bool wanted) {
    if (!isUsable() || wanted == fullScreen) return;
    fullScreen = wanted;
    if (windowManagerIsRunning()) {
        XEvent message;
        std::memset(&message, 0, sizeof(message));
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = wanted ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
        message.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
        message.xclient.data.l[3] = 1;  // a normal application
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &message);
    } else if (wanted) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display, window, &attributes);
        savedX = attributes.x;
        savedY = attributes.y;
        savedWidth = static_cast<uint32_t>(attributes.width);
        savedHeight = static_cast<uint32_t>(attributes.height);
        const int screen = DefaultScreen(display);
        XMoveResizeWindow(display, window, 0, 0, static_cast<unsigned>(DisplayWidth(display, screen)),
                          static_cast<unsigned>(DisplayHeight(display, screen)));
        XRaiseWindow(display, window);
    } else {
        XMoveResizeWindow(display, window, savedX, savedY, savedWidth, savedHeight);
    }
    XFlush(display);
}

}  // namespace QuorvaneHost
