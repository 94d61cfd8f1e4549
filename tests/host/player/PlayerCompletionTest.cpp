// The completion for bash that the package installs, run by bash as it completes a word: the
// options, the effects of --effect in any letter case, the preference names of --pref (from the
// player's own --help), folders and files where they go; and every option --help lists.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PlayerOptions.h"
#include "PlayerTestSupport.h"

using PlayerTest::RunResult;
using PlayerTest::TemporaryFolder;

namespace {

const char kCompletion[] = QUORVANE_SOURCE_DIR "/host/share/quorvane-player.bash-completion";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

/// What the completion offers for the last of the words (the first is the program).
std::vector<std::string> complete(const std::vector<std::string>& words, const std::string& folder) {
    std::vector<std::string> command = {"bash", "-c",
                                        "source \"$0\" && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && "
                                        "_quorvane_player && printf '%s\\n' \"${COMPREPLY[@]}\"",
                                        kCompletion};
    command.insert(command.end(), words.begin(), words.end());
    const RunResult result = PlayerTest::runProgram(command, {}, folder);
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    std::vector<std::string> offered;
    for (const std::string& line : linesOf(result.output))
        if (!line.empty()) offered.push_back(line);
    return offered;
}

}  // namespace

TEST(PlayerCompletionTest, OptionsEffectsPreferenceNamesAndFilesAreOffered) {
    if (!PlayerTest::programExists("bash")) GTEST_SKIP() << "no bash here";
    TemporaryFolder folder;
    PlayerTest::writeFile(folder / "music.flac", "");
    ASSERT_EQ(::mkdir((folder / "config").c_str(), 0700), 0);
    PlayerTest::writeFile(folder / "cover.png", "");
    const std::string player = QUORVANE_PLAYER_PROGRAM;
    const struct {
        std::vector<std::string> words;
        std::vector<std::string> offered;
    } cases[] = {
        {{player, "--eff"}, {"--effect"}},
        {{player, "--effect", ""}, QuorvaneHost::PlayerOptions::effectNames()},
        {{player, "--effect", "k"}, {"Kaleidoscope"}},
        {{player, "--effect", "=", "pL"}, {"Plasma"}},  // --effect=pL: bash splits at "="
        {{player, "--pref", "kCoverArt"}, {"kCoverArtEffectPref="}},
        {{player, "--no-"}, {"--no-title", "--no-lyrics", "--no-cover"}},
        {{player, "--audio-source", ""}, {"monitor", "none"}},
        {{player, folder / "mu"}, {folder / "music.flac"}},
        {{player, "--config-dir", folder / "c"}, {folder / "config"}},
        {{player, "--cover", folder / "c"}, {folder / "config", folder / "cover.png"}},
        {{player, "--size", ""}, {}},
    };
    for (const auto& each : cases) {
        std::vector<std::string> offered = complete(each.words, folder.path);
        std::vector<std::string> expected = each.offered;
        std::sort(offered.begin(), offered.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(offered, expected) << each.words[each.words.size() - 2] << " " << each.words.back();
    }
}

TEST(PlayerCompletionTest, EveryOptionOfTheHelpIsOffered) {
    if (!PlayerTest::programExists("bash")) GTEST_SKIP() << "no bash here";
    TemporaryFolder folder;
    const RunResult help = PlayerTest::runProgram({QUORVANE_PLAYER_PROGRAM, "--help"}, {}, folder.path);
    ASSERT_EQ(help.exitStatus, 0);
    // The options are the words that start a line of the help with "  --" (and the ones after a
    // comma on it: "--title TEXT, --artist TEXT").
    std::set<std::string> listed;
    for (const std::string& line : linesOf(help.output)) {
        if (line.rfind("  --", 0) != 0) continue;
        std::istringstream words(line.substr(0, line.find("   ", 2)));
        for (std::string word; words >> word;) {
            if (!word.empty() && word.back() == ',') word.pop_back();
            if (word.rfind("--", 0) == 0) listed.insert(word);
        }
    }
    ASSERT_GT(listed.size(), 20u) << help.output;
    const std::vector<std::string> offered = complete({QUORVANE_PLAYER_PROGRAM, "--"}, folder.path);
    EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), listed);
}
