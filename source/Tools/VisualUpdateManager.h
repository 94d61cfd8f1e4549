#ifndef VisualUpdateManager_h
#define VisualUpdateManager_h

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "VisualString.h"

namespace Orbel {

/// The update check: fetches the update information (newest version | more-info page |
/// download page) from the maker's server, tells whether that version is newer than ours, and
/// opens its pages in the user's browser.
///
/// The download arrives on the download worker; evaluation runs on the render thread and the
/// pages open from the key handling, so the fields are guarded by the manager's own lock.
class VisualUpdateManager {
public:
    static VisualUpdateManager* getInstance();
    /// Deletes the manager and the downloaded text; the download queue must be closed before.
    static void dispose();

    /// Fetches the update information unless the preference kCheckForUpdate is off or the
    /// update information URL is empty. A check still under way is left to finish.
    static void checkForUpdate();
    /// Reads the downloaded text; true when its version is newer than the plug-in's and both of
    /// its pages are http or https URLs. Text that is not UTF-8 counts as no information.
    static bool evaluateUpdateInformation();
    /// Takes the bytes as the update information, decoded as a download is, and evaluates them
    /// as above; false, with the text left alone, while a check is under way.
    static bool evaluateUpdateInformationText(const char* utf8, std::size_t length);
    static void getMoreInfoAboutAvailableUpdate();
    static void doDownloadAvailableUpdate();
    /// Prints "no Err" when the browser was asked to open the page, else "Err launch: <reason>".
    static void launchBrowserToOpenURL(const char* url);

    /// One version number, read like atoi (leading whitespace, an optional sign, the digits up
    /// to the first other character; none gives 0) and kept to its low 8 bits. Digits beyond
    /// the range of int keep the low 8 bits of their exact value instead of overflowing.
    static uint8_t readVersionNumber(const VisualString& number);
    /// Whether major.minor.revision is newer than the plug-in's own version.
    static bool isNewerThanOwnVersion(uint8_t major, uint8_t minor, uint8_t revision);

    /// The fields as last evaluated (tests and diagnostics).
    static std::string getVersionString();
    static std::string getMoreInfoURLString();
    static std::string getDownloadURLString();

private:
    VisualUpdateManager() = default;
    ~VisualUpdateManager() = default;
    VisualUpdateManager(const VisualUpdateManager&) = delete;
    VisualUpdateManager& operator=(const VisualUpdateManager&) = delete;

    bool evaluate();
    bool checkIsUnderWay();
    static void openField(const VisualString VisualUpdateManager::*field);

    static VisualUpdateManager* theVisualUpdateManager;

    std::unique_ptr<VisualString> updateInformation;
    VisualString versionString;
    VisualString moreInfoURLString;
    VisualString downloadURLString;
    std::mutex fieldsMutex;
};

}  // namespace Orbel

#endif
