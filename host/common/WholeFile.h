#ifndef QuorvaneHost_WholeFile_h
#define QuorvaneHost_WholeFile_h

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QuorvaneHost {

/// Whole files in and out. A file read into memory has a name that comes from outside (the
/// command line, a folder beside an audio file, another program's cover address): it is refused
/// unless it is a regular file within a size cap. It is opened without waiting, so that a pipe
/// or a device at the name cannot stall the player, and what was opened is checked, not the name
/// again.
class WholeFile {
public:
    /// false with a reason ("cannot open: ...", "not a regular file", "larger than 32 MiB", ...).
    static bool read(const std::string& path, std::size_t maximumBytes, std::vector<uint8_t>& bytes,
                     std::string& error);
    /// Writes all the bytes to an open file or pipe, going on after a partial or interrupted
    /// write; false (errno set) when a write fails.
    static bool writeAll(int descriptor, const void* bytes, std::size_t size);
    /// A size as the reasons name it: "32 MiB", "256 KiB" or "1000 bytes".
    static std::string sizeText(std::size_t bytes);
};

}  // namespace QuorvaneHost

#endif
