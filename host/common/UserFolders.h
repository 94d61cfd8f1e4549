#ifndef QuorvaneHost_UserFolders_h
#define QuorvaneHost_UserFolders_h

#include <string>

namespace QuorvaneHost {

/// The user's folders by the XDG base directory rules, found the way the plug-in finds them, so
/// that the player and the plug-in always name the same folder (the preferences folder above all).
class UserFolders {
public:
    /// The home folder: $HOME when it is an absolute path, else the password database's entry of
    /// the effective user; empty when neither knows one.
    static std::string home();
    /// The folder an XDG variable names ("XDG_CONFIG_HOME", "XDG_CACHE_HOME") when it holds an
    /// absolute path (the only kind the rules accept), else that folder of the home folder
    /// (".config", ".cache"); empty when there is no home folder either.
    static std::string xdgFolder(const char* variable, const char* folderInHome);
    /// Quorvane's folder in the user's cache, as the plug-in names it: <cache folder>/quorvane
    /// (not made here); empty without a home folder.
    static std::string cacheFolder();
};

}  // namespace QuorvaneHost

#endif
