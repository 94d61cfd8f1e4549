#include "X11ErrorTrap.h"

#include <map>
#include <mutex>
#include <vector>

#include "VisualErrorHandling.h"

// Last: Xlib's internal header (for LockDisplay) defines min and max as macros.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max

namespace Orbel {

namespace {

struct WatchedConnection {
    unsigned long errorCount = 0;
    bool lost = false;
    X11ErrorTrap::ConnectionLostProcedure lostProcedure = nullptr;
    void* lostUserData = nullptr;
};

/// Taken inside Xlib's callbacks, which may run with the display's lock held: never held while
/// calling into Xlib.
std::mutex trapMutex;
bool handlersInstalled = false;                            // guarded by trapMutex
std::map<Display*, WatchedConnection> watchedConnections;  // guarded by trapMutex
XErrorHandler previousErrorHandler = nullptr;              // guarded by trapMutex
XIOErrorHandler previousIOErrorHandler = nullptr;          // guarded by trapMutex
/// Lost connections, never freed; on the heap, so that they are on record to the very end.
std::vector<Display*>& abandonedConnections() {  // guarded by trapMutex
    static std::vector<Display*>* const connections = new std::vector<Display*>();
    return *connections;
}

int handleError(Display* display, XErrorEvent* error) {
    XErrorHandler previous;
    {
        std::lock_guard<std::mutex> guard(trapMutex);
        const auto found = watchedConnections.find(display);
        if (found != watchedConnections.end()) {
            ++found->second.errorCount;
            writeLogFormat("Err: X error %u (request %u.%u, resource 0x%lx) on the plug-in's connection",
                           error->error_code, error->request_code, error->minor_code, error->resourceid);
            return 0;
        }
        previous = previousErrorHandler;
    }
    return previous ? previous(display, error) : 0;
}

int handleIOError(Display* display) {
    XIOErrorHandler previous;
    {
        std::lock_guard<std::mutex> guard(trapMutex);
        // Returning lets Xlib call the connection's exit handler (connectionBroke below).
        if (watchedConnections.count(display) != 0) return 0;
        previous = previousIOErrorHandler;
    }
    return previous ? previous(display) : 0;
}

/// The exit handler of a watched connection: Xlib's own would call exit().
void connectionBroke(Display* display, void*) {
    // Xlib comes here holding the connection's user lock (kept for the atexit handlers of a
    // process about to end) and having released its internal lock, which the interrupted call
    // releases once more when we return. The process goes on: the user lock is given back, so
    // that no other thread waits for this connection forever. What waits in the output buffer
    // can never be sent; Xlib flushes nothing any more, and a full buffer would make every later
    // request (a driver finishing its frame) fail on null.
    XUnlockDisplay(display);
    LockDisplay(display);
    display->bufptr = display->buffer;
    UnlockDisplay(display);

    X11ErrorTrap::ConnectionLostProcedure procedure = nullptr;
    void* userData = nullptr;
    bool firstTime = false;
    {
        std::lock_guard<std::mutex> guard(trapMutex);
        const auto found = watchedConnections.find(display);
        if (found != watchedConnections.end() && !found->second.lost) {
            found->second.lost = true;
            firstTime = true;
            procedure = found->second.lostProcedure;
            userData = found->second.lostUserData;
        }
    }
    if (firstTime) {
        writeLogFormat("Err: the plug-in lost its connection to the X server \"%s\"", DisplayString(display));
        // With no lock of Xlib's held: the owner may end its thread here.
        if (procedure) procedure(display, userData);
    }
    // Taken again for the interrupted call to release.
    LockDisplay(display);
}

}  // namespace

void X11ErrorTrap::watch(Display* display, ConnectionLostProcedure lost, void* userData) {
    {
        std::lock_guard<std::mutex> guard(trapMutex);
        if (!handlersInstalled) {
            previousErrorHandler = XSetErrorHandler(handleError);
            previousIOErrorHandler = XSetIOErrorHandler(handleIOError);
            handlersInstalled = true;
        }
        WatchedConnection& connection = watchedConnections[display];
        connection = WatchedConnection();
        connection.lostProcedure = lost;
        connection.lostUserData = userData;
    }
    // Outside trapMutex: this takes the display's lock, under which Xlib calls our handlers.
    XSetIOErrorExitHandler(display, connectionBroke, nullptr);
}

void X11ErrorTrap::unwatch(Display* display) {
    std::lock_guard<std::mutex> guard(trapMutex);
    const auto found = watchedConnections.find(display);
    if (found == watchedConnections.end()) return;
    // A lost connection is abandoned, never closed (closing would wait for the gone server): it
    // stays on record for the life of the process.
    if (found->second.lost) abandonedConnections().push_back(display);
    watchedConnections.erase(found);
}

unsigned long X11ErrorTrap::errorCount(Display* display) {
    std::lock_guard<std::mutex> guard(trapMutex);
    const auto found = watchedConnections.find(display);
    return found == watchedConnections.end() ? 0 : found->second.errorCount;
}

}  // namespace Orbel
