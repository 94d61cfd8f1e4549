/*
 * Keeps one holder with at most one dialog controller, created on demand, and passes that
 * controller to the dialog toolkit for display. One mutex guards the holder and its controller,
 * and the calls into the toolkit are made without holding it.
 */
#include "VisualConfigurationDialog.h"

#include "OptionsDialogWindowController.h"
#include "VisualOptionsDialogToolkit.h"

namespace Orbel {

VisualConfigurationDialog* VisualConfigurationDialog::theVisualConfigurationDialog = nullptr;
std::mutex VisualConfigurationDialog::holderMutex;

VisualConfigurationDialog::VisualConfigurationDialog() = default;
VisualConfigurationDialog::~VisualConfigurationDialog() = default;

// The caller must already hold holderMutex. It is not recursive, so locked code has to use this
// function instead of getInstance.
VisualConfigurationDialog* VisualConfigurationDialog::getInstanceLocked() {
    if (!theVisualConfigurationDialog) theVisualConfigurationDialog = new VisualConfigurationDialog();
    if (!theVisualConfigurationDialog->optionsDialogWindowController)
        theVisualConfigurationDialog->optionsDialogWindowController = std::make_shared<Controller>();
    return theVisualConfigurationDialog;
}

VisualConfigurationDialog* VisualConfigurationDialog::getInstance() {
    std::lock_guard<std::mutex> guard(holderMutex);
    return getInstanceLocked();
}

void VisualConfigurationDialog::show() {
    if (!VisualOptionsDialogToolkit::hasDisplay()) return;
    // This shared copy keeps the controller alive if another thread resets the holder between the
    // unlock and showWindow.
    std::shared_ptr<Controller> controller;
    {
        std::lock_guard<std::mutex> guard(holderMutex);
        controller = getInstanceLocked()->optionsDialogWindowController;
    }
    VisualOptionsDialogToolkit::showWindow(controller);
}

void VisualConfigurationDialog::resetOptionsDialogWindowController() {
    std::lock_guard<std::mutex> guard(holderMutex);
    // The controller itself lives on while its window still uses it.
    getInstanceLocked()->optionsDialogWindowController.reset();
}

std::shared_ptr<VisualConfigurationDialog::Controller> VisualConfigurationDialog::getOptionsDialogWindowController() {
    std::lock_guard<std::mutex> guard(holderMutex);
    // Unlike getInstance, this creates nothing when there is no holder.
    return theVisualConfigurationDialog ? theVisualConfigurationDialog->optionsDialogWindowController : nullptr;
}

void VisualConfigurationDialog::dispose() {
    // The toolkit's thread first: its window may still reset the holder while it closes.
    VisualOptionsDialogToolkit::shutDown();
    // Locked only after the shutdown, because a closing window's reset needs the same mutex.
    std::lock_guard<std::mutex> guard(holderMutex);
    delete theVisualConfigurationDialog;
    theVisualConfigurationDialog = nullptr;
}

}  // namespace Orbel
