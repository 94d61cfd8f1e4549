#ifndef OptionsDialogWindowController_h
#define OptionsDialogWindowController_h

#include <cstdint>
#include <string>

namespace Orbel {

/// A colour as a colour chooser gives it: components from 0.0 to 1.0.
struct OptionsDialogColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;
};

/// A font as the dialog shows and stores it: a family name and a whole number of points.
struct OptionsDialogFont {
    std::string family;
    uint16_t pointSize = 0;
    /// Whether the font system lists the family; a missing font is shown as "---".
    bool isInstalled = false;
};

/// What the dialog's controls show. The controller fills it from the preferences when the
/// window has loaded and keeps it up to date with every action; the toolkit layer copies it into
/// the controls.
struct OptionsDialogControlValues {
    std::string aboutTitle;
    std::string aboutText;
    int32_t coverArtEffectItem = 0;
    bool reflectionChecked = false;
    /// The reflection applies to the plain effect only: hidden for every other item.
    bool reflectionVisible = true;
    /// Every effect answers the music's beat with a short accent.
    bool beatAccentChecked = false;
    /// A track without a cover gets one painted from its names.
    bool generatedCoverArtChecked = true;
    /// Missing covers and lyrics are asked for on the web.
    bool onlineCoverArtChecked = false;
    bool onlineLyricsChecked = false;
    int32_t showCoverRow = 0;
    OptionsDialogFont trackInfoFont;
    std::string trackInfoFontNameText;
    OptionsDialogColor trackInfoColor;
    int32_t showTrackInfoRow = 0;
    OptionsDialogFont lyricsFont;
    std::string lyricsFontNameText;
    OptionsDialogColor lyricsColor;
    /// kRowAsDescribed: the group stays as the window description has it.
    int32_t lyricsAlignmentRow = 0;
    int32_t showLyricsRow = 0;
    bool checkForUpdate = true;
    int32_t selectedPane = 0;
    /// The panes stay hidden until every control is filled and the pane is chosen.
    bool tabViewVisible = false;
};

/// The options dialog's logic without a toolkit: it fills the controls from the preferences and
/// turns every control action (given as a plain value: an item index, a row, a flag, a font, a
/// colour) into preference writes, stores them at once and then announces the change with a
/// notification, so that the running visualizer follows before the dialog closes. The toolkit
/// layer (source/linux/) binds the controls to these operations; all of them run on the one
/// thread of that layer.
class DeTessmarQuorvaneOptionsDialogWindowController {
public:
    /// Which font a font chooser edits.
    enum FontTarget : int32_t { kTrackInfoFontTarget = 0, kLyricsFontTarget = 1 };

    /// The effect names of the effect list's items, in item order ("Plasma" is not offered).
    static constexpr int32_t kNumberOfEffectItems = 6;
    static const char* const kEffectItemNames[kNumberOfEffectItems];
    /// Size of the data block of the effect notification: the name and its NUL, zero-padded.
    static constexpr uint32_t kEffectNameBlockSize = 256;
    static constexpr int32_t kRowAsDescribed = -1;
    static constexpr const char* kAboutTitle = "Quorvane";
    static constexpr const char* kNoFontText = "---";

    DeTessmarQuorvaneOptionsDialogWindowController() = default;
    DeTessmarQuorvaneOptionsDialogWindowController(const DeTessmarQuorvaneOptionsDialogWindowController&) = delete;
    DeTessmarQuorvaneOptionsDialogWindowController& operator=(const DeTessmarQuorvaneOptionsDialogWindowController&) =
        delete;

    /// Reads every control's value from the preferences. numberOfPanes: how many panes the
    /// window has; a stored pane outside them selects the first.
    const OptionsDialogControlValues& windowDidLoad(int32_t numberOfPanes);
    const OptionsDialogControlValues& getControlValues() const { return controlValues; }

    void tabViewDidSelectTabViewItem(int32_t paneIndex);
    void selectCoverArtEffect(int32_t item);
    void toggleCheckForUpdateOnStartup(bool on);
    void toggleReflectCoverArtEffect(bool on);
    void toggleBeatAccent(bool on);
    void toggleGeneratedCoverArt(bool on);
    /// Read by the player, which looks the covers up, from its next track on.
    void toggleOnlineCoverArt(bool on);
    void toggleOnlineLyrics(bool on);
    void showCoverArt(int32_t row);
    void showTrackInfo(int32_t row);
    void showLyrics(int32_t row);
    void changeLyricsAlignment(int32_t row);

    /// The font a font chooser opens with for the target (its family empty when none is stored
    /// or installed); it becomes the font being edited.
    const OptionsDialogFont& selectFont(FontTarget target);
    /// The chooser's result: family null when it gave none (logged, nothing changes). The size
    /// keeps its whole points only.
    void changeTrackInfoFont(const char* family, double pointSize);
    void changeLyricsFont(const char* family, double pointSize);
    /// The colour chooser's result, null when it gave none (logged, nothing changes).
    void changeTrackInfoFontColor(const OptionsDialogColor* color);
    void changeLyricsFontColor(const OptionsDialogColor* color);
    /// All four corners of the track info gradient get the colour, opaque.
    void setTrackInfoFontColorPrefsWithColor(const OptionsDialogColor& color);
    void setTrackLyricsFontColorPrefsWithColor(const OptionsDialogColor& color);

    /// The window is closing: the holder forgets this controller, so the next request builds a
    /// dialog that reads the preferences afresh.
    void windowWillClose();

    /// The effect item that shows the effect name; 0 for a name not offered.
    static int32_t effectItemOfName(const char* name);
    /// The effect name of an item; "None" for an item outside 1 to 5.
    static const char* effectNameOfItem(int32_t item);
    /// "<family>, <size> pt." for an installed font, else "---".
    static std::string fontNameText(const OptionsDialogFont& font);
    /// The font system's answer for a stored family name at a size.
    static OptionsDialogFont lookUpFont(const char* family, int32_t pointSize);

private:
    void changeFont(FontTarget target, const char* family, double pointSize, const char* operationName);

    OptionsDialogControlValues controlValues;
    /// The font being edited in a font chooser.
    OptionsDialogFont currFont;
};

}  // namespace Orbel

#endif
