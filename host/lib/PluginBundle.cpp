#include "PluginBundle.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace QuorvaneHost {

PluginBundle::~PluginBundle() { unload(); }

std::string PluginBundle::libraryPathForBundle(const std::string& bundleDirectory) {
    std::string directory = bundleDirectory;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory.empty() || directory == "/") return std::string();
    const std::size_t slash = directory.rfind('/');
    const std::string folderName = slash == std::string::npos ? directory : directory.substr(slash + 1);
    if (folderName.empty() || folderName == "." || folderName == "..") return std::string();
    return directory + "/" + folderName + ".so";
}

bool PluginBundle::fail(const std::string& reason) {
    error = reason;
    unload();
    return false;
}

bool PluginBundle::load(const std::string& bundleDirectory) {
    unload();
    error.clear();
    struct stat status;
    if (stat(bundleDirectory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return fail("plug-in bundle folder not found: " + bundleDirectory);
    libraryPath = libraryPathForBundle(bundleDirectory);
    if (libraryPath.empty()) return fail("cannot name the library of the bundle folder " + bundleDirectory);
    if (stat(libraryPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return fail("plug-in library not found: " + libraryPath);

    // RTLD_LOCAL keeps the plug-in's symbols to itself; RTLD_NODELETE keeps its code mapped
    // after unload() for threads or exit handlers of the plug-in that outlive our handle.
    dlerror();
    libraryHandle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (libraryHandle == nullptr) {
        const char* reason = dlerror();
        return fail("cannot load " + libraryPath + ": " + (reason ? reason : "unknown error"));
    }
    dlerror();
    void* symbol = dlsym(libraryHandle, kEntryPointName);
    if (symbol == nullptr) return fail(libraryPath + " has no entry point " + kEntryPointName);
    entryPoint = reinterpret_cast<PluginProcPtr>(symbol);
    return true;
}

void PluginBundle::unload() {
    entryPoint = nullptr;
    if (libraryHandle != nullptr) {
        dlclose(libraryHandle);
        libraryHandle = nullptr;
    }
}

}  // namespace QuorvaneHost
