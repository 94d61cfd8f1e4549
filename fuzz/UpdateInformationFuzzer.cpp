// libFuzzer entry for the update information file ("version | more-info page | download page"),
// read as the update check reads a download: UTF-8 decoding, the split at '|', the trim, the
// version numbers and the URL checks. Whatever the bytes, a notice may only ever lead to an
// http or https page without control characters.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VisualUpdateManager.h"

namespace {

using Orbel::VisualUpdateManager;

bool isWebPage(const std::string& url) {
    const bool http = url.size() > 7 && strncasecmp(url.c_str(), "http://", 7) == 0;
    const bool https = url.size() > 8 && strncasecmp(url.c_str(), "https://", 8) == 0;
    if (!http && !https) return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Nothing may reach the network or the browser from here.
    ::setenv("QUORVANE_UPDATE_SERVER", "", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool newer = VisualUpdateManager::evaluateUpdateInformationText(reinterpret_cast<const char*>(data), size);
    if (newer) {
        const std::string moreInfo = VisualUpdateManager::getMoreInfoURLString();
        const std::string download = VisualUpdateManager::getDownloadURLString();
        if (!isWebPage(moreInfo) || !isWebPage(download)) {
            std::fprintf(stderr, "update information accepted pages that are not web pages: '%s' '%s'\n",
                         moreInfo.c_str(), download.c_str());
            std::abort();
        }
    }
    return 0;
}
