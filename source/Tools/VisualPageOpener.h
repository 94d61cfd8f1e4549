#ifndef VisualPageOpener_h
#define VisualPageOpener_h

#include <cstddef>
#include <string>

namespace Orbel {

/// Opens a web page in the user's browser through the platform's opener; the platform's part
/// lives in source/linux/. Any thread.
class VisualPageOpener {
public:
    /// Longest URL handed to the opener, in bytes.
    static constexpr std::size_t kMaximumURLLength = 2048;

    /// Starts the opener for an absolute http or https URL without control characters (which
    /// therefore never begins with '-'). False, with the reason in errorText, when the URL is
    /// refused or the opener cannot be started.
    static bool openPage(const char* url, std::string& errorText);
    /// Collects openers that have ended; a failed one is logged. Never waits.
    static void reapEndedOpeners();
};

}  // namespace Orbel

#endif
