#ifndef VisualConfigurationDialog_h
#define VisualConfigurationDialog_h

#include <memory>
#include <mutex>

namespace Orbel {

class DeTessmarQuorvaneOptionsDialogWindowController;

/// The process-wide holder of the one options dialog controller. The main action calls show()
/// when the host asks for the configuration dialog; the window then appears on the dialog
/// toolkit's own thread, and neither the host nor the render thread waits for it. Closing the
/// window makes the holder forget its controller, so the next show() reads the preferences
/// afresh. All operations are static and may be called from any thread.
class VisualConfigurationDialog {
public:
    using Controller = DeTessmarQuorvaneOptionsDialogWindowController;

    /// Creates the holder on first use, and a controller when it has none.
    static VisualConfigurationDialog* getInstance();
    /// Shows the controller's window in front. Without a display: one log line, nothing else.
    static void show();
    /// The holder forgets its controller (the window closed, or could not be loaded).
    static void resetOptionsDialogWindowController();
    /// Closes the window, ends the toolkit's thread and deletes the holder and its controller.
    static void dispose();

    /// The holder's controller (null when none); for the toolkit layer and the tests.
    static std::shared_ptr<Controller> getOptionsDialogWindowController();

private:
    VisualConfigurationDialog();
    ~VisualConfigurationDialog();
    VisualConfigurationDialog(const VisualConfigurationDialog&) = delete;
    VisualConfigurationDialog& operator=(const VisualConfigurationDialog&) = delete;

    static VisualConfigurationDialog* getInstanceLocked();

    /// Shared with the toolkit layer, whose window keeps its controller alive until its own
    /// close handling has ended.
    std::shared_ptr<Controller> optionsDialogWindowController;

    static VisualConfigurationDialog* theVisualConfigurationDialog;
    /// Guards theVisualConfigurationDialog and its controller: the host's thread shows and
    /// disposes, the toolkit's thread resets.
    static std::mutex holderMutex;
};

}  // namespace Orbel

#endif
