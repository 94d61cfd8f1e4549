// Writes to a connection whose peer has gone, made under the guard: they fail with EPIPE and
// the process lives on, with the thread's signal mask and pending signals as they were.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "BrokenPipeGuard.h"

using Orbel::BrokenPipeGuard;

namespace {

bool brokenPipeIn(const sigset_t& signals) { return sigismember(&signals, SIGPIPE) == 1; }

bool brokenPipeBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return brokenPipeIn(mask);
}

bool brokenPipePending() {
    sigset_t pending;
    sigpending(&pending);
    return brokenPipeIn(pending);
}

/// A write to a socket whose other end is closed: -1 with EPIPE, and a SIGPIPE for the thread.
int writeToAClosedPeer() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
    close(ends[1]);
    const char byte = 'x';
    const ssize_t written = write(ends[0], &byte, 1);
    const int error = written < 0 ? errno : 0;
    close(ends[0]);
    return error;
}

}  // namespace

TEST(BrokenPipeGuardTest, AWriteToAGonePeerFailsWithoutEndingTheProcessAndLeavesTheThreadAsItWas) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child whose SIGPIPE ends the process, as in a host that never changed it.
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL);
            int error = 0;
            {
                BrokenPipeGuard outer;
                BrokenPipeGuard inner;
                error = writeToAClosedPeer();
            }
            std::fprintf(stderr, "write error %d, blocked %d, pending %d\n", error, brokenPipeBlocked(),
                         brokenPipePending());
            std::fflush(stderr);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "write error 32, blocked 0, pending 0");
}

TEST(BrokenPipeGuardTest, ASignalAlreadyWaitingAndABlockedMaskStayTheOwners) {
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
    pthread_kill(pthread_self(), SIGPIPE);
    {
        BrokenPipeGuard guard;
        EXPECT_EQ(writeToAClosedPeer(), EPIPE);
    }
    EXPECT_TRUE(brokenPipeBlocked());
    EXPECT_TRUE(brokenPipePending()) << "the signal raised before the guard is not the guard's to take";

    const timespec noWait = {0, 0};
    EXPECT_EQ(sigtimedwait(&brokenPipe, nullptr, &noWait), SIGPIPE);
    EXPECT_EQ(sigtimedwait(&brokenPipe, nullptr, &noWait), -1) << "only one was pending";
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
