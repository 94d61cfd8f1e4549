// The settings of one run, as a user meets them: the built-in demo (which pulses with the beat)
// and a run with --pref show the run's choice from the first frame the real plug-in draws, and
// the user's preferences.conf stays byte for byte as it was; the next run shows the saved choice.

#include <gtest/gtest.h>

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

class PlayerRunSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(config().c_str(), 0700), 0);
        writeFile(config() + "/preferences.conf", kSavedPreferences);
    }

    std::string config() const { return folder / "config"; }

    /// The demo, headless, with the arguments added; the first frame's top left pixel.
    Picture firstFrameOfDemo(const std::string& run, const std::vector<std::string>& more) {
        std::vector<std::string> arguments = {QUORVANE_PLAYER_PROGRAM, "--demo", "--headless", "--plugin",
                                              QUORVANE_BUNDLE_DIR, "--config-dir", config(), "--size", "128x72",
                                              "--fps", "2", "--duration", "1", "--output", folder / run};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const RunResult result = runProgram(arguments, {"DISPLAY="}, folder.path, 300.0);
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        Picture picture;
        EXPECT_TRUE(readPng(folder / (run + "/frame-000001.png"), picture)) << result.errors;
        return picture;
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
