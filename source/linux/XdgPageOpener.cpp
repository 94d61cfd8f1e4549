// The page opener on Linux: xdg-open, the desktop's own choice of browser, started directly with
// posix_spawn and the URL as its one argument. No shell ever sees the URL.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "VisualErrorHandling.h"
#include "VisualNetwork.h"
#include "VisualPageOpener.h"

extern char** environ;

namespace Orbel {

namespace {

const char kOpenerProgram[] = "xdg-open";

std::mutex& openersMutex() {
    static std::mutex mutex;
    return mutex;
}

/// Openers started and not yet collected. An opener may run as long as the browser it starts,
/// so nobody waits for it; ended ones are collected at the next open and at shutdown.
std::vector<pid_t>& runningOpeners() {
    static std::vector<pid_t> openers;
    return openers;
}

/// The child starts clean: default signal handling, nothing blocked, no descriptor of ours
/// beyond standard output and error, nothing to read.
bool prepareSpawn(posix_spawnattr_t& attributes, posix_spawn_file_actions_t& actions) {
    sigset_t noSignals, defaultSignals;
    sigemptyset(&noSignals);
    sigfillset(&defaultSignals);
    bool ok = posix_spawnattr_setsigmask(&attributes, &noSignals) == 0;
    ok = ok && posix_spawnattr_setsigdefault(&attributes, &defaultSignals) == 0;
    ok = ok && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    ok = ok && posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0;
    ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
    return ok;
}

}  // namespace

bool VisualPageOpener::openPage(const char* url, std::string& errorText) {
    if (!VisualNetwork::isAcceptableWebURL(url, kMaximumURLLength) || url[0] == '-') {
        errorText = "not an http or https URL of at most 2048 bytes without control characters";
        return false;
    }
    reapEndedOpeners();
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    char program[sizeof(kOpenerProgram)];
    std::memcpy(program, kOpenerProgram, sizeof(kOpenerProgram));
    std::string urlArgument(url);
    char* arguments[] = {program, &urlArgument[0], nullptr};
    pid_t opener = -1;
    int result = prepareSpawn(attributes, actions) ? 0 : EINVAL;
    if (result == 0) result = posix_spawnp(&opener, kOpenerProgram, &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        errorText = std::string(kOpenerProgram) + ": " + std::strerror(result);
        return false;
    }
    std::lock_guard<std::mutex> lock(openersMutex());
    runningOpeners().push_back(opener);
    return true;
}

void VisualPageOpener::reapEndedOpeners() {
    std::lock_guard<std::mutex> lock(openersMutex());
    auto& openers = runningOpeners();
    openers.erase(std::remove_if(openers.begin(), openers.end(),
                                 [](pid_t opener) {
                                     int status = 0;
                                     const pid_t reaped = ::waitpid(opener, &status, WNOHANG);
                                     if (reaped == 0) return false;  // still running
                                     if (reaped == opener && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                                         writeLogFormat("Warn: %s did not open the page (status %d)",
                                                        kOpenerProgram, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
                                     return true;  // ended, or collected by someone else
                                 }),
                  openers.end());
}

}  // namespace Orbel
