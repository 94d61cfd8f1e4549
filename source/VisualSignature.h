#ifndef VisualSignature_h
#define VisualSignature_h

#include "iTunesVisualAPI.h"

namespace Orbel {

/// The host's identity for calls back into it: the application cookie and the callback
/// procedure from the visual 'init' message. Each is guarded by its own critical region, as the
/// render thread may read them while the host's thread writes.
class VisualSignature {
public:
    static void setAppCookie(void* cookie);
    /// Null until the host's 'init' has set it.
    static void* getAppCookie();
    static void setAppProc(ITAppProcPtr procedure);
    static ITAppProcPtr getAppProc();

private:
    static void* appCookie;
    static ITAppProcPtr appProc;
};

}  // namespace Orbel

#endif
