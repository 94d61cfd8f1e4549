#ifndef QuorvaneHost_PreferenceFile_h
#define QuorvaneHost_PreferenceFile_h

#include <string>
#include <utility>
#include <vector>

namespace QuorvaneHost {

/// The plug-in's preference file ("preferences.conf" in its preferences folder) as the player
/// knows it: the player never writes it (the settings of a run go to RunSettings), but it makes
/// lines of its format and reads the user's saved choices. The player does not link the
/// plug-in: it knows the key names and their types and makes the plug-in's lines itself,
///     <key> = <type> <value>
/// with the types int, float, string (UTF-8 in double quotes, with the escapes \" \\ \n \r \t
/// \xHH) and bool (true or false).
class PreferenceFile {
public:
    static constexpr const char* kFileName = "preferences.conf";
    /// Longest string value the plug-in accepts, in bytes.
    static constexpr std::size_t kMaxTextLength = 255;

    enum class ValueType { kInt, kFloat, kString, kBool };

    /// The type of the plug-in's key, false for a name the plug-in does not know.
    static bool typeOfKey(const std::string& key, ValueType& type);
    /// Every key name the plug-in knows, for messages.
    static std::vector<std::string> keyNames();

    /// Turns "NAME=VALUE" into the line the file holds for it; false with a reason when the name
    /// is unknown or the value does not fit the key's type.
    static bool makeLine(const std::string& assignment, std::string& key, std::string& line, std::string& error);

    /// The plug-in's preferences folder, named as the plug-in names it: $QUORVANE_CONFIG_DIR,
    /// else $XDG_CONFIG_HOME/<domain>, else <home>/.config/<domain> (the home folder as
    /// UserFolders finds it); empty when none can be named.
    static std::string folderPath(const std::string& domainIdentifier);

    /// What the built-in demo plays with: a moving effect (the flag) whose cover pulses with the
    /// beat. Each is added to the assignments unless they or the folder's file already set its
    /// key, so that a user's own choice stays.
    static void addDemoPreferences(const std::string& folder, std::vector<std::pair<std::string, std::string>>& keyLines);

    /// A run without a window asks no server of its own accord: an export or a render farm
    /// checks for updates only when its command line says so (--pref kCheckForUpdate=true); the
    /// saved choice is for a window, where the notice can be seen and its pages opened.
    static void addHeadlessPreferences(std::vector<std::pair<std::string, std::string>>& keyLines);

    /// A bool preference as this run sees it: the last of the run's lines (--pref) that sets the
    /// key, else the last line of the folder's file that does, else the default. The file is only
    /// read; a line that is not "<key> = bool true|false" counts as none.
    static bool boolValue(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& runLines,
                          const std::string& key, bool defaultValue);

    /// The value in the file's string form: quoted and escaped.
    static std::string quoted(const std::string& text);
};

}  // namespace QuorvaneHost

#endif
