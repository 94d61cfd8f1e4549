/*
 * Connects the controls of the options dialog with the stored preferences and the running
 * visualizer. windowDidLoad reads the preferences into controlValues, the one set of values the
 * window is filled from, and the action methods keep that set in step with what the user does. A
 * typical action updates controlValues, writes the preference, stores it and then posts a
 * notification; a few post nothing. Fonts and effects are translated by small lookup helpers,
 * which turn unknown names and out-of-range numbers into defined results. Font and colour changes
 * without a family or colour are logged and dropped.
 */
#include "OptionsDialogWindowController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "VisualConfigurationDialog.h"
#include "VisualErrorHandling.h"
#include "VisualNotification.h"
#include "VisualPreferences.h"
#include "VisualTextRenderer.h"

namespace Orbel {

// The position is the menu item and the text is what gets stored and posted. Changing a text makes
// a stored preference of the old name fall back to item 0; reordering changes which effect an item
// selects.
const char* const DeTessmarQuorvaneOptionsDialogWindowController::kEffectItemNames[kNumberOfEffectItems] = {
    "None", "Flag", "Cuboid", "Kaleidoscope", "Vertigo", "Slide"};

namespace {

using Prefs = VisualPreferences;

constexpr const char* kAboutText =
    "Version 2.1.8\n"
    "A music visualizer: the album cover, the track title and the lyrics of the playing track.\n"
    "Every change here is stored at once and shown at once.";

constexpr int32_t kShowRow = 0;
constexpr int32_t kCenterAlignmentRow = 0;
constexpr int32_t kLeftAlignmentRow = 1;
constexpr const char* kCenterAlignment = "center";
constexpr const char* kLeftAlignment = "left";

/// Radio groups: row 0 shows, every other row hides.
bool rowHides(int32_t row) { return row != kShowRow; }
// Together with rowHides this also normalises: row 2 hides, and the hidden flag comes back as row
// 1, the value kept in controlValues.
int32_t rowOfHiddenFlag(bool hidden) { return hidden ? 1 : kShowRow; }

/// Every action stores before it posts, so a handler of the notification reads the new value.
void store() { Prefs::storeValues(); }

// The buffer starts zeroed, so the result is an empty string if the lookup writes nothing into it.
std::string charValue(Prefs::PreferenceKeyChar key) {
    char value[Prefs::kPrefCharValueBufferSize] = {0};
    Prefs::getValue(key, value);
    return value;
}

/// Whole points, the fraction dropped, within what the preference holds.
uint16_t wholePoints(double pointSize) {
    if (!(pointSize > 0.0)) return 0;
    if (pointSize >= std::numeric_limits<uint16_t>::max()) return std::numeric_limits<uint16_t>::max();
    return static_cast<uint16_t>(std::floor(pointSize));
}

// Alpha is passed in, not read, because the track info colour is treated as opaque while the
// lyrics colour has an alpha preference of its own.
OptionsDialogColor colorOfPrefs(Prefs::PreferenceKeyFloat red, Prefs::PreferenceKeyFloat green,
                                Prefs::PreferenceKeyFloat blue, double alpha) {
    OptionsDialogColor color;
    color.red = Prefs::getValue(red);
    color.green = Prefs::getValue(green);
    color.blue = Prefs::getValue(blue);
    color.alpha = alpha;
    return color;
}

// Keys are matched by position: red, green, blue, alpha. The reference to an array of four refuses
// a shorter list at compile time. Alpha is separate so that a caller can override the colour's
// own.
void setColorPrefs(const Prefs::PreferenceKeyFloat (&keys)[4], const OptionsDialogColor& color, double alpha) {
    Prefs::setValue(keys[0], static_cast<float>(color.red));
    Prefs::setValue(keys[1], static_cast<float>(color.green));
    Prefs::setValue(keys[2], static_cast<float>(color.blue));
    Prefs::setValue(keys[3], static_cast<float>(alpha));
}

}  // namespace

const OptionsDialogControlValues& DeTessmarQuorvaneOptionsDialogWindowController::windowDidLoad(
    int32_t numberOfPanes) {
    // This must stay a reference. The caller receives controlValues itself, so later actions show
    // through the returned reference, which lasts as long as the controller.
    OptionsDialogControlValues& values = controlValues;
    values.aboutTitle = kAboutTitle;
    values.aboutText = kAboutText;

    values.coverArtEffectItem = effectItemOfName(charValue(Prefs::kCoverArtEffectPref).c_str());
    values.reflectionChecked = Prefs::getValue(Prefs::kShowReflectionCoverArtPref);
    // Reflection is offered only with item 0, \"None\"; selectCoverArtEffect applies the same
    // rule, so change both together. The checkbox keeps its stored state while hidden.
    values.reflectionVisible = values.coverArtEffectItem == 0;
    values.beatAccentChecked = Prefs::getValue(Prefs::kBeatAccentPref);
    values.generatedCoverArtChecked = Prefs::getValue(Prefs::kGeneratedCoverArtPref);
    values.onlineCoverArtChecked = Prefs::getValue(Prefs::kOnlineCoverArtPref);
    values.onlineLyricsChecked = Prefs::getValue(Prefs::kOnlineLyricsPref);
    values.showCoverRow = rowOfHiddenFlag(Prefs::getValue(Prefs::kHideCoverArtPref));

    values.trackInfoFont =
        lookUpFont(charValue(Prefs::kTrackInfoFont).c_str(), Prefs::getValue(Prefs::kTrackInfoFontSize));
    // The top left corner stands for the whole gradient: colours chosen in this dialog are written
    // to the four corners alike.
    values.trackInfoColor = colorOfPrefs(Prefs::kTrackInfoTextureColorTopLeftRed, Prefs::kTrackInfoTextureColorTopLeftGreen,
                                         Prefs::kTrackInfoTextureColorTopLeftBlue, 1.0);
    values.trackInfoFontNameText = fontNameText(values.trackInfoFont);
    values.showTrackInfoRow = rowOfHiddenFlag(Prefs::getValue(Prefs::kHideTrackInfoPref));

    values.lyricsFont =
        lookUpFont(charValue(Prefs::kTrackLyricsFont).c_str(), Prefs::getValue(Prefs::kTrackLyricsFontSize));
    values.lyricsColor = colorOfPrefs(Prefs::kTrackLyricsFontColorRedFloat, Prefs::kTrackLyricsFontColorGreenFloat,
                                      Prefs::kTrackLyricsFontColorBlueFloat,
                                      Prefs::getValue(Prefs::kTrackLyricsFontColorAlphaFloat));
    values.lyricsFontNameText = fontNameText(values.lyricsFont);

    const std::string alignment = charValue(Prefs::kTrackLyricsAlignment);
    // The stored word must match exactly. Anything but the two known words selects neither row and
    // yields kRowAsDescribed, and the preference is left as it is.
    values.lyricsAlignmentRow = alignment == kCenterAlignment ? kCenterAlignmentRow
                                : alignment == kLeftAlignment ? kLeftAlignmentRow
                                                              : kRowAsDescribed;
    values.showLyricsRow = rowOfHiddenFlag(Prefs::getValue(Prefs::kHideLyricsPref));
    values.checkForUpdate = Prefs::getValue(Prefs::kCheckForUpdate);

    // Any pane the window has is restored, the last one included: the user finds the dialog as
    // it was left.
    const int32_t pane = Prefs::getValue(Prefs::kPreferencePane);
    // With five panes the valid indexes are 0 to 4; a stored -1 or 5 opens pane 0. The check sits
    // here because the selection handler stores the index it is given unchecked.
    values.selectedPane = (pane >= 0 && pane < numberOfPanes) ? pane : 0;
    values.tabViewVisible = true;
    return values;
}

void DeTessmarQuorvaneOptionsDialogWindowController::tabViewDidSelectTabViewItem(int32_t paneIndex) {
    controlValues.selectedPane = paneIndex;
    Prefs::setValue(Prefs::kPreferencePane, paneIndex);
    store();
}

// An item outside the menu becomes \"None\" before anything is stored, so controlValues, the
// preference and the notification agree on one name.
void DeTessmarQuorvaneOptionsDialogWindowController::selectCoverArtEffect(int32_t item) {
    const char* name = effectNameOfItem(item);
    controlValues.coverArtEffectItem = effectItemOfName(name);
    controlValues.reflectionVisible = controlValues.coverArtEffectItem == 0;
    Prefs::setValue(Prefs::kCoverArtEffectPref, name);
    store();
    char block[kEffectNameBlockSize] = {0};
    // The name is cut to fit if necessary and stays terminated. The notification is given the full
    // block size, not the length of the name, and the bytes after the name are zero.
    std::snprintf(block, sizeof(block), "%s", name);
    VisualNotification notification;
    notification.setKey(kCoverArtEffectMsg);
    notification.setData(block, sizeof(block));
    notification.post();
}

void DeTessmarQuorvaneOptionsDialogWindowController::toggleCheckForUpdateOnStartup(bool on) {
    controlValues.checkForUpdate = on;
    Prefs::setValue(Prefs::kCheckForUpdate, on);
    store();
}

void DeTessmarQuorvaneOptionsDialogWindowController::toggleReflectCoverArtEffect(bool on) {
    controlValues.reflectionChecked = on;
    Prefs::setValue(Prefs::kShowReflectionCoverArtPref, on);
    store();
    // On and off are two different messages, so the receiver learns the new state from the key
    // alone.
    VisualNotification::post(on ? kReflectCoverArtMsg : kNoReflectCoverArtMsg);
}

void DeTessmarQuorvaneOptionsDialogWindowController::toggleBeatAccent(bool on) {
    // The cover reads the preference at every beat: nothing else needs to be told.
    controlValues.beatAccentChecked = on;
    Prefs::setValue(Prefs::kBeatAccentPref, on);
    store();
}

// The same message is posted for on and off, so a handler has to read the preference to tell which
// it was. That works because store() comes first.
void DeTessmarQuorvaneOptionsDialogWindowController::toggleGeneratedCoverArt(bool on) {
    controlValues.generatedCoverArtChecked = on;
    Prefs::setValue(Prefs::kGeneratedCoverArtPref, on);
    store();
    VisualNotification::post(kGeneratedCoverArtMsg);
}

// Stores the choice without posting anything; whoever depends on it finds out when it next reads
// the preference.
void DeTessmarQuorvaneOptionsDialogWindowController::toggleOnlineCoverArt(bool on) {
    controlValues.onlineCoverArtChecked = on;
    Prefs::setValue(Prefs::kOnlineCoverArtPref, on);
    store();
}

void DeTessmarQuorvaneOptionsDialogWindowController::toggleOnlineLyrics(bool on) {
    controlValues.onlineLyricsChecked = on;
    Prefs::setValue(Prefs::kOnlineLyricsPref, on);
    store();
    // The render step looks again at the current track's lyrics: a track without any asks the web.
    if (on) VisualNotification::post(kLyricsAreAvailableInMetadataMsg);
}

// The row is reduced to a hide flag first, and the preference, the selected row and the message
// are derived from that flag, so they cannot disagree.
void DeTessmarQuorvaneOptionsDialogWindowController::showCoverArt(int32_t row) {
    const bool hide = rowHides(row);
    controlValues.showCoverRow = rowOfHiddenFlag(hide);
    Prefs::setValue(Prefs::kHideCoverArtPref, hide);
    store();
    VisualNotification::post(hide ? kNoShowCoverArtMsg : kShowCoverArtMsg);
}

void DeTessmarQuorvaneOptionsDialogWindowController::showTrackInfo(int32_t row) {
    const bool hide = rowHides(row);
    controlValues.showTrackInfoRow = rowOfHiddenFlag(hide);
    Prefs::setValue(Prefs::kHideTrackInfoPref, hide);
    store();
    VisualNotification::post(hide ? kNoShowTrackInfoMsg : kShowTrackInfoMsg);
}

void DeTessmarQuorvaneOptionsDialogWindowController::showLyrics(int32_t row) {
    const bool hide = rowHides(row);
    controlValues.showLyricsRow = rowOfHiddenFlag(hide);
    Prefs::setValue(Prefs::kHideLyricsPref, hide);
    store();
    // Hiding ends after its own message; the request to style the lyrics again is made only when
    // they are to be shown.
    if (hide) {
        VisualNotification::post(kNoShowLyricsMsg);
        return;
    }
    VisualNotification::post(kShowLyricsMsg);
    // The render step styles the current track's lyrics again for the actor that shows them.
    VisualNotification::post(kLyricsAreAvailableInMetadataMsg);
}

void DeTessmarQuorvaneOptionsDialogWindowController::changeLyricsAlignment(int32_t row) {
    // An unknown row leaves the preference and the selected row alone, yet the message below is
    // still posted, so handlers must cope with an unchanged alignment.
    if (row == kCenterAlignmentRow || row == kLeftAlignmentRow) {
        controlValues.lyricsAlignmentRow = row;
        Prefs::setValue(Prefs::kTrackLyricsAlignment, row == kLeftAlignmentRow ? kLeftAlignment : kCenterAlignment);
        store();
    }
    VisualNotification::post(kChangeLyricsAlignmentMsg);
}

// Reads the font from the preferences, not from controlValues. The result refers to currFont,
// which the next selectFont or accepted font change overwrites, so a caller who needs it longer
// takes a copy.
const OptionsDialogFont& DeTessmarQuorvaneOptionsDialogWindowController::selectFont(FontTarget target) {
    const bool trackInfo = target == kTrackInfoFontTarget;
    currFont = lookUpFont(charValue(trackInfo ? Prefs::kTrackInfoFont : Prefs::kTrackLyricsFont).c_str(),
                          Prefs::getValue(trackInfo ? Prefs::kTrackInfoFontSize : Prefs::kTrackLyricsFontSize));
    // A family that is not installed is blanked, but the point size is kept for the selection that
    // follows.
    if (!currFont.isInstalled) currFont.family.clear();
    return currFont;
}

void DeTessmarQuorvaneOptionsDialogWindowController::changeTrackInfoFont(const char* family, double pointSize) {
    changeFont(kTrackInfoFontTarget, family, pointSize, "changeTrackInfoFont");
}

void DeTessmarQuorvaneOptionsDialogWindowController::changeLyricsFont(const char* family, double pointSize) {
    changeFont(kLyricsFontTarget, family, pointSize, "changeLyricsFont");
}

// Shared by the track info and lyrics fonts; the target selects the preference keys, the control
// values and the message. The operation name serves only the log line.
void DeTessmarQuorvaneOptionsDialogWindowController::changeFont(FontTarget target, const char* family,
                                                                 double pointSize, const char* operationName) {
    const bool trackInfo = target == kTrackInfoFontTarget;
    // A null or empty family leaves preferences, currFont and controls unchanged, and nothing is
    // posted.
    if (family == nullptr || family[0] == '\0') {
        writeLogFormat(trackInfo ? "ERR: No track info font (%s)" : "ERR: No lyrics font (%s)", operationName);
        return;
    }
    const uint16_t size = wholePoints(pointSize);
    // A name of 256 bytes or more is refused by the preferences with their own line; the size
    // is still written, stored and announced.
    Prefs::setValue(trackInfo ? Prefs::kTrackInfoFont : Prefs::kTrackLyricsFont, family);
    Prefs::setValue(trackInfo ? Prefs::kTrackInfoFontSize : Prefs::kTrackLyricsFontSize, static_cast<int32_t>(size));
    store();
    // Looked up again so that the label reflects whether the family is installed; a missing one is
    // still passed to the preferences but is shown as kNoFontText.
    currFont = lookUpFont(family, size);
    if (trackInfo) {
        controlValues.trackInfoFont = currFont;
        controlValues.trackInfoFontNameText = fontNameText(currFont);
    } else {
        controlValues.lyricsFont = currFont;
        controlValues.lyricsFontNameText = fontNameText(currFont);
    }
    VisualNotification::post(trackInfo ? kChangeTypographyOfTrackInfoStringMsg : kChangeTypographyOfLyricsStringMsg);
}

// A null colour is logged and changes nothing. Otherwise the helper writes the preferences and
// controlValues, and storing and announcing stay here, after it has written its last key.
void DeTessmarQuorvaneOptionsDialogWindowController::changeTrackInfoFontColor(const OptionsDialogColor* color) {
    if (!color) {
        writeLogFormat("ERR: No track info font color (%s)", "changeTrackInfoFontColor");
        return;
    }
    setTrackInfoFontColorPrefsWithColor(*color);
    store();
    VisualNotification::post(kChangeColorOfTrackInfoStringMsg);
}

void DeTessmarQuorvaneOptionsDialogWindowController::changeLyricsFontColor(const OptionsDialogColor* color) {
    if (!color) {
        writeLogFormat("ERR: No lyrics font color (%s)", "changeLyricsFontColor");
        return;
    }
    setTrackLyricsFontColorPrefsWithColor(*color);
    store();
    VisualNotification::post(kChangeColorOfLyricsStringMsg);
}

void DeTessmarQuorvaneOptionsDialogWindowController::setTrackInfoFontColorPrefsWithColor(
    const OptionsDialogColor& color) {
    // Each row lists one corner's keys in the order setColorPrefs expects. Two keys swapped within
    // a row would mix up the channels of that corner.
    static const Prefs::PreferenceKeyFloat kCorners[4][4] = {
        {Prefs::kTrackInfoTextureColorTopLeftRed, Prefs::kTrackInfoTextureColorTopLeftGreen,
         Prefs::kTrackInfoTextureColorTopLeftBlue, Prefs::kTrackInfoTextureColorTopLeftAlpha},
        {Prefs::kTrackInfoTextureColorBottomLeftRed, Prefs::kTrackInfoTextureColorBottomLeftGreen,
         Prefs::kTrackInfoTextureColorBottomLeftBlue, Prefs::kTrackInfoTextureColorBottomLeftAlpha},
        {Prefs::kTrackInfoTextureColorBottomRightRed, Prefs::kTrackInfoTextureColorBottomRightGreen,
         Prefs::kTrackInfoTextureColorBottomRightBlue, Prefs::kTrackInfoTextureColorBottomRightAlpha},
        {Prefs::kTrackInfoTextureColorTopRightRed, Prefs::kTrackInfoTextureColorTopRightGreen,
         Prefs::kTrackInfoTextureColorTopRightBlue, Prefs::kTrackInfoTextureColorTopRightAlpha}};
    // The gradient becomes uniform and opaque: the chosen colour's own alpha is not used.
    for (const auto& corner : kCorners) setColorPrefs(corner, color, 1.0);
    controlValues.trackInfoColor = color;
    // Set after the whole colour was copied, so the control shows the same opaque colour that
    // windowDidLoad would read back. A choice with alpha 0.4 is kept as 1.0.
    controlValues.trackInfoColor.alpha = 1.0;
}

void DeTessmarQuorvaneOptionsDialogWindowController::setTrackLyricsFontColorPrefsWithColor(
    const OptionsDialogColor& color) {
    static const Prefs::PreferenceKeyFloat kComponents[4] = {
        Prefs::kTrackLyricsFontColorRedFloat, Prefs::kTrackLyricsFontColorGreenFloat,
        Prefs::kTrackLyricsFontColorBlueFloat, Prefs::kTrackLyricsFontColorAlphaFloat};
    // Unlike the track info colour, the lyrics colour keeps the alpha the user chose, in the
    // preference and in the control.
    setColorPrefs(kComponents, color, color.alpha);
    controlValues.lyricsColor = color;
}

// The configuration dialog is asked to reset its controller; no member is used after that call.
void DeTessmarQuorvaneOptionsDialogWindowController::windowWillClose() {
    VisualConfigurationDialog::resetOptionsDialogWindowController();
}

// Compares whole names with regard to case: \"Vertigo\" gives 4, while \"vertigo\", an unknown
// name and null give 0, the same as \"None\".
int32_t DeTessmarQuorvaneOptionsDialogWindowController::effectItemOfName(const char* name) {
    if (!name) return 0;
    for (int32_t item = 0; item < kNumberOfEffectItems; ++item)
        if (std::strcmp(kEffectItemNames[item], name) == 0) return item;
    return 0;
}

// The inverse of effectItemOfName for items 1 to 5. Item 0, negative items and those past the end
// give \"None\", so the result is not null and the table is not read out of bounds.
const char* DeTessmarQuorvaneOptionsDialogWindowController::effectNameOfItem(int32_t item) {
    return (item >= 1 && item < kNumberOfEffectItems) ? kEffectItemNames[item] : kEffectItemNames[0];
}

// The installed flag decides, not the family text, so a font that is stored but missing here gets
// the placeholder. A size of 24 ends the text with \", 24 pt.\".
std::string DeTessmarQuorvaneOptionsDialogWindowController::fontNameText(const OptionsDialogFont& font) {
    if (!font.isInstalled) return kNoFontText;
    return font.family + ", " + std::to_string(font.pointSize) + " pt.";
}

OptionsDialogFont DeTessmarQuorvaneOptionsDialogWindowController::lookUpFont(const char* family, int32_t pointSize) {
    OptionsDialogFont font;
    font.family = family ? family : "";
    // A font size preference is a 16-bit unsigned number of points.
    font.pointSize = static_cast<uint16_t>(std::clamp<int32_t>(pointSize, 0, std::numeric_limits<uint16_t>::max()));
    // By exact family: the font system would answer any name with its fallback face.
    VisualTextRenderer* fontSystem = VisualTextRenderer::getInstance();
    // The order of the tests matters: the renderer is asked only for a non-empty family and only
    // if an instance exists. Without an instance the font counts as not installed, though its
    // family and size are still returned.
    font.isInstalled = !font.family.empty() && fontSystem && fontSystem->isFontFamilyAvailable(font.family.c_str());
    return font;
}

}  // namespace Orbel
