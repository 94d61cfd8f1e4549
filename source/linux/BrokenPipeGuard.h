#ifndef BrokenPipeGuard_h
#define BrokenPipeGuard_h

#include <signal.h>

namespace Orbel {

/// Keeps a write to a connection whose peer has gone (an X server that went away) from ending
/// the process with SIGPIPE, on whichever thread writes, without touching the host's own
/// handling of the signal: while a guard lives, SIGPIPE is blocked for the calling thread, and
/// one that the thread's writes raised meanwhile is taken off before the mask is restored. The
/// write itself then fails with EPIPE, which the library that wrote reports as an error.
/// Nestable; a guard must end on the thread that made it.
class BrokenPipeGuard {
public:
    BrokenPipeGuard();
    ~BrokenPipeGuard();
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

private:
    sigset_t previousMask;
    bool wasBlocked = false;
    bool wasPending = false;
};

}  // namespace Orbel

#endif
