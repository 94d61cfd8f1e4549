/*
 * Fetches a text made of a version and two page addresses, decides whether that version is newer
 * than the running one, and opens the pages on request. checkForUpdate starts the fetch into
 * updateInformation, evaluate later splits that text into the three string fields, and openField
 * passes one of them to the page opener. The static methods that touch the fields first get the
 * manager under the singleton lock, let that lock go, then take fieldsMutex. evaluate and
 * checkIsUnderWay lock nothing themselves: their callers must already hold fieldsMutex, which is
 * not recursive.
 */
#include "VisualUpdateManager.h"

#include <vector>

#include "VisualConfiguration.h"
#include "VisualDataStore.h"
#include "VisualErrorHandling.h"
#include "VisualNetwork.h"
#include "VisualObjectData.h"
#include "VisualPageOpener.h"
#include "VisualPreferences.h"

namespace Orbel {

VisualUpdateManager* VisualUpdateManager::theVisualUpdateManager = nullptr;

namespace {

constexpr std::size_t kVersionField = 0;
constexpr std::size_t kMoreInfoURLField = 1;
constexpr std::size_t kDownloadURLField = 2;
constexpr std::size_t kNumberOfFields = 3;
constexpr std::size_t kNumberOfVersionNumbers = 3;
constexpr uint16_t kReplacementCharacter = 0xFFFD;

// Being local to the function, the mutex is built on first use, so it is ready even for a call
// made while other statics are being initialized.
std::mutex& singletonMutex() {
    static std::mutex mutex;
    return mutex;
}

// The whitespace atoi skips (isspace in the C locale).
bool isAtoiWhitespace(uint16_t unit) { return unit == ' ' || (unit >= '\t' && unit <= '\r'); }

// A null character pointer ends the loop at once and counts as clean text. Text that really
// contains U+FFFD is refused along with text that failed to decode.
bool containsReplacementCharacter(const VisualString& text) {
    const uint16_t* units = text.getCharactersPointer();
    for (unsigned long index = 0; units && index < text.getNumberOfCharacters(); ++index)
        if (units[index] == kReplacementCharacter) return true;
    return false;
}

bool isOpenablePage(const std::string& url) {
    // A NUL inside the text would cut the address the browser gets short of the one checked.
    return url.find('\0') == std::string::npos &&
           VisualNetwork::isAcceptableWebURL(url.c_str(), VisualPageOpener::kMaximumURLLength);
}

}  // namespace

VisualUpdateManager* VisualUpdateManager::getInstance() {
    std::lock_guard<std::mutex> lock(singletonMutex());
    if (!theVisualUpdateManager) theVisualUpdateManager = new VisualUpdateManager();
    return theVisualUpdateManager;
}

// Pointers handed out by getInstance dangle after this, and fieldsMutex goes with the manager, so
// no other method may still be running. A second call does nothing more to the manager, while a
// later getInstance makes a fresh one.
void VisualUpdateManager::dispose() {
    VisualPageOpener::reapEndedOpeners();
    std::lock_guard<std::mutex> lock(singletonMutex());
    delete theVisualUpdateManager;
    theVisualUpdateManager = nullptr;
}

// The flag is read before the release, because the data may be deleted right after it. release
// gives back the reference taken here; at 0 it was the last one, and deleting falls to this
// method.
bool VisualUpdateManager::checkIsUnderWay() {
    if (!updateInformation) return false;
    VisualObjectData* data = updateInformation->getVisualObjectData();
    const bool downloading = data->isDownloading();
    if (data->release() == 0) delete data;
    return downloading;
}

void VisualUpdateManager::checkForUpdate() {
    // Preference and address are tested before getInstance, so a check that is switched off does
    // not create the manager.
    if (!VisualPreferences::getValue(VisualPreferences::kCheckForUpdate)) return;
    const char* url = VisualConfiguration::currentVersionInformationURL();
    if (!url || *url == '\0') return;
    VisualUpdateManager* manager = getInstance();
    std::lock_guard<std::mutex> lock(manager->fieldsMutex);
    // The worker still writes into the string of a check under way: it must stay.
    if (manager->checkIsUnderWay()) return;
    manager->updateInformation.reset(
        VisualString::createWithContentsOfURL(url, VisualDataStore::updateInformationStringId));
}

uint8_t VisualUpdateManager::readVersionNumber(const VisualString& number) {
    const uint16_t* units = number.getCharactersPointer();
    const unsigned long length = number.getNumberOfCharacters();
    unsigned long index = 0;
    while (units && index < length && isAtoiWhitespace(units[index])) ++index;
    bool negative = false;
    // Only one sign is stepped over: "+-5" stops at the second sign and gives 0.
    if (units && index < length && (units[index] == '+' || units[index] == '-')) negative = units[index++] == '-';
    // Unsigned arithmetic modulo 256 gives the low 8 bits of any number of digits.
    unsigned value = 0;
    // For "258" the value runs 2, 25, then 258 & 0xFF = 2. With a minus sign, "-1" becomes 0x100 -
    // 1 = 255.
    for (; units && index < length && units[index] >= '0' && units[index] <= '9'; ++index)
        value = (value * 10 + (units[index] - '0')) & 0xFFu;
    if (negative) value = (0x100u - value) & 0xFFu;
    return static_cast<uint8_t>(value);
}

bool VisualUpdateManager::isNewerThanOwnVersion(uint8_t major, uint8_t minor, uint8_t revision) {
    const uint8_t ownMajor = VisualConfiguration::majorReleaseNumber();
    const uint8_t ownMinor = VisualConfiguration::minorReleaseNumber();
    // The first number that differs decides. Against an own version 2.9.4, 2.10.0 is newer since
    // 10 > 9, 1.12.0 is not since 1 < 2, and 2.9.4 itself is not since 4 > 4 is false.
    if (major != ownMajor) return major > ownMajor;
    if (minor != ownMinor) return minor > ownMinor;
    return revision > VisualConfiguration::releaseRevisionNumber();
}

bool VisualUpdateManager::evaluateUpdateInformation() {
    VisualUpdateManager* manager = getInstance();
    std::lock_guard<std::mutex> lock(manager->fieldsMutex);
    return manager->evaluate();
}

bool VisualUpdateManager::evaluateUpdateInformationText(const char* utf8, std::size_t length) {
    VisualUpdateManager* manager = getInstance();
    std::lock_guard<std::mutex> lock(manager->fieldsMutex);
    // Replacing updateInformation now would delete the string the download is still writing into.
    if (manager->checkIsUnderWay()) return false;
    auto text = std::make_unique<VisualString>();
    text->initWithUTF8Buffer(utf8, static_cast<unsigned long>(length));
    manager->updateInformation = std::move(text);
    return manager->evaluate();
}

bool VisualUpdateManager::evaluate() {
    // With nothing fetched or an empty text, the three fields keep what the last evaluation put
    // there.
    if (!updateInformation || updateInformation->getNumberOfCharacters() == 0) return false;
    if (containsReplacementCharacter(*updateInformation)) {
        writeLog("Warn: The update information is not UTF-8; it is ignored");
        return false;
    }
    // The order must match the order of the pieces in the text, as the two are paired by index.
    // Raising kNumberOfFields without adding an entry here would leave a null pointer for the loop
    // to write through.
    VisualString* const fields[kNumberOfFields] = {&versionString, &moreInfoURLString, &downloadURLString};
    const std::vector<VisualString> pieces = updateInformation->splitWithDelimiter(VisualString("|"));
    // A field the text leaves out is empty, never the one an earlier notice named.
    for (std::size_t index = 0; index < kNumberOfFields; ++index) {
        *fields[index] = index < pieces.size() ? pieces[index] : VisualString();
        fields[index]->trim();
    }
    uint8_t numbers[kNumberOfVersionNumbers] = {0, 0, 0};
    const std::vector<VisualString> versionPieces = versionString.splitWithDelimiter(VisualString("."));
    // Missing numbers stay 0, so "3.1" is compared as 3.1.0; pieces after the third are ignored.
    for (std::size_t index = 0; index < kNumberOfVersionNumbers && index < versionPieces.size(); ++index)
        numbers[index] = readVersionNumber(versionPieces[index]);
    // This comes before the page check, so a notice of a version that is not newer is dropped
    // without a warning, whatever its pages are.
    if (!isNewerThanOwnVersion(numbers[0], numbers[1], numbers[2])) return false;
    // The keys hand these to the browser: a notice must never lead to anything but a web page.
    if (!isOpenablePage(moreInfoURLString.getUtf8String()) || !isOpenablePage(downloadURLString.getUtf8String())) {
        writeLog("Warn: The update information names pages that are not http or https URLs; it is ignored");
        return false;
    }
    return true;
}

void VisualUpdateManager::openField(const VisualString VisualUpdateManager::*field) {
    VisualUpdateManager* manager = getInstance();
    std::string url;
    {
        // The address is copied under the lock and opened after it is released, so starting the
        // browser does not hold up a thread that needs the fields.
        std::lock_guard<std::mutex> lock(manager->fieldsMutex);
        url = (manager->*field).getUtf8String();
    }
    launchBrowserToOpenURL(url.c_str());
}

void VisualUpdateManager::getMoreInfoAboutAvailableUpdate() { openField(&VisualUpdateManager::moreInfoURLString); }

void VisualUpdateManager::doDownloadAvailableUpdate() { openField(&VisualUpdateManager::downloadURLString); }

void VisualUpdateManager::launchBrowserToOpenURL(const char* url) {
    std::string errorText;
    if (VisualPageOpener::openPage(url, errorText)) {
        writeLog("no Err");
    } else {
        writeLogFormat("Err launch: %s", errorText.c_str());
    }
}

std::string VisualUpdateManager::getVersionString() {
    VisualUpdateManager* manager = getInstance();
    // The getters return copies made under the lock, so the caller's text stays valid when a later
    // evaluation rewrites the fields.
    std::lock_guard<std::mutex> lock(manager->fieldsMutex);
    return manager->versionString.getUtf8String();
}

std::string VisualUpdateManager::getMoreInfoURLString() {
    VisualUpdateManager* manager = getInstance();
    std::lock_guard<std::mutex> lock(manager->fieldsMutex);
    return manager->moreInfoURLString.getUtf8String();
}

std::string VisualUpdateManager::getDownloadURLString() {
    VisualUpdateManager* manager = getInstance();
    std::lock_guard<std::mutex> lock(manager->fieldsMutex);
    return manager->downloadURLString.getUtf8String();
}

}  // namespace Orbel
