/*
 * Makes a temporary folder the first time a path is asked for and takes it away in the destructor.
 * pathOf() goes through getPath(), which keeps its outcome in path and tried; an empty path means
 * there is no folder, and the destructor then does nothing.
 */
#include "PrivateFolder.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace QuorvaneHost {

PrivateFolder::~PrivateFolder() {
    if (path.empty()) return;
    if (DIR* directory = ::opendir(path.c_str())) {
        // The names are gathered first so that no entry is removed while readdir is still walking
        // the folder.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(directory);
        for (const std::string& name : names) ::unlink((path + "/" + name).c_str());
    }
    ::rmdir(path.c_str());
}

const std::string& PrivateFolder::getPath() {
    if (tried) return path;
    // Set before the attempt, so a failure is kept too: later calls return the empty path without
    // trying again.
    tried = true;
    std::vector<std::string> candidates;
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value && value[0] == '/') candidates.emplace_back(value);
    }
    candidates.emplace_back("/tmp");
    for (const std::string& parent : candidates) {
        std::string pattern = parent + "/quorvane-player-XXXXXX";
        // mkdtemp makes the folder 0700 with a name nobody can take first.
        if (::mkdtemp(&pattern[0]) != nullptr) {
            // mkdtemp has replaced the six X characters in place, so pattern now holds the real
            // name.
            path = pattern;
            break;
        }
    }
    return path;
}

std::string PrivateFolder::pathOf(const std::string& fileName) {
    const std::string& folder = getPath();
    return folder.empty() ? std::string() : folder + "/" + fileName;
}

}  // namespace QuorvaneHost
