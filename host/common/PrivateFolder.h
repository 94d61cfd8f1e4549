#ifndef QuorvaneHost_PrivateFolder_h
#define QuorvaneHost_PrivateFolder_h

#include <string>
#include <vector>

namespace QuorvaneHost {

/// A folder of the player's own for files others read while it runs (the cover art behind the
/// MPRIS artUrl, the sound of a video being made): a fresh 0700 folder with an unguessable name
/// under $XDG_RUNTIME_DIR, else under $TMPDIR or /tmp (or under parents given), never a fixed
/// name in a shared folder.
/// Removed with its files when the object goes.
class PrivateFolder {
public:
    PrivateFolder() = default;
    /// A folder under the first of these parents where one can be made (for large files, which
    /// do not belong in the small runtime folder).
    explicit PrivateFolder(std::vector<std::string> parents);
    /// Where large files of a run that writes outputPath go: the user's cache folder
    /// ($XDG_CACHE_HOME/quorvane, else <home>/.cache/quorvane, made if needed), else the output's
    /// folder.
    static std::vector<std::string> largeFileParents(const std::string& outputPath);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    /// Makes the folder on first use; empty when no folder could be made.
    const std::string& getPath();
    /// The path of a file name inside the folder (the folder is made if needed); empty on failure.
    std::string pathOf(const std::string& fileName);

private:
    std::vector<std::string> parents;  // empty: the runtime folder, else the temporary folder
    std::string path;
    bool tried = false;
};

}  // namespace QuorvaneHost

#endif
