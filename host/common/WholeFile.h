#ifndef QuorvaneHost_WholeFile_h
#define QuorvaneHost_WholeFile_h

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QuorvaneHost {

/// A whole file read into memory, for files whose names come from outside (the command line, a
/// folder beside an audio file, another program's cover address): refused unless it is a
/// regular file within a size cap. It is opened without waiting, so that a pipe or a device at
/// the name cannot stall the player, and what was opened is checked, not the name again.
class WholeFile {
public:
    /// false with a reason ("cannot open: ...", "not a regular file", "larger than 32 MiB", ...).
    static bool read(const std::string& path, std::size_t maximumBytes, std::vector<uint8_t>& bytes,
                     std::string& error);
    /// A size as the reasons name it: "32 MiB", "256 KiB" or "1000 bytes".
    static std::string sizeText(std::size_t bytes);
};

}  // namespace QuorvaneHost

#endif
