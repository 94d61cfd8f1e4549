// The settings of one run, as a user meets them: the built-in demo (which pulses with the beat)
// and a run with --pref show the run's choice from the first frame the real plug-in draws, and
// the user's preferences.conf stays byte for byte as it was; the next run shows the saved choice.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PlayerTestSupport.h"

using namespace PlayerTest;

namespace {

// Comments and an unusual layout: a file the plug-in had rewritten would look otherwise.
const char kSavedPreferences[] =
    "# my own notes\n"
    "kCanvasBackgroundColorRed   = float 0\n"
    "kHideLyricsPref = bool false\n";

/// The share of pixels that differ clearly between two frames of the same size.
double shareOfDifferentPixels(const Picture& a, const Picture& b) {
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return 1.0;
    std::size_t different = 0;
    for (std::size_t at = 0; at < a.rgba.size(); at += 4) {
        int distance = 0;
        for (std::size_t channel = 0; channel < 3; ++channel) distance += std::abs(a.rgba[at + channel] - b.rgba[at + channel]);
        if (distance > 60) ++different;
    }
    return static_cast<double>(different) / static_cast<double>(a.rgba.size() / 4);
}

class PlayerRunSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(config().c_str(), 0700), 0);
        writeFile(config() + "/preferences.conf", kSavedPreferences);
    }

    std::string config() const { return folder / "config"; }

    /// The frames of the demo, headless, with the arguments added.
    std::vector<Picture> framesOfDemo(const std::string& run, const std::vector<std::string>& more,
                                      double seconds = 1.0) {
        std::vector<std::string> arguments = {QUORVANE_PLAYER_PROGRAM, "--demo", "--headless", "--plugin",
                                              QUORVANE_BUNDLE_DIR, "--config-dir", config(), "--size", "128x72",
                                              "--fps", "2", "--duration", std::to_string(seconds), "--output",
                                              folder / run};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const RunResult result = runProgram(arguments, {"DISPLAY="}, folder.path, 300.0);
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        std::vector<Picture> frames;
        char name[32];
        for (Picture picture;; frames.push_back(picture)) {
            std::snprintf(name, sizeof(name), "/frame-%06zu.png", frames.size() + 1);
            if (!readPng(folder / run + name, picture)) break;
        }
        EXPECT_EQ(frames.size(), static_cast<std::size_t>(seconds * 2)) << result.errors;
        return frames;
    }

    /// The first frame of the demo with the arguments added.
    Picture firstFrameOfDemo(const std::string& run, const std::vector<std::string>& more) {
        const std::vector<Picture> frames = framesOfDemo(run, more);
        return frames.empty() ? Picture() : frames.front();
    }

    TemporaryFolder folder;
};

}  // namespace

TEST_F(PlayerRunSettingsTest, TheRunsChoiceShowsFromTheFirstFrameAndTheSavedPreferencesStayAsTheyWere) {
    const Picture tried = firstFrameOfDemo(
        "tried", {"--pref", "kCanvasBackgroundColorRed=1", "--pref", "kCanvasBackgroundColorGreen=0.5"});
    ASSERT_FALSE(tried.rgba.empty());
    const uint8_t* corner = tried.pixel(0, 0);
    EXPECT_EQ(corner[0], 255) << "the run's background, red";
    EXPECT_NEAR(corner[1], 128, 1) << "and half green";
    EXPECT_EQ(readFile(config() + "/preferences.conf"), kSavedPreferences);

    const Picture next = firstFrameOfDemo("next", {});
    ASSERT_FALSE(next.rgba.empty());
    EXPECT_EQ(next.pixel(0, 0)[0], 0) << "the saved choice again: the run's did not stay";
    EXPECT_EQ(next.pixel(0, 0)[1], 0);
    EXPECT_EQ(readFile(config() + "/preferences.conf"), kSavedPreferences) << "the demo's own choices are not stored";
}

TEST_F(PlayerRunSettingsTest, AnEffectByItsOptionGivesTheFramesOfItsPreference) {
    const std::vector<Picture> byOption = framesOfDemo("option", {"--effect", "kaleidoscope"}, 6.0);
    const std::vector<Picture> byKey = framesOfDemo("key", {"--pref", "kCoverArtEffectPref=Kaleidoscope"}, 6.0);
    const std::vector<Picture> plain = framesOfDemo("plain", {"--effect", "NONE"}, 6.0);
    ASSERT_EQ(byOption.size(), byKey.size());
    ASSERT_EQ(byOption.size(), plain.size());
    // A headless render draws the same random choices every time: the frames are the same.
    for (std::size_t index = 0; index < byOption.size(); ++index)
        EXPECT_TRUE(byOption[index].rgba == byKey[index].rgba) << "frame " << index + 1;
    EXPECT_GT(shareOfDifferentPixels(byOption.back(), plain.back()), 0.2) << "the kaleidoscope is not the plain cover";
    EXPECT_EQ(readFile(config() + "/preferences.conf"), kSavedPreferences);
}
