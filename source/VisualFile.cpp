/*
 * Walks the file system with plain POSIX calls and keeps one designated path plus a flag that says
 * whether symbolic links are refused. An init method clears both, finds or prepares a start folder
 * and stores it; appendFileName then moves the path down one level, and getFilePath, getSize,
 * getData and remove work on whatever the path names at that moment. An empty path means nothing
 * is designated, and these methods answer false for it. The override of the resources folder is
 * shared by the whole process and guarded by a mutex.
 */
#include "VisualFile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "VisualErrorHandling.h"
#include "VisualFileDescriptor.h"
#include "VisualString.h"

namespace Orbel {

namespace {

constexpr const char* kPrivateFolderName = "quorvane";
constexpr const char* kResourcesFolderName = "Resources";
constexpr mode_t kPrivateMode = 0700;
constexpr mode_t kCreatedFileMode = 0600;
constexpr unsigned long kSmallReadBlock = 512;
constexpr unsigned long kLargeReadBlock = 4096;

// Lets a unique_ptr own memory from realpath and malloc, which must go back through free and not
// through delete.
struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};

// The root folder already ends in a slash, so "/" and "tmp" give "/tmp", while "/run" and "tmp"
// give "/run/tmp". Folders are expected without a slash at their end, which withoutTrailingSlashes
// sees to.
std::string joinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? folder + name : folder + "/" + name;
}

/// The variable's value when it is an absolute path (the only kind the XDG rules accept).
bool absolutePathFromEnvironment(const char* variable, std::string& value) {
    const char* text = std::getenv(variable);
    // The first character also rules out an empty variable. The output is left as it was when the
    // answer is false, so a caller can go on to its next source.
    if (!text || text[0] != '/') return false;
    value = VisualFile::withoutTrailingSlashes(text);
    return true;
}

// Uses stat, so a symbolic link that leads to a folder counts as a folder here.
bool isFolder(const std::string& folder) {
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// EEXIST counts as success even when the existing item is no folder. Callers therefore have to
// check the result themselves: preparePrivateFolder with O_DIRECTORY, makeFolderWithParents with
// isFolder.
bool makeFolderIfMissing(const std::string& folder) {
    if (::mkdir(folder.c_str(), kPrivateMode) == 0 || errno == EEXIST) return true;
    QUORVANE_LOG_AT("Err: folder %s cannot be created: %s", folder.c_str(), std::strerror(errno));
    return false;
}

/// "$XDG_RUNTIME_DIR/quorvane", else "<cache home>/quorvane/tmp" with the cache folders made.
bool findTemporaryItemsFolder(std::string& folder) {
    std::string runtimeFolder;
    if (absolutePathFromEnvironment("XDG_RUNTIME_DIR", runtimeFolder) && isFolder(runtimeFolder)) {
        folder = joinPath(runtimeFolder, kPrivateFolderName);
        return true;
    }
    const std::string applicationFolder = VisualFile::getCacheFolderPath();
    if (applicationFolder.empty()) {
        QUORVANE_LOG_AT("Err: no folder for temporary items: neither XDG_RUNTIME_DIR, XDG_CACHE_HOME nor a home folder");
        return false;
    }
    // Only the folder above "tmp" is made here; the last folder of either path is left to
    // preparePrivateFolder, which also checks its owner and mode.
    if (!VisualFile::makeFolderWithParents(applicationFolder)) return false;
    folder = joinPath(applicationFolder, "tmp");
    return true;
}

/// Creates the folder with mode 0700 if missing; accepts it only when it is a real folder that
/// the user owns and nobody else can enter.
bool preparePrivateFolder(const std::string& folder) {
    if (!makeFolderIfMissing(folder)) return false;
    // The checks below run on this descriptor rather than on the path, so they describe the very
    // folder that was opened even if the name is exchanged meanwhile. O_NOFOLLOW refuses a link in
    // the last part of the path, O_DIRECTORY anything that is no folder.
    VisualFileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor.isOpen()) {
        // Saved at once, because later calls may overwrite errno before the message is put
        // together.
        const int error = errno;
        QUORVANE_LOG_AT("Err: temporary items folder %s refused: %s", folder.c_str(),
                        error == ELOOP ? "it is a symbolic link" : std::strerror(error));
        return false;
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) {
        QUORVANE_LOG_AT("Err: temporary items folder %s refused: %s", folder.c_str(), std::strerror(errno));
        return false;
    }
    if (status.st_uid != ::geteuid()) {
        QUORVANE_LOG_AT("Err: temporary items folder %s refused: owned by user %u, not by user %u",
                        folder.c_str(), static_cast<unsigned>(status.st_uid), static_cast<unsigned>(::geteuid()));
        return false;
    }
    // The mask keeps the six bits of group and others: 0750 & 077 leaves 050 and is refused, 0700
    // & 077 leaves 0 and passes.
    if ((status.st_mode & 077) != 0) {
        QUORVANE_LOG_AT("Err: temporary items folder %s refused: mode %03o lets others in, 0700 expected",
                        folder.c_str(), static_cast<unsigned>(status.st_mode & 0777));
        return false;
    }
    return true;
}

/// A name of one item inside a folder: no path, no reference to the folder or its parent.
bool isPlainFileName(const VisualString& fileName, std::string& utf8Name) {
    const uint16_t* units = fileName.getCharactersPointer();
    const unsigned long count = fileName.getNumberOfCharacters();
    // A NUL inside the name would end the C string early, so that "a", NUL, "b" would silently
    // designate "a".
    if (!units || count == 0 || std::find(units, units + count, 0) != units + count) return false;
    // A copy, so that the caller's own UTF-8 representation stays valid.
    const VisualString copy(fileName);
    const char* utf8 = copy.getUtf8Representation();
    if (!utf8) return false;
    // Filled before the last tests, so that the caller can show a refused name such as ".." in its
    // log line. After the earlier refusals it stays as the caller passed it.
    utf8Name = utf8;
    return utf8Name != "." && utf8Name != ".." && utf8Name.find('/') == std::string::npos;
}

// A static inside a function is built at the first call, so the mutex and the text below are ready
// even if another static object uses them during start-up. The text is read and written only with
// this mutex held.
std::mutex& resourcesOverrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& resourcesOverride() {
    static std::string path;
    return path;
}

bool executablePath(std::string& objectPath) {
    char buffer[PATH_MAX];
    // readlink does not terminate the text, so the length it answers decides how much of the
    // buffer is taken.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) return false;
    objectPath.assign(buffer, static_cast<std::size_t>(length));
    return true;
}

}  // namespace

VisualFile::VisualFile() = default;

VisualFile::VisualFile(const VisualFile& other)
    : VisualObject(other), path(other.path), symbolicLinksRefused(other.symbolicLinksRefused) {}

VisualFile& VisualFile::operator=(const VisualFile& other) {
    if (this != &other) {
        VisualObject::operator=(other);
        path = other.path;
        symbolicLinksRefused = other.symbolicLinksRefused;
    }
    return *this;
}

VisualFile::~VisualFile() = default;

// The copy is made with new and belongs to the caller.
VisualFile* VisualFile::clone() const { return new VisualFile(*this); }

// Each init method calls this first, so a failed one leaves nothing designated instead of the item
// from before.
void VisualFile::reset() {
    path.clear();
    symbolicLinksRefused = true;
}

// Checks nothing: the callers have examined the folder already. It always answers true, so that
// they can return its result directly.
bool VisualFile::designateFolder(const std::string& folderPath, bool refusesSymbolicLinks) {
    path = folderPath;
    symbolicLinksRefused = refusesSymbolicLinks;
    return true;
}

std::string VisualFile::getHomeFolderPath() {
    std::string home;
    if (absolutePathFromEnvironment("HOME", home)) return home;
    // getpwuid_r puts the texts of the entry into this buffer, so pw_dir is valid only as long as
    // the buffer lives and is copied into the string before returning.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user without an entry gives the result 0 with a null found pointer, which is why both are
    // tested. With any failure the home folder stays empty.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        home = VisualFile::withoutTrailingSlashes(found->pw_dir);
    return home;
}

std::string VisualFile::getCacheFolderPath() {
    std::string cacheHome;
    if (!absolutePathFromEnvironment("XDG_CACHE_HOME", cacheHome)) {
        const std::string home = getHomeFolderPath();
        if (home.empty()) return std::string();
        cacheHome = joinPath(home, ".cache");
    }
    return joinPath(cacheHome, kPrivateFolderName);
}

bool VisualFile::makeFolderWithParents(const std::string& folderPath) {
    // Starts behind the leading slash and takes every prefix that ends before a slash:
    // "/home/u/.cache/quorvane" gives "/home", "/home/u" and "/home/u/.cache". The full path
    // itself is made after the loop.
    for (std::size_t slash = folderPath.find('/', 1); slash != std::string::npos;
         slash = folderPath.find('/', slash + 1)) {
        const std::string parent = folderPath.substr(0, slash);
        if (!isFolder(parent) && !makeFolderIfMissing(parent)) return false;
    }
    if (!makeFolderIfMissing(folderPath)) return false;
    // Needed because makeFolderIfMissing also accepts an existing item that is no folder.
    if (!isFolder(folderPath)) {
        QUORVANE_LOG_AT("Err: %s is not a folder", folderPath.c_str());
        return false;
    }
    return true;
}

bool VisualFile::initWithDirectoryOfTemporaryItems() {
    reset();
    std::string folder;
    if (!findTemporaryItemsFolder(folder) || !preparePrivateFolder(folder)) return false;
    return designateFolder(folder, true);
}

bool VisualFile::initWithResourcesDirectory() {
    reset();
    std::string folder;
    {
        // The lock covers only the copy; the search and the file system calls below run without
        // it.
        std::lock_guard<std::mutex> lock(resourcesOverrideMutex());
        folder = resourcesOverride();
    }
    // An empty text stands for "no override", so only then is the folder beside the shared object
    // looked for.
    if (folder.empty() && !findResourcesDirectoryOfPlugIn(folder)) return false;
    if (!isFolder(folder)) {
        QUORVANE_LOG_AT("Err: resources folder %s not found", folder.c_str());
        return false;
    }
    // The bundle's own files: a packager may link them to shared copies, so links are followed.
    return designateFolder(folder, false);
}

void VisualFile::setResourcesDirectoryOverride(const char* folder) {
    std::lock_guard<std::mutex> lock(resourcesOverrideMutex());
    resourcesOverride() = folder ? VisualFile::withoutTrailingSlashes(folder) : std::string();
}

bool VisualFile::findResourcesDirectoryOfPlugIn(std::string& folder) {
    Dl_info info{};
    std::string objectPath;
    // Asking for the address of this very function names the object file that contains it,
    // whichever program has loaded it. A name without a slash could not be resolved to its folder,
    // so the executable's link in /proc is used instead.
    if (::dladdr(reinterpret_cast<void*>(&VisualFile::findResourcesDirectoryOfPlugIn), &info) != 0 &&
        info.dli_fname && std::strchr(info.dli_fname, '/'))
        objectPath = info.dli_fname;
    // The main program is reported by the name it was started with, which may carry no folder.
    else if (!executablePath(objectPath)) {
        QUORVANE_LOG_AT("Err: the plug-in's location cannot be found");
        return false;
    }
    // Resolves links, so the folder is looked for beside the real file and not beside a link to
    // it.
    std::unique_ptr<char, FreeDeleter> resolved(::realpath(objectPath.c_str(), nullptr));
    if (!resolved) {
        QUORVANE_LOG_AT("Err: the plug-in's location %s cannot be resolved: %s", objectPath.c_str(), std::strerror(errno));
        return false;
    }
    std::string objectFolder(resolved.get());
    // Cuts from the last slash on: "/opt/p/core.so" becomes "/opt/p". For an object directly in
    // the root the rest is empty, and the next line puts "/" in its place.
    objectFolder.erase(objectFolder.find_last_of('/'));
    folder = joinPath(objectFolder.empty() ? "/" : objectFolder, kResourcesFolderName);
    return true;
}

// Called by appendFileName for an item that is there already. The path changes only when every
// check has passed, so after a refusal the object still designates the folder.
bool VisualFile::designateExistingItem(const std::string& itemPath) {
    struct stat status {};
    // lstat describes a link itself; stat would already have followed it and the refusal below
    // could not see it.
    if (::lstat(itemPath.c_str(), &status) != 0) {
        QUORVANE_LOG_AT("Err: appendFileName: %s: %s", itemPath.c_str(), std::strerror(errno));
        return false;
    }
    if (S_ISLNK(status.st_mode)) {
        if (symbolicLinksRefused) {
            QUORVANE_LOG_AT("Err: appendFileName: %s is a symbolic link; refused", itemPath.c_str());
            return false;
        }
        // Overwrites the status with that of the link's target, so the type check below judges the
        // target. The stored path keeps the link's own name.
        if (::stat(itemPath.c_str(), &status) != 0) {
            QUORVANE_LOG_AT("Err: appendFileName: %s: %s", itemPath.c_str(), std::strerror(errno));
            return false;
        }
    }
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        QUORVANE_LOG_AT("Err: appendFileName: %s is neither a file nor a folder; refused", itemPath.c_str());
        return false;
    }
    path = itemPath;
    return true;
}

bool VisualFile::appendFileName(const VisualString& fileName) {
    if (path.empty()) {
        QUORVANE_LOG_AT("Err: appendFileName: no folder is designated");
        return false;
    }
    std::string name;
    if (!isPlainFileName(fileName, name)) {
        QUORVANE_LOG_AT("Err: appendFileName: file name \"%s\" refused: a name must not be empty, \".\", \"..\" or hold a slash or a NUL",
                        name.c_str());
        return false;
    }
    const std::string itemPath = joinPath(path, name);
    struct stat status {};
    if (::lstat(itemPath.c_str(), &status) == 0) return designateExistingItem(itemPath);
    // Only a missing item may be created; any other failure, such as a folder that cannot be
    // searched, ends here.
    if (errno != ENOENT) {
        QUORVANE_LOG_AT("Err: appendFileName: %s: %s", itemPath.c_str(), std::strerror(errno));
        return false;
    }
    // Exclusive and without following links: whatever appeared at the name since the look-up
    // above is examined as an existing item, never written through.
    VisualFileDescriptor created(
        ::open(itemPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCreatedFileMode));
    if (!created.isOpen()) {
        // Something took the name between the look-up and the open, so it has to pass the same
        // checks as an item found at once.
        if (errno == EEXIST) return designateExistingItem(itemPath);
        QUORVANE_LOG_AT("Err: appendFileName: %s cannot be created: %s", itemPath.c_str(), std::strerror(errno));
        return false;
    }
    // Closed explicitly so that an error is noticed before the path moves on to the new file.
    if (!created.close()) {
        QUORVANE_LOG_AT("Err: appendFileName: %s cannot be closed: %s", itemPath.c_str(), std::strerror(errno));
        return false;
    }
    path = itemPath;
    return true;
}

bool VisualFile::getFilePath(VisualString& filePath) const {
    if (path.empty()) return false;
    filePath.initWithUTF8String(path.c_str());
    return true;
}

bool VisualFile::getSize(unsigned long& size) const {
    size = 0;
    if (path.empty()) return false;
    struct stat status {};
    // Where links are refused, lstat reports a link as a link, which then fails the test for a
    // regular file; otherwise the size is that of the target.
    const int result = symbolicLinksRefused ? ::lstat(path.c_str(), &status) : ::stat(path.c_str(), &status);
    if (result != 0 || !S_ISREG(status.st_mode)) return false;
    size = static_cast<unsigned long>(status.st_size);
    return true;
}

// On every failure the caller gets a null pointer and size 0, and the buffer, if there is one, is
// freed by its unique_ptr. Only the successful end hands the buffer over.
bool VisualFile::getData(void** data, unsigned long& size) {
    size = 0;
    if (!data) return false;
    *data = nullptr;
    if (path.empty()) return false;

    // Not blocking, so that a pipe planted at the name cannot hang the reader before it is refused.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (symbolicLinksRefused ? O_NOFOLLOW : 0);
    VisualFileDescriptor file(::open(path.c_str(), flags));
    if (!file.isOpen()) {
        const int error = errno;
        QUORVANE_LOG_AT("Err: getData: %s refused: %s", path.c_str(),
                        error == ELOOP && symbolicLinksRefused ? "it is a symbolic link" : std::strerror(error));
        return false;
    }
    struct stat status {};
    // Checked on the open descriptor, so the type and size belong to the file that is read below.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        QUORVANE_LOG_AT("Err: getData: %s is not a regular file; refused", path.c_str());
        return false;
    }
    const unsigned long declaredSize = static_cast<unsigned long>(status.st_size);
    if (declaredSize > kMaximumReadSize) {
        QUORVANE_LOG_AT("Err: getData: %s has %lu bytes, more than %lu; refused", path.c_str(), declaredSize,
                        kMaximumReadSize);
        return false;
    }

    // The whole file rounded up to whole blocks plus one block, so the read that reports the end
    // of a file that kept its size still has room.
    const unsigned long block = declaredSize > kLargeReadBlock ? kLargeReadBlock : kSmallReadBlock;
    // A file of 1000 bytes uses blocks of 512 and gets (1000 / 512 + 1) * 512 = 1024 bytes; one of
    // 5000 uses blocks of 4096 and gets 8192. An empty file gets one block, so malloc is not asked
    // for 0 bytes.
    unsigned long capacity = (declaredSize / block + 1) * block;
    std::unique_ptr<unsigned char, FreeDeleter> buffer(static_cast<unsigned char*>(std::malloc(capacity)));
    if (!buffer) {
        QUORVANE_LOG_AT("Err: getData: no memory for %lu bytes", capacity);
        return false;
    }
    unsigned long total = 0;
    while (true) {
        if (total == capacity) {
            // The file grew while it was read: make room instead of reading past the buffer.
            if (capacity > kMaximumReadSize) {
                QUORVANE_LOG_AT("Err: getData: %s grew beyond %lu bytes while being read; refused", path.c_str(),
                                kMaximumReadSize);
                return false;
            }
            // If this fails, the old block is still valid and still owned by buffer, which frees
            // it on return.
            void* grown = std::realloc(buffer.get(), capacity * 2);
            if (!grown) {
                QUORVANE_LOG_AT("Err: getData: no memory for %lu bytes", capacity * 2);
                return false;
            }
            // realloc has already given back the old block, so it must be released without being
            // freed before the new one is taken over.
            buffer.release();
            buffer.reset(static_cast<unsigned char*>(grown));
            capacity *= 2;
        }
        // Never asks for more than the room left in the buffer. A read may deliver fewer bytes
        // than asked for, so only a count of 0 ends the loop.
        const ssize_t count = ::read(file.get(), buffer.get() + total, std::min(block, capacity - total));
        if (count == 0) break;
        if (count < 0) {
            // A signal interrupted the call before it delivered anything; the same read is simply
            // repeated.
            if (errno == EINTR) continue;
            writeLog("ERR: readData");
            return false;
        }
        total += static_cast<unsigned long>(count);
    }
    if (!file.close()) {
        QUORVANE_LOG_AT("Err: getData: %s cannot be closed: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    *data = buffer.release();
    size = total;
    return true;
}

bool VisualFile::remove() {
    if (path.empty()) return false;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        QUORVANE_LOG_AT("Err: remove: %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // A link to a folder is no folder for lstat and goes to unlink. rmdir fails on a folder that
    // still has items. The path is kept after success, so the object then names an item that is
    // gone.
    const int result = S_ISDIR(status.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
    if (result != 0) {
        QUORVANE_LOG_AT("Err: remove: %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// "/run/user//" becomes "/run/user" and "///" becomes "/"; an empty text stays empty.
std::string VisualFile::withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace Orbel
