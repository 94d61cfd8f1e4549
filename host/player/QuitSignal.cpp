/*
 * Turns SIGINT and SIGTERM into a flag for the player's loop to poll, and bounds the clean end
 * with a one-shot timer. install() has to come first: without its timer armDeadline() returns at
 * once and nothing cuts a slow end short. The first signal stores its number and the status for a
 * cut, then arms the timer; boundTheEnd() does the same for an end without a signal.
 */
#include "QuitSignal.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <csignal>

namespace QuorvaneHost {

namespace {

volatile std::sig_atomic_t raisedSignal = 0;
volatile std::sig_atomic_t statusWhenCutShort = 1;
timer_t deadline;
bool deadlineMade = false;  // set once before any signal can come

/// Async-signal-safe: only timer_settime.
void armDeadline() {
    if (!deadlineMade) return;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(QuitSignal::kCleanEndSeconds);
    when.it_value.tv_nsec = static_cast<long>(std::fmod(QuitSignal::kCleanEndSeconds, 1.0) * 1e9);
    timer_settime(deadline, 0, &when, nullptr);
}

// Runs in the SIGALRM handler, so it keeps to write and _exit; printf and exit are not allowed
// there.
void cutShort(int) {
    static const char line[] = "quorvane-player: the clean end took too long: ending now\n";
    const ssize_t ignored = ::write(STDERR_FILENO, line, sizeof line - 1);
    (void)ignored;
    ::_exit(statusWhenCutShort);
}

void handleSignal(int number) {
    if (raisedSignal) {
        // Asked twice: the user does not want to wait for a clean end.
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    raisedSignal = number;
    statusWhenCutShort = 128 + number;
    armDeadline();
}

}  // namespace

void QuitSignal::install() {
    struct sigaction alarm {};
    alarm.sa_handler = cutShort;
    sigemptyset(&alarm.sa_mask);
    // Set before the timer exists, as SIGALRM without a handler kills the process without the line
    // or the status.
    sigaction(SIGALRM, &alarm, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    deadlineMade = timer_create(CLOCK_MONOTONIC, &event, &deadline) == 0;

    struct sigaction action {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool QuitSignal::wasRaised() { return raisedSignal != 0; }

int QuitSignal::exitStatus() { return raisedSignal != 0 ? 128 + raisedSignal : 0; }

void QuitSignal::boundTheEnd(int status) {
    statusWhenCutShort = status;
    armDeadline();
}

}  // namespace QuorvaneHost
