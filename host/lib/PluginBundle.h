#ifndef QuorvaneHost_PluginBundle_h
#define QuorvaneHost_PluginBundle_h

#include <string>

#include "iTunesVisualAPI.h"

namespace QuorvaneHost {

/// A plug-in bundle folder loaded into the process: the shared library inside it, named after
/// the folder ("Quorvane/Quorvane.so"), and its one entry point "iTunesPluginMainMachO".
class PluginBundle {
public:
    PluginBundle() = default;
    ~PluginBundle();
    PluginBundle(const PluginBundle&) = delete;
    PluginBundle& operator=(const PluginBundle&) = delete;

    /// Loads the bundle's library and looks up the entry point. On failure answers false and
    /// error() says why; a bundle already loaded is unloaded first.
    bool load(const std::string& bundleDirectory);
    /// Drops the library handle. The code stays mapped: the plug-in's threads or exit handlers
    /// may still run in it after the host has let go.
    void unload();

    bool isLoaded() const { return entryPoint != nullptr; }
    PluginProcPtr getEntryPoint() const { return entryPoint; }
    const std::string& getLibraryPath() const { return libraryPath; }
    const std::string& getError() const { return error; }

    /// "<dir>/<last component of dir>.so"; trailing slashes are ignored. Empty for an empty or
    /// root directory.
    /// The bundle beside the running program (a build tree), else the one at the given path
    /// relative to the program's folder (an installation); the first when neither exists.
    static std::string defaultBundleDirectory(const std::string& installedBundleFromProgramDirectory);
    static std::string libraryPathForBundle(const std::string& bundleDirectory);

    static constexpr const char* kEntryPointName = "iTunesPluginMainMachO";

private:
    bool fail(const std::string& reason);

    void* libraryHandle = nullptr;
    PluginProcPtr entryPoint = nullptr;
    std::string libraryPath;
    std::string error;
};

}  // namespace QuorvaneHost

#endif
