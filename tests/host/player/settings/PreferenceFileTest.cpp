// The player writes the plug-in's preference file before the plug-in starts, so both must name
// the same folder in every environment: also with HOME unset, where both fall back to the
// password database's home folder.

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PreferenceFile.h"
#include "UserFolders.h"
#include "VisualFile.h"
#include "VisualPreferenceStore.h"

namespace {

// Checks that two separately built lookups agree: the player's classes and the plug-in's are asked
// for the same folders and must return equal strings. The configuration folders are compared in a
// child process per environment, whose exit status carries the verdict back to the test. The cache
// folder is compared in the test process itself, so that test sets and finally unsets its
// variable. Between them, the order in which a preference is resolved is checked against a real
// file in a temporary folder.
constexpr const char* kDomain = QUORVANE_DOMAIN_IDENTIFIER;

// Empty when the effective user has no entry, which the test's first assertion then catches.
std::string homeInThePasswordDatabase() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

struct Environment {
    const char* name;
    // In these three fields nullptr means the variable is unset, while "" sets it to an empty
    // value; both cases occur in the table.
    const char* home;
    const char* xdgConfigHome;
    const char* configDir;
    std::string expectedFolder;
};

void setOrUnset(const char* variable, const char* value) {
    if (value != nullptr)
        ::setenv(variable, value, 1);
    else
        ::unsetenv(variable);
}

/// Runs in a child process: the environment changed here is gone with it.
[[noreturn]] void compareFoldersIn(const Environment& environment) {
    // All three are set or removed for every case, so nothing inherited from the shell running the
    // tests can leak into the comparison.
    setOrUnset("HOME", environment.home);
    setOrUnset("XDG_CONFIG_HOME", environment.xdgConfigHome);
    setOrUnset("QUORVANE_CONFIG_DIR", environment.configDir);
    const std::string player = QuorvaneHost::PreferenceFile::folderPath(kDomain);
    const std::string plugIn = Orbel::VisualPreferenceStore::findFolderPath(kDomain);
    const std::string playerHome = QuorvaneHost::UserFolders::home();
    const std::string plugInHome = Orbel::VisualFile::getHomeFolderPath();
    std::fprintf(stderr, "player: \"%s\" (home \"%s\"), plug-in: \"%s\" (home \"%s\"), expected: \"%s\"\n",
                 player.c_str(), playerHome.c_str(), plugIn.c_str(), plugInHome.c_str(),
                 environment.expectedFolder.c_str());
    // _Exit skips exit handlers and static destructors, which belong to the parent test process.
    // The line above is not lost by this, since stderr is unbuffered.
    std::_Exit(player == plugIn && playerHome == plugInHome && player == environment.expectedFolder ? 0 : 1);
}

}  // namespace

TEST(PreferenceFileTest, ThePlayerAndThePlugInNameTheSameFolderInEveryEnvironment) {
    const std::string passwordHome = homeInThePasswordDatabase();
    ASSERT_EQ(passwordHome.rfind('/', 0), 0u) << "the test needs a home folder in the password database";
    const std::string domainFolder = std::string("/") + kDomain;
    // The configuration folder of QUORVANE_CONFIG_DIR is used as it is, without the domain, and
    // wins over XDG_CONFIG_HOME. Relative or empty values count as unset, and trailing slashes go:
    // "/home/someone//" gives "/home/someone/.config/" and the domain.
    const Environment environments[] = {
        {"nothing set", nullptr, nullptr, nullptr, passwordHome + "/.config" + domainFolder},
        {"an empty HOME", "", nullptr, nullptr, passwordHome + "/.config" + domainFolder},
        {"a relative HOME", "relative/home", nullptr, nullptr, passwordHome + "/.config" + domainFolder},
        {"HOME", "/home/someone//", nullptr, nullptr, "/home/someone/.config" + domainFolder},
        {"XDG_CONFIG_HOME", "/home/someone", "/xdg/config/", nullptr, "/xdg/config" + domainFolder},
        {"a relative XDG_CONFIG_HOME", nullptr, "xdg/config", nullptr, passwordHome + "/.config" + domainFolder},
        {"QUORVANE_CONFIG_DIR", nullptr, "/xdg/config", "/chosen/folder/", "/chosen/folder"},
    };
    for (const Environment& environment : environments) {
        // The empty pattern matches any error text, so only the exit status decides.
        EXPECT_EXIT(compareFoldersIn(environment), testing::ExitedWithCode(0), "") << environment.name;
    }
}

TEST(PreferenceFileTest, ABoolOfTheRunWinsOverTheFileAndTheFileOverTheDefault) {
    char pattern[] = "/tmp/quorvane-preference-file-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    using QuorvaneHost::PreferenceFile;
    const std::string key = "kOnlineCoverArtPref";
    EXPECT_FALSE(PreferenceFile::boolValue(folder, {}, key, false)) << "no file: the default";
    EXPECT_TRUE(PreferenceFile::boolValue("", {}, key, true));
    {
        std::FILE* file = std::fopen((folder + "/preferences.conf").c_str(), "w");
        ASSERT_NE(file, nullptr);
        // Only the second line may set the key: the first is commented out, the third names a
        // longer key with the same beginning, and the fourth is no bool.
        std::fputs("# kOnlineCoverArtPref = bool false\nkOnlineCoverArtPref = bool true\n"
                   "kOnlineCoverArtPrefix = bool false\nkOnlineCoverArtPref = int 0\nkOnlineLyricsPref=bool true\n",
                   file);
        std::fclose(file);
    }
    EXPECT_TRUE(PreferenceFile::boolValue(folder, {}, key, false)) << "the last readable line of the key";
    EXPECT_TRUE(PreferenceFile::boolValue(folder, {}, "kOnlineLyricsPref", false));
    EXPECT_FALSE(PreferenceFile::boolValue(folder, {}, "kGeneratedCoverArtPref", false));
    std::string runKey, runLine, error;
    ASSERT_TRUE(PreferenceFile::makeLine(key + "=false", runKey, runLine, error)) << error;
    // File and default both say true here, so false can only come from the run's pair.
    EXPECT_FALSE(PreferenceFile::boolValue(folder, {{runKey, runLine}}, key, true)) << "the run's own value";
    // The file goes first because rmdir removes only empty folders.
    std::remove((folder + "/preferences.conf").c_str());
    ::rmdir(folder.c_str());
}

TEST(PreferenceFileTest, ThePlayerAndThePlugInShareOneCacheFolder) {
    for (const char* cacheHome : {"/xdg/cache/", "relative/cache"}) {
        ::setenv("XDG_CACHE_HOME", cacheHome, 1);
        EXPECT_EQ(QuorvaneHost::UserFolders::cacheFolder(), Orbel::VisualFile::getCacheFolderPath()) << cacheHome;
    }
    // The loop's last value, "relative/cache", is still set here, so this shows that a relative
    // path falls back to the home folder.
    EXPECT_EQ(QuorvaneHost::UserFolders::cacheFolder(), QuorvaneHost::UserFolders::home() + "/.cache/quorvane");
    ::setenv("XDG_CACHE_HOME", "/xdg/cache/", 1);
    EXPECT_EQ(QuorvaneHost::UserFolders::cacheFolder(), "/xdg/cache/quorvane");
    ::unsetenv("XDG_CACHE_HOME");
}
