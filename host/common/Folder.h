#ifndef QuorvaneHost_Folder_h
#define QuorvaneHost_Folder_h

#include <sys/types.h>

#include <string>

namespace QuorvaneHost {

/// The folders the host writes into: a preferences folder, a folder of frames.
class Folder {
public:
    /// Makes the folder and every missing folder above it with the mode (an existing folder is
    /// fine); false with a reason when it cannot be made or something else stands at its name.
    static bool makeWithParents(const std::string& path, mode_t mode, std::string& error);
    /// The path without the slashes at its end ("/" stays "/").
    static std::string withoutTrailingSlashes(std::string path);
};

}  // namespace QuorvaneHost

#endif
