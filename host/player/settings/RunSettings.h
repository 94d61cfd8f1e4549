#ifndef QuorvaneHost_RunSettings_h
#define QuorvaneHost_RunSettings_h

#include <string>
#include <utility>
#include <vector>

#include "PrivateFolder.h"

namespace QuorvaneHost {

/// The settings of one run (every --pref, the demo's choices): written in the plug-in's
/// preference line format (PreferenceFile::makeLine) into a private file, mode 0600 in a private
/// folder of the player's own, and named in the environment variable kVariable before the
/// plug-in is loaded. The plug-in reads them over its saved preferences from its first frame and
/// never stores them, so preferences.conf changes only when the user changes a setting. The
/// file and the variable go with the object.
class RunSettings {
public:
    static constexpr const char* kVariable = "QUORVANE_RUN_PREFERENCES";
    static constexpr const char* kFileName = "run-preferences.conf";

    RunSettings() = default;
    ~RunSettings();
    RunSettings(const RunSettings&) = delete;
    RunSettings& operator=(const RunSettings&) = delete;

    /// Writes the (key, line) pairs and sets the variable; nothing at all for no pairs. false
    /// with a reason when the file cannot be written.
    bool write(const std::vector<std::pair<std::string, std::string>>& keyLines, std::string& error);
    /// The file, empty before write().
    const std::string& getPath() const { return path; }

private:
    PrivateFolder folder;
    std::string path;
};

}  // namespace QuorvaneHost

#endif
