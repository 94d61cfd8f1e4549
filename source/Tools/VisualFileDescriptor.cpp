/*
 * Owns one POSIX descriptor, where a negative value means nothing is held, and writes whole
 * strings through it.
 */
#include "VisualFileDescriptor.h"

#include <unistd.h>

#include <cerrno>

namespace Orbel {

VisualFileDescriptor::~VisualFileDescriptor() {
    if (descriptor >= 0) ::close(descriptor);
}

bool VisualFileDescriptor::writeAll(const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (result < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

bool VisualFileDescriptor::close() {
    const int closing = descriptor;
    // Forgotten before the system call, so the destructor cannot close the same number again, even
    // after a failed close.
    descriptor = -1;
    return closing < 0 || ::close(closing) == 0;
}

}  // namespace Orbel
