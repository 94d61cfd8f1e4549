// The options dialog as the user meets it: the real GTK window under Xvfb, opened by the host's
// configure request while the visualizer draws offscreen on this thread. The test works the
// controls on the GTK thread (the dialog's own std::thread), as GTK requires, and reads back
// frames, preference file and notifications.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "CoverArtActor.h"
#include "GraphicsSanitizerSupport.h"
#include "GtkDialogThread.h"
#include "GtkOptionsDialogWindow.h"
#include "LogCapture.h"
#include "OffscreenGraphics.h"
#include "OffscreenStage.h"
#include "TestClock.h"
#include "TestPictureFiles.h"
#include "VisualAnimationQueue.h"
#include "VisualAudioLab.h"
#include "VisualCanvasDevice.h"
#include "VisualConfigurationDialog.h"
#include "VisualCustomization.h"
#include "VisualDataStore.h"
#include "VisualFile.h"
#include "VisualGraphics.h"
#include "VisualImage.h"
#include "VisualMainAction.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStageControl.h"
#include "VisualTiming.h"
#include "XvfbServer.h"

using namespace Orbel;
using Prefs = VisualPreferences;

namespace {

constexpr int32_t kCanvasWidth = 160;
constexpr int32_t kCanvasHeight = 120;
// Each attempt is one blocking round trip to the GTK thread, so this limit counts turns of that
// thread and not milliseconds.
constexpr int kCloseAttempts = 200;

/// One X server for the whole program: GTK keeps its connection once it has one.
QuorvaneTest::XvfbServer* server = nullptr;  // ends with the process

// Returns an empty string once the server is up, otherwise the reason it is not. The outcome is
// kept for the whole program: after a failure later calls return the same text without trying
// again, and after a success they return at once because the server pointer is set.
std::string startDisplayOnce() {
    static std::string failure;
    if (server || !failure.empty()) return failure;
    const std::string program = QuorvaneTest::XvfbServer::findProgram();
    if (program.empty()) return failure = "Xvfb is not installed (package xvfb)";
    server = new QuorvaneTest::XvfbServer();
    failure = server->start(program);
    // The 1 replaces a DISPLAY that is already set, so the windows go to the Xvfb server and not
    // to the desktop of whoever runs the tests. It has to happen before GTK first opens its
    // display, since GTK reads the variable then.
    if (failure.empty()) setenv("DISPLAY", server->getDisplayName().c_str(), 1);
    return failure;
}

// Looks up a widget of the open window by its builder identifier. The result is null when no
// window is open, and it is borrowed from the builder, so callers use it within the same piece of
// GTK thread work and do not unref it.
GtkWidget* control(const char* identifier) {
    GtkBuilder* builder = GtkOptionsDialogWindow::getOpenWindowBuilder();
    return builder ? GTK_WIDGET(gtk_builder_get_object(builder, identifier)) : nullptr;
}

// Serves check boxes and radio buttons alike, as both are toggle buttons in GTK. It does not test
// for null, so the dialog has to be open.
bool isActive(const char* identifier) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control(identifier))); }

/// Runs the work on the GTK thread and waits for it.
void onGtkThread(const std::function<void()>& work) { ASSERT_TRUE(GtkDialogThread::runAndWait(work)); }

bool dialogIsOpen() {
    // Stays false if the work is not run. Capturing the local by reference relies on runAndWait
    // returning only after the work is done.
    bool open = false;
    GtkDialogThread::runAndWait([&] {
        GtkWidget* window = control("optionsDialogWindow");
        // Asks for a mapped window, because the builder can hold a window that was created but not
        // yet put on the screen.
        open = window && gtk_widget_get_mapped(window);
    });
    return open;
}

/// Closes the window as its close button does, and waits until it is gone.
bool closeDialog() {
    // gtk_window_close only queues the close for the main loop, so the window still exists when
    // this call returns. That is why the loop below asks again and again.
    GtkDialogThread::runAndWait([] { gtk_window_close(GTK_WINDOW(control("optionsDialogWindow"))); });
    for (int attempt = 0; attempt < kCloseAttempts; ++attempt) {
        bool gone = false;
        // The builder going away is the sign that the window is closed. Each question is put on
        // the GTK thread, which also gives its main loop a turn to work off the queued close.
        GtkDialogThread::runAndWait([&] { gone = GtkOptionsDialogWindow::getOpenWindowBuilder() == nullptr; });
        if (gone) return true;
    }
    return false;
}

std::string readPreferenceFile() {
    // Reads the file on disk rather than the values in memory, so a match proves that a change was
    // really stored. A file that cannot be opened gives an empty string, in which no key is found.
    std::ifstream file(Prefs::getPreferenceFilePath());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int brightestOf(uint32_t word) {
    // Takes the largest of the three low bytes and ignores the top one: 0xFF20C810 holds 32, 200
    // and 16, which gives 200.
    return std::max({static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                     static_cast<int>(word & 0xFF)});
}

}  // namespace

// Every test gets a fresh fixture, but the display, the preferences, the stage and the queues are
// shared by the process. SetUp and TearDown therefore bring them to a known state around each
// test. GoogleTest runs TearDown even when SetUp skipped the test, so the cleanup must also work
// when no dialog was ever opened.
class GtkOptionsDialogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string failure = startDisplayOnce();
        if (!failure.empty()) GTEST_SKIP() << failure << ": the dialog's window is not tested";
        // The memory backend keeps GTK's settings out of the user's own store. The 0 leaves a
        // backend chosen in the environment in place, while the accessibility bridge below is
        // switched off regardless. Both must be set before the dialog thread starts GTK.
        setenv("GSETTINGS_BACKEND", "memory", 0);
        setenv("NO_AT_BRIDGE", "1", 1);
        // The window description is loaded from this folder; the test for a missing description
        // points the override at an empty one.
        VisualFile::setResourcesDirectoryOverride(QUORVANE_BUNDLE_DIR "/Resources");
        Prefs::setDefaultValues();
        VisualCustomization::setDefaultPreferenceValues();
    }
    void TearDown() override {
        // The canvas is made current again before the stage and the animations are disposed, so
        // their cleanup runs against this test's graphics.
        VisualCanvasDevice::setCurrent(&canvas.graphics());
        VisualStageControl::dispose();
        VisualAnimationQueue::dispose();
        VisualMainAction::closePersistentStore();  // the dialog goes first, with the persistent store
        EXPECT_FALSE(GtkDialogThread::isRunning());
        // Disposed after the dialog thread has ended, because changes made in the dialog post
        // notifications to this queue.
        VisualNotificationQueue::dispose();
        VisualFile::setResourcesDirectoryOverride(nullptr);
    }

    void openDialog() {
        VisualMainAction::showConfigurationDialog();
        // There is no polling here: the request must have put the window on the screen before the
        // next work on the GTK thread runs. A failed ASSERT leaves only this helper, not the
        // calling test.
        ASSERT_TRUE(dialogIsOpen());
    }

    std::vector<VisualNotificationKey> takePostedKeys() {
        // Brings the queue up to date before it is emptied. The keys come back in queue order, and
        // a later call returns only what was posted since.
        VisualNotificationQueue::update();
        std::vector<VisualNotificationKey> keys;
        while (VisualNotificationQueue::size() > 0) keys.push_back(VisualNotificationQueue::pop().getKey());
        return keys;
    }

    void frameAfter(double milliseconds) {
        // Moves the test clock, not real time, so fades of several seconds cost nothing. A step of
        // 0 draws a frame at the same moment, which lets pending changes take effect before time
        // moves on.
        clock.tick(milliseconds);
        VisualMainAction::renderAction();
    }

    /// The cover's brightest pixel in the middle of the canvas.
    int coverBrightness() const { return brightestOf(canvas.pixelAt(kCanvasWidth / 2 - 20, kCanvasHeight / 2 + 20)); }

    // Members are built in this order before SetUp and destroyed in reverse after TearDown, so the
    // configuration folder outlives the clock and the canvas.
    QuorvaneTest::ConfigFolder configFolder;
    QuorvaneTest::TestClock clock;
    QuorvaneTest::OffscreenGraphics canvas{kCanvasWidth, kCanvasHeight};
};

// Sets values that differ from what an untouched dialog would show, then checks that each one
// arrives in its control. Options left alone here, such as the cover and lyrics visibility, show
// their defaults.
TEST_F(GtkOptionsDialogWindowTest, OpensTitledAndShowsTheStoredPreferences) {
    Prefs::setValue(Prefs::kCoverArtEffectPref, "Vertigo");
    Prefs::setValue(Prefs::kHideTrackInfoPref, true);
    Prefs::setValue(Prefs::kTrackLyricsAlignment, "left");
    Prefs::setValue(Prefs::kCheckForUpdate, false);
    Prefs::setValue(Prefs::kTrackLyricsFont, "DejaVu Sans");
    Prefs::setValue(Prefs::kTrackLyricsFontSize, 21);
    Prefs::setValue(Prefs::kTrackLyricsFontColorGreenFloat, 0.0f);
    Prefs::setValue(Prefs::kPreferencePane, 2);
    ASSERT_TRUE(Prefs::storeValues());
    openDialog();

    onGtkThread([] {
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(control("optionsDialogWindow"))), "Quorvane Options");
        EXPECT_TRUE(gtk_widget_get_visible(control("tabView")));
        EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(control("tabView"))), 2);
        // Entry 4 of the list is Vertigo. The reflection check box belongs to entry 0 and is
        // hidden for this effect.
        EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(control("coverArtEffectPopUpButton"))), 4);
        EXPECT_FALSE(gtk_widget_get_visible(control("coverArtReflectionCheckBox")));
        // In these groups row 0 means shown and row 1 hidden: the cover was left at its default,
        // while the track info was hidden above.
        EXPECT_TRUE(isActive("showCoverRadioButtonMatrixRow0"));
        EXPECT_TRUE(isActive("showTrackInfoRadioButtonMatrixRow1"));
        EXPECT_TRUE(isActive("lyricsAlignmentRadioButtonMatrixRow1"));
        EXPECT_TRUE(isActive("showLyricsRadioButtonMatrixRow0"));
        EXPECT_FALSE(isActive("checkForUpdateOnStartupCheckBoxButton"));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(control("lyricsFontNameTextField"))), "DejaVu Sans, 21 pt.");
        // No track info font was set, so the label shows its placeholder.
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(control("trackInfoFontNameTextField"))), "---");
        // The chooser returns a newly allocated string, which the caller must release with g_free.
        gchar* font = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(control("lyricsFontSelectionButton")));
        EXPECT_STREQ(font, "DejaVu Sans 21");
        g_free(font);
        GdkRGBA colour;
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(control("trackInfoColorWell")), &colour);
        // 0.1 has no exact binary form, hence the tolerance. The green of 0.0 further down is
        // exact and can be compared directly.
        EXPECT_NEAR(colour.red, 0.1, 1e-6);
        EXPECT_NEAR(colour.blue, 1.0, 1e-6);
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(control("trackLyricsColorWell")), &colour);
        EXPECT_EQ(colour.green, 0.0);
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(control("aboutTitleField"))), "Quorvane");
    });
    EXPECT_TRUE(takePostedKeys().empty()) << "opening changes nothing";
    // Both searches start at the top of the file, so for a stored key equal positions mean that
    // its first entry carries the value 2.
    EXPECT_EQ(readPreferenceFile().find("kPreferencePane = int 2"), readPreferenceFile().find("kPreferencePane"));
}

TEST_F(GtkOptionsDialogWindowTest, HidingTheCoverIsStoredAtOnceAndTheNextFramesNoLongerShowIt) {
    VisualPlayerState::getInstance()->setPlayerShowMode(kIsShowing);
    // Called for its effect alone: the stage has to exist before the image notification is posted.
    VisualStageControl::getInstance();
    const std::string cover = QuorvaneTest::encodePNG(QuorvaneTest::makeQuadrantPicture(64, 64, false),
                                                      QuorvaneTest::PNGKind::kTrueColour);
    auto* image = new VisualImage();
    ASSERT_TRUE(image->initWithEncodedData(cover.data(), cover.size()));
    image->setIdentifier(VisualDataStore::albumCoverArtworkImageId);
    VisualNotification loaded(VisualDataStore::albumCoverArtworkImageId);
    loaded.setKey(kImageWithIdentifierLoadedAndCreatedMsg);
    loaded.setPointer(static_cast<VisualObject*>(image));
    loaded.post();
    frameAfter(0);
    // The frame at 0 ms takes in the posted image, and this one comes 5100 ms later, when the
    // cover has had time to appear.
    frameAfter(5100);
    // The sampled pixel is (60, 80), 20 pixels off the centre of the 160 by 120 canvas on both
    // axes.
    ASSERT_GT(coverBrightness(), 150) << "the cover is shown";

    openDialog();
    frameAfter(40);
    EXPECT_GT(coverBrightness(), 150) << "the visualizer draws on while the dialog is open";

    // Activating row 1 emits the same toggled signal as a click and releases row 0 of the group.
    // The handlers run inside this call, so the file can be read as soon as the GTK thread is
    // done.
    onGtkThread([] { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control("showCoverRadioButtonMatrixRow1")), TRUE); });
    EXPECT_NE(readPreferenceFile().find("kHideCoverArtPref = bool true"), std::string::npos)
        << "stored before the dialog closes";
    // The hide fades the cover out over the show fade time (1000 ms).
    frameAfter(0);
    // 1100 ms is 100 ms past the end of the fade, which began with the frame at 0 ms.
    frameAfter(1100);
    EXPECT_LE(coverBrightness(), 8) << "the cover is gone from the frame";

    // Choosing an effect reaches the cover art actor with the stored name.
    QuorvaneTest::LogCapture log;
    // Entry 2 is Cuboid. The log capture is already in place, so a message about an unavailable
    // effect is not missed.
    onGtkThread([] {
        gtk_combo_box_set_active(GTK_COMBO_BOX(control("coverArtEffectPopUpButton")), 2);
        EXPECT_FALSE(gtk_widget_get_visible(control("coverArtReflectionCheckBox")));
    });
    EXPECT_NE(readPreferenceFile().find("kCoverArtEffectPref = string \"Cuboid\""), std::string::npos);
    // The choice is made on the GTK thread, but the actor belongs to the drawing on this thread,
    // so a frame must pass before the actor is asked.
    frameAfter(40);
    auto* actor = dynamic_cast<CoverArtActor*>(VisualStageControl::getVisualActorByName("COVERART"));
    ASSERT_NE(actor, nullptr);
    // Where the cuboid is not built yet, the factory says so and draws the plain cover instead.
    EXPECT_TRUE(actor->getCoverArtEffect().getEffectType() == kCoverArtEffectCuboid ||
                log.contains("Cover art effect Cuboid is not available"));
    onGtkThread([] {
        gtk_combo_box_set_active(GTK_COMBO_BOX(control("coverArtEffectPopUpButton")), 0);
        EXPECT_TRUE(gtk_widget_get_visible(control("coverArtReflectionCheckBox")));
    });
    // The player state is a singleton that TearDown does not reset, so the show mode is put back
    // for the tests that follow.
    VisualPlayerState::getInstance()->setPlayerShowMode(kIsNotShowing);
}

TEST_F(GtkOptionsDialogWindowTest, ReopeningKeepsThePaneAndReadsWhatWasStoredMeanwhile) {
    openDialog();
    onGtkThread([] {
        EXPECT_TRUE(isActive("generatedCoverArtCheckBox"));
        EXPECT_FALSE(isActive("onlineCoverArtCheckBox"));
        EXPECT_FALSE(isActive("onlineLyricsCheckBox"));
        // Switching the page from code emits the same signal as a click on a tab, and that is what
        // stores the pane number checked below.
        gtk_notebook_set_current_page(GTK_NOTEBOOK(control("tabView")), 3);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control("beatAccentCheckBox")), TRUE);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control("generatedCoverArtCheckBox")), FALSE);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control("onlineCoverArtCheckBox")), TRUE);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control("onlineLyricsCheckBox")), TRUE);
    });
    EXPECT_EQ(Prefs::getValue(Prefs::kPreferencePane), 3);
    for (const char* line : {"kBeatAccentPref = bool true", "kGeneratedCoverArtPref = bool false",
                             "kOnlineCoverArtPref = bool true", "kOnlineLyricsPref = bool true"})
        EXPECT_NE(readPreferenceFile().find(line), std::string::npos) << line;
    ASSERT_TRUE(closeDialog());
    // The controller must be gone along with the window, so that the next request builds a new
    // window and reads the preferences afresh.
    EXPECT_EQ(VisualConfigurationDialog::getOptionsDialogWindowController(), nullptr);
    EXPECT_EQ(Prefs::getValue(Prefs::kPreferencePane), 3) << "closing is no pane change";

    Prefs::setValue(Prefs::kHideLyricsPref, true);  // changed elsewhere while closed
    ASSERT_TRUE(Prefs::storeValues());
    openDialog();
    onGtkThread([] {
        EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(control("tabView"))), 3) << "the last pane too";
        EXPECT_TRUE(isActive("showLyricsRadioButtonMatrixRow1"));
        EXPECT_TRUE(isActive("beatAccentCheckBox"));
        EXPECT_FALSE(isActive("generatedCoverArtCheckBox"));
        EXPECT_TRUE(isActive("onlineCoverArtCheckBox"));
        EXPECT_TRUE(isActive("onlineLyricsCheckBox"));
    });
    // A second request while it is open brings the same window to the front.
    GtkBuilder* first = nullptr;
    onGtkThread([&] { first = GtkOptionsDialogWindow::getOpenWindowBuilder(); });
    VisualMainAction::showConfigurationDialog();
    // Comparing addresses is enough, since the first builder stays alive as long as its window is
    // open.
    onGtkThread([&] { EXPECT_EQ(GtkOptionsDialogWindow::getOpenWindowBuilder(), first); });
}

TEST_F(GtkOptionsDialogWindowTest, OpenedAndClosedFiftyTimesEveryWindowIsFreed) {
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        openDialog();
        bool windowFinalized = false;
        bool builderFinalized = false;
        // A weak reference does not keep its object alive; GLib calls this function when the
        // object goes away. The lambda captures nothing, so it converts to the plain function
        // pointer the C interface expects, and the flag travels as the data argument.
        const auto markFinalized = [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; };
        onGtkThread([&] {
            g_object_weak_ref(G_OBJECT(control("optionsDialogWindow")), markFinalized, &windowFinalized);
            g_object_weak_ref(G_OBJECT(GtkOptionsDialogWindow::getOpenWindowBuilder()), markFinalized,
                              &builderFinalized);
            // Flips the box in alternate rounds so that windows are also freed after a change.
            // Round 48 switches it on and round 49, the last, switches it off, which is why the
            // preference must be false after the loop.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control("coverArtReflectionCheckBox")), round % 2 == 0);
        });
        ASSERT_TRUE(closeDialog());
        onGtkThread([] {});  // the window is deleted in an idle moment after its close
        onGtkThread([&] {
            EXPECT_TRUE(windowFinalized);
            EXPECT_TRUE(builderFinalized);
        });
    }
    EXPECT_TRUE(Prefs::getValue(Prefs::kShowReflectionCoverArtPref) == false);
}

TEST_F(GtkOptionsDialogWindowTest, CleanUpWithTheDialogOpenEndsTheThreadAndANewRequestStartsIt) {
    openDialog();
    VisualMainAction::closeThreads();
    // Closing the store is also what ends the dialog, as in TearDown, so the open window needs no
    // close of its own.
    VisualMainAction::closePersistentStore();
    EXPECT_FALSE(GtkDialogThread::isRunning());
    EXPECT_EQ(VisualConfigurationDialog::getOptionsDialogWindowController(), nullptr);

    // The preferences are set up again as in SetUp before the dialog is asked for a second time in
    // the same process.
    Prefs::setDefaultValues();
    VisualCustomization::setDefaultPreferenceValues();
    openDialog();
    EXPECT_TRUE(GtkDialogThread::isRunning());
}

TEST_F(GtkOptionsDialogWindowTest, AMissingWindowDescriptionIsLoggedAndShowsNothing) {
    // mkdtemp writes the final name over the six X characters, so the pattern must be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/quorvane-no-resources-XXXXXX";
    const std::string emptyFolder = mkdtemp(pattern);
    VisualFile::setResourcesDirectoryOverride(emptyFolder.c_str());
    QuorvaneTest::LogCapture log;
    VisualMainAction::showConfigurationDialog();
    // The GTK thread itself still runs and takes work; only the window is missing.
    onGtkThread([] { EXPECT_EQ(GtkOptionsDialogWindow::getOpenWindowBuilder(), nullptr); });
    EXPECT_TRUE(log.contains("DeTessmarQuorvaneOptionsDialogWindowController - init: err: failed to init"));
    EXPECT_EQ(VisualConfigurationDialog::getOptionsDialogWindowController(), nullptr);
    std::filesystem::remove_all(emptyFolder);
}

TEST_F(GtkOptionsDialogWindowTest, FontAndColourChoosersStoreWholePointsAndTheChosenColour) {
    openDialog();
    onGtkThread([] {
        // What the chooser dialogs hand over when the user confirms a choice.
        GtkWidget* fontButton = control("trackInfoFontSelectionButton");
        // Setting the font from code does not emit font-set, so the signal is sent by hand. The
        // size of 13.7 is cut to 13, not rounded to 14, and the button must show the corrected
        // size as well as the label.
        gtk_font_chooser_set_font(GTK_FONT_CHOOSER(fontButton), "DejaVu Sans 13.7");
        g_signal_emit_by_name(fontButton, "font-set");
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(control("trackInfoFontNameTextField"))), "DejaVu Sans, 13 pt.");
        gchar* shown = gtk_font_chooser_get_font(GTK_FONT_CHOOSER(fontButton));
        EXPECT_STREQ(shown, "DejaVu Sans 13");
        g_free(shown);
        GtkWidget* colourButton = control("trackLyricsColorWell");
        const GdkRGBA colour{1.0, 0.5, 0.0, 0.3};
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(colourButton), &colour);
        g_signal_emit_by_name(colourButton, "color-set");
    });
    const std::string file = readPreferenceFile();
    EXPECT_NE(file.find("kTrackInfoFont = string \"DejaVu Sans\""), std::string::npos) << file;
    EXPECT_NE(file.find("kTrackInfoFontSize = int 13"), std::string::npos) << file;
    EXPECT_NEAR(Prefs::getValue(Prefs::kTrackLyricsFontColorGreenFloat), 0.5, 1e-6);
    EXPECT_NEAR(Prefs::getValue(Prefs::kTrackLyricsFontColorAlphaFloat), 0.3, 1e-6);
    // The comparison covers order and number: one font notification, then one colour notification.
    // Writing the corrected font back into the button must not post another.
    EXPECT_EQ(takePostedKeys(), (std::vector<VisualNotificationKey>{kChangeTypographyOfTrackInfoStringMsg,
                                                                    kChangeColorOfLyricsStringMsg}));
}

// The child waits up to 20 seconds for the dialog thread to end, polling every 2 ms, then asks for
// the dialog again and closes the store. Exit code 0 alone is not enough: the line on stderr must
// also match, so a loss that went unlogged prints "silent" and fails the test.
TEST_F(GtkOptionsDialogWindowTest, TheXServerGoingAwayWithTheDialogOpenEndsTheDialogNotTheProcess) {
    // The threadsafe style starts the test program anew for the child, which then runs SetUp and
    // starts its own X server. Stopping that one leaves the parent's server running for other
    // tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a child process with an X server of its own, which it stops for good.
    EXPECT_EXIT(
        {
            openDialog();
            QuorvaneTest::LogCapture log;
            server->stop();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (GtkDialogThread::isRunning() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const bool lossLogged = log.contains("lost its connection to the X server");
            VisualMainAction::showConfigurationDialog();  // asked again: refused, nothing ends
            VisualMainAction::closePersistentStore();
            std::fprintf(stderr, "dialog thread %s, loss %s\n", GtkDialogThread::isRunning() ? "running" : "ended",
                         lossLogged ? "logged" : "silent");
            std::fflush(stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "dialog thread ended, loss logged");
}
