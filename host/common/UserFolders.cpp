/*
 * Works out the user's folder paths from the environment and the password database, without
 * checking that the folders exist. cacheFolder() asks xdgFolder(), which falls back to home(); an
 * empty string from home() passes up through both, so callers must test for it.
 */
#include "UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "Folder.h"

namespace QuorvaneHost {

namespace {

/// The variable's value when it is an absolute path.
bool absolutePathFromEnvironment(const char* variable, std::string& value) {
    const char* text = std::getenv(variable);
    // An empty value fails the same test, since its first character is the terminator.
    if (text == nullptr || text[0] != '/') return false;
    value = Folder::withoutTrailingSlashes(text);
    return true;
}

}  // namespace

std::string UserFolders::home() {
    std::string home;
    if (absolutePathFromEnvironment("HOME", home)) return home;
    // getpwuid_r puts the strings that entry points to into this buffer, so pw_dir is copied into
    // home before the buffer goes. A record too large for it is an error and leaves home empty.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        home = Folder::withoutTrailingSlashes(found->pw_dir);
    return home;
}

std::string UserFolders::xdgFolder(const char* variable, const char* folderInHome) {
    std::string folder;
    if (absolutePathFromEnvironment(variable, folder)) return folder;
    const std::string homeFolder = home();
    return homeFolder.empty() ? std::string() : homeFolder + "/" + folderInHome;
}

std::string UserFolders::cacheFolder() {
    const std::string cache = xdgFolder("XDG_CACHE_HOME", ".cache");
    return cache.empty() ? std::string() : cache + "/quorvane";
}

}  // namespace QuorvaneHost
