#include "Folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace QuorvaneHost {

bool Folder::makeWithParents(const std::string& path, mode_t mode, std::string& error) {
    // A parent that cannot be made shows as the failure of the folder itself just below.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), mode);
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        error = "cannot create the folder " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = path + " is not a folder";
        return false;
    }
    return true;
}

std::string Folder::withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace QuorvaneHost
