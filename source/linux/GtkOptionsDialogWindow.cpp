/*
 * Builds the options dialog from a GtkBuilder description, connects its controls to a controller
 * and shows the values that controller holds. show() loads and checks the description first, then
 * connects the signals, fills the controls and presents the window, which is registered in
 * openWindow. A user's choice goes from a signal handler to one controller operation; the effect,
 * font and color handlers then write all values back through applyControlValues. Closing runs
 * windowDestroyed, which tells the controller and leaves the deletion to the main loop.
 */
#include "GtkOptionsDialogWindow.h"

#include <gtk/gtk.h>

#include <string>

#include "OptionsDialogWindowController.h"
#include "VisualConfigurationDialog.h"
#include "VisualErrorHandling.h"
#include "VisualFile.h"
#include "VisualString.h"

namespace Orbel {

// Set by show() and cleared by windowDestroyed. No lock guards it, so whatever reads it or closes
// the window must run on the thread that runs GTK.
GtkOptionsDialogWindow* GtkOptionsDialogWindow::openWindow = nullptr;

namespace {

constexpr const char* kWindowId = "optionsDialogWindow";
constexpr const char* kTabViewId = "tabView";
// Indexed by RadioGroup, so the order must be that of the enumeration; otherwise a row would call
// the operation of another group.
constexpr const char* kRadioGroupIds[GtkOptionsDialogWindow::kNumberOfRadioGroups] = {
    "showCoverRadioButtonMatrix", "showTrackInfoRadioButtonMatrix", "lyricsAlignmentRadioButtonMatrix",
    "showLyricsRadioButtonMatrix"};

/// Every control the dialog binds, with the GTK type it must have.
struct RequiredControl {
    const char* identifier;
    // A function rather than a value, since GTK hands out its type numbers at run time.
    GType (*type)();
};
// widget() passes on whatever the builder finds, so a control used by name belongs in this table:
// if it is missing or of another type, the dialog does not open, instead of failing halfway
// through a fill. Check boxes and radio rows are checked apart, from their own tables.
const RequiredControl kRequiredControls[] = {
    {kWindowId, gtk_window_get_type},
    {kTabViewId, gtk_notebook_get_type},
    {"aboutTitleField", gtk_label_get_type},
    {"aboutTextField", gtk_label_get_type},
    {"trackInfoFontNameTextField", gtk_label_get_type},
    {"trackInfoFontSelectionButton", gtk_font_button_get_type},
    {"lyricsFontNameTextField", gtk_label_get_type},
    {"lyricsFontSelectionButton", gtk_font_button_get_type},
    {"coverArtEffectPopUpButton", gtk_combo_box_get_type},
    {"trackInfoColorWell", gtk_color_button_get_type},
    {"trackLyricsColorWell", gtk_color_button_get_type},
};

/// A check box with the controller operation its toggle calls and the value that shows it.
struct CheckBox {
    const char* identifier;
    void (GtkOptionsDialogWindow::Controller::*toggle)(bool);
    bool OptionsDialogControlValues::*checked;
};
using Controller = GtkOptionsDialogWindow::Controller;
using Values = OptionsDialogControlValues;
// A CheckBoxBinding carries a position in this table, and checkBoxToggled finds the operation by
// it. Fewer entries than kNumberOfCheckBoxes would still compile and leave null identifiers at the
// end.
const CheckBox kCheckBoxes[GtkOptionsDialogWindow::kNumberOfCheckBoxes] = {
    {"coverArtReflectionCheckBox", &Controller::toggleReflectCoverArtEffect, &Values::reflectionChecked},
    {"beatAccentCheckBox", &Controller::toggleBeatAccent, &Values::beatAccentChecked},
    {"generatedCoverArtCheckBox", &Controller::toggleGeneratedCoverArt, &Values::generatedCoverArtChecked},
    {"onlineCoverArtCheckBox", &Controller::toggleOnlineCoverArt, &Values::onlineCoverArtChecked},
    {"onlineLyricsCheckBox", &Controller::toggleOnlineLyrics, &Values::onlineLyricsChecked},
    {"checkForUpdateOnStartupCheckBoxButton", &Controller::toggleCheckForUpdateOnStartup, &Values::checkForUpdate},
};

// Group 0 and row 1 give "showCoverRadioButtonMatrixRow1"; the window description must name its
// radio buttons this way, with rows counted from 0.
std::string radioRowId(GtkOptionsDialogWindow::RadioGroup group, int32_t row) {
    return std::string(kRadioGroupIds[group]) + "Row" + std::to_string(row);
}

// Stops at the first control that fails, so the log names one even when several are missing.
bool hasAllControls(GtkBuilder* builder) {
    for (const RequiredControl& control : kRequiredControls) {
        GObject* object = gtk_builder_get_object(builder, control.identifier);
        if (!object || !G_TYPE_CHECK_INSTANCE_TYPE(object, control.type())) {
            writeLogFormat("Err: The options dialog's window description has no %s", control.identifier);
            return false;
        }
    }
    for (const CheckBox& checkBox : kCheckBoxes) {
        GObject* object = gtk_builder_get_object(builder, checkBox.identifier);
        if (!object || !GTK_IS_CHECK_BUTTON(object)) {
            writeLogFormat("Err: The options dialog's window description has no %s", checkBox.identifier);
            return false;
        }
    }
    // Every group is expected to have the same number of rows; a group with fewer in the window
    // description fails here.
    for (int32_t group = 0; group < GtkOptionsDialogWindow::kNumberOfRadioGroups; ++group)
        for (int32_t row = 0; row < GtkOptionsDialogWindow::kRowsPerRadioGroup; ++row) {
            const std::string identifier = radioRowId(static_cast<GtkOptionsDialogWindow::RadioGroup>(group), row);
            GObject* object = gtk_builder_get_object(builder, identifier.c_str());
            if (!object || !GTK_IS_RADIO_BUTTON(object)) {
                writeLogFormat("Err: The options dialog's window description has no %s", identifier.c_str());
                return false;
            }
        }
    return true;
}

// On failure path is left as it was, so it may be used only after a true answer.
bool resourcesFilePath(const char* fileName, std::string& path) {
    VisualFile folder;
    VisualString folderPath;
    if (!folder.initWithResourcesDirectory() || !folder.getFilePath(folderPath)) return false;
    path = std::string(folderPath.getUtf8Representation()) + "/" + fileName;
    return true;
}

OptionsDialogColor colorOfRGBA(const GdkRGBA& rgba) {
    OptionsDialogColor color;
    color.red = rgba.red;
    color.green = rgba.green;
    color.blue = rgba.blue;
    color.alpha = rgba.alpha;
    return color;
}

GdkRGBA rgbaOfColor(const OptionsDialogColor& color) { return GdkRGBA{color.red, color.green, color.blue, color.alpha}; }

void setFontChooserFont(GtkWidget* chooser, const OptionsDialogFont& font) {
    if (!font.isInstalled) return;  // the chooser opens with what it had
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.family.c_str());
    // Pango counts sizes in units of 1/PANGO_SCALE point, with PANGO_SCALE 1024: 12 points become
    // 12288. The cast comes before the multiplication, so only whole points are set.
    pango_font_description_set_size(description, static_cast<gint>(font.pointSize) * PANGO_SCALE);
    gtk_font_chooser_set_font_desc(GTK_FONT_CHOOSER(chooser), description);
    // The chooser keeps a copy of its own, so the description is freed here.
    pango_font_description_free(description);
}

}  // namespace

/// The signal handlers: each turns a control's signal into one controller operation and then
/// shows in the controls what the controller holds.
struct GtkOptionsDialogSignals {
    using Window = GtkOptionsDialogWindow;
    using Controller = Window::Controller;

    // The index comes from the signal because the notebook still reports the old page as current
    // while this handler runs.
    static void paneSelected(GtkNotebook*, GtkWidget*, guint paneIndex, gpointer data) {
        auto* self = static_cast<Window*>(data);
        if (self->ignoresSignals()) return;
        self->controller->tabViewDidSelectTabViewItem(static_cast<int32_t>(paneIndex));
    }

    static void effectChosen(GtkComboBox* comboBox, gpointer data) {
        auto* self = static_cast<Window*>(data);
        if (self->ignoresSignals()) return;
        // The index is -1 when no item is active, and it is passed on as it is.
        self->controller->selectCoverArtEffect(gtk_combo_box_get_active(comboBox));
        // All controls are refreshed, not just this one, since the values also say whether the
        // reflection check box is visible.
        self->applyControlValues(self->controller->getControlValues());
    }

    static void checkBoxToggled(GtkToggleButton* button, gpointer data) {
        // The data is a binding, not the window as in the handlers above: one function serves all
        // check boxes, and the binding tells which one was toggled. Nothing is written back, as
        // the button already shows its new state.
        auto* binding = static_cast<Window::CheckBoxBinding*>(data);
        Window* self = binding->window;
        if (self->ignoresSignals()) return;
        ((*self->controller).*kCheckBoxes[binding->checkBox].toggle)(gtk_toggle_button_get_active(button));
    }

    static void radioRowToggled(GtkToggleButton* button, gpointer data) {
        auto* binding = static_cast<Window::RadioBinding*>(data);
        Window* self = binding->window;
        // A radio group emits for the row turned off too; only the row turned on is a choice.
        if (self->ignoresSignals() || !gtk_toggle_button_get_active(button)) return;
        Controller& controller = *self->controller;
        // The row is passed on as the zero-based number it has in the control's identifier.
        switch (binding->group) {
            case Window::kShowCoverGroup: controller.showCoverArt(binding->row); break;
            case Window::kShowTrackInfoGroup: controller.showTrackInfo(binding->row); break;
            case Window::kLyricsAlignmentGroup: controller.changeLyricsAlignment(binding->row); break;
            case Window::kShowLyricsGroup: controller.showLyrics(binding->row); break;
            default: break;
        }
    }

    static void fontChosen(GtkFontButton* button, gpointer data) {
        auto* self = static_cast<Window*>(data);
        if (self->ignoresSignals()) return;
        // Both font buttons share this handler; any button but the track info one counts as the
        // lyrics button.
        const bool trackInfo = GTK_WIDGET(button) == self->widget("trackInfoFontSelectionButton");
        // The description belongs to the caller and may be null; the controller then gets a null
        // family and size 0.
        PangoFontDescription* description = gtk_font_chooser_get_font_desc(GTK_FONT_CHOOSER(button));
        const char* family = description ? pango_font_description_get_family(description) : nullptr;
        const double size = description ? static_cast<double>(pango_font_description_get_size(description)) / PANGO_SCALE : 0.0;
        if (trackInfo)
            self->controller->changeTrackInfoFont(family, size);
        else
            self->controller->changeLyricsFont(family, size);
        // The family name points into the description, so it may be freed only after the
        // controller has been called.
        if (description) pango_font_description_free(description);
        self->applyControlValues(self->controller->getControlValues());
        // The chooser shows what was stored: whole points.
        const Controller::FontTarget target = trackInfo ? Controller::kTrackInfoFontTarget : Controller::kLyricsFontTarget;
        // Setting the font from code emits no "font-set", so this does not lead back into the
        // handler.
        setFontChooserFont(GTK_WIDGET(button), self->controller->selectFont(target));
    }

    static void colorChosen(GtkColorButton* button, gpointer data) {
        auto* self = static_cast<Window*>(data);
        if (self->ignoresSignals()) return;
        GdkRGBA rgba;
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &rgba);
        const OptionsDialogColor color = colorOfRGBA(rgba);
        // As with the fonts, one handler serves both color wells, and the sender decides which
        // color changes.
        if (GTK_WIDGET(button) == self->widget("trackInfoColorWell"))
            self->controller->changeTrackInfoFontColor(&color);
        else
            self->controller->changeLyricsFontColor(&color);
        self->applyControlValues(self->controller->getControlValues());
    }

    /// The window closes: the holder forgets the controller; the window and its builder go in
    /// an idle moment, after every handler of this destruction has run.
    static void windowDestroyed(GtkWidget*, gpointer data) {
        auto* self = static_cast<Window*>(data);
        // GTK may emit "destroy" more than once for a widget. The flag lets the controller be told
        // once and the deletion be queued once; a second idle call would delete the window twice.
        if (self->closing) return;
        self->closing = true;
        self->controller->windowWillClose();
        if (Window::openWindow == self) Window::openWindow = nullptr;
        // Handlers still to run hold pointers to this object or to its bindings, so it has to
        // outlive the signal. runThread goes on iterating the context after its main loop has
        // quit, so a deletion queued just before the end still runs.
        g_idle_add(
            [](gpointer windowToDelete) -> gboolean {
                delete static_cast<Window*>(windowToDelete);
                return G_SOURCE_REMOVE;
            },
            self);
    }
};

// Takes over the caller's reference to the builder. The window is looked up through the builder,
// so the builder has to be declared before it in the class, as members are initialised in that
// order.
GtkOptionsDialogWindow::GtkOptionsDialogWindow(std::shared_ptr<Controller> aController, GtkBuilder* aBuilder)
    : controller(std::move(aController)), builder(aBuilder), window(widget(kWindowId)) {}

// The builder's references keep the widgets' memory valid until here, even after the window was
// destroyed.
GtkOptionsDialogWindow::~GtkOptionsDialogWindow() { g_object_unref(builder); }

void GtkOptionsDialogWindow::show(const std::shared_ptr<Controller>& controller) {
    if (!controller) return;
    // The same controller means the same dialog: it is brought to the front and keeps its state
    // instead of being loaded again.
    if (openWindow && openWindow->controller == controller) {
        gtk_window_present(GTK_WINDOW(openWindow->window));
        return;
    }
    if (controller != VisualConfigurationDialog::getOptionsDialogWindowController()) {
        // Asked for before its window closed: the holder has a fresh controller by now.
        VisualConfigurationDialog::show();
        return;
    }
    // Loaded before an older window is closed, so a failed load leaves that window on the screen.
    GtkBuilder* builder = loadWindowDescription();
    if (!builder) {
        writeLog("DeTessmarQuorvaneOptionsDialogWindowController - init: err: failed to init");
        VisualConfigurationDialog::resetOptionsDialogWindowController();
        return;
    }
    // windowDestroyed runs inside this call and clears openWindow; the old object itself is
    // deleted later, when the loop is idle.
    if (openWindow) gtk_widget_destroy(openWindow->window);
    openWindow = new GtkOptionsDialogWindow(controller, builder);
    // The signals are live before the first fill, which works because applyControlValues marks its
    // own changes. Presenting comes last, so that the window appears with its values.
    openWindow->connectControls();
    openWindow->fillControls();
    gtk_window_present(GTK_WINDOW(openWindow->window));
}

// Goes through windowDestroyed like a close by the user, so the controller is told and a second
// call finds nothing to close.
void GtkOptionsDialogWindow::closeAll() {
    if (openWindow) gtk_widget_destroy(openWindow->window);
}

// The builder stays the window's: no reference is added, and the pointer must not be kept beyond
// the window's life.
GtkBuilder* GtkOptionsDialogWindow::getOpenWindowBuilder() { return openWindow ? openWindow->builder : nullptr; }

// The caller owns the returned builder. On each failure the log or the null answer is all that
// remains: what was created here is released first.
GtkBuilder* GtkOptionsDialogWindow::loadWindowDescription() {
    std::string path;
    if (!resourcesFilePath(kWindowDescriptionFileName, path)) return nullptr;
    GtkBuilder* builder = gtk_builder_new();
    GError* error = nullptr;
    if (!gtk_builder_add_from_file(builder, path.c_str(), &error)) {
        writeLogFormat("Err: The options dialog's window description %s cannot be loaded: %s", path.c_str(),
                       error ? error->message : "unknown error");
        if (error) g_error_free(error);
        g_object_unref(builder);
        return nullptr;
    }
    if (!hasAllControls(builder)) {
        // GTK itself holds a reference to a toplevel window, so releasing the builder alone would
        // leave the window behind. It is tested again because it may be the very control that was
        // missing or of the wrong type.
        if (GObject* window = gtk_builder_get_object(builder, kWindowId); window && GTK_IS_WIDGET(window))
            gtk_widget_destroy(GTK_WIDGET(window));
        g_object_unref(builder);
        return nullptr;
    }
    return builder;
}

// Meant for identifiers that hasAllControls has checked; there is no null check here or in the
// callers.
GtkWidget* GtkOptionsDialogWindow::widget(const char* identifier) const {
    return GTK_WIDGET(gtk_builder_get_object(builder, identifier));
}

GtkToggleButton* GtkOptionsDialogWindow::radioRow(RadioGroup group, int32_t row) const {
    return GTK_TOGGLE_BUTTON(widget(radioRowId(group, row).c_str()));
}

void GtkOptionsDialogWindow::connectControls() {
    using Signals = GtkOptionsDialogSignals;
    g_signal_connect(window, "destroy", G_CALLBACK(Signals::windowDestroyed), this);
    g_signal_connect(widget(kTabViewId), "switch-page", G_CALLBACK(Signals::paneSelected), this);
    g_signal_connect(widget("coverArtEffectPopUpButton"), "changed", G_CALLBACK(Signals::effectChosen), this);
    for (std::size_t index = 0; index < kNumberOfCheckBoxes; ++index) {
        // GTK keeps the address of this element as the handler's data, so the bindings are
        // members, which stay in place as long as the window object does.
        checkBoxBindings[index] = CheckBoxBinding{this, index};
        g_signal_connect(widget(kCheckBoxes[index].identifier), "toggled", G_CALLBACK(Signals::checkBoxToggled),
                         &checkBoxBindings[index]);
    }
    for (const char* identifier : {"trackInfoFontSelectionButton", "lyricsFontSelectionButton"})
        g_signal_connect(widget(identifier), "font-set", G_CALLBACK(Signals::fontChosen), this);
    for (const char* identifier : {"trackInfoColorWell", "trackLyricsColorWell"})
        g_signal_connect(widget(identifier), "color-set", G_CALLBACK(Signals::colorChosen), this);
    // Runs on across the groups: a row's binding is at group * kRowsPerRadioGroup + row, so row 0
    // of group 1 follows the last row of group 0.
    std::size_t index = 0;
    for (int32_t group = 0; group < kNumberOfRadioGroups; ++group)
        for (int32_t row = 0; row < kRowsPerRadioGroup; ++row, ++index) {
            radioBindings[index] = RadioBinding{this, static_cast<RadioGroup>(group), row};
            g_signal_connect(radioRow(static_cast<RadioGroup>(group), row), "toggled",
                             G_CALLBACK(Signals::radioRowToggled), &radioBindings[index]);
        }
}

void GtkOptionsDialogWindow::fillControls() {
    GtkNotebook* tabView = GTK_NOTEBOOK(widget(kTabViewId));
    const OptionsDialogControlValues& values = controller->windowDidLoad(gtk_notebook_get_n_pages(tabView));
    applyControlValues(values);
    // The font choosers open with the stored fonts.
    setFontChooserFont(widget("trackInfoFontSelectionButton"), controller->selectFont(Controller::kTrackInfoFontTarget));
    setFontChooserFont(widget("lyricsFontSelectionButton"), controller->selectFont(Controller::kLyricsFontTarget));
}

// The range check also keeps radioRow from asking for an identifier that no control has. Only the
// chosen row is switched on; GTK switches off the other row of the group.
void GtkOptionsDialogWindow::selectRadioRow(RadioGroup group, int32_t row) {
    if (row < 0 || row >= kRowsPerRadioGroup) return;  // left as the window description has it
    gtk_toggle_button_set_active(radioRow(group, row), TRUE);
}

void GtkOptionsDialogWindow::applyControlValues(const OptionsDialogControlValues& values) {
    // GTK emits "changed", "toggled" and "switch-page" for changes made by code as well. Without
    // this mark, showing the values would call the controller as if the user had chosen them.
    updatingControls = true;
    gtk_label_set_text(GTK_LABEL(widget("aboutTitleField")), values.aboutTitle.c_str());
    gtk_label_set_text(GTK_LABEL(widget("aboutTextField")), values.aboutText.c_str());
    gtk_combo_box_set_active(GTK_COMBO_BOX(widget("coverArtEffectPopUpButton")), values.coverArtEffectItem);
    for (const CheckBox& checkBox : kCheckBoxes)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget(checkBox.identifier)), values.*checkBox.checked);
    // The box gets its checked state above even while hidden, so it is right when an effect makes
    // it visible again.
    gtk_widget_set_visible(widget("coverArtReflectionCheckBox"), values.reflectionVisible);
    selectRadioRow(kShowCoverGroup, values.showCoverRow);
    gtk_label_set_text(GTK_LABEL(widget("trackInfoFontNameTextField")), values.trackInfoFontNameText.c_str());
    const GdkRGBA trackInfoColor = rgbaOfColor(values.trackInfoColor);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(widget("trackInfoColorWell")), &trackInfoColor);
    selectRadioRow(kShowTrackInfoGroup, values.showTrackInfoRow);
    gtk_label_set_text(GTK_LABEL(widget("lyricsFontNameTextField")), values.lyricsFontNameText.c_str());
    const GdkRGBA lyricsColor = rgbaOfColor(values.lyricsColor);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(widget("trackLyricsColorWell")), &lyricsColor);
    selectRadioRow(kLyricsAlignmentGroup, values.lyricsAlignmentRow);
    selectRadioRow(kShowLyricsGroup, values.showLyricsRow);
    GtkWidget* tabView = widget(kTabViewId);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(tabView), values.selectedPane);
    gtk_widget_set_visible(tabView, values.tabViewVisible);
    // Nothing resets the mark but this line, so a return added above it would leave it set after
    // the fill.
    updatingControls = false;
}

}  // namespace Orbel
