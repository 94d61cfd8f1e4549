/*
 * Runs one dbus-daemon as a child process and points DBUS_SESSION_BUS_ADDRESS at it. start()
 * spawns the daemon with the write end of a pipe, readAddress() collects the line the daemon
 * prints there, and only then is the variable set. stop() undoes both steps, and it also clears up
 * when no address arrives.
 */
#include "PrivateSessionBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MprisService.h"

extern char** environ;

namespace QuorvaneHost {

namespace {

/// The descriptor the daemon writes its address to, in the daemon.
constexpr int kAddressDescriptor = 3;

}  // namespace

PrivateSessionBus::~PrivateSessionBus() { stop(); }

bool PrivateSessionBus::startUnlessThereIsOne(std::string& error) {
    // With a bus already there, nothing is started and error stays untouched, so a later stop()
    // leaves that bus and its variable alone.
    return MprisService::sessionBusIsAvailable() || start(error);
}

bool PrivateSessionBus::start(std::string& error) {
    if (isRunning()) return true;
    int ends[2];
    // Close-on-exec keeps both original ends out of the daemon; it gets just the copy made by
    // adddup2 below, which does not carry the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        error = std::string("no pipe for the bus address: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The daemon's chatter (no activation folder, fd limits) is not the user's concern; a bus
    // that does not come up is reported by start().
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], kAddressDescriptor);
    // This has to follow the dup2: the pipe's own write end is usually above 3 and would be closed
    // before it was copied.
    posix_spawn_file_actions_addclosefrom_np(&actions, kAddressDescriptor + 1);
    const std::string printAddress = "--print-address=" + std::to_string(kAddressDescriptor);
    // Without --nofork the daemon could move to another process, and the child's id kept for kill
    // and waitpid would no longer be the daemon's.
    std::vector<char*> arguments = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                                    const_cast<char*>("--nofork"), const_cast<char*>(printAddress.c_str()), nullptr};
    pid_t child = -1;
    const int status = posix_spawnp(&child, "dbus-daemon", &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // posix_spawnp returns its error number instead of setting errno, so the reason comes from
    // status.
    if (status != 0) {
        ::close(ends[0]);
        error = std::string("cannot start dbus-daemon: ") + std::strerror(status);
        return false;
    }
    // Noted before the address is read, so that stop() can end and reap the child if reading
    // fails.
    daemon = child;
    const bool announced = readAddress(ends[0], error);
    ::close(ends[0]);
    if (!announced) {
        stop();
        return false;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return true;
}

bool PrivateSessionBus::readAddress(int descriptor, std::string& error) {
    std::string text;
    for (;;) {
        pollfd waiting {descriptor, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, kStartTimeoutInMS);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            error = "dbus-daemon did not tell its address";
            return false;
        }
        char buffer[256];
        const ssize_t count = ::read(descriptor, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) continue;
        // A count of 0 means that no write end is open any more. start() closed its own copy, so
        // the daemon's exit shows up here instead of running into the timeout.
        if (count <= 0) {
            error = "dbus-daemon ended without an address";
            return false;
        }
        // The line may come in pieces: "ab" and then "c\n" give the address "abc".
        text.append(buffer, static_cast<std::size_t>(count));
        const std::size_t lineEnd = text.find('\n');
        if (lineEnd != std::string::npos) {
            address = text.substr(0, lineEnd);
            if (address.empty()) error = "dbus-daemon told an empty address";
            return !address.empty();
        }
    }
}

void PrivateSessionBus::stop() {
    // The guard makes repeated calls harmless and keeps kill() from getting -1, which would signal
    // every process it may reach.
    if (daemon <= 0) return;
    ::kill(daemon, SIGTERM);
    int status = 0;
    // Waiting reaps the child, so no zombie is left; a signal that interrupts the wait just starts
    // it again.
    while (::waitpid(daemon, &status, 0) < 0 && errno == EINTR) {
    }
    daemon = -1;
    const char* current = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The variable goes only if it still holds this daemon's address, so a value set since then
    // survives. The comparison needs address, which is therefore cleared last.
    if (current && address == current) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    address.clear();
}

}  // namespace QuorvaneHost
