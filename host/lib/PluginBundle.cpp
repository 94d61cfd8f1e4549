/*
 * Finds a plug-in folder, loads the shared library in it and keeps the handle and the entry point.
 * load() goes from folder to library path to dlopen to dlsym, and each step that fails leaves
 * through fail(), which records the reason and unloads. The entry point is set only after the last
 * step, so isLoaded() is true only for a complete load. defaultBundleDirectory() merely proposes a
 * folder and loads nothing.
 */
#include "PluginBundle.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QuorvaneHost {

PluginBundle::~PluginBundle() { unload(); }

// "/opt/Quorvane/" loses its slash, its last component is "Quorvane", and the result is
// "/opt/Quorvane/Quorvane.so". Only the text is worked on, so the file need not exist.
std::string PluginBundle::libraryPathForBundle(const std::string& bundleDirectory) {
    std::string directory = bundleDirectory;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory.empty() || directory == "/") return std::string();
    const std::size_t slash = directory.rfind('/');
    const std::string folderName = slash == std::string::npos ? directory : directory.substr(slash + 1);
    // These components say where a folder is, not what it is called, so no library name can be
    // derived from them.
    if (folderName.empty() || folderName == "." || folderName == "..") return std::string();
    return directory + "/" + folderName + ".so";
}

// Returns false so that load() can leave with one statement. Unloading here closes a library that
// opened but has no entry point.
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
    // Kept as a member also when a later step fails, so getLibraryPath() then names the library
    // that was tried.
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

// Can be called repeatedly: without a handle it only clears the entry point. load(), fail() and
// the destructor rely on that.
void PluginBundle::unload() {
    entryPoint = nullptr;
    if (libraryHandle != nullptr) {
        dlclose(libraryHandle);
        libraryHandle = nullptr;
    }
}

namespace {

std::string directoryOfRunningProgram() {
    char path[4096];
    // readlink adds no terminator, so one byte is held back for the one written below.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return ".";
    path[length] = '\0';
    const std::string program(path);
    const std::size_t slash = program.rfind('/');
    // A program directly under the root gives an empty string, which still joins correctly to
    // "/Quorvane".
    return slash == std::string::npos ? "." : program.substr(0, slash);
}

bool isDirectory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::string PluginBundle::defaultBundleDirectory(const std::string& installedBundleFromProgramDirectory) {
    const std::string programDirectory = directoryOfRunningProgram();
    const std::string besideProgram = programDirectory + "/Quorvane";
    if (isDirectory(besideProgram)) return besideProgram;
    const std::string installed = programDirectory + "/" + installedBundleFromProgramDirectory;
    if (isDirectory(installed)) return installed;
    // Returned although it is no folder, so that load() fails with a message that names this path.
    return besideProgram;
}

}  // namespace QuorvaneHost
