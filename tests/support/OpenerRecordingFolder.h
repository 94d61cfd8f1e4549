#ifndef OpenerRecordingFolder_h
#define OpenerRecordingFolder_h

// A folder of the test's own holding the preferences and a stand-in xdg-open, first on PATH,
// which writes its argument count and arguments, one per line, into a record file: the pages the
// update notice hands to the browser are read back from there. Header only.

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace QuorvaneTest {

struct OpenerRecordingFolder {
    OpenerRecordingFolder() {
        char pattern[] = "/tmp/quorvane-update-XXXXXX";
        path = mkdtemp(pattern);
        std::filesystem::create_directory(path + "/bin");
        std::ofstream opener(path + "/bin/xdg-open");
        opener << "#!/bin/sh\n{ echo \"$#\"; for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done; } >> '"
               << record() << "'\n";
        opener.close();
        chmod((path + "/bin/xdg-open").c_str(), 0755);
        originalPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (path + "/bin:" + originalPath).c_str(), 1);
        setenv("QUORVANE_CONFIG_DIR", path.c_str(), 1);
    }
    ~OpenerRecordingFolder() {
        setenv("PATH", originalPath.c_str(), 1);
        unsetenv("QUORVANE_CONFIG_DIR");
        unsetenv("QUORVANE_UPDATE_SERVER");
        std::filesystem::remove_all(path);
    }
    OpenerRecordingFolder(const OpenerRecordingFolder&) = delete;
    OpenerRecordingFolder& operator=(const OpenerRecordingFolder&) = delete;

    std::string record() const { return path + "/opened.txt"; }
    /// What the stand-in opener recorded so far.
    std::string opened() const {
        std::ifstream file(record());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string path;
    std::string originalPath;
};

/// Waits for every child this process started (only the stand-in opener here); answers how many.
inline int waitForOpeners() {
    int ended = 0;
    int status = 0;
    while (::waitpid(-1, &status, 0) > 0) ++ended;
    return ended;
}

inline bool noOpenerWasStarted() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

}  // namespace QuorvaneTest

#endif
