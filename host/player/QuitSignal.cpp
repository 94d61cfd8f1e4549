#include "QuitSignal.h"

#include <signal.h>

#include <csignal>

namespace QuorvaneHost {

namespace {

volatile std::sig_atomic_t raised = 0;

void handleSignal(int number) {
    if (raised) {
        // Asked twice: the user does not want to wait for a clean end.
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    raised = 1;
}

}  // namespace

void QuitSignal::install() {
    struct sigaction action {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool QuitSignal::wasRaised() { return raised != 0; }

}  // namespace QuorvaneHost
