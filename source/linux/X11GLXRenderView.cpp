/*
 * Shows OpenGL frames in a child window placed inside the host's window, over an X connection of
 * its own. createDrawable opens the connection, then the window, then the context, and
 * closeEverything undoes whatever part of that was reached. handleEventsBetweenFrames turns X
 * events into the size and the mapped and alive flags that canDrawNow and makeContextCurrent
 * consult, and waitBetweenFrames sleeps until the deadline, X traffic or a wake through an
 * eventfd. Once X11ErrorTrap reports the connection broken, connectionLost keeps later calls away
 * from it. update and closeEverything both hold the context mutex, because they may run on
 * different threads.
 */
#include "X11GLXRenderView.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
// Has to stand before the GL headers, which declare the prototypes of extension functions only
// when it is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "VisualErrorHandling.h"
#include "X11ErrorTrap.h"

namespace Orbel {

namespace {

// In hertz. queryRefreshRate answers 0, meaning unknown, for a rate outside these two bounds.
constexpr double kLowestPlausibleRefreshRate = 20.0;
constexpr double kHighestPlausibleRefreshRate = 500.0;

/// GLU's parser of extension lists, the one the graphics layer uses too.
bool hasExtension(const char* extensions, const char* name) {
    // A null list counts as lacking the extension. Whole names are compared, so a longer name that
    // merely begins with this one does not match.
    return extensions && gluCheckExtension(reinterpret_cast<const GLubyte*>(name),
                                           reinterpret_cast<const GLubyte*>(extensions)) == GL_TRUE;
}

double refreshRateOfMode(const XRRScreenResources& resources, RRMode modeId) {
    for (int index = 0; index < resources.nmode; ++index) {
        const XRRModeInfo& mode = resources.modes[index];
        // A mode without totals is passed over, since they are the divisor below; the search then
        // ends in 0.
        if (mode.id != modeId || mode.hTotal == 0 || mode.vTotal == 0) {
            continue;
        }
        // Pixel clock divided by the pixels of one full scan, blanking included: 148500000 / (2200
        // * 1125) gives 60 Hz. The totals are multiplied as doubles, so the product cannot
        // overflow an integer.
        double rate = static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * mode.vTotal);
        // Each line is scanned out twice, so a frame takes twice as long as the totals say.
        if (mode.modeFlags & RR_DoubleScan) {
            rate /= 2.0;
        }
        // One pass shows only every other line, so two passes fit into the totals: 74250000 /
        // (2200 * 1125) is 30, doubled to 60.
        if (mode.modeFlags & RR_Interlace) {
            rate *= 2.0;
        }
        return rate;
    }
    return 0.0;
}

/// The refresh rate of the monitor under the window's centre (else of the first lit monitor),
/// or 0 when XRandR cannot tell (Xvfb reports modes without timings).
double queryRefreshRate(Display* display, Window window) {
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Version 1.3 is the first with XRRGetScreenResourcesCurrent, which is used below.
    if (!XRRQueryExtension(display, &eventBase, &errorBase) || !XRRQueryVersion(display, &major, &minor) ||
        major < 1 || (major == 1 && minor < 3)) {
        return 0.0;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        return 0.0;
    }
    int centreX = 0;
    int centreY = 0;
    Window ignored;
    // Monitor rectangles are given in root window coordinates, so the window's centre has to be
    // translated before it can be compared with them.
    XTranslateCoordinates(display, window, attributes.root, attributes.width / 2, attributes.height / 2, &centreX,
                          &centreY, &ignored);
    // Answers from what the server already knows. The variant without "Current" makes it probe the
    // outputs again, which can take long.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, attributes.root);
    if (!resources) {
        return 0.0;
    }
    double windowRate = 0.0;
    double firstRate = 0.0;
    for (int index = 0; index < resources->ncrtc; ++index) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[index]);
        if (!crtc) {
            continue;
        }
        // A CRTC without a mode drives no monitor.
        if (crtc->mode != None) {
            const double rate = refreshRateOfMode(*resources, crtc->mode);
            // The right and bottom edges are excluded, so a centre at x = 1920 belongs to the
            // monitor that starts there and not to the one spanning 0 to 1919.
            const bool containsCentre = centreX >= crtc->x && centreY >= crtc->y &&
                                        centreX < crtc->x + static_cast<int>(crtc->width) &&
                                        centreY < crtc->y + static_cast<int>(crtc->height);
            // With mirrored monitors several contain the centre; the first one with a known rate
            // is kept.
            if (containsCentre && windowRate == 0.0) {
                windowRate = rate;
            }
            if (firstRate == 0.0) {
                firstRate = rate;
            }
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    // If the monitor under the centre has no timings, the first known rate stands in for it.
    const double rate = windowRate > 0.0 ? windowRate : firstRate;
    return rate >= kLowestPlausibleRefreshRate && rate <= kHighestPlausibleRefreshRate ? rate : 0.0;
}

/// A double-buffered true-colour configuration with depth and stencil, preferring one whose
/// visual has the parent's depth: a 32-bit visual would make a compositor blend our alpha.
GLXFBConfig chooseFramebufferConfig(Display* display, int screen, int parentDepth) {
    // Name and value pairs, ended by None. The colour, depth and stencil sizes are minimums, so a
    // configuration with more bits can be returned too.
    const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                              GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_DOUBLEBUFFER, True,
                              GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24,
                              GLX_STENCIL_SIZE, 8, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
    if (!configs) {
        return nullptr;
    }
    // The list comes sorted with the best match first, so the first entry is the fallback and the
    // loop stops at the earliest entry with the parent's depth.
    GLXFBConfig chosen = count > 0 ? configs[0] : nullptr;
    for (int index = 0; index < count; ++index) {
        XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[index]);
        const bool sameDepth = visual && visual->depth == parentDepth;
        if (visual) {
            XFree(visual);
        }
        if (sameDepth) {
            chosen = configs[index];
            break;
        }
    }
    // Frees only the array; the chosen configuration is a handle that stays valid after it.
    XFree(configs);
    return chosen;
}

/// The fixed-function pipeline needs a compatibility profile; without the profile extension
/// the classic context creation gives one anyway.
GLXContext createCompatibilityContext(Display* display, int screen, GLXFBConfig config) {
    if (hasExtension(glXQueryExtensionsString(display, screen), "GLX_ARB_create_context_profile")) {
        auto createContextAttribs = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
        if (createContextAttribs) {
            const int attributes[] = {GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, None};
            // A refused context shows up as an X error, which arrives asynchronously. XSync waits
            // until the server has handled the request, so a count of 3 before and 4 after it
            // means that this attempt failed, even if a context pointer came back.
            const unsigned long errorsBefore = X11ErrorTrap::errorCount(display);
            GLXContext context = createContextAttribs(display, config, nullptr, True, attributes);
            XSync(display, False);
            if (context && X11ErrorTrap::errorCount(display) == errorsBefore) {
                return context;
            }
            // A context that came with an error is not usable; it is released before the classic
            // way is tried.
            if (context) {
                glXDestroyContext(display, context);
            }
        }
    }
    // Counted afresh, because the attempt above may have raised the number already.
    const unsigned long errorsBefore = X11ErrorTrap::errorCount(display);
    GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    XSync(display, False);
    if (context && X11ErrorTrap::errorCount(display) != errorsBefore) {
        glXDestroyContext(display, context);
        return nullptr;
    }
    return context;
}

// Both sides share one 64-bit value, so that a single atomic access never pairs an old width with
// a new height. 1920 x 1080 becomes 0x0000078000000438. The cast must come before the shift, which
// would otherwise push the width out of 32 bits.
uint64_t packCanvasSize(uint32_t width, uint32_t height) { return (static_cast<uint64_t>(width) << 32) | height; }

}  // namespace

X11GLXRenderView::X11GLXRenderView(uint64_t aParentWindow, const std::string& aDisplayName)
    : parentWindow(static_cast<unsigned long>(aParentWindow)),
      displayName(aDisplayName),
      childWindow(0),
      canvasSize(0),
      displayRefreshRate(0.0),
      windowAlive(false),
      childMapped(false),
      parentMapped(false),
      connectionLost(false) {}

X11GLXRenderView::~X11GLXRenderView() { cleanup(); }

bool X11GLXRenderView::createDrawable() {
    BrokenPipeGuard guard;
    // Either step may stop halfway; closeEverything tests each handle, so it can clean up after
    // both.
    if (!openDisplay() || !createWindowAndContext()) {
        closeEverything();
        return false;
    }
    enableSwapInterval();
    return true;
}

void X11GLXRenderView::destroyDrawable() {
    BrokenPipeGuard guard;
    closeEverything();
}

void X11GLXRenderView::update() {
    BrokenPipeGuard guard;
    std::lock_guard<std::recursive_mutex> contextGuard(getContextMutex());
    // Tested under the lock, because closeEverything clears these members while holding it.
    if (!display || childWindow == 0 || connectionLost) {
        return;
    }
    XWindowAttributes parentAttributes;
    if (!XGetWindowAttributes(display, parentWindow, &parentAttributes)) {
        return;
    }
    // X rejects a window with a side of 0, so an empty parent still gives a 1 x 1 child.
    const unsigned int width = static_cast<unsigned int>(std::max(parentAttributes.width, 1));
    const unsigned int height = static_cast<unsigned int>(std::max(parentAttributes.height, 1));
    XResizeWindow(display, static_cast<Window>(childWindow.load()), width, height);
    XFlush(display);
    // Set at once instead of waiting for the child's ConfigureNotify; when that event arrives with
    // the same size, setCanvasSize sees no change.
    setCanvasSize(width, height);
}

VisualRenderView::CanvasSize X11GLXRenderView::getCanvasPixelSize() const {
    // Loaded once, so both halves come from the same update.
    const uint64_t packed = canvasSize.load();
    return {static_cast<uint32_t>(packed >> 32), static_cast<uint32_t>(packed & 0xFFFFFFFFu)};
}

// After true, the pipe guard stays in place until releaseContext, so each success needs its
// matching release on the same thread.
bool X11GLXRenderView::makeContextCurrent() {
    if (!context || connectionLost || !windowAlive) {
        return false;
    }
    // The holder of the context lock may write to the connection with any GL call (the driver
    // asks the server for the window's size and puts each frame up through it).
    contextHolderPipeGuard.emplace();
    if (!glXMakeCurrent(display, static_cast<GLXDrawable>(childWindow.load()), context)) {
        QUORVANE_LOG_AT("Err: glXMakeCurrent failed for the window view");
        // The caller does not hold the context after a failure, so the guard must not outlive this
        // call.
        contextHolderPipeGuard.reset();
        return false;
    }
    return true;
}

void X11GLXRenderView::releaseContext() {
    if (display && context && !connectionLost) {
        // Detaches the context from this thread; a GLX context can be current on only one thread
        // at a time.
        glXMakeCurrent(display, None, nullptr);
    }
    // Dropped even when the connection is lost and the GLX call above is skipped.
    contextHolderPipeGuard.reset();
}

bool X11GLXRenderView::presentFrame() {
    if (connectionLost) {
        return false;
    }
    // May block until the vertical refresh when a swap interval is in force.
    glXSwapBuffers(display, static_cast<GLXDrawable>(childWindow.load()));
    return true;
}

bool X11GLXRenderView::openDisplay() {
    // Comes before XOpenDisplay, because a Display gets its locks only if threading was
    // initialised when it was opened, and update may use it from another thread.
    XInitThreads();
    // Given null, Xlib takes the name from the DISPLAY variable; XDisplayName(nullptr) finds the
    // same name for the log.
    const char* name = displayName.empty() ? nullptr : displayName.c_str();
    display = XOpenDisplay(name);
    if (!display) {
        QUORVANE_LOG_AT("Err: cannot open the X display \"%s\"", name ? name : XDisplayName(nullptr));
        return false;
    }
    // Watched right after opening, since the error counts compared later depend on it. The trap
    // keeps this pointer, so the view must outlive the watch, which closeEverything ends.
    X11ErrorTrap::watch(display, connectionLostHandler, this);
    int errorBase = 0;
    int eventBase = 0;
    int major = 0;
    int minor = 0;
    // GLX 1.3 introduced the framebuffer configurations and glXCreateNewContext that the setup
    // relies on.
    if (!glXQueryExtension(display, &errorBase, &eventBase) || !glXQueryVersion(display, &major, &minor) ||
        major < 1 || (major == 1 && minor < 3)) {
        QUORVANE_LOG_AT("Err: the X display \"%s\" offers no GLX 1.3", DisplayString(display));
        return false;
    }
    // Non-blocking, so that neither a wake nor the read that clears it can stall its thread;
    // close-on-exec, so that programs started by the process do not inherit it.
    wakeDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeDescriptor < 0) {
        QUORVANE_LOG_AT("Err: eventfd failed (errno %d)", errno);
        return false;
    }
    return true;
}

bool X11GLXRenderView::createWindowAndContext() {
    const unsigned long errorsBefore = X11ErrorTrap::errorCount(display);
    // Listen before measuring, so that no resize falls between the two.
    XSelectInput(display, parentWindow, StructureNotifyMask);
    XWindowAttributes parentAttributes;
    if (!XGetWindowAttributes(display, parentWindow, &parentAttributes)) {
        QUORVANE_LOG_AT("Err: the host's window 0x%lx cannot be found", parentWindow);
        return false;
    }
    const int screen = XScreenNumberOfScreen(parentAttributes.screen);
    screenNumber = screen;
    GLXFBConfig config = chooseFramebufferConfig(display, screen, parentAttributes.depth);
    XVisualInfo* visual = config ? glXGetVisualFromFBConfig(display, config) : nullptr;
    // Covers both a missing configuration and a configuration without an X visual.
    if (!visual) {
        QUORVANE_LOG_AT("Err: no double-buffered OpenGL visual on the X display \"%s\"", DisplayString(display));
        return false;
    }
    const unsigned int width = static_cast<unsigned int>(std::max(parentAttributes.width, 1));
    const unsigned int height = static_cast<unsigned int>(std::max(parentAttributes.height, 1));
    // The child's visual may differ from the parent's, and the parent's colormap would then not
    // fit it and the server would refuse the window.
    colormap = XCreateColormap(display, parentWindow, visual->visual, AllocNone);
    XSetWindowAttributes windowAttributes;
    std::memset(&windowAttributes, 0, sizeof windowAttributes);
    windowAttributes.colormap = colormap;
    // Must be given explicitly: by default the border is copied from the parent, which fails when
    // the two depths differ.
    windowAttributes.border_pixel = 0;
    windowAttributes.background_pixmap = None;  // the frames paint it; no flash of a background
    // Key presses for handleKeyPress, and structure events for the child's own size, mapping and
    // destruction.
    windowAttributes.event_mask = KeyPressMask | StructureNotifyMask;
    const Window child = XCreateWindow(display, parentWindow, 0, 0, width, height, 0, visual->depth, InputOutput,
                                       visual->visual, CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask,
                                       &windowAttributes);
    XFree(visual);
    XMapWindow(display, child);
    // Stored before the errors are checked, so that closeEverything finds the window if the setup
    // fails below.
    childWindow = child;
    // The requests above were only queued. This makes their errors arrive before the count is
    // compared.
    XSync(display, False);
    if (X11ErrorTrap::errorCount(display) != errorsBefore) {
        QUORVANE_LOG_AT("Err: cannot create the view's window inside the host's window 0x%lx", parentWindow);
        return false;
    }
    if (connectionLost) return false;  // the driver cannot make a context without a server
    context = createCompatibilityContext(display, screen, config);
    if (!context) {
        QUORVANE_LOG_AT("Err: no OpenGL compatibility context on the X display \"%s\"", DisplayString(display));
        return false;
    }
    setCanvasSize(width, height);
    // makeContextCurrent refuses while this is false, so it has to be set before createDrawable
    // goes on to enableSwapInterval.
    windowAlive = true;
    childMapped = true;
    // A parent that is mapped under an unmapped ancestor counts as mapped too; MapNotify and
    // UnmapNotify keep the flag current from here on.
    parentMapped = parentAttributes.map_state != IsUnmapped;
    displayRefreshRate = queryRefreshRate(display, parentWindow);
    return true;
}

void X11GLXRenderView::enableSwapInterval() {
    // Swaps wait for the vertical refresh where the server can do that; the frame loop learns
    // from timing the swaps whether they do, and keeps time itself where they do not.
    const char* extensions = glXQueryExtensionsString(display, screenNumber);
    // The MESA call names no drawable and acts on the current context, so the context must be held
    // here.
    ContextLock lock(*this);
    if (!lock.isLocked()) {
        return;
    }
    const GLXDrawable drawable = static_cast<GLXDrawable>(childWindow.load());
    if (hasExtension(extensions, "GLX_EXT_swap_control")) {
        auto swapInterval = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
        if (swapInterval) {
            // This call returns nothing, so success is assumed once the function is found.
            swapInterval(display, drawable, 1);
            swapIntervalEnabled = true;
        }
    } else if (hasExtension(extensions, "GLX_MESA_swap_control")) {
        auto swapInterval = reinterpret_cast<PFNGLXSWAPINTERVALMESAPROC>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
        if (swapInterval) {
            // Here 0 means success and any other value is an error code.
            swapIntervalEnabled = swapInterval(1) == 0;
        }
    }
}

// Each handle is tested before use and reset afterwards, so this works after a partial setup and
// does nothing harmful when called twice.
void X11GLXRenderView::closeEverything() {
    // Once the server has gone, Xlib waits forever for replies that cannot come (even
    // XCloseDisplay does): the connection and the context are then abandoned, never touched again.
    const bool abandonConnection = connectionLost;
    // Held throughout, so that update() from another thread never meets a half-closed display.
    std::lock_guard<std::recursive_mutex> contextGuard(getContextMutex());
    // The context goes before the window it draws into, and both need the connection that is
    // closed last.
    if (context && !abandonConnection) {
        glXDestroyContext(display, context);
    }
    context = nullptr;
    windowAlive = false;
    if (display && !abandonConnection) {
        if (childWindow != 0) {
            XDestroyWindow(display, static_cast<Window>(childWindow.load()));
        }
        if (colormap != 0) {
            XFreeColormap(display, colormap);
        }
        // The host's window may be gone already; the error that brings is only logged.
        XSelectInput(display, parentWindow, NoEventMask);
        // Brings in the errors of the requests above while the connection is still watched; left
        // to the default handler, they could end the process.
        XSync(display, False);
        XCloseDisplay(display);
        X11ErrorTrap::unwatch(display);
    } else if (display) {
        X11ErrorTrap::unwatch(display);
        writeLog("Warn: the render view abandons its connection to the X server that went away");
    }
    display = nullptr;
    // The -1 tells wakeFrameLoop that there is nothing to write to.
    if (wakeDescriptor >= 0) {
        close(wakeDescriptor);
        wakeDescriptor = -1;
    }
    childWindow = 0;
    colormap = 0;
    canvasSize = 0;
    displayRefreshRate = 0.0;
    swapIntervalEnabled = false;
    // Cleared at the end, so that createDrawable can start afresh with a new connection.
    connectionLost = false;
}

bool X11GLXRenderView::canDrawNow() const {
    // Both windows must be mapped, since a mapped child inside an unmapped parent is not visible.
    return windowAlive && childMapped && parentMapped && !connectionLost;
}

void X11GLXRenderView::handleEventsBetweenFrames() {
    BrokenPipeGuard guard;
    // The order matters: connectionLost is tested before XPending touches the connection, and
    // XPending > 0 ensures that XNextEvent does not block. The stop request is looked at again for
    // each event, so a flood of events cannot hold up the end of the loop.
    while (!connectionLost && !frameLoopStopRequested() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        handleEvent(event);
    }
}

void X11GLXRenderView::handleEvent(const XEvent& event) {
    const Window child = static_cast<Window>(childWindow.load());
    switch (event.type) {
        case KeyPress:
            if (event.xkey.window == child) {
                handleKeyPress(event);
            }
            break;
        case ConfigureNotify:
            // A resize takes two steps: the parent's event only passes the new size on to the
            // child, and the child's own event then sets the canvas size. A parent going to 800 x
            // 600 thus changes the canvas only once the child has that size.
            if (event.xconfigure.window == parentWindow) {
                const unsigned int width = static_cast<unsigned int>(std::max(event.xconfigure.width, 1));
                const unsigned int height = static_cast<unsigned int>(std::max(event.xconfigure.height, 1));
                XResizeWindow(display, child, width, height);
            } else if (event.xconfigure.window == child) {
                setCanvasSize(static_cast<uint32_t>(event.xconfigure.width),
                              static_cast<uint32_t>(event.xconfigure.height));
            }
            break;
        case MapNotify:
        case UnmapNotify: {
            const bool mapped = event.type == MapNotify;
            // The two events are separate members of the XEvent union, so the window is read from
            // the one that matches the type.
            const Window window = mapped ? event.xmap.window : event.xunmap.window;
            if (window == child) {
                childMapped = mapped;
            } else if (window == parentWindow) {
                parentMapped = mapped;
            }
            break;
        }
        case DestroyNotify:
            if (event.xdestroywindow.window == child || event.xdestroywindow.window == parentWindow) {
                // Stops drawing through canDrawNow and makeContextCurrent; the handles stay until
                // closeEverything runs.
                windowAlive = false;
            }
            break;
        default:
            break;
    }
}

void X11GLXRenderView::handleKeyPress(const XEvent& event) {
    // Shift and Caps Lock choose the character; Control, Alt and Super do not change which key
    // was meant ("characters ignoring modifiers").
    XKeyEvent plainKey = event.xkey;
    // With Control held, XLookupString would turn "a" into the control character 0x01; without the
    // bit it answers "a". Only the copy is changed, so an event passed on to the host keeps its
    // modifiers.
    plainKey.state &= ~static_cast<unsigned int>(ControlMask | Mod1Mask | Mod4Mask);
    char text[8] = {};
    KeySym keySymbol = NoSymbol;
    const int length = XLookupString(&plainKey, text, sizeof text, &keySymbol, nullptr);
    // XLookupString answers Latin-1: only a byte below 0x80 is a whole UTF-8 character.
    const bool oneUtf8Byte = length == 1 && static_cast<unsigned char>(text[0]) < 0x80;
    // Keys without text, such as the arrows, give length 0, and "é" gives 0xE9; both skip
    // forwardKeyPress and go on to the host, as does a character it declines.
    if (oneUtf8Byte && forwardKeyPress(text[0])) {
        return;
    }
    // Not ours: the host's window gets it, as an unhandled key goes up to the enclosing view.
    XEvent forwarded = event;
    // The event still names the child, a window the host did not create, so it is readdressed to
    // the parent.
    forwarded.xkey.window = parentWindow;
    // Reaches the clients that selected key presses on the parent. This connection selected only
    // structure events there, so the event does not come back to it.
    XSendEvent(display, parentWindow, False, KeyPressMask, &forwarded);
    XFlush(display);
}

void X11GLXRenderView::waitBetweenFrames(Clock::time_point deadline) {
    // Events Xlib has already read from the socket no longer make it readable, so ppoll would
    // sleep while they wait in the queue.
    if (XEventsQueued(display, QueuedAlready) > 0) {
        return;
    }
    const auto remaining = deadline - std::chrono::steady_clock::now();
    // A deadline already passed would give a negative timeout, which ppoll rejects.
    if (remaining <= std::chrono::steady_clock::duration::zero()) {
        return;
    }
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
    timespec timeout;
    // Split into whole seconds and the rest: 1500000000 ns becomes 1 s and 500000000 ns.
    timeout.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    timeout.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    pollfd descriptors[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
    // X traffic only ends the sleep; the events themselves are read in handleEventsBetweenFrames.
    if (ppoll(descriptors, 2, &timeout, nullptr) > 0 && (descriptors[1].revents & POLLIN)) {
        uint64_t wakeCount = 0;
        // Reading sets the counter back to 0, so several wakes merge into one. Left unread, it
        // would make every later ppoll return at once.
        if (read(wakeDescriptor, &wakeCount, sizeof wakeCount) < 0 && errno != EAGAIN) {
            QUORVANE_LOG_AT("Err: cannot read the display link's wake counter (errno %d)", errno);
        }
    }
}

void X11GLXRenderView::wakeFrameLoop() {
    const uint64_t wake = 1;
    // EAGAIN means the counter is full, so a wake is pending already and nothing is lost.
    if (wakeDescriptor >= 0 && write(wakeDescriptor, &wake, sizeof wake) < 0 && errno != EAGAIN) {
        QUORVANE_LOG_AT("Err: cannot wake the frame loop (errno %d)", errno);
    }
}

// The exchange swaps and compares in one step, so a repeated size is ignored and each real change
// is noted once, even when update and the event handling meet.
void X11GLXRenderView::setCanvasSize(uint32_t width, uint32_t height) {
    // The frame that follows sets the viewport and tells the actors.
    if (canvasSize.exchange(packCanvasSize(width, height)) != packCanvasSize(width, height)) {
        noteCanvasChange();
    }
}

void X11GLXRenderView::connectionLostHandler(Display*, void* userData) {
    // Runs in the middle of an Xlib call on the broken connection, so it only sets the flag and
    // leaves the cleanup to closeEverything.
    static_cast<X11GLXRenderView*>(userData)->connectionLost = true;
}

void X11GLXRenderView::keepDisplayAwake() {
    // Resetting the screen saver is what X offers to say "the user is here"; desktops that
    // inhibit differently honour it too. It runs on the display link's thread, within a frame.
    constexpr auto kResetInterval = std::chrono::seconds(10);
    if (connectionLost || !display) return;
    auto now = std::chrono::steady_clock::now();
    // Frames come far more often than this, so at most one request goes out in ten seconds.
    if (now - lastScreenSaverReset < kResetInterval) return;
    lastScreenSaverReset = now;
    XResetScreenSaver(display);
    XFlush(display);
}

}  // namespace Orbel
