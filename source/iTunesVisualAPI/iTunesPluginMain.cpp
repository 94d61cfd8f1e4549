// The plug-in's one exported symbol. The host looks it up by name, sends it plug-in level
// messages, and on 'init' receives the visual message handler through the registration.

#include <exception>
#include <new>

#include "VisualErrorHandling.h"
#include "VisualMain.h"
#include "iTunesVisualAPI.h"

extern "C" __attribute__((visibility("default"))) OSStatus iTunesPluginMainMachO(OSType message,
                                                                                 PluginMessageInfo* messageInfo,
                                                                                 void* /*refCon*/) {
    // No exception may unwind into the host.
    try {
        switch (message) {
            case kPluginInitMessage:
                return Orbel::VisualMain::RegisterVisualPlugin(messageInfo);
            case kPluginCleanupMessage:
            case kPluginIdleMessage:
            case kPluginPrepareToQuitMessage:
                return noErr;
            default:
                return unimpErr;
        }
    } catch (const std::bad_alloc&) {
        QUORVANE_LOG_AT("Err: Out of memory while handling plug-in message %d", static_cast<int32_t>(message));
        return memFullErr;
    } catch (const std::exception& exception) {
        QUORVANE_LOG_AT("Err: Exception (%s) while handling plug-in message %d", exception.what(),
                        static_cast<int32_t>(message));
        return internalComponentErr;
    } catch (...) {
        QUORVANE_LOG_AT("Err: Unknown exception while handling plug-in message %d", static_cast<int32_t>(message));
        return internalComponentErr;
    }
}
