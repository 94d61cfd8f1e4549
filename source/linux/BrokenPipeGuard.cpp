/*
 * The constructor blocks SIGPIPE and records whether it was already blocked or pending; the
 * destructor reads both records to undo only what came after.
 */
#include "BrokenPipeGuard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace Orbel {

namespace {

sigset_t brokenPipeOnly() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    return signals;
}

bool brokenPipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

BrokenPipeGuard::BrokenPipeGuard() {
    const sigset_t signals = brokenPipeOnly();
    sigemptyset(&previousMask);
    pthread_sigmask(SIG_BLOCK, &signals, &previousMask);
    wasBlocked = sigismember(&previousMask, SIGPIPE) == 1;
    // One that was already waiting is not ours to take away.
    wasPending = brokenPipePending();
}

BrokenPipeGuard::~BrokenPipeGuard() {
    const int writeError = errno;  // the failed write's, for the caller to read
    // Comes before the mask is restored, since a SIGPIPE still pending would be delivered on
    // unblocking.
    if (!wasPending && brokenPipePending()) {
        const sigset_t signals = brokenPipeOnly();
        const timespec noWait = {0, 0};
        // With a zero timeout this never waits for a signal; only an interruption repeats it.
        while (sigtimedwait(&signals, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    // A nested guard finds SIGPIPE blocked and leaves unblocking to the outer one.
    if (!wasBlocked) {
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    }
    errno = writeError;
}

}  // namespace Orbel
