/*
 * Wraps the plug-in's calls into the host: a record gets its header, then goes with the cookie
 * through the host's callback, whose status is returned.
 */
#include "iTunesAPI.h"

#include <cstring>

namespace {

// Writes the first 12 bytes only and leaves the payload alone, so it can run on a record already
// filled in.
void setMessageHeader(PlayerMessageInfo& messageInfo, uint32_t minorVersion) {
    messageInfo.messageMajorVersion = kPlayerMessageMajorVersion;
    messageInfo.messageMinorVersion = minorVersion;
    messageInfo.messageInfoSize = kPlayerMessageInfoSize;
}

OSStatus callHost(void* appCookie, ITAppProcPtr appProc, OSType message, PlayerMessageInfo& messageInfo) {
    // Before visual 'init' the plug-in has no procedure yet: refuse instead of jumping to null.
    if (appProc == nullptr) return paramErr;
    return appProc(appCookie, message, &messageInfo);
}

}  // namespace

extern "C" {

void SetNumVersion(NumVersion* numVersion, uint8_t majorRev, uint8_t minorAndBugRev, uint8_t stage, uint8_t nonRelRev) {
    if (numVersion == nullptr) return;
    numVersion->majorRev = majorRev;
    numVersion->minorAndBugRev = minorAndBugRev;
    numVersion->stage = stage;
    numVersion->nonRelRev = nonRelRev;
}

OSStatus PlayerRegisterVisualPlugin(void* appCookie, ITAppProcPtr appProc, PlayerMessageInfo* messageInfo) {
    PlayerMessageInfo localMessageInfo;
    if (messageInfo == nullptr) {
        std::memset(&localMessageInfo, 0, sizeof(localMessageInfo));
        // The substitute lives on this stack frame, so it is valid only until the host's procedure
        // returns.
        messageInfo = &localMessageInfo;
    }
    // Replaces any header the caller wrote; the registration has its own minor version.
    setMessageHeader(*messageInfo, kPlayerRegisterMessageMinorVersion);
    return callHost(appCookie, appProc, kPlayerRegisterVisualPluginMessage, *messageInfo);
}

OSStatus PlayerRequestCurrentTrackCoverArt(void* appCookie, ITAppProcPtr appProc) {
    PlayerMessageInfo messageInfo;
    // Clears the 568 payload bytes, which would otherwise reach the host uninitialized.
    std::memset(&messageInfo, 0, sizeof(messageInfo));
    setMessageHeader(messageInfo, kPlayerMessageMinorVersion);
    return callHost(appCookie, appProc, kPlayerRequestCurrentTrackCoverArtMessage, messageInfo);
}
}
