#ifndef VisualPreferenceStore_h
#define VisualPreferenceStore_h

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "VisualPreferenceFileFormat.h"

namespace Orbel {

/// The per-user persistent preference store: one text file (VisualPreferenceFileFormat) in the
/// plug-in's configuration folder. Reads are answered from the parsed file, which is parsed
/// again whenever the file on disk changes, so a hand edit is seen without a restart. Writes
/// merge into what the file holds and replace it atomically. Safe to use from any thread.
class VisualPreferenceStore {
public:
    using StoredValue = VisualPreferenceFileFormat::StoredValue;
    using ValueType = VisualPreferenceFileFormat::ValueType;
    using Setting = VisualPreferenceFileFormat::Setting;

    enum LookupResult : int32_t { kValueFound = 0, kValueMissing = 1, kValueOfOtherType = 2 };

    /// Name of the file inside the configuration folder.
    static constexpr const char* kFileName = "preferences.conf";
    /// Only this many bytes of the file are read; lines beyond are ignored.
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;
    /// Appended to the file name for the copy of a file that held unreadable lines.
    static constexpr const char* kUnreadableCopySuffix = ".unreadable";

    /// The configuration folder: $QUORVANE_CONFIG_DIR if set, else
    /// $XDG_CONFIG_HOME/<domainIdentifier>, else $HOME/.config/<domainIdentifier> (the home
    /// folder from the user database when HOME is unset); "" when none can be found.
    static std::string findFolderPath(const std::string& domainIdentifier);

    /// A store for the file kFileName in folderPath; nothing is read before the first lookup.
    explicit VisualPreferenceStore(const std::string& folderPath);
    /// A store for another file of the same format (the settings of one run).
    VisualPreferenceStore(const std::string& folderPath, const std::string& fileName);
    VisualPreferenceStore(const VisualPreferenceStore&) = delete;
    VisualPreferenceStore& operator=(const VisualPreferenceStore&) = delete;

    const std::string& getFolderPath() const;
    /// "" when there is no folder.
    const std::string& getFilePath() const;

    /// Copies the stored value of the key when it has the given type. A value of another type
    /// is logged once per version of the file and answered as kValueOfOtherType.
    LookupResult copyValue(const std::string& key, ValueType type, StoredValue& value);
    /// Every setting the file holds now, in file order.
    std::vector<Setting> copySettings();

    /// Writes the settings into the file, keeping every other setting it holds. Creates the
    /// folder (mode 0700) when missing; the file is replaced atomically and has mode 0600.
    /// Answers false, with a log line, when nothing could be written; the file is then unchanged.
    bool writeValues(const std::vector<Setting>& settings);

private:
    /// What identifies one version of the file on disk.
    struct FileIdentity {
        bool loaded = false;
        int error = 0;  // errno of stat or open, 0 when the file was there
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modificationSeconds = 0;
        int64_t modificationNanoseconds = 0;
        bool operator==(const FileIdentity& other) const;
    };

    /// Parses the file again if it changed since the last look. Caller holds accessMutex.
    void refreshLocked();
    void adoptSettingsLocked(std::vector<Setting> newSettings);
    /// Keeps the file about to be replaced under kUnreadableCopySuffix when parts of it could
    /// not be read, so that a hand edit with a typo is not lost by the next write.
    void keepUnreadableFile();
    /// Reads at most kMaxFileSize bytes of a regular file; false (logged) otherwise.
    bool readFile(std::string& text, FileIdentity& identity);
    bool replaceFileAtomically(const std::string& text, FileIdentity& identity);
    void syncFolder();

    const std::string folderPath;
    const std::string filePath;

    /// Guards settings, identity and reportedTypeMismatches; held only for short work.
    std::mutex accessMutex;
    std::vector<Setting> settings;
    std::unordered_map<std::string, std::size_t> positionOfKey;
    FileIdentity identity;
    /// The file of the current identity had lines that could not be read or was cut at kMaxFileSize.
    bool fileHasUnreadableContent = false;
    /// The file exists but could not be read at all: writing would destroy what it holds.
    bool fileIsUnreadable = false;
    std::set<std::string> reportedTypeMismatches;

    /// Orders writers, so that two merges never interleave; readers never wait for it.
    std::mutex writeMutex;
};

}  // namespace Orbel

#endif
