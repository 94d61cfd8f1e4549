#include "VisualAppleScript.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "VisualErrorHandling.h"
#include "VisualFile.h"
#include "VisualString.h"
#include "VisualThreadingManager.h"

extern char** environ;

namespace Orbel {

namespace {

constexpr const char* kShellPath = "/bin/sh";
/// How often the wait looks at the child, the clock and the stop request, in milliseconds.
constexpr int kPollIntervalInMS = 20;
/// How long the error output is still read once the script has ended: what it wrote is in the
/// pipe already, and a process it left behind that holds the pipe open gets no more than this.
constexpr int64_t kErrorOutputGraceInMS = 200;

std::atomic<uint32_t> timeLimitInMS{VisualAppleScript::kDefaultTimeLimitInMS};

int64_t monotonicMilliseconds() {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool pathOf(const VisualFile& file, std::string& path) {
    VisualString text;
    if (!file.getFilePath(text) || !text.getUtf8Representation()) return false;
    path = text.getUtf8Representation();
    return !path.empty();
}

/// The descriptors of a pipe, closed when it goes.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    bool open() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        readEnd = ends[0];
        writeEnd = ends[1];
        return true;
    }
    void closeWriteEnd() {
        if (writeEnd >= 0) ::close(writeEnd);
        writeEnd = -1;
    }
    ~Pipe() {
        if (readEnd >= 0) ::close(readEnd);
        closeWriteEnd();
    }
};

/// Collects the script's error output and writes it to the log line by line.
class ErrorOutputLog {
public:
    void take(const char* bytes, std::size_t length) {
        pending.append(bytes, length);
        std::size_t lineEnd;
        while ((lineEnd = pending.find('\n')) != std::string::npos) {
            writeLine(pending.substr(0, lineEnd));
            pending.erase(0, lineEnd + 1);
        }
    }
    void finish() {
        if (!pending.empty()) writeLine(pending);
        pending.clear();
    }

private:
    static void writeLine(const std::string& line) {
        if (!line.empty()) writeLogFormat("Warn: getLyrics.applescript: %s", line.c_str());
    }
    std::string pending;
};

/// Starts sh with the script and its arguments in a process group of its own (so that a kill
/// reaches whatever the script started), stdin from /dev/null, stdout discarded, stderr into
/// the pipe, and no other descriptor of the plug-in.
bool spawnScript(const std::vector<std::string>& arguments, int errorOutput, pid_t& child) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorOutput, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t defaultSignals;
    sigemptyset(&defaultSignals);
    sigaddset(&defaultSignals, SIGPIPE);
    sigaddset(&defaultSignals, SIGTERM);
    sigaddset(&defaultSignals, SIGINT);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int status = posix_spawn(&child, kShellPath, &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) {
        writeLogFormat("Err: Unable to start %s: %s in file: %s (line: %d) [%s])", kShellPath, std::strerror(status),
                       __FILE__, __LINE__, __func__);
        return false;
    }
    return true;
}

void readAvailable(int descriptor, ErrorOutputLog& log, bool& open) {
    char buffer[1024];
    const ssize_t count = ::read(descriptor, buffer, sizeof(buffer));
    if (count > 0)
        log.take(buffer, static_cast<std::size_t>(count));
    else if (count == 0 || (errno != EINTR && errno != EAGAIN))
        open = false;
}

/// Reads the error output a script left behind, until its end, the grace or a stop request.
void drainErrorOutput(int descriptor, ErrorOutputLog& log) {
    const int64_t deadline = monotonicMilliseconds() + kErrorOutputGraceInMS;
    bool open = true;
    while (open && !VisualThreadingManager::currentWorkerShouldStop()) {
        const int64_t left = deadline - monotonicMilliseconds();
        if (left <= 0) break;
        pollfd ready {descriptor, POLLIN, 0};
        const int count = ::poll(&ready, 1, static_cast<int>(left));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        readAvailable(descriptor, log, open);
    }
}

enum class ScriptEnd { kExited, kTimeLimit, kShutdown };

/// Waits for the child while passing its error output to the log. Kills its process group at
/// the time limit or when the plug-in asks its workers to stop. Answers the wait status, and
/// why the child ended.
int waitForScript(pid_t child, int errorOutput, uint32_t limitInMS, ScriptEnd& end) {
    ErrorOutputLog log;
    const int64_t deadline = monotonicMilliseconds() + limitInMS;
    bool outputOpen = true;
    bool killed = false;
    end = ScriptEnd::kExited;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) break;
        if (ended < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        if (!killed) {
            if (VisualThreadingManager::currentWorkerShouldStop())
                end = ScriptEnd::kShutdown;
            else if (monotonicMilliseconds() >= deadline)
                end = ScriptEnd::kTimeLimit;
            if (end != ScriptEnd::kExited) {
                ::kill(-child, SIGKILL);
                killed = true;
            }
        }
        if (outputOpen) {
            pollfd descriptor {errorOutput, POLLIN, 0};
            if (::poll(&descriptor, 1, kPollIntervalInMS) > 0) readAvailable(errorOutput, log, outputOpen);
        } else {
            ::poll(nullptr, 0, kPollIntervalInMS);
        }
    }
    // Whatever the script wrote before it ended; a process it left behind in its group is gone
    // with it.
    ::kill(-child, SIGKILL);
    if (outputOpen) drainErrorOutput(errorOutput, log);
    log.finish();
    return status;
}

bool fileHasContent(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

}  // namespace

void VisualAppleScript::setTimeLimitInMilliseconds(uint32_t milliseconds) {
    timeLimitInMS = milliseconds == 0 ? kDefaultTimeLimitInMS : milliseconds;
}

uint32_t VisualAppleScript::getTimeLimitInMilliseconds() { return timeLimitInMS; }

bool VisualAppleScript::executeScriptFile(VisualFile& script, VisualFile& outputFile) {
    std::string scriptPath, outputPath;
    if (!pathOf(script, scriptPath) || !pathOf(outputFile, outputPath)) return false;
    const std::vector<std::string> arguments = {kShellPath, scriptPath, outputPath, std::to_string(::getpid())};

    // Lyrics left from an earlier run must not pass for this run's answer.
    if (::truncate(outputPath.c_str(), 0) != 0 && errno != ENOENT) {
        QUORVANE_LOG_AT("Err: The lyrics file cannot be emptied: %s", std::strerror(errno));
        return false;
    }
    Pipe errorOutput;
    if (!errorOutput.open()) {
        QUORVANE_LOG_AT("Err: No pipe for the lyrics script: %s", std::strerror(errno));
        return false;
    }
    pid_t child = 0;
    if (!spawnScript(arguments, errorOutput.writeEnd, child)) return false;
    errorOutput.closeWriteEnd();

    ScriptEnd end = ScriptEnd::kExited;
    const uint32_t limit = timeLimitInMS;
    const int status = waitForScript(child, errorOutput.readEnd, limit, end);
    // Stopped because the visualizer closes (the end of a short render, the user quitting):
    // nothing went wrong and nobody waits for these lyrics, so there is nothing to report.
    if (end == ScriptEnd::kShutdown) return false;
    if (end == ScriptEnd::kTimeLimit) {
        QUORVANE_LOG_AT("Err: The lyrics script was killed after %u ms", limit);
        return false;
    }
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        QUORVANE_LOG_AT("Err: The lyrics script failed (status %d)", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    if (!fileHasContent(outputPath)) {
        QUORVANE_LOG_AT("Err: The lyrics script wrote nothing");
        return false;
    }
    return true;
}

}  // namespace Orbel
