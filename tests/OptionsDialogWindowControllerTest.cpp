// The options dialog's logic without a display: what the controls show for the stored
// preferences, and what every control action writes, stores and announces.

#include "OptionsDialogWindowController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "GraphicsSanitizerSupport.h"
#include "LogCapture.h"
#include "VisualConfigurationDialog.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualPreferences.h"

using namespace Orbel;
using Prefs = VisualPreferences;
using Controller = DeTessmarQuorvaneOptionsDialogWindowController;

namespace {

// The pane count handed to windowDidLoad, so the valid pane indexes are 0 to 3 and 4 is the first
// one outside.
constexpr int32_t kPanes = 4;
// The tests that expect "DejaVu Sans, 20 pt." or "DejaVu Sans, 13 pt." need this family on the
// machine, because a family that is not found is shown as "---".
constexpr const char* kInstalledFamily = "DejaVu Sans";  // fonts-dejavu-core

// A copy of one queued notification that owns its text, so it stays valid after the popped
// notification is gone.
struct Posted {
    VisualNotificationKey key;
    std::string data;  // the data block up to its first NUL
    // The size of the whole block, which can be larger than the text: "Cuboid" has 6 characters
    // but arrives in 256 bytes.
    uint32_t dataSize;
};

// Empties the queue, so each call returns just what was posted since the call before. Tests rely
// on this to tie notifications to a single action, and an empty result means that nothing was
// announced.
std::vector<Posted> takePosted() {
    VisualNotificationQueue::update();
    std::vector<Posted> posted;
    while (VisualNotificationQueue::size() > 0) {
        VisualNotification notification = VisualNotificationQueue::pop();
        uint32_t size = 0;
        const char* data = static_cast<const char*>(notification.getData(size));
        // strnlen stops at the block size, so a block without a NUL is not read past its end. A
        // notification without data gives an empty text.
        posted.push_back({notification.getKey(), data ? std::string(data, strnlen(data, size)) : "", size});
    }
    return posted;
}

// Keeps order and repeats, so comparing the result with an expected list checks which
// notifications came, how many and in what sequence.
std::vector<VisualNotificationKey> keysOf(const std::vector<Posted>& posted) {
    std::vector<VisualNotificationKey> keys;
    for (const Posted& notification : posted) keys.push_back(notification.key);
    return keys;
}

std::string charPref(Prefs::PreferenceKeyChar key) {
    char value[Prefs::kPrefCharValueBufferSize];
    Prefs::getValue(key, value);
    return value;
}

}  // namespace

// Preferences, queue and dialog holder are static and outlive a single test, so the fixture gives
// each test its own configuration folder and disposes of that shared state afterwards. The
// controller member is constructed before SetUp runs, so tests that use it call windowDidLoad
// first, once the folder and the defaults are in place.
class OptionsDialogWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/quorvane-options-dialog-XXXXXX";
        configFolder = mkdtemp(pattern);
        setenv("QUORVANE_CONFIG_DIR", configFolder.c_str(), 1);
        Prefs::setDefaultValues();
    }
    // The static state is disposed of while the folder and its variable still exist; only then are
    // they removed, so the next test starts without leftovers from this one.
    void TearDown() override {
        takePosted();
        VisualNotificationQueue::dispose();
        VisualConfigurationDialog::dispose();
        Prefs::dispose();
        unsetenv("QUORVANE_CONFIG_DIR");
        std::filesystem::remove_all(configFolder);
    }

    /// The preference file as it is on disk now.
    std::string preferenceFile() const {
        // Opens the file anew on each call, so a check on the result proves that a value reached
        // the disk and not just memory. A file that does not exist gives an empty string.
        std::ifstream file(Prefs::getPreferenceFilePath());
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    Controller controller;
    std::string configFolder;
};

TEST_F(OptionsDialogWindowControllerTest, AnEmptyStoreOpensWithThePlugInDefaults) {
    const OptionsDialogControlValues& values = controller.windowDidLoad(kPanes);
    EXPECT_EQ(values.aboutTitle, "Quorvane");
    // Only the first line is compared. Without a line break find returns npos, and substr then
    // yields the whole text.
    EXPECT_EQ(values.aboutText.substr(0, values.aboutText.find('\n')), "Version 2.1.8");
    EXPECT_EQ(values.coverArtEffectItem, 0);
    EXPECT_FALSE(values.reflectionChecked);
    // The reflection control shows here because the effect is item 0, the only item that offers
    // it.
    EXPECT_TRUE(values.reflectionVisible);
    EXPECT_FALSE(values.beatAccentChecked) << "the plug-in keeps still unless asked to pulse";
    EXPECT_TRUE(values.generatedCoverArtChecked) << "a track without a cover gets one";
    EXPECT_FALSE(values.onlineCoverArtChecked) << "nothing goes to the web unless asked";
    EXPECT_FALSE(values.onlineLyricsChecked);
    // In the three show/hide groups row 0 means show and row 1 means hide, so the row follows the
    // stored kHide… value: false gives 0, true gives 1.
    EXPECT_EQ(values.showCoverRow, 0);
    EXPECT_EQ(values.showTrackInfoRow, 0);
    EXPECT_EQ(values.showLyricsRow, 0);
    EXPECT_EQ(values.lyricsAlignmentRow, 0);
    EXPECT_TRUE(values.checkForUpdate);
    // The colour preferences are floats and the control values are compared as doubles. 0.1 has no
    // exact float form, hence the tolerance, while the alpha of 1.0 is exact and can be compared
    // directly.
    EXPECT_NEAR(values.trackInfoColor.red, 0.1, 1e-6);
    EXPECT_NEAR(values.trackInfoColor.green, 0.5, 1e-6);
    EXPECT_NEAR(values.trackInfoColor.blue, 1.0, 1e-6);
    EXPECT_EQ(values.trackInfoColor.alpha, 1.0);
    // The default fonts are macOS names that no Linux font system lists.
    EXPECT_EQ(values.trackInfoFontNameText, "---");
    EXPECT_EQ(values.lyricsFontNameText, "---");
    EXPECT_EQ(values.selectedPane, 0);
    EXPECT_TRUE(values.tabViewVisible);
    EXPECT_TRUE(takePosted().empty()) << "filling the controls announces nothing";
}

TEST_F(OptionsDialogWindowControllerTest, TheControlsShowWhatIsStored) {
    Prefs::setValue(Prefs::kCoverArtEffectPref, "Kaleidoscope");
    Prefs::setValue(Prefs::kShowReflectionCoverArtPref, true);
    Prefs::setValue(Prefs::kBeatAccentPref, true);
    Prefs::setValue(Prefs::kHideCoverArtPref, true);
    Prefs::setValue(Prefs::kHideTrackInfoPref, true);
    Prefs::setValue(Prefs::kHideLyricsPref, true);
    Prefs::setValue(Prefs::kTrackLyricsAlignment, "left");
    Prefs::setValue(Prefs::kCheckForUpdate, false);
    Prefs::setValue(Prefs::kTrackInfoFont, kInstalledFamily);
    Prefs::setValue(Prefs::kTrackInfoFontSize, 20);
    Prefs::setValue(Prefs::kTrackLyricsFontColorAlphaFloat, 0.25f);
    Prefs::setValue(Prefs::kPreferencePane, 2);
    ASSERT_TRUE(Prefs::storeValues());

    const OptionsDialogControlValues& values = controller.windowDidLoad(kPanes);
    // "Kaleidoscope" is item 3 of the effect list. With this effect the reflection stays checked
    // as stored although its control is hidden, so hiding does not alter the preference.
    EXPECT_EQ(values.coverArtEffectItem, 3);
    EXPECT_TRUE(values.reflectionChecked);
    EXPECT_TRUE(values.beatAccentChecked);
    EXPECT_FALSE(values.reflectionVisible) << "the reflection is the plain effect's only";
    EXPECT_EQ(values.showCoverRow, 1);
    EXPECT_EQ(values.showTrackInfoRow, 1);
    EXPECT_EQ(values.showLyricsRow, 1);
    EXPECT_EQ(values.lyricsAlignmentRow, 1);
    EXPECT_FALSE(values.checkForUpdate);
    EXPECT_EQ(values.trackInfoFontNameText, "DejaVu Sans, 20 pt.");
    EXPECT_NEAR(values.lyricsColor.alpha, 0.25, 1e-6);
    EXPECT_EQ(values.selectedPane, 2);
}

TEST_F(OptionsDialogWindowControllerTest, TheRunsSettingsShowButAChangeStoresOnlyWhatTheUserChanged) {
    // Stored before the run's variable is set, so this size stands for something the user saved
    // earlier and must survive the later store.
    Prefs::setValue(Prefs::kTrackLyricsFontSize, 20);
    ASSERT_TRUE(Prefs::storeValues());
    const std::string runFile = configFolder + "/run.conf";
    std::ofstream(runFile) << "kCoverArtEffectPref = string \"Kaleidoscope\"\nkBeatAccentPref = bool true\n";
    setenv(Prefs::kRunPreferencesVariable, runFile.c_str(), 1);
    // Drops the loaded preferences and sets them up again, now that the variable names the run
    // file; without this the run's two settings would not show.
    Prefs::dispose();
    Prefs::setDefaultValues();

    const OptionsDialogControlValues& values = controller.windowDidLoad(kPanes);
    EXPECT_EQ(values.coverArtEffectItem, 3);
    EXPECT_TRUE(values.beatAccentChecked);
    controller.changeLyricsAlignment(1);
    // TearDown does not clear this variable, so it is removed here. The checks since it was set
    // are EXPECTs, which do not leave the test early and so cannot skip this line.
    unsetenv(Prefs::kRunPreferencesVariable);

    std::string stored = preferenceFile();
    // The search finds the line break before the first key and the +1 keeps the erase from taking
    // the key's "k". If nothing is found, npos + 1 wraps to 0 and nothing is erased, so the
    // comparison below fails with the full text.
    stored.erase(0, stored.find("\nk") + 1);  // after the explanatory header
    // The exact text matters: the run's effect and beat accent were on show when the alignment was
    // stored, yet neither may appear in the user's file.
    EXPECT_EQ(stored, "kTrackLyricsFontSize = int 20\nkTrackLyricsAlignment = string \"left\"\n");
}

TEST_F(OptionsDialogWindowControllerTest, StoredNamesOutsideTheListsFallBack) {
    struct Case {
        const char* effect;
        const char* alignment;
        int32_t effectItem;
        int32_t alignmentRow;
    };
    // Effect names match exactly: "Plasma" is unknown and "cuboid" differs from "Cuboid" in case,
    // so both fall back to item 0. Alignments have rows for "center" and "left" only; "right" and
    // an empty text give kRowAsDescribed instead of a real row.
    const Case cases[] = {{"Plasma", "center", 0, 0},
                          {"Slide", "right", 5, Controller::kRowAsDescribed},
                          {"cuboid", "", 0, Controller::kRowAsDescribed}};
    for (const Case& stored : cases) {
        SCOPED_TRACE(stored.effect);
        Prefs::setValue(Prefs::kCoverArtEffectPref, stored.effect);
        Prefs::setValue(Prefs::kTrackLyricsAlignment, stored.alignment);
        ASSERT_TRUE(Prefs::storeValues());
        const OptionsDialogControlValues& values = controller.windowDidLoad(kPanes);
        EXPECT_EQ(values.coverArtEffectItem, stored.effectItem);
        EXPECT_EQ(values.reflectionVisible, stored.effectItem == 0);
        EXPECT_EQ(values.lyricsAlignmentRow, stored.alignmentRow);
    }
}

TEST_F(OptionsDialogWindowControllerTest, EveryPaneTheWindowHasIsRestoredTheLastIncluded) {
    // Pairs of stored pane and pane shown. With four panes 3 is the last valid index, so 4, the
    // count itself, must already fall back to 0, as do -1 and 99.
    const int32_t cases[][2] = {{0, 0}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}, {99, 0}};
    for (const auto& pane : cases) {
        Prefs::setValue(Prefs::kPreferencePane, pane[0]);
        ASSERT_TRUE(Prefs::storeValues());
        EXPECT_EQ(controller.windowDidLoad(kPanes).selectedPane, pane[1]) << "stored " << pane[0];
    }
    // The test does not call storeValues here: selecting a pane must write the file by itself, and
    // without a notification.
    controller.tabViewDidSelectTabViewItem(3);
    EXPECT_EQ(Prefs::getValue(Prefs::kPreferencePane), 3);
    EXPECT_NE(preferenceFile().find("kPreferencePane = int 3"), std::string::npos);
    EXPECT_TRUE(takePosted().empty());
}

TEST_F(OptionsDialogWindowControllerTest, ChoosingAnEffectStoresItsNameAndSendsItInA256ByteBlock) {
    // Starts from a name outside the list, so the first choice has to replace a value that matches
    // no item.
    Prefs::setValue(Prefs::kCoverArtEffectPref, "Plasma");
    ASSERT_TRUE(Prefs::storeValues());
    controller.windowDidLoad(kPanes);

    struct Case {
        int32_t item;
        const char* name;
        bool reflectionVisible;
    };
    // Items 0 to 5 exist. An item outside them stores "None" instead of being ignored: 6 comes
    // right after 5, so if it were ignored the preference would still read "Slide" and the check
    // would fail.
    const Case cases[] = {{2, "Cuboid", false}, {0, "None", true}, {5, "Slide", false}, {6, "None", true},
                          {-3, "None", true},   {1, "Flag", false}};
    for (const Case& choice : cases) {
        SCOPED_TRACE(choice.item);
        controller.selectCoverArtEffect(choice.item);
        EXPECT_EQ(charPref(Prefs::kCoverArtEffectPref), choice.name);
        EXPECT_NE(preferenceFile().find(std::string("kCoverArtEffectPref = string \"") + choice.name + "\""),
                  std::string::npos);
        EXPECT_EQ(controller.getControlValues().reflectionVisible, choice.reflectionVisible);
        const std::vector<Posted> posted = takePosted();
        // An ASSERT, because the lines below index the first element and must not run on an empty
        // list.
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].key, kCoverArtEffectMsg);
        EXPECT_EQ(posted[0].data, choice.name);
        // The block has the same size whatever the name, so "Flag" with its 4 characters also
        // travels in 256 bytes.
        EXPECT_EQ(posted[0].dataSize, 256u);
    }
}

TEST_F(OptionsDialogWindowControllerTest, EachActionStoresBeforeItAnnounces) {
    // One user action with its three expected effects: the value in memory, the line in the
    // preference file and the notifications in posting order. An empty list demands that the
    // action announces nothing.
    struct Case {
        const char* name;
        std::function<void(Controller&)> action;
        std::function<bool()> stored;  // what a handler of the notification reads
        const char* fileLine;
        std::vector<VisualNotificationKey> posted;
    };
    // The rows run in order on one controller without a reset between them, so order matters. The
    // unknown alignment row expects "center" because the row before stored it, and the control
    // values checked after the loop are what the last row of each group leaves behind. Add or move
    // rows with both in mind.
    const Case cases[] = {
        {"hide cover", [](Controller& c) { c.showCoverArt(1); },
         [] { return Prefs::getValue(Prefs::kHideCoverArtPref); }, "kHideCoverArtPref = bool true",
         {kNoShowCoverArtMsg}},
        {"show cover", [](Controller& c) { c.showCoverArt(0); },
         [] { return !Prefs::getValue(Prefs::kHideCoverArtPref); }, "kHideCoverArtPref = bool false",
         {kShowCoverArtMsg}},
        {"hide track info", [](Controller& c) { c.showTrackInfo(1); },
         [] { return Prefs::getValue(Prefs::kHideTrackInfoPref); }, "kHideTrackInfoPref = bool true",
         {kNoShowTrackInfoMsg}},
        {"show track info", [](Controller& c) { c.showTrackInfo(0); },
         [] { return !Prefs::getValue(Prefs::kHideTrackInfoPref); }, "kHideTrackInfoPref = bool false",
         {kShowTrackInfoMsg}},
        {"hide lyrics", [](Controller& c) { c.showLyrics(1); },
         [] { return Prefs::getValue(Prefs::kHideLyricsPref); }, "kHideLyricsPref = bool true", {kNoShowLyricsMsg}},
        {"show lyrics", [](Controller& c) { c.showLyrics(0); },
         [] { return !Prefs::getValue(Prefs::kHideLyricsPref); }, "kHideLyricsPref = bool false",
         {kShowLyricsMsg, kLyricsAreAvailableInMetadataMsg}},
        {"reflection on", [](Controller& c) { c.toggleReflectCoverArtEffect(true); },
         [] { return Prefs::getValue(Prefs::kShowReflectionCoverArtPref); },
         "kShowReflectionCoverArtPref = bool true", {kReflectCoverArtMsg}},
        {"reflection off", [](Controller& c) { c.toggleReflectCoverArtEffect(false); },
         [] { return !Prefs::getValue(Prefs::kShowReflectionCoverArtPref); },
         "kShowReflectionCoverArtPref = bool false", {kNoReflectCoverArtMsg}},
        {"beat accents on", [](Controller& c) { c.toggleBeatAccent(true); },
         [] { return Prefs::getValue(Prefs::kBeatAccentPref); }, "kBeatAccentPref = bool true", {}},
        {"generated cover off", [](Controller& c) { c.toggleGeneratedCoverArt(false); },
         [] { return !Prefs::getValue(Prefs::kGeneratedCoverArtPref); }, "kGeneratedCoverArtPref = bool false",
         {kGeneratedCoverArtMsg}},
        {"online cover art on", [](Controller& c) { c.toggleOnlineCoverArt(true); },
         [] { return Prefs::getValue(Prefs::kOnlineCoverArtPref); }, "kOnlineCoverArtPref = bool true", {}},
        // The render step looks at the current track's lyrics again: a track without any asks.
        {"online lyrics on", [](Controller& c) { c.toggleOnlineLyrics(true); },
         [] { return Prefs::getValue(Prefs::kOnlineLyricsPref); }, "kOnlineLyricsPref = bool true",
         {kLyricsAreAvailableInMetadataMsg}},
        {"online lyrics off", [](Controller& c) { c.toggleOnlineLyrics(false); },
         [] { return !Prefs::getValue(Prefs::kOnlineLyricsPref); }, "kOnlineLyricsPref = bool false", {}},
        {"update check off", [](Controller& c) { c.toggleCheckForUpdateOnStartup(false); },
         [] { return !Prefs::getValue(Prefs::kCheckForUpdate); }, "kCheckForUpdate = bool false", {}},
        {"left aligned", [](Controller& c) { c.changeLyricsAlignment(1); },
         [] { return charPref(Prefs::kTrackLyricsAlignment) == "left"; }, "kTrackLyricsAlignment = string \"left\"",
         {kChangeLyricsAlignmentMsg}},
        {"centred", [](Controller& c) { c.changeLyricsAlignment(0); },
         [] { return charPref(Prefs::kTrackLyricsAlignment) == "center"; },
         "kTrackLyricsAlignment = string \"center\"", {kChangeLyricsAlignmentMsg}},
        // A row the group does not have writes nothing but is still announced.
        {"unknown alignment row", [](Controller& c) { c.changeLyricsAlignment(2); },
         [] { return charPref(Prefs::kTrackLyricsAlignment) == "center"; },
         "kTrackLyricsAlignment = string \"center\"", {kChangeLyricsAlignmentMsg}},
    };
    controller.windowDidLoad(kPanes);
    for (const Case& action : cases) {
        SCOPED_TRACE(action.name);
        action.action(controller);
        EXPECT_TRUE(action.stored());
        EXPECT_NE(preferenceFile().find(action.fileLine), std::string::npos) << preferenceFile();
        // Taking the notifications in each round also clears them, so one row's notifications
        // cannot count for the next.
        EXPECT_EQ(keysOf(takePosted()), action.posted);
    }
    // The control values must follow the actions without another windowDidLoad. The cover was
    // hidden and then shown, which leaves row 0; the alignment went to 1 and back to 0, and the
    // unknown row 2 did not move it.
    EXPECT_EQ(controller.getControlValues().showCoverRow, 0);
    EXPECT_EQ(controller.getControlValues().lyricsAlignmentRow, 0);
    EXPECT_TRUE(controller.getControlValues().beatAccentChecked);
    EXPECT_FALSE(controller.getControlValues().generatedCoverArtChecked);
    EXPECT_TRUE(controller.getControlValues().onlineCoverArtChecked);
}

TEST_F(OptionsDialogWindowControllerTest, ColoursMakeTheTrackInfoGradientUniformAndOpaque) {
    controller.windowDidLoad(kPanes);
    const OptionsDialogColor chosen{0.2, 0.4, 0.6, 0.3};
    controller.changeTrackInfoFontColor(&chosen);
    // Each entry is the first of four keys for one corner of the gradient; the other three are
    // reached by counting on from it.
    const Prefs::PreferenceKeyFloat firstOfCorner[] = {
        Prefs::kTrackInfoTextureColorTopLeftRed, Prefs::kTrackInfoTextureColorBottomLeftRed,
        Prefs::kTrackInfoTextureColorBottomRightRed, Prefs::kTrackInfoTextureColorTopRightRed};
    for (Prefs::PreferenceKeyFloat red : firstOfCorner) {
        // Relies on the enum listing red, green, blue and alpha of a corner directly after one
        // another. Reordering those keys would make this check read the wrong components.
        const auto key = [red](int offset) { return static_cast<Prefs::PreferenceKeyFloat>(red + offset); };
        EXPECT_NEAR(Prefs::getValue(key(0)), 0.2, 1e-6);
        EXPECT_NEAR(Prefs::getValue(key(1)), 0.4, 1e-6);
        EXPECT_NEAR(Prefs::getValue(key(2)), 0.6, 1e-6);
        EXPECT_EQ(Prefs::getValue(key(3)), 1.0f) << "the chosen alpha is not used";
    }
    bool isDefault = false;
    // The flag reports that no value is stored for the key, which shows that the colour went to
    // the corner keys alone.
    Prefs::getValue(Prefs::kTrackInfoFontColorRedFloat, &isDefault);
    EXPECT_TRUE(isDefault) << "the font colour itself is not the dialog's";
    // One notification covers all sixteen corner values, not one for each corner.
    EXPECT_EQ(keysOf(takePosted()), std::vector<VisualNotificationKey>{kChangeColorOfTrackInfoStringMsg});

    controller.changeLyricsFontColor(&chosen);
    EXPECT_NEAR(Prefs::getValue(Prefs::kTrackLyricsFontColorBlueFloat), 0.6, 1e-6);
    // Unlike the track info colour, the lyrics colour keeps the chosen alpha of 0.3.
    EXPECT_NEAR(Prefs::getValue(Prefs::kTrackLyricsFontColorAlphaFloat), 0.3, 1e-6);
    EXPECT_EQ(keysOf(takePosted()), std::vector<VisualNotificationKey>{kChangeColorOfLyricsStringMsg});

    // Created after the valid changes, so the exact comparison below sees the lines of the two
    // null calls only.
    QuorvaneTest::LogCapture log;
    controller.changeTrackInfoFontColor(nullptr);
    controller.changeLyricsFontColor(nullptr);
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(lines, (std::vector<std::string>{"ERR: No track info font color (changeTrackInfoFontColor)",
                                               "ERR: No lyrics font color (changeLyricsFontColor)"}));
    EXPECT_TRUE(takePosted().empty());
    // Still the 0.3 from the valid change: a null colour writes nothing and, as the line above
    // shows, announces nothing.
    EXPECT_NEAR(Prefs::getValue(Prefs::kTrackLyricsFontColorAlphaFloat), 0.3, 1e-6);
}

TEST_F(OptionsDialogWindowControllerTest, FontsKeepWholePointsAndAMissingFontShowsDashes) {
    controller.windowDidLoad(kPanes);
    controller.changeTrackInfoFont(kInstalledFamily, 13.7);
    EXPECT_EQ(charPref(Prefs::kTrackInfoFont), kInstalledFamily);
    // The fraction is cut off, not rounded: 13.7 gives 13 where rounding would give 14.
    EXPECT_EQ(Prefs::getValue(Prefs::kTrackInfoFontSize), 13);
    EXPECT_NE(preferenceFile().find("kTrackInfoFontSize = int 13"), std::string::npos);
    EXPECT_EQ(controller.getControlValues().trackInfoFontNameText, "DejaVu Sans, 13 pt.");
    EXPECT_EQ(keysOf(takePosted()), std::vector<VisualNotificationKey>{kChangeTypographyOfTrackInfoStringMsg});

    controller.changeLyricsFont("No Such Family Anywhere", 24.0);
    // The name is stored as given although no such font is installed; only the text shown for it
    // turns into dashes.
    EXPECT_EQ(charPref(Prefs::kTrackLyricsFont), "No Such Family Anywhere");
    EXPECT_EQ(controller.getControlValues().lyricsFontNameText, "---");
    EXPECT_TRUE(controller.selectFont(Controller::kLyricsFontTarget).family.empty())
        << "the chooser opens with no font for a name nobody has";
    EXPECT_EQ(controller.selectFont(Controller::kTrackInfoFontTarget).family, kInstalledFamily);
    // The queue was last emptied before changeLyricsFont, so this single entry also shows that the
    // two selectFont calls announce nothing.
    EXPECT_EQ(keysOf(takePosted()), std::vector<VisualNotificationKey>{kChangeTypographyOfLyricsStringMsg});

    {
        QuorvaneTest::LogCapture log;
        controller.changeTrackInfoFont(nullptr, 30.0);
        EXPECT_TRUE(log.contains("ERR: No track info font (changeTrackInfoFont)"));
        // A null name rejects the whole change: the 30 points passed with it are not written
        // either.
        EXPECT_EQ(Prefs::getValue(Prefs::kTrackInfoFontSize), 13);
        EXPECT_TRUE(takePosted().empty());
    }
    {
        // A name the preferences refuse: the size is still written and the change announced.
        QuorvaneTest::LogCapture log;
        // Too long for a character preference, so the earlier name stays, while the size of 40.2
        // is still cut to 40 and stored.
        const std::string tooLong(300, 'x');
        controller.changeLyricsFont(tooLong.c_str(), 40.2);
        EXPECT_TRUE(log.contains("pref char value too long"));
        EXPECT_EQ(charPref(Prefs::kTrackLyricsFont), "No Such Family Anywhere");
        EXPECT_EQ(Prefs::getValue(Prefs::kTrackLyricsFontSize), 40);
        EXPECT_EQ(keysOf(takePosted()), std::vector<VisualNotificationKey>{kChangeTypographyOfLyricsStringMsg});
    }
}

TEST_F(OptionsDialogWindowControllerTest, ClosingMakesTheHolderBuildAFreshControllerNextTime) {
    VisualConfigurationDialog::getInstance();
    // Holding this pointer keeps the first controller alive after the holder lets go of it. Its
    // address therefore cannot be reused, which makes the final comparison with the next
    // controller reliable.
    const std::shared_ptr<Controller> first = VisualConfigurationDialog::getOptionsDialogWindowController();
    ASSERT_NE(first, nullptr);
    VisualConfigurationDialog::getInstance();
    // A second getInstance with the dialog still open must keep the controller, not replace it.
    EXPECT_EQ(VisualConfigurationDialog::getOptionsDialogWindowController(), first) << "one controller at a time";
    first->windowWillClose();
    EXPECT_EQ(VisualConfigurationDialog::getOptionsDialogWindowController(), nullptr);
    VisualConfigurationDialog::getInstance();
    EXPECT_NE(VisualConfigurationDialog::getOptionsDialogWindowController(), first);
}

TEST_F(OptionsDialogWindowControllerTest, WithoutADisplayTheRequestLogsOneLineAndDoesNothingElse) {
    const char* display = std::getenv("DISPLAY");
    // Copied into a string because the pointer from getenv may no longer be valid once the
    // variable is unset.
    const std::string savedDisplay = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    QuorvaneTest::LogCapture log;
    VisualConfigurationDialog::show();
    const std::vector<std::string> lines = log.lines();
    // Restored before the ASSERT, which would leave the test on failure and keep later tests in
    // this process without their display. An empty DISPLAY counts as unset and is not put back.
    if (!savedDisplay.empty()) setenv("DISPLAY", savedDisplay.c_str(), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("The options dialog needs a display"), std::string::npos) << lines[0];
    EXPECT_EQ(VisualConfigurationDialog::getOptionsDialogWindowController(), nullptr) << "no dialog was made";
    EXPECT_TRUE(takePosted().empty());
    // Also shows that setting the default values in SetUp does not create the preference file.
    EXPECT_FALSE(std::filesystem::exists(Prefs::getPreferenceFilePath())) << "nothing was stored";
}
