#ifndef X11ErrorTrap_h
#define X11ErrorTrap_h

struct _XDisplay;

namespace Orbel {

/// Xlib reports errors through process-wide handlers whose defaults end the process. The
/// plug-in's own connections (the window view's, the options dialog's) are watched here: their
/// errors are logged and counted, and when one of them breaks (the X server went away) Xlib
/// returns to its caller instead of ending the process, and the connection's owner is told.
/// Every other connection's errors go on to whatever handler was there before, so the host's
/// own error handling stays as it was: ending the process is the host's decision.
class X11ErrorTrap {
public:
    /// Called on the thread whose Xlib call met the broken connection, once per connection, with
    /// no lock of Xlib's held: it may return (the call then fails), or end its thread.
    typedef void (*ConnectionLostProcedure)(_XDisplay* display, void* userData);

    /// Watches the connection; lost (may be null) is told when it breaks. Call from the thread
    /// that owns the connection, before it is shared.
    static void watch(_XDisplay* display, ConnectionLostProcedure lost, void* userData);
    /// Stops watching; call before the connection is closed or abandoned.
    static void unwatch(_XDisplay* display);
    /// Errors logged on the connection so far.
    static unsigned long errorCount(_XDisplay* display);
};

}  // namespace Orbel

#endif
