#ifndef XvfbServer_h
#define XvfbServer_h

// A real X server for a test: Xvfb started as a child process, which picks a free display
// number itself (-displayfd), so that tests running side by side never collide. The server ends
// with the test process, however that ends. Header only.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace QuorvaneTest {

class XvfbServer {
public:
    ~XvfbServer() { stop(); }

    /// The Xvfb program on the PATH, "" when not installed.
    static std::string findProgram() {
        const char* path = std::getenv("PATH");
        const std::string directories = path ? path : "/usr/bin:/bin";
        std::size_t begin = 0;
        while (begin <= directories.size()) {
            std::size_t end = directories.find(':', begin);
            if (end == std::string::npos) end = directories.size();
            const std::string candidate = directories.substr(begin, end - begin) + "/Xvfb";
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            begin = end + 1;
        }
        return "";
    }

    /// Empty when the server runs; otherwise why not.
    std::string start(const std::string& program, const std::string& screen = "640x480x24") {
        int reportPipe[2];
        if (::pipe2(reportPipe, O_CLOEXEC) != 0) return "pipe2 failed";
        std::vector<std::string> arguments = {program, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        const pid_t testProcess = ::getpid();
        pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls from here on.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != testProcess) ::_exit(127);
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
            ::dup2(reportPipe[1], 3);
            ::fcntl(3, F_SETFD, 0);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(reportPipe[1]);
        if (pid < 0) {
            ::close(reportPipe[0]);
            pid = -1;
            return "cannot start " + program;
        }
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd descriptor = {reportPipe[0], POLLIN, 0};
            if (::poll(&descriptor, 1, 200) <= 0) continue;
            char buffer[32];
            const ssize_t count = ::read(reportPipe[0], buffer, sizeof buffer);
            if (count <= 0) break;
            number.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(reportPipe[0]);
        if (number.find('\n') == std::string::npos) return "Xvfb did not report its display";
        displayName = ":" + number.substr(0, number.find('\n'));
        return "";
    }

    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    const std::string& getDisplayName() const { return displayName; }

private:
    pid_t pid = -1;
    std::string displayName;
};

}  // namespace QuorvaneTest

#endif
