/*
 * Keeps the answers of a web service as one file per question, and also remembers that a question
 * had no answer. store writes a heading, the question, a marker line and the answer; find rebuilds
 * the same opening bytes and accepts a file only if it begins with them. Both get the file name
 * from entryPath, and an empty folder turns the cache off for both. A change to the layout must be
 * made in store and find together.
 */
#include "VisualWebCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "VisualErrorHandling.h"
#include "VisualFile.h"
#include "VisualFileDescriptor.h"
#include "VisualTextHash.h"

namespace Orbel {

namespace {

// The first line of every entry, then the question, then whether the service answered.
constexpr const char* kEntryHeading = "Quorvane web cache 1\n";
constexpr const char* kAnsweredLine = "answer\n";
constexpr const char* kNoAnswerLine = "none\n";

/// Reads the whole regular file (no symbolic link) if it holds at most maximumBytes.
bool readEntryFile(const std::string& path, std::size_t maximumBytes, std::string& bytes, time_t& modified) {
    // O_NONBLOCK keeps the open from hanging on a FIFO. The checks use fstat on the open
    // descriptor, so they concern the very file that is read.
    VisualFileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!descriptor.isOpen() || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    // The size is tested before the resize, so an oversized file costs no memory.
    if (static_cast<uint64_t>(status.st_size) > maximumBytes) return false;
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(descriptor.get(), &bytes[done], bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        // A count of 0 means the file became shorter after fstat; a partial entry is not used.
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    modified = status.st_mtime;
    return true;
}

}  // namespace

VisualWebCache::VisualWebCache(const char* kind) {
    const std::string cacheFolder = VisualFile::getCacheFolderPath();
    if (!cacheFolder.empty() && kind && *kind) folder = cacheFolder + "/" + kind;
}

std::string VisualWebCache::entryPath(const std::string& question) const {
    if (folder.empty()) return std::string();
    char name[32];
    // A slash, 16 zero-padded hex digits, ".entry" and the final NUL take 24 of the 32 bytes.
    std::snprintf(name, sizeof(name), "/%016" PRIx64 ".entry", VisualTextHash::of(question));
    return folder + name;
}

VisualWebCache::Lookup VisualWebCache::find(const std::string& question, std::size_t maximumBytes,
                                            std::string& answer) const {
    const std::string path = entryPath(question);
    const std::string head = std::string(kEntryHeading) + question + "\n";
    std::string bytes;
    time_t modified = 0;
    // The cap leaves room for the opening lines: question "ab" with maximumBytes 100 allows 21 + 3
    // + 7 + 100 = 131 bytes.
    if (path.empty() || !readEntryFile(path, head.size() + std::strlen(kAnsweredLine) + maximumBytes, bytes, modified))
        return kNotCached;
    if (bytes.compare(0, head.size(), head) != 0) return kNotCached;  // another question of the same hash
    const std::string rest = bytes.substr(head.size());
    if (rest.compare(0, std::strlen(kAnsweredLine), kAnsweredLine) == 0) {
        answer = rest.substr(std::strlen(kAnsweredLine));
        return kAnswered;
    }
    // The note must be the entire rest of the file. At an age of 604799 seconds it still holds; at
    // 604800 the question counts as not cached.
    if (rest == kNoAnswerLine && std::time(nullptr) - modified < kNoAnswerLifetimeInSeconds) return kNoAnswer;
    return kNotCached;
}

bool VisualWebCache::storeAnswer(const std::string& question, const std::string& answer) const {
    return store(question, true, answer);
}

bool VisualWebCache::storeNoAnswer(const std::string& question) const { return store(question, false, ""); }

bool VisualWebCache::store(const std::string& question, bool answered, const std::string& answer) const {
    const std::string path = entryPath(question);
    // A line break in the question would blur where it ends: "a\nanswer\nb" would begin like a
    // stored answer to "a".
    if (path.empty() || question.find('\n') != std::string::npos) return false;
    if (!VisualFile::makeFolderWithParents(folder)) return false;
    // The temporary file lies in the entry's own folder, so the rename stays on one file system
    // and replaces the old entry in one step. mkostemp writes the chosen name back into this
    // string.
    std::string temporaryPath = path + ".XXXXXX";
    // mkstemp makes the file 0600 and exclusively: nothing planted there is written through.
    VisualFileDescriptor descriptor(::mkostemp(&temporaryPath[0], O_CLOEXEC));
    if (!descriptor.isOpen()) {
        QUORVANE_LOG_AT("Warn: the web cache entry %s cannot be written: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    const std::string bytes =
        std::string(kEntryHeading) + question + "\n" + (answered ? kAnsweredLine + answer : kNoAnswerLine);
    // The close is checked too, since a write error may show only then; until the rename, an
    // earlier entry remains untouched.
    const bool written = descriptor.writeAll(bytes) && descriptor.close();
    if (!written || ::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        QUORVANE_LOG_AT("Warn: the web cache entry %s cannot be written: %s", path.c_str(), std::strerror(errno));
        ::unlink(temporaryPath.c_str());
        return false;
    }
    return true;
}

}  // namespace Orbel
