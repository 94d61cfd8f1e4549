/*
 * Checks how preferences are set, stored and read back. A value given to setValue stays pending
 * until storeValues writes it to preferences.conf; reads answer from the run's own settings, then
 * the stored file, then the defaults, and isDefault reports a fall-back to a default. The fixtures
 * point environment variables at temporary files first and call restart afterwards, so later
 * answers come through those files. Two tables repeat one test body over unusable run settings and
 * write faults, and the last test reads while another thread stores.
 */
#include "VisualPreferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"

using Orbel::VisualPreferences;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

/// A configuration folder of the test's own, handed to the preferences through QUORVANE_CONFIG_DIR.
class TemporaryConfigFolder {
public:
    TemporaryConfigFolder() {
        std::string pattern = (fs::temp_directory_path() / "quorvane-prefs-XXXXXX").string();
        path = mkdtemp(pattern.data());
        setenv("QUORVANE_CONFIG_DIR", path.c_str(), 1);
    }
    ~TemporaryConfigFolder() {
        unsetenv("QUORVANE_CONFIG_DIR");
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string path;
};

std::string readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeWholeFile(const std::string& path, const std::string& text) {
    // Replaced, not rewritten in place, as an editor that saves atomically would do.
    const std::string temporary = path + ".edit";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
    // so the rename moves a complete file. Both names lie in one folder, so the rename never
    // crosses file systems.
    std::ofstream(temporary, std::ios::binary) << text;
    fs::rename(temporary, path);
}

// Returns a string made from the local buffer, so EXPECT_EQ compares contents, not pointers.
// isDefault may stay null when the origin of the value does not matter.
std::string charValue(VisualPreferences::PreferenceKeyChar key, bool* isDefault = nullptr) {
    char buffer[VisualPreferences::kPrefCharValueBufferSize];
    VisualPreferences::getValue(key, buffer, isDefault);
    return buffer;
}

// VisualPreferences is used through static calls and its state outlives a test, so SetUp and
// TearDown both dispose it. The folder member is constructed before SetUp and destroyed after
// TearDown, so the variable and the file exist for as long as the preferences are in use.
class VisualPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { restart(); }
    void TearDown() override { VisualPreferences::dispose(); }

    /// What the host's cleanup and the next start do.
    void restart() {
        // Once the values in memory are dropped, whatever still answers must come from a file or a
        // default. Tests that change an environment variable do so before calling this.
        VisualPreferences::dispose();
        VisualPreferences::setDefaultValues();
    }

    std::string filePath() const { return folder.path + "/preferences.conf"; }

    TemporaryConfigFolder folder;
};

// getValue is overloaded on the key's enum type, which is why the same call yields an int, a float
// or a bool here.
TEST_F(VisualPreferencesTest, EmptyStoreAnswersTheDefaultsInForce) {
    bool isDefault = false;
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kFadeInTimeOnPlayInMS, &isDefault), 5000);
    EXPECT_TRUE(isDefault);
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackInfoFontSize), 32);  // the plug-in's default
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackLyricsFontSize), 18);
    EXPECT_EQ(charValue(VisualPreferences::kTrackInfoFont, &isDefault), "LucidaGrande");
    EXPECT_TRUE(isDefault);
    EXPECT_EQ(charValue(VisualPreferences::kTrackLyricsFont), "Lucida Grande");
    EXPECT_EQ(charValue(VisualPreferences::kCoverArtEffectPref), "None");
    EXPECT_FLOAT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackInfoTextureColorBottomRightGreen), 0.5f);
    EXPECT_FLOAT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackInfoFontColorBlueFloat), 1.0f);
    EXPECT_FLOAT_EQ(VisualPreferences::getValue(VisualPreferences::kCanvasBackgroundColorBlue), 0.0f);
    EXPECT_FLOAT_EQ(VisualPreferences::getValue(VisualPreferences::kSurfaceBackgroundColorAlpha), 1.0f);
    EXPECT_TRUE(VisualPreferences::getValue(VisualPreferences::kCheckForUpdate));
    EXPECT_FALSE(VisualPreferences::getValue(VisualPreferences::kHideLyricsPref, &isDefault));
    EXPECT_TRUE(isDefault);
    EXPECT_FALSE(fs::exists(filePath())) << "reading must not create the file";
}

// The pending 24 is invisible to getValue, so the first read still gives 18. The line found in the
// file shows the format: key name, equals sign, type word, value.
TEST_F(VisualPreferencesTest, SetValueIsAnsweredOnlyAfterStoreValues) {
    VisualPreferences::setValue(VisualPreferences::kTrackLyricsFontSize, 24);
    bool isDefault = false;
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackLyricsFontSize, &isDefault), 18);
    EXPECT_TRUE(isDefault);

    ASSERT_TRUE(VisualPreferences::storeValues());
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackLyricsFontSize, &isDefault), 24);
    EXPECT_FALSE(isDefault);
    EXPECT_NE(readWholeFile(filePath()).find("kTrackLyricsFontSize = int 24\n"), std::string::npos);
}

TEST_F(VisualPreferencesTest, StoredValuesOfEveryTypeSurviveARestart) {
    // The non-ASCII letter, the double quotes and the backslash are what a quoted text line can
    // garble, so the name must read back byte for byte.
    const std::string font = "Dejà \"Vu\" Sans\\Mono";
    VisualPreferences::setValue(VisualPreferences::kFadeOutTimeOnPauseInMS, -7);
    // 12/255 has no short decimal form. The check after the restart uses EXPECT_EQ, not
    // EXPECT_FLOAT_EQ, so the stored text must carry enough digits to restore the identical float.
    VisualPreferences::setValue(VisualPreferences::kCanvasBackgroundColorRed, 12.0f / 255.0f);
    VisualPreferences::setValue(VisualPreferences::kTrackInfoFont, font.c_str());
    VisualPreferences::setValue(VisualPreferences::kCheckForUpdate, false);
    ASSERT_TRUE(VisualPreferences::storeValues());

    restart();
    bool isDefault = true;
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kFadeOutTimeOnPauseInMS, &isDefault), -7);
    EXPECT_FALSE(isDefault);
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kCanvasBackgroundColorRed), 12.0f / 255.0f);
    EXPECT_EQ(charValue(VisualPreferences::kTrackInfoFont), font);
    EXPECT_FALSE(VisualPreferences::getValue(VisualPreferences::kCheckForUpdate, &isDefault));
    EXPECT_FALSE(isDefault);
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackInfoFontSize, &isDefault), 32);
    EXPECT_TRUE(isDefault);
}

// Neither a nor b exists yet, so the store has to create both levels. Both lie inside the
// fixture's folder, so its destructor removes them too.
TEST_F(VisualPreferencesTest, StoreWritesAPrivateFileInAPrivateFolder) {
    const std::string nested = folder.path + "/a/b";
    setenv("QUORVANE_CONFIG_DIR", nested.c_str(), 1);
    restart();
    VisualPreferences::setValue(VisualPreferences::kPreferencePane, 2);
    ASSERT_TRUE(VisualPreferences::storeValues());
    EXPECT_EQ(VisualPreferences::getPreferenceFilePath(), nested + "/preferences.conf");

    struct stat status;
    ASSERT_EQ(stat(nested.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((nested + "/preferences.conf").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(nested), fs::directory_iterator()), 1)
        << "no temporary file may stay behind";
}

// A read on the render thread between the dialog's setValue and its storeValues used to replace
// the pending value by the stored one, so the user's change was never written.
TEST_F(VisualPreferencesTest, AReadBetweenSetAndStoreKeepsThePendingValue) {
    // Storing 40 first gives the read something other than the default to find. While 44 is
    // pending the answer must be 40, and the last read shows that 44 reached the file and not just
    // memory.
    VisualPreferences::setValue(VisualPreferences::kTrackInfoFontSize, 40);
    ASSERT_TRUE(VisualPreferences::storeValues());
    VisualPreferences::setValue(VisualPreferences::kTrackInfoFontSize, 44);
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackInfoFontSize), 40);
    ASSERT_TRUE(VisualPreferences::storeValues());
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackInfoFontSize), 44);
    restart();
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackInfoFontSize), 44);
}

// The first read finds no file and gives the default 2000. The file then appears without a
// restart, so a default answer must not be kept as if it were stored.
TEST_F(VisualPreferencesTest, AnUnstoredKeyIsAskedOfTheFileAtEveryRead) {
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kFadeInTimeOnResumeInMS), 2000);
    writeWholeFile(filePath(), "kFadeInTimeOnResumeInMS = int 750\n");
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kFadeInTimeOnResumeInMS), 750);
}

TEST_F(VisualPreferencesTest, UnusableStoredValuesAnswerTheDefault) {
    // A bad line must not stop the reading of later ones, so the last line still has to count. The
    // s suffix builds a std::string of the full length; without it the zero bytes in the garbage
    // line would cut the text off before that last line.
    writeWholeFile(filePath(),
                   "kTrackInfoFontSize = string \"huge\"\n"       // text under an integer key
                   "kHideLyricsPref = string \"false\"\n"         // text under a bool key
                   "kTrackLyricsFontSize = float 20\n"            // float under an integer key
                   "kTrackLyricsFontSize2 = int\n"                // malformed
                   "kTrackInfoFont = string \"" + std::string(300, 'x') + "\"\n"
                   "kCanvasBackgroundColorRed = float nan\n"
                   "kFadeInTimeOnPlayInMS = int 99999999999\n"
                   "\x01\x02\xff\xfe garbage \x00\x00 = int 3\n"s
                   "kTrackLyricsAlignment = string \"left\"\n");  // the one usable line
    QuorvaneTest::LogCapture log;
    bool isDefault = false;
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackInfoFontSize, &isDefault), 32);
    EXPECT_TRUE(isDefault);
    EXPECT_FALSE(VisualPreferences::getValue(VisualPreferences::kHideLyricsPref));
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackLyricsFontSize), 18);
    EXPECT_EQ(charValue(VisualPreferences::kTrackInfoFont), "LucidaGrande");
    EXPECT_FLOAT_EQ(VisualPreferences::getValue(VisualPreferences::kCanvasBackgroundColorRed), 0.0f);
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kFadeInTimeOnPlayInMS), 5000);
    EXPECT_EQ(charValue(VisualPreferences::kTrackLyricsAlignment, &isDefault), "left");
    EXPECT_FALSE(isDefault);
    EXPECT_TRUE(log.contains("kTrackInfoFontSize in " + filePath() + " has type string, not int"));
    EXPECT_TRUE(log.contains("cannot be read (string longer than 255 bytes)"));
}

// Velmont is pending when the overlong text arrives, and the store still writes Velmont: a
// rejected setValue leaves the earlier pending value in place and does not store a shortened text.
TEST_F(VisualPreferencesTest, CharValueBoundaryIs255Bytes) {
    VisualPreferences::setValue(VisualPreferences::kTrackInfoFont, "Velmont");
    const std::string longest(VisualPreferences::kPrefCharValueMaxLength, 'a');
    const std::string tooLong(VisualPreferences::kPrefCharValueBufferSize, 'b');
    {
        QuorvaneTest::LogCapture log;
        VisualPreferences::setValue(VisualPreferences::kTrackInfoFont, tooLong.c_str());
        EXPECT_TRUE(log.contains("pref char value too long"));
    }
    ASSERT_TRUE(VisualPreferences::storeValues());
    EXPECT_EQ(charValue(VisualPreferences::kTrackInfoFont), "Velmont");

    VisualPreferences::setValue(VisualPreferences::kTrackInfoFont, longest.c_str());
    ASSERT_TRUE(VisualPreferences::storeValues());
    restart();
    EXPECT_EQ(charValue(VisualPreferences::kTrackInfoFont), longest);
}

// isDefault is expected false although nothing is stored, because the zero comes from neither the
// file nor a default. getDefault reports the same case through found.
TEST_F(VisualPreferencesTest, MissingDefaultIsLoggedAndAnsweredAsZero) {
    QuorvaneTest::LogCapture log;
    bool isDefault = true;
    EXPECT_FALSE(VisualPreferences::getValue(VisualPreferences::kUnknownPrefBool, &isDefault));
    EXPECT_FALSE(isDefault);
    bool found = true;
    EXPECT_EQ(VisualPreferences::getDefault(static_cast<VisualPreferences::PreferenceKeyInt>(42), &found), 0);
    EXPECT_FALSE(found);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Default Preference Bool not found: kUnknownPrefBool");
    // rfind with position 0 can match only at the start, so a result of 0 means the line begins
    // with this text. Key 42 logs twice: first the name conversion, then the missing default under
    // the fallback name kUnknownPref.
    EXPECT_EQ(lines[1].rfind("unhandled PreferenceKey 42 in file: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("[convertPreferenceKeyToString])"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "Default Preference Int not found: kUnknownPref");
}

TEST_F(VisualPreferencesTest, KeyNamesAreTheStoredNames) {
    char name[VisualPreferences::kPrefKeyNameBufferSize];
    VisualPreferences::convertPreferenceKeyToString(VisualPreferences::kTrackInfoDisplayItemsDelimiterCharacters, name);
    EXPECT_STREQ(name, "kTrackInfoDisplayItemsDelimiterCharacters");
    VisualPreferences::convertPreferenceKeyToString(VisualPreferences::kSurfaceBackgroundColorAlpha, name);
    EXPECT_STREQ(name, "kSurfaceBackgroundColorAlpha");
    VisualPreferences::convertPreferenceKeyToString(VisualPreferences::kHideLyricsPref, name);
    EXPECT_STREQ(name, "kHideLyricsPref");
}

/// The settings a host gives one run, in a file of their own named by the environment.
class VisualPreferencesRunTest : public VisualPreferencesTest {
protected:
    // The variable goes before the base class disposes the preferences, so the next test's SetUp
    // cannot pick up this run's settings.
    void TearDown() override {
        unsetenv(VisualPreferences::kRunPreferencesVariable);
        VisualPreferencesTest::TearDown();
    }

    // File and variable are both in place before the restart, so the settings are found whether
    // they are read at once or at the first getValue.
    void startRun(const std::string& runSettings) {
        writeWholeFile(runFilePath(), runSettings);
        setenv(VisualPreferences::kRunPreferencesVariable, runFilePath().c_str(), 1);
        restart();
    }

    std::string runFilePath() const { return folder.path + "/run.conf"; }
};

// The two files overlap in one key: the run's Kaleidoscope hides the stored Flag, while font size
// 20 is only in the stored file and shows through. A value from the run reports isDefault as
// false, just as a stored one does.
TEST_F(VisualPreferencesRunTest, TheRunsSettingsAnswerOverTheStoredOnesAndAreNeverStored) {
    writeWholeFile(filePath(), "kCoverArtEffectPref = string \"Flag\"\nkTrackLyricsFontSize = int 20\n");
    QuorvaneTest::LogCapture log;
    startRun("kCoverArtEffectPref = string \"Kaleidoscope\"\nkBeatAccentPref = bool true\n");

    bool isDefault = true;
    EXPECT_EQ(charValue(VisualPreferences::kCoverArtEffectPref, &isDefault), "Kaleidoscope");
    EXPECT_FALSE(isDefault);
    EXPECT_TRUE(VisualPreferences::getValue(VisualPreferences::kBeatAccentPref));
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackLyricsFontSize), 20);
    EXPECT_TRUE(log.lines().empty()) << "settings that are all taken need no line";

    // The dialog stores what the user changed, and only that, into what the file held.
    VisualPreferences::setValue(VisualPreferences::kHideLyricsPref, true);
    ASSERT_TRUE(VisualPreferences::storeValues());
    // Storing merges the one changed key into the existing content: Flag and 20 must survive, and
    // neither of the run's two values may leak in.
    const std::string stored = readWholeFile(filePath());
    EXPECT_NE(stored.find("kCoverArtEffectPref = string \"Flag\"\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("kTrackLyricsFontSize = int 20\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("kHideLyricsPref = bool true\n"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("Kaleidoscope"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("kBeatAccentPref"), std::string::npos) << stored;
    EXPECT_EQ(charValue(VisualPreferences::kCoverArtEffectPref), "Kaleidoscope");

    unsetenv(VisualPreferences::kRunPreferencesVariable);
    restart();  // the next run without settings of its own
    EXPECT_EQ(charValue(VisualPreferences::kCoverArtEffectPref), "Flag");
    EXPECT_FALSE(VisualPreferences::getValue(VisualPreferences::kBeatAccentPref, &isDefault));
    EXPECT_TRUE(isDefault);
}

// The override ends for a key once the user's own value is stored, even though the run's file
// still says Kaleidoscope. A pending value alone does not end it.
TEST_F(VisualPreferencesRunTest, AKeyTheUserStoresDuringTheRunTakesTheUsersValue) {
    startRun("kCoverArtEffectPref = string \"Kaleidoscope\"\n");
    ASSERT_EQ(charValue(VisualPreferences::kCoverArtEffectPref), "Kaleidoscope");

    VisualPreferences::setValue(VisualPreferences::kCoverArtEffectPref, "Cuboid");
    EXPECT_EQ(charValue(VisualPreferences::kCoverArtEffectPref), "Kaleidoscope") << "not stored yet";
    ASSERT_TRUE(VisualPreferences::storeValues());

    EXPECT_EQ(charValue(VisualPreferences::kCoverArtEffectPref), "Cuboid");
    EXPECT_NE(readWholeFile(filePath()).find("kCoverArtEffectPref = string \"Cuboid\"\n"), std::string::npos);
}

struct UnusableRunSettings {
    const char* name;
    const char* text;  // null: the variable names a file that is not there
    const char* logged;
};

const UnusableRunSettings kUnusableRunSettings[] = {
    {"UnknownKey", "kNoSuchPref = int 3\n", "kNoSuchPref names no preference"},
    {"WrongType", "kTrackLyricsFontSize = string \"huge\"\n", "kTrackLyricsFontSize has type string, not int"},
    {"UnreadableLine", "kTrackLyricsFontSize = int\n", "run.conf line 1 cannot be read"},
    {"MissingFile", nullptr, "run.conf"},
};

// gtest finds PrintTo by argument-dependent lookup, so it must share the struct's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const UnusableRunSettings& settings, std::ostream* stream) { *stream << settings.name; }

class VisualPreferencesUnusableRunTest : public VisualPreferencesRunTest,
                                         public ::testing::WithParamInterface<UnusableRunSettings> {};

// No row gives a usable font size, so 18 is the right answer for every row. The read stands before
// the log check, so a message counts whether the restart or the read causes it.
TEST_P(VisualPreferencesUnusableRunTest, IsLoggedAndTheStoredValueOrDefaultAnswers) {
    QuorvaneTest::LogCapture log;
    if (GetParam().text) {
        startRun(GetParam().text);
    } else {
        setenv(VisualPreferences::kRunPreferencesVariable, runFilePath().c_str(), 1);
        restart();
    }
    bool isDefault = false;
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackLyricsFontSize, &isDefault), 18);
    EXPECT_TRUE(isDefault);
    EXPECT_TRUE(log.contains(GetParam().logged));
}

INSTANTIATE_TEST_SUITE_P(Settings, VisualPreferencesUnusableRunTest, ::testing::ValuesIn(kUnusableRunSettings),
                         [](const auto& info) { return std::string(info.param.name); });

struct WriteFault {
    const char* name;
    void (*makeFault)(const std::string& folder);
    void (*repair)(const std::string& folder);
};

// Both faults put the wrong kind of file in the way and do not rely on permission bits, so they
// also work when the tests run as root.
const WriteFault kWriteFaults[] = {
    {"FolderUnderARegularFile",
     [](const std::string& folder) {
         // With a regular file in place of the folder, the config folder below it cannot be
         // created. The repair restores only the outer folder and leaves the variable alone, so
         // the later store must create config itself.
         fs::remove_all(folder);
         std::ofstream(folder) << "not a folder";
         setenv("QUORVANE_CONFIG_DIR", (folder + "/config").c_str(), 1);
     },
     [](const std::string& folder) {
         fs::remove(folder);
         fs::create_directory(folder);
     }},
    {"FileNameTakenByAFolder",
     [](const std::string& folder) { fs::create_directory(folder + "/preferences.conf"); },
     [](const std::string& folder) { fs::remove(folder + "/preferences.conf"); }},
};

void PrintTo(const WriteFault& fault, std::ostream* stream) { *stream << fault.name; }

class VisualPreferencesWriteFaultTest : public VisualPreferencesTest,
                                        public ::testing::WithParamInterface<WriteFault> {};

// After the failed store the read gives the default 32, not 64. No second setValue follows the
// repair, so the store that succeeds must write the value that stayed pending.
TEST_P(VisualPreferencesWriteFaultTest, FailedWriteKeepsValuesUnstoredUntilAWriteSucceeds) {
    GetParam().makeFault(folder.path);
    restart();
    VisualPreferences::setValue(VisualPreferences::kTrackInfoFontSize, 64);
    {
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(VisualPreferences::storeValues());
        EXPECT_TRUE(log.contains("could not be stored and stay unstored"));
    }
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackInfoFontSize), 32);

    GetParam().repair(folder.path);
    ASSERT_TRUE(VisualPreferences::storeValues());
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackInfoFontSize), 64);
}

INSTANTIATE_TEST_SUITE_P(Faults, VisualPreferencesWriteFaultTest, ::testing::ValuesIn(kWriteFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The options dialog writes while the render and host threads read; run under ThreadSanitizer.
TEST_F(VisualPreferencesTest, ReadersSeeOnlyWholeValuesThatNeverGoBackWhileTheDialogWrites) {
    // The stored sizes run from 100 to 139 and only rise, so a reader recognises an old value by a
    // drop and a mangled one by its range.
    constexpr int kWrites = 40;
    const char* const fonts[] = {"Velmont", "DejaVu Sans", "Liberation Serif"};
    std::atomic<bool> writing{true};
    std::atomic<int> badReads{0};

    auto reader = [&] {
        int lastSize = 0;
        while (writing.load()) {
            const int size = VisualPreferences::getValue(VisualPreferences::kTrackInfoFontSize);
            const std::string font = charValue(VisualPreferences::kTrackInfoFont);
            // LucidaGrande and 32 are the defaults a reader may see before the first store. Size
            // and font come from two separate calls with a store possibly in between, so they are
            // not required to belong together.
            const bool knownFont = font == "LucidaGrande" || font == fonts[0] || font == fonts[1] || font == fonts[2];
            const bool knownSize = size == 32 || (size >= 100 && size < 100 + kWrites);
            if (!knownFont || !knownSize || size < lastSize) ++badReads;
            lastSize = size;
        }
    };
    std::vector<std::thread> readers;
    for (int index = 0; index < 3; ++index) readers.emplace_back(reader);
    std::thread dialog([&] {
        for (int index = 0; index < kWrites; ++index) {
            VisualPreferences::setValue(VisualPreferences::kTrackInfoFontSize, 100 + index);
            VisualPreferences::setValue(VisualPreferences::kTrackInfoFont, fonts[index % 3]);
            if (!VisualPreferences::storeValues()) ++badReads;
        }
        // The readers loop until this is cleared, so it follows the last store; without it their
        // joins would never return.
        writing = false;
    });
    dialog.join();
    for (auto& thread : readers) thread.join();

    EXPECT_EQ(badReads.load(), 0);
    // 100 + 40 - 1 is 139, and (40 - 1) % 3 is 0, so the last store leaves Velmont. The repeat
    // after the restart checks the file.
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackInfoFontSize), 100 + kWrites - 1);
    restart();
    EXPECT_EQ(VisualPreferences::getValue(VisualPreferences::kTrackInfoFontSize), 100 + kWrites - 1);
    EXPECT_EQ(charValue(VisualPreferences::kTrackInfoFont), fonts[(kWrites - 1) % 3]);
}

}  // namespace
