#ifndef VisualAppleScript_h
#define VisualAppleScript_h

#include <cstdint>

namespace Orbel {

class VisualFile;

/// Runs the plug-in's lyrics script as a child process. The script is a POSIX sh script (it
/// keeps the name its resource has always had); it is started directly with the system's sh
/// and its arguments, never through a command string, so no text from outside becomes a
/// command. It gets the path of the file to write and the process id of the player that loaded
/// the plug-in (this process). Its error output goes to the log; a script that outlives the time
/// limit (or runs on when the plug-in shuts down) is killed with everything it started.
class VisualAppleScript {
public:
    static constexpr uint32_t kDefaultTimeLimitInMS = 10000;

    /// True only when the script exited with status 0 and left a non-empty output file.
    static bool executeScriptFile(VisualFile& script, VisualFile& outputFile);

    /// Real milliseconds a script may run before it is killed (for tests; 0 restores the
    /// default).
    static void setTimeLimitInMilliseconds(uint32_t milliseconds);
    static uint32_t getTimeLimitInMilliseconds();
};

}  // namespace Orbel

#endif
