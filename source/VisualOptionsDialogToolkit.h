#ifndef VisualOptionsDialogToolkit_h
#define VisualOptionsDialogToolkit_h

#include <memory>

namespace Orbel {

class DeTessmarQuorvaneOptionsDialogWindowController;

/// The seam between the options dialog's logic and the platform's toolkit, which lives in
/// source/linux/ (GTK) and runs on one thread of its own. Callers never wait for that thread,
/// except shutDown(), which ends it.
class VisualOptionsDialogToolkit {
public:
    /// Whether a window can be shown at all; when not, one log line says why.
    static bool hasDisplay();
    /// Brings the controller's window to the front, loading it from the window description
    /// "QuorvaneOptionsDialog" and filling it first when it has none. Returns at once.
    static void showWindow(const std::shared_ptr<DeTessmarQuorvaneOptionsDialogWindowController>& controller);
    /// Closes the window and ends the toolkit's thread; the next showWindow starts it again.
    static void shutDown();
};

}  // namespace Orbel

#endif
