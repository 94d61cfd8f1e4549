/*
 * Keeps a parsed copy of a preference file in step with the file on disk. Lookups take accessMutex
 * and call refreshLocked, which compares a stat of the file with the version last seen and reads
 * again on a difference. writeValues takes writeMutex, merges into a copy of the current settings,
 * renames a temporary file over the old one and then adopts the merged list. The mutexes must be
 * taken in the order writeMutex, accessMutex; the second is released during the file writing, so
 * lookups go on meanwhile.
 */
#include "VisualPreferenceStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "VisualErrorHandling.h"
#include "VisualFile.h"
#include "VisualFileDescriptor.h"

namespace Orbel {

namespace {

std::string errorText(int error) { return std::generic_category().message(error); }

// The name must be a single path component: a slash, "." or ".." would lead to some other folder.
bool isUsableFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The process id separates processes and the counter separates calls within one. With pid 42,
// counter 0 and ticks 0x1234 the result is ".42.000001234". The mask keeps the ticks at exactly
// eight digits, so they cannot run into the counter.
std::string uniqueSuffix() {
    static std::atomic<uint32_t> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), ".%ld.%x%08llx", static_cast<long>(getpid()), counter.fetch_add(1),
                  static_cast<unsigned long long>(ticks) & 0xFFFFFFFFull);
    return suffix;
}

}  // namespace

// error takes part, so a file that stays missing or fails in the same way counts as unchanged and
// is not logged at each lookup.
bool VisualPreferenceStore::FileIdentity::operator==(const FileIdentity& other) const {
    return loaded == other.loaded && error == other.error && device == other.device && inode == other.inode &&
           size == other.size && modificationSeconds == other.modificationSeconds &&
           modificationNanoseconds == other.modificationNanoseconds;
}

namespace {
// A template because FileIdentity is private to the store: this free function cannot name it, but
// the member functions can pass it in. error keeps its 0, which means the file was there.
template <typename Identity>
Identity identityOfStat(const struct stat& status) {
    Identity identity;
    identity.loaded = true;
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.inode = static_cast<uint64_t>(status.st_ino);
    identity.size = static_cast<int64_t>(status.st_size);
    identity.modificationSeconds = static_cast<int64_t>(status.st_mtim.tv_sec);
    identity.modificationNanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);
    return identity;
}
}  // namespace

std::string VisualPreferenceStore::findFolderPath(const std::string& domainIdentifier) {
    const char* configFolder = std::getenv("QUORVANE_CONFIG_DIR");
    // Used as it is, without the domain identifier, and therefore before that is checked. An empty
    // value counts as unset.
    if (configFolder && *configFolder) return VisualFile::withoutTrailingSlashes(configFolder);
    if (!isUsableFolderName(domainIdentifier)) {
        QUORVANE_LOG_AT("Err: the domain identifier \"%s\" cannot name a folder", domainIdentifier.c_str());
        return "";
    }
    // Relative values of XDG_CONFIG_HOME are invalid by the XDG base directory rules.
    const char* xdgConfigHome = std::getenv("XDG_CONFIG_HOME");
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        return VisualFile::withoutTrailingSlashes(xdgConfigHome) + "/" + domainIdentifier;
    const std::string home = VisualFile::getHomeFolderPath();
    if (!home.empty()) return VisualFile::withoutTrailingSlashes(home) + "/.config/" + domainIdentifier;
    return "";
}

VisualPreferenceStore::VisualPreferenceStore(const std::string& aFolderPath)
    : VisualPreferenceStore(aFolderPath, kFileName) {}

// An empty folder path must give an empty file path, or "/" + fileName would point into the root
// folder. refreshLocked and writeValues test for the empty path.
VisualPreferenceStore::VisualPreferenceStore(const std::string& aFolderPath, const std::string& fileName)
    : folderPath(aFolderPath), filePath(aFolderPath.empty() ? std::string() : aFolderPath + "/" + fileName) {}

// Both paths are const from construction on, so the references can be read without a lock.
const std::string& VisualPreferenceStore::getFolderPath() const { return folderPath; }

const std::string& VisualPreferenceStore::getFilePath() const { return filePath; }

VisualPreferenceStore::LookupResult VisualPreferenceStore::copyValue(const std::string& key, ValueType type,
                                                                     StoredValue& value) {
    std::lock_guard<std::mutex> lock(accessMutex);
    refreshLocked();
    const auto found = positionOfKey.find(key);
    if (found == positionOfKey.end()) return kValueMissing;
    const StoredValue& stored = settings[found->second].value;
    const ValueType storedType = VisualPreferenceFileFormat::typeOf(stored);
    if (storedType != type) {
        // insert tells whether the key is new to the set, so the warning appears once until
        // adoptSettingsLocked clears the set. value is written in the kValueFound case alone.
        if (reportedTypeMismatches.insert(key).second)
            writeLogFormat("Warn: preference %s in %s has type %s, not %s; the default applies", key.c_str(),
                           filePath.c_str(), VisualPreferenceFileFormat::typeName(storedType),
                           VisualPreferenceFileFormat::typeName(type));
        return kValueOfOtherType;
    }
    value = stored;
    return kValueFound;
}

std::vector<VisualPreferenceStore::Setting> VisualPreferenceStore::copySettings() {
    std::lock_guard<std::mutex> lock(accessMutex);
    refreshLocked();
    // The copy is made while the lock is held, so the caller can use it freely afterwards.
    return settings;
}

bool VisualPreferenceStore::writeValues(const std::vector<Setting>& newSettings) {
    // The whole batch is checked before a lock is taken or the disk is touched, so one unwritable
    // setting refuses the batch and leaves no partial write.
    for (const auto& setting : newSettings) {
        if (!VisualPreferenceFileFormat::isWritable(setting)) {
            QUORVANE_LOG_AT("Err: preference %s has a value that cannot be written", setting.key.c_str());
            return false;
        }
    }
    if (filePath.empty()) {
        QUORVANE_LOG_AT("Err: no folder for the preference file (set QUORVANE_CONFIG_DIR, XDG_CONFIG_HOME or HOME)");
        return false;
    }
    std::lock_guard<std::mutex> writeLock(writeMutex);
    std::vector<Setting> merged;
    bool keepOldFile;
    {
        std::lock_guard<std::mutex> lock(accessMutex);
        refreshLocked();
        // The merge would start from an empty list here, and the rename would replace content that
        // was not seen.
        if (fileIsUnreadable) {
            QUORVANE_LOG_AT("Err: preference file %s exists but cannot be read; it is not replaced", filePath.c_str());
            return false;
        }
        // Taken right after the refresh, so edits made to the file by hand are part of the merge.
        merged = settings;
        keepOldFile = fileHasUnreadableContent;
    }
    std::unordered_map<std::string, std::size_t> positions;
    for (std::size_t index = 0; index < merged.size(); ++index) positions.emplace(merged[index].key, index);
    for (const auto& setting : newSettings) {
        const auto found = positions.find(setting.key);
        if (found != positions.end()) {
            merged[found->second].value = setting.value;
        } else {
            // Recording the new index lets a key that comes twice in newSettings land in one
            // entry. With a=1, b=2 in the file and b=5, c=7, c=8 to write, the result is a=1, b=5,
            // c=8.
            positions.emplace(setting.key, merged.size());
            merged.push_back(setting);
        }
    }
    const std::string text = VisualPreferenceFileFormat::format(merged);
    // readFile would cut a larger file at the cap and lose its last settings, so the size is
    // checked before the disk is changed.
    if (text.size() > kMaxFileSize) {
        QUORVANE_LOG_AT("Err: preference file %s would exceed %zu bytes; not written", filePath.c_str(), kMaxFileSize);
        return false;
    }
    if (!VisualFile::makeFolderWithParents(folderPath)) return false;
    // Has to precede the replacement: afterwards filePath names the new file, and the old content
    // could no longer be linked.
    if (keepOldFile) keepUnreadableFile();
    FileIdentity written;
    if (!replaceFileAtomically(text, written)) return false;
    // Storing the written identity with the merged list spares the next lookup a parse. If the
    // file has been changed again meanwhile, its stat differs from that identity and refreshLocked
    // reads it.
    std::lock_guard<std::mutex> lock(accessMutex);
    adoptSettingsLocked(std::move(merged));
    identity = written;
    fileHasUnreadableContent = false;
    fileIsUnreadable = false;
    return true;
}

// Costs one stat when nothing has changed. The first call gets past the comparison because a fresh
// identity has loaded == false while current has true.
void VisualPreferenceStore::refreshLocked() {
    FileIdentity current;
    current.loaded = true;
    struct stat status;
    // Without a folder the store behaves as if the file were missing: no settings and no log line.
    if (filePath.empty()) {
        current.error = ENOENT;
    } else if (::stat(filePath.c_str(), &status) == 0) {
        current = identityOfStat<FileIdentity>(status);
    } else {
        current.error = errno;
    }
    if (current == identity) return;

    // Old values are dropped before the read, so a failure below leaves defaults in force and not
    // the values of an earlier version.
    adoptSettingsLocked({});
    fileHasUnreadableContent = false;
    fileIsUnreadable = false;
    // Recorded before the read is tried, so a version that fails is not opened and logged again at
    // each lookup.
    identity = current;
    if (current.error == ENOENT) return;
    if (current.error != 0) {
        writeLogFormat("Err: preference file %s cannot be read: %s; defaults apply", filePath.c_str(),
                       errorText(current.error).c_str());
        // With ENOTDIR a part of the path is not a folder, so there is no file here that a write
        // could destroy.
        fileIsUnreadable = current.error != ENOTDIR;
        return;
    }
    std::string text;
    FileIdentity readIdentity;
    if (!readFile(text, readIdentity)) {
        fileIsUnreadable = true;
        return;
    }
    // The identity of what was actually read: if the file was replaced after the stat, the next
    // look sees the difference and reads again.
    identity = readIdentity;
    std::size_t unreadableLines = 0;
    adoptSettingsLocked(VisualPreferenceFileFormat::parse(text, filePath, &unreadableLines));
    // readFile may have set the flag for a file cut at the cap; the || keeps it when the lines
    // that were read are fine.
    fileHasUnreadableContent = fileHasUnreadableContent || unreadableLines > 0;
}

// Caller holds accessMutex. settings and positionOfKey change together here, since an index left
// from the old list would lead to the wrong setting.
void VisualPreferenceStore::adoptSettingsLocked(std::vector<Setting> newSettings) {
    settings = std::move(newSettings);
    positionOfKey.clear();
    for (std::size_t index = 0; index < settings.size(); ++index) positionOfKey.emplace(settings[index].key, index);
    reportedTypeMismatches.clear();
}

bool VisualPreferenceStore::readFile(std::string& text, FileIdentity& readIdentity) {
    // Non-blocking, so that a FIFO put in the file's place cannot hang the render thread.
    VisualFileDescriptor file(::open(filePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        writeLogFormat("Err: preference file %s cannot be opened: %s; defaults apply", filePath.c_str(),
                       errorText(errno).c_str());
        return false;
    }
    struct stat status;
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        writeLogFormat("Err: preference file %s is not a regular file; defaults apply", filePath.c_str());
        return false;
    }
    // Taken from the open descriptor and before the first read, so it belongs to this very file
    // even if the path is replaced. A write during the reading that changes size or time shows at
    // the next look.
    readIdentity = identityOfStat<FileIdentity>(status);
    // One byte more than the cap tells whether the file goes on beyond it.
    text.resize(kMaxFileSize + 1);
    std::size_t length = 0;
    // read may return less than was asked for, so it is repeated until the buffer is full or 0
    // marks the end of the file.
    while (length < text.size()) {
        const ssize_t result = ::read(file.get(), &text[length], text.size() - length);
        if (result < 0) {
            if (errno == EINTR) continue;
            writeLogFormat("Err: preference file %s cannot be read: %s; defaults apply", filePath.c_str(),
                           errorText(errno).c_str());
            return false;
        }
        if (result == 0) break;
        length += static_cast<std::size_t>(result);
    }
    text.resize(length);
    if (length > kMaxFileSize) {
        writeLogFormat("Warn: preference file %s is larger than %zu bytes; only its first lines are read",
                       filePath.c_str(), kMaxFileSize);
        text.resize(kMaxFileSize);
        const std::size_t lastLineEnd = text.rfind('\n');
        // Cuts back to the last whole line: "int 32" cut to "int 3" would otherwise read as a
        // valid 3. Without a line end nothing is kept.
        text.resize(lastLineEnd == std::string::npos ? 0 : lastLineEnd + 1);
        fileHasUnreadableContent = true;
    }
    return true;
}

void VisualPreferenceStore::keepUnreadableFile() {
    // link fails when the name exists, so an older copy goes first and one copy is kept at a time.
    // The hard link gives the old file a second name, which survives when rename takes over the
    // first. A failure is logged but does not stop the write.
    const std::string copyPath = filePath + kUnreadableCopySuffix;
    ::unlink(copyPath.c_str());
    if (::link(filePath.c_str(), copyPath.c_str()) == 0) {
        writeLogFormat("Warn: preference file %s had unreadable lines; the old file is kept as %s", filePath.c_str(),
                       copyPath.c_str());
    } else {
        writeLogFormat("Warn: preference file %s had unreadable lines, which are dropped now (no copy: %s)",
                       filePath.c_str(), errorText(errno).c_str());
    }
}

bool VisualPreferenceStore::replaceFileAtomically(const std::string& text, FileIdentity& writtenIdentity) {
    // For folder "/a/b" and file "/a/b/x.conf" this gives "/a/b/.x.conf". The temporary file sits
    // in the same folder because rename cannot cross file systems. filePath must not be empty,
    // which writeValues has checked.
    const std::string tempBase = folderPath + "/." + filePath.substr(folderPath.size() + 1);
    std::string tempPath;
    int descriptor = -1;
    for (int attempt = 0; attempt < 16 && descriptor < 0; ++attempt) {
        tempPath = tempBase + uniqueSuffix();
        descriptor = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // O_EXCL refuses a name that is taken, and a new suffix can solve that; other errors would
        // come back with any name.
        if (descriptor < 0 && errno != EEXIST) break;
    }
    if (descriptor < 0) {
        QUORVANE_LOG_AT("Err: cannot create a temporary preference file in %s: %s", folderPath.c_str(),
                        errorText(errno).c_str());
        return false;
    }
    VisualFileDescriptor file(descriptor);
    const char* failedStep = nullptr;
    struct stat status;
    // Each step runs only if those before it succeeded. fsync must precede rename, or a crash
    // could leave the new name on data that never reached the disk; fstat needs the descriptor
    // still open.
    if (!file.writeAll(text)) {
        failedStep = "write";
    } else if (::fsync(file.get()) != 0) {
        failedStep = "fsync";
    } else if (::fstat(file.get(), &status) != 0) {
        failedStep = "fstat";
    } else if (!file.close()) {
        failedStep = "close";
    } else if (::rename(tempPath.c_str(), filePath.c_str()) != 0) {
        failedStep = "rename";
    }
    if (failedStep) {
        // Saved first, because unlink may overwrite errno.
        const int error = errno;
        ::unlink(tempPath.c_str());
        QUORVANE_LOG_AT("Err: cannot write preference file %s (%s: %s)", filePath.c_str(), failedStep,
                        errorText(error).c_str());
        return false;
    }
    // rename keeps the inode and the modification time, so this is the identity of the new file.
    writtenIdentity = identityOfStat<FileIdentity>(status);
    syncFolder();
    return true;
}

void VisualPreferenceStore::syncFolder() {
    // Makes the rename itself durable; the data already are.
    VisualFileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here is only a warning: the new file is already in place, so replaceFileAtomically
    // still answers true.
    if (folder.get() < 0 || ::fsync(folder.get()) != 0)
        writeLogFormat("Warn: preference folder %s could not be synchronised: %s", folderPath.c_str(),
                       errorText(errno).c_str());
}

}  // namespace Orbel
