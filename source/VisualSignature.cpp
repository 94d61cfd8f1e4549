/*
 * Keeps the host's cookie and callback procedure in static storage, each read and written under
 * its own critical region; nothing ties the two together, so a reader between two setter calls can
 * see one new value and one old.
 */
#include "VisualSignature.h"

#include "VisualCriticalSection.h"

namespace Orbel {

void* VisualSignature::appCookie = nullptr;
ITAppProcPtr VisualSignature::appProc = nullptr;

void VisualSignature::setAppCookie(void* cookie) {
    VisualCriticalSection section(VisualThreadingManager::appCookieAccessCriticalRegion);
    appCookie = cookie;
}

void* VisualSignature::getAppCookie() {
    VisualCriticalSection section(VisualThreadingManager::appCookieAccessCriticalRegion);
    return appCookie;
}

void VisualSignature::setAppProc(ITAppProcPtr procedure) {
    VisualCriticalSection section(VisualThreadingManager::appProcAccessCriticalRegion);
    appProc = procedure;
}

ITAppProcPtr VisualSignature::getAppProc() {
    VisualCriticalSection section(VisualThreadingManager::appProcAccessCriticalRegion);
    return appProc;
}

}  // namespace Orbel
