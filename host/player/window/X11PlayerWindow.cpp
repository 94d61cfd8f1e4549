#include "X11PlayerWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace QuorvaneHost {

X11PlayerWindow::~X11PlayerWindow() { close(); }

bool X11PlayerWindow::open(uint32_t aWidth, uint32_t aHeight, const std::string& title, std::string& error) {
    // An X server without clients resets itself when the last one leaves (Xvfb does): a connection
    // refused in that moment is retried.
    for (int attempt = 0; attempt < 20 && display == nullptr; ++attempt) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) ::poll(nullptr, 0, 100);
    }
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        error = std::string("cannot open the X display ") + (name ? name : "(DISPLAY is not set)");
        return false;
    }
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
    if (window != 0) XDestroyWindow(display, window);
    XCloseDisplay(display);
    display = nullptr;
    window = 0;
}

int X11PlayerWindow::getConnectionDescriptor() const { return display ? ConnectionNumber(display) : -1; }

X11PlayerWindow::Event X11PlayerWindow::nextEvent() {
    Event result;
    while (display != nullptr && XPending(display) > 0) {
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
    return result;
}

void X11PlayerWindow::setTitle(const std::string& title) {
    if (display == nullptr || window == 0) return;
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
    if (display == nullptr || window == 0 || wanted == fullScreen) return;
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
