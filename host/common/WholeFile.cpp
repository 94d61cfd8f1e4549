/*
 * Reads a file into memory under a size cap, writes buffers out in full and words sizes for
 * messages. read() opens the descriptor and closes it on success and failure alike, while
 * readOpenFile() does the checks and the reading on that descriptor. The caller's bytes are
 * replaced only after a complete success, so a failed read leaves them as they were.
 */
#include "WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace QuorvaneHost {

namespace {

bool readOpenFile(int descriptor, std::size_t maximumBytes, std::vector<uint8_t>& bytes, std::string& error) {
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return false;
    }
    // The cap is tested before the buffer is allocated, so a huge file costs no memory.
    if (static_cast<uint64_t>(status.st_size) > maximumBytes) {
        error = "larger than " + WholeFile::sizeText(maximumBytes);
        return false;
    }
    // The size is fixed here: bytes added to the file later are not read, so the cap still holds.
    // An empty file skips the loop and succeeds with no bytes.
    std::vector<uint8_t> data(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t count = ::read(descriptor, data.data() + done, data.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = std::string("cannot read the file: ") + std::strerror(errno);
            return false;
        }
        if (count == 0) break;  // the file became shorter while it was read
        done += static_cast<std::size_t>(count);
    }
    // Drops the zero bytes at the end that were never filled when the file turned out shorter than
    // its stated size.
    data.resize(done);
    bytes = std::move(data);
    return true;
}

}  // namespace

bool WholeFile::read(const std::string& path, std::size_t maximumBytes, std::vector<uint8_t>& bytes,
                     std::string& error) {
    // O_NONBLOCK lets the open of a pipe without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    const bool wasRead = readOpenFile(descriptor, maximumBytes, bytes, error);
    ::close(descriptor);
    return wasRead;
}

bool WholeFile::writeAll(int descriptor, const void* bytes, std::size_t size) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t result = ::write(descriptor, data + written, size - written);
        if (result < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the data, so the next round starts after what was taken.
        written += static_cast<std::size_t>(result);
    }
    return true;
}

// Uses a larger unit only when it divides the size exactly, so no figure is rounded: 524288 gives
// "512 KiB", but 1536 gives "1536 bytes".
std::string WholeFile::sizeText(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace QuorvaneHost
