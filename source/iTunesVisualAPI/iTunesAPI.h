#ifndef iTunesAPI_h
#define iTunesAPI_h

// The plug-in's calls into the host. Each one builds a fresh record, calls the host's callback
// procedure with the host's cookie and answers the host's status unchanged. The glue never logs:
// its callers decide what a refusal means.

#include "iTunesVisualAPI.h"

extern "C" {

/// Stores the four numbers into bytes 3, 2, 1 and 0 of the version.
void SetNumVersion(NumVersion* numVersion, uint8_t majorRev, uint8_t minorAndBugRev, uint8_t stage, uint8_t nonRelRev);

/// 'regv': hands the registration payload in messageInfo (a zeroed record when null) to the host,
/// with the header of a registration call. Answers paramErr when there is no procedure to call.
OSStatus PlayerRegisterVisualPlugin(void* appCookie, ITAppProcPtr appProc, PlayerMessageInfo* messageInfo);

/// 'rart': asks the host for the cover art of the current track; it answers later with 'Vart'.
/// Answers paramErr when there is no procedure to call.
OSStatus PlayerRequestCurrentTrackCoverArt(void* appCookie, ITAppProcPtr appProc);
}

#endif
