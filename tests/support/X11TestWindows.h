#ifndef X11TestWindows_h
#define X11TestWindows_h

// Finding and poking the windows a test's program shows on its X server (see XvfbServer.h).
// Include after GoogleTest: Xlib's macros (None, Bool) would break GoogleTest's templates.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <string>

namespace QuorvaneTest {

/// The shown top-level window whose name begins with the text, 0 if there is none.
inline Window findWindow(Display* display, const std::string& namePrefix) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned int index = 0; index < count && found == 0; ++index) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[index], &attributes) || attributes.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(display, children[index], &name) && name != nullptr) {
            if (std::string(name).rfind(namePrefix, 0) == 0) found = children[index];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

/// The window's first child (the plug-in's view inside the player's window), 0 if none.
inline Window firstChild(Display* display, Window window) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window child = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) && count > 0) child = children[0];
    if (children) XFree(children);
    return child;
}

/// A key press sent to the window, as the user's keyboard would.
inline void pressKey(Display* display, Window window, KeySym symbol) {
    XEvent event;
    std::memset(&event, 0, sizeof(event));
    event.xkey.type = KeyPress;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.x = event.xkey.y = 10;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, symbol);
    XSendEvent(display, window, True, KeyPressMask, &event);
    XFlush(display);
}

}  // namespace QuorvaneTest

#endif
