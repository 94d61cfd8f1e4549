/*
 * Answers who the plug-in is: names, version numbers and the address of the update information.
 * Most answers come straight from constants, while the menu name is converted to UTF-16 once, when
 * the single instance is constructed, and then handed out from there. The update address is put
 * together anew on each call from the environment or the build setting.
 */
#include "VisualConfiguration.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VisualErrorHandling.h"
#include "VisualString.h"

namespace Orbel {

namespace {

const char kVisualizerShowName[] = "Quorvane";
const char kVisualizerPluginIdentifierName[] = "Quorvane";
const char kUpdateServerBuildSetting[] = QUORVANE_UPDATE_SERVER;
const char kUpdateServerVariable[] = "QUORVANE_UPDATE_SERVER";
const char kCurrentVersionInformationPath[] = "/quorvane/download/current_version_mac.txt";

constexpr uint8_t kMajorReleaseNumber = 2;
constexpr uint8_t kMinorReleaseNumber = 1;
constexpr uint8_t kReleaseRevisionNumber = 7;

// The registration field holds at most this many code units.
constexpr std::size_t kMaxShowNameLength = 255;

// UTF-8 to UTF-16 code units; false for malformed input.
bool convertUTF8ToUTF16(const char* text, std::vector<uint16_t>& codeUnits) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const std::size_t size = std::strlen(text);
    codeUnits.clear();
    for (std::size_t index = 0; index < size;) {
        uint32_t codePoint = 0;
        // The decoder gets the count of bytes left, so it can tell when a sequence is cut short by
        // the end of the text.
        const int length = VisualString::decodeUTF8Sequence(bytes + index, size - index, codePoint);
        // Without this exit a length of 0 would leave index where it is and the loop would not
        // end. Units converted so far stay in the vector, so callers must go by the result.
        if (length <= 0) return false;
        // Code points beyond 16 bits become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            codeUnits.push_back(static_cast<uint16_t>(0xD800 + (codePoint >> 10)));
            codeUnits.push_back(static_cast<uint16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            codeUnits.push_back(static_cast<uint16_t>(codePoint));
        }
        index += static_cast<std::size_t>(length);
    }
    return true;
}

}  // namespace

VisualConfiguration* VisualConfiguration::theVisualConfiguration = nullptr;

VisualConfiguration::VisualConfiguration() { prepareVisualizerShowNameUnicode(); }

VisualConfiguration::~VisualConfiguration() = default;

VisualConfiguration* VisualConfiguration::getInstance() {
    if (theVisualConfiguration == nullptr) theVisualConfiguration = new VisualConfiguration;
    return theVisualConfiguration;
}

void VisualConfiguration::dispose() {
    delete theVisualConfiguration;
    // With the pointer cleared, the next getInstance builds a new instance. A name pointer fetched
    // earlier is dead by then, because the instance owned its buffer.
    theVisualConfiguration = nullptr;
}

void VisualConfiguration::prepareVisualizerShowNameUnicode() {
    std::vector<uint16_t> codeUnits;
    // Both early returns leave the length 0 and the buffer null, which is how
    // getVisualizerShowName reports that there is no name.
    if (!convertUTF8ToUTF16(kVisualizerShowName, codeUnits)) {
        writeLog("ERR: aVisualizerShowNameCFStringRef is NULL");
        return;
    }
    if (codeUnits.empty()) {
        writeLog("ERR: numberOfCharactersOfVisualizerShowName == 0");
        return;
    }
    // The host's menu field cannot hold more; cut rather than overrun it.
    if (codeUnits.size() > kMaxShowNameLength) codeUnits.resize(kMaxShowNameLength);
    showNameLength = static_cast<int64_t>(codeUnits.size());
    showNameUnicode = std::make_unique<uint16_t[]>(codeUnits.size());
    // memcpy counts bytes, hence two for each code unit; the buffer has no terminating zero, so
    // readers need the length.
    std::memcpy(showNameUnicode.get(), codeUnits.data(), codeUnits.size() * sizeof(uint16_t));
}

const uint16_t* VisualConfiguration::getVisualizerShowName(long& length) {
    length = 0;
    VisualConfiguration* configuration = getInstance();
    length = static_cast<long>(configuration->showNameLength);
    return configuration->showNameUnicode.get();
}

const char* VisualConfiguration::visualPluginDomainIdentifier() { return QUORVANE_DOMAIN_IDENTIFIER; }

const char* VisualConfiguration::visualizerPluginIdentifierName() { return kVisualizerPluginIdentifierName; }

uint8_t VisualConfiguration::majorReleaseNumber() { return kMajorReleaseNumber; }

uint8_t VisualConfiguration::minorReleaseNumber() { return kMinorReleaseNumber; }

uint8_t VisualConfiguration::releaseRevisionNumber() { return kReleaseRevisionNumber; }

uint8_t VisualConfiguration::getMajorReleaseNumberAsBCD() { return getBCD(kMajorReleaseNumber); }

uint8_t VisualConfiguration::getMinorReleaseNumberAsBCD() { return getBCD(kMinorReleaseNumber); }

uint8_t VisualConfiguration::getReleaseRevisionNumber() { return kReleaseRevisionNumber; }

const char* VisualConfiguration::currentVersionInformationURL() {
    // Packagers and tests point the check elsewhere at run time; an empty value turns it off.
    const char* server = std::getenv(kUpdateServerVariable);
    // Only an unset variable falls back to the build setting; one that is set but empty is kept
    // and ends in the empty result below.
    if (!server) server = kUpdateServerBuildSetting;
    // The string outlives the call, so the returned pointer stays usable, and each thread has its
    // own so that calls on different threads don't overwrite each other.
    thread_local std::string url;
    url.clear();
    if (*server == '\0') return url.c_str();
    url = server;
    // The path begins with a slash, so one at the end of the server would be doubled.
    if (!url.empty() && url.back() == '/') url.pop_back();
    url += kCurrentVersionInformationPath;
    return url.c_str();
}

uint8_t VisualConfiguration::getBCD(unsigned char value) {
    // 100 would put 10 into the upper half and give 0xA0, which is not a decimal digit.
    if (value > 99) return 0x99;
    return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

}  // namespace Orbel
