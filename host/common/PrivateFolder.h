#ifndef QuorvaneHost_PrivateFolder_h
#define QuorvaneHost_PrivateFolder_h

#include <string>
#include <vector>

namespace QuorvaneHost {

/// A folder of the player's own for files others read while it runs (the cover art behind the
/// MPRIS artUrl): a fresh 0700 folder with an unguessable name under $XDG_RUNTIME_DIR, else
/// under $TMPDIR or /tmp, never a fixed name in a shared folder.
/// Removed with its files when the object goes.
class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    /// Makes the folder on first use; empty when no folder could be made.
    const std::string& getPath();
    /// The path of a file name inside the folder (the folder is made if needed); empty on failure.
    std::string pathOf(const std::string& fileName);

private:
    std::string path;
    bool tried = false;
};

}  // namespace QuorvaneHost

#endif
