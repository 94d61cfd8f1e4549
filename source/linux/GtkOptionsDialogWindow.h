#ifndef GtkOptionsDialogWindow_h
#define GtkOptionsDialogWindow_h

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// GTK's own types, declared as GTK declares them, so that this header needs no GTK header.
typedef struct _GtkBuilder GtkBuilder;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkToggleButton GtkToggleButton;

namespace Orbel {

class DeTessmarQuorvaneOptionsDialogWindowController;
struct OptionsDialogControlValues;

/// The options dialog's window in GTK: loaded from the GtkBuilder file "QuorvaneOptionsDialog.ui"
/// in the plug-in's resources, filled from its controller and bound to it, so that every control
/// action reaches the controller as a plain value and the controls then show what the
/// controller holds. Everything here runs on the GTK thread (GtkDialogThread).
class GtkOptionsDialogWindow {
public:
    using Controller = DeTessmarQuorvaneOptionsDialogWindowController;

    static constexpr const char* kWindowDescriptionFileName = "QuorvaneOptionsDialog.ui";

    /// Brings the controller's window to the front, loading and filling it first when it has
    /// none. A controller the holder has forgotten is not shown again: the holder's is.
    static void show(const std::shared_ptr<Controller>& controller);
    /// Closes the open window, as the user would.
    static void closeAll();
    /// The builder of the open window (null when none), for tests that work the controls.
    static GtkBuilder* getOpenWindowBuilder();

    /// The radio groups, each a column of rows named "<group>Row0", "<group>Row1".
    enum RadioGroup : int32_t {
        kShowCoverGroup = 0,
        kShowTrackInfoGroup = 1,
        kLyricsAlignmentGroup = 2,
        kShowLyricsGroup = 3,
        kNumberOfRadioGroups = 4
    };
    static constexpr int32_t kRowsPerRadioGroup = 2;

    /// The check boxes, each bound to one controller operation and one control value.
    static constexpr std::size_t kNumberOfCheckBoxes = 6;

private:
    struct RadioBinding {
        GtkOptionsDialogWindow* window;
        RadioGroup group;
        int32_t row;
    };
    struct CheckBoxBinding {
        GtkOptionsDialogWindow* window;
        std::size_t checkBox;  // index into the table of check boxes
    };

    GtkOptionsDialogWindow(std::shared_ptr<Controller> aController, GtkBuilder* aBuilder);
    ~GtkOptionsDialogWindow();
    GtkOptionsDialogWindow(const GtkOptionsDialogWindow&) = delete;
    GtkOptionsDialogWindow& operator=(const GtkOptionsDialogWindow&) = delete;

    static GtkBuilder* loadWindowDescription();
    void connectControls();
    void fillControls();
    void applyControlValues(const OptionsDialogControlValues& values);
    GtkWidget* widget(const char* identifier) const;
    GtkToggleButton* radioRow(RadioGroup group, int32_t row) const;
    void selectRadioRow(RadioGroup group, int32_t row);
    bool ignoresSignals() const { return updatingControls || closing; }

    std::shared_ptr<Controller> controller;
    GtkBuilder* builder;
    GtkWidget* window;
    /// Set while the controls are being set from the controller: their signals are not actions.
    bool updatingControls = false;
    /// Set once the window is being destroyed: what its children still emit is ignored.
    bool closing = false;
    std::array<RadioBinding, kNumberOfRadioGroups * kRowsPerRadioGroup> radioBindings{};
    std::array<CheckBoxBinding, kNumberOfCheckBoxes> checkBoxBindings{};

    friend struct GtkOptionsDialogSignals;

    static GtkOptionsDialogWindow* openWindow;
};

}  // namespace Orbel

#endif
