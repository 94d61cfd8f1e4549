// The command line of --follow: the player's name is optional, checked as a bus name, and
// following plays no files.

#include <gtest/gtest.h>

#include "PlayerOptions.h"

using QuorvaneHost::PlayerOptions;

namespace {

// Returns the parser's verdict unchanged; `words` is a copy, so the caller's list stays as it was
// for failure messages such as `c.words[0]`.
bool parse(std::vector<std::string> words, PlayerOptions& options, std::string& error) {
    // The program's name takes argv[0], as in main, so an empty list still gives an argc of 1.
    words.insert(words.begin(), "quorvane-player");
    // The pointers refer into the strings of `words`, so the insertion must come first, and they
    // last only until this function returns. No null pointer ends the array: argc alone bounds it.
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    return PlayerOptions::parse(static_cast<int>(argv.size()), argv.data(), options, error);
}

}  // namespace

TEST(PlayerFollowOptionsTest, TheNameIsOptionalAndTheSoundSourceDefaultsToTheMonitor) {
    struct Case {
        std::vector<std::string> words;
        std::string name;
        std::string source;
        bool headless;
    };
    // A word after --follow is its name unless it is an option: in the fourth case --headless
    // follows, so the name stays empty and headless is still set.
    const Case cases[] = {
        {{"--follow"}, "", "monitor", false},
        {{"--follow", "spotify"}, "spotify", "monitor", false},
        {{"--follow=vlc.instance1234"}, "vlc.instance1234", "monitor", false},
        {{"--follow", "--headless", "--duration", "2"}, "", "monitor", true},
        {{"--headless", "--follow", "chromium.instance_7-2", "--audio-source", "none"}, "chromium.instance_7-2", "none",
         true},
        {{"--follow", "--audio-source=alsa_output.pci.analog-stereo.monitor"}, "",
         "alsa_output.pci.analog-stereo.monitor", false},
    };
    for (const Case& c : cases) {
        // Fresh options for each case, so that no value carries over from the one before.
        PlayerOptions options;
        std::string error;
        ASSERT_TRUE(parse(c.words, options, error)) << c.words[0] << ": " << error;
        EXPECT_TRUE(options.follow);
        EXPECT_FALSE(options.demo) << "following is not the demo";
        EXPECT_TRUE(options.audioFiles.empty());
        EXPECT_EQ(options.followName, c.name);
        EXPECT_EQ(options.audioSource, c.source);
        EXPECT_EQ(options.headlessRequested, c.headless);
    }
    PlayerOptions plain;
    std::string error;
    ASSERT_TRUE(parse({}, plain, error));
    EXPECT_FALSE(plain.follow);
    EXPECT_TRUE(plain.demo) << "without files and without --follow: the demo";
}

TEST(PlayerFollowOptionsTest, BadNamesSourcesAndFilesAreRefused) {
    // An empty name after "=" is refused, though a bare --follow is accepted. In the "song.mp3"
    // row the name is valid and the extra file is what fails.
    const std::vector<std::vector<std::string>> wrongLines = {
        {"--follow="},          {"--follow", "9lives"},     {"--follow", "a..b"},    {"--follow", ".vlc"},
        {"--follow", "vlc/x"},  {"--follow", "a b"},        {"--follow", "vlc", "song.mp3"},
        {"--follow", "--demo"}, {"--audio-source="},        {"--audio-source", "two words"},
        {"--follow", "--audio-source"},
    };
    for (const std::vector<std::string>& words : wrongLines) {
        PlayerOptions options;
        std::string error;
        EXPECT_FALSE(parse(words, options, error)) << words.back();
        EXPECT_FALSE(error.empty());
    }
    EXPECT_NE(PlayerOptions::usage().find("--follow [NAME]"), std::string::npos);
}
