/*
 * Hands the settings of one run over through a private file and an environment variable. write()
 * creates the file, fills it and only then publishes its path, and the destructor takes both back,
 * so the object must outlive every use of the file.
 */
#include "RunSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "WholeFile.h"

namespace QuorvaneHost {

// An empty path means write() published nothing. The variable is removed only while it still names
// this file, so a value set by someone else stays. The body runs before the members are destroyed,
// so the file is gone before folder is.
RunSettings::~RunSettings() {
    if (path.empty()) return;
    const char* named = std::getenv(kVariable);
    if (named != nullptr && path == named) ::unsetenv(kVariable);
    ::unlink(path.c_str());
}

bool RunSettings::write(const std::vector<std::pair<std::string, std::string>>& keyLines, std::string& error) {
    if (keyLines.empty()) return true;
    const std::string filePath = folder.pathOf(kFileName);
    if (filePath.empty()) {
        error = "no private folder for the settings of this run";
        return false;
    }
    std::string text = "# The settings of one run of quorvane-player; never stored.\n";
    for (const auto& keyLine : keyLines) text += keyLine.second + "\n";
    // O_EXCL refuses a path that already exists, so a second write() with pairs fails while the
    // first file is there.
    const int descriptor = ::open(filePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        error = "cannot write " + filePath + ": " + std::strerror(errno);
        return false;
    }
    const bool written = WholeFile::writeAll(descriptor, text.data(), text.size());
    // Saved at once because close() may overwrite errno.
    const int writeError = errno;
    // close() comes first in the condition so that the descriptor is closed even after a failed
    // write.
    if (::close(descriptor) != 0 || !written) {
        error = "cannot write " + filePath + ": " + std::strerror(written ? errno : writeError);
        ::unlink(filePath.c_str());
        return false;
    }
    path = filePath;
    ::setenv(kVariable, path.c_str(), 1);
    return true;
}

}  // namespace QuorvaneHost
