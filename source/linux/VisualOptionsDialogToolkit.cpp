// The options dialog's toolkit on Linux: GTK 3 on a thread of its own.

#include "VisualOptionsDialogToolkit.h"

#include <cstdlib>

#include "GtkDialogThread.h"
#include "GtkOptionsDialogWindow.h"
#include "OptionsDialogWindowController.h"
#include "VisualErrorHandling.h"

namespace Orbel {

namespace {

// A variable that exists but is empty counts as not set.
bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] != '\0';
}

}  // namespace

bool VisualOptionsDialogToolkit::hasDisplay() {
    // Either variable is enough. No connection is tried here, so true does not prove that the
    // display can be reached.
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) return true;
    writeLog("Warn: The options dialog needs a display and there is none (DISPLAY and WAYLAND_DISPLAY are not set); "
             "the preferences stay as stored");
    return false;
}

void VisualOptionsDialogToolkit::showWindow(
    const std::shared_ptr<DeTessmarQuorvaneOptionsDialogWindowController>& controller) {
    // The lambda holds its own shared_ptr, so the controller lives until the posted call has run,
    // even if the caller drops its reference first.
    GtkDialogThread::post([controller] { GtkOptionsDialogWindow::show(controller); });
}

void VisualOptionsDialogToolkit::shutDown() {
    GtkDialogThread::stop([] { GtkOptionsDialogWindow::closeAll(); });
}

}  // namespace Orbel
