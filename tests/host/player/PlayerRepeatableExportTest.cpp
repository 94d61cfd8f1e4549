// Exports that repeat exactly: the real player renders the same tagged track (its title, cover
// and lyrics in ID3 frames) twice with Slide and twice with Kaleidoscope, headless, without a
// session bus of the test's (the player brings its own, the lyrics script asks it over MPRIS).
// The frames of two runs must be the same bytes, lyrics included, and --seed with another value
// must change Slide's choices. The first frames of each run stay in
// <build>/test-output/PlayerRepeatableExportTest to look at.

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "PlayerTestSupport.h"
#include "PngFrameOutput.h"
#include "TestPictureFiles.h"

using namespace PlayerTest;

namespace {

constexpr int kFramesPerSecond = 10;
constexpr double kTrackSeconds = 20.0;
constexpr int kFrames = static_cast<int>(kTrackSeconds * kFramesPerSecond);
/// The lyrics are asked for 2 s into the track: no frame before can show them.
constexpr int kLastFrameWithoutLyrics = 2 * kFramesPerSecond + 1;

std::string framePath(const std::string& folder, int frameNumber) {
    return folder + "/" + QuorvaneHost::PngFrameOutput::frameFileName(static_cast<uint64_t>(frameNumber));
}

/// The lyrics are white; the cover's colours never have all three components high, and the
/// title is hidden: near-white pixels are lyrics.
bool showsLyrics(const std::string& path) {
    Picture frame;
    if (!readPng(path, frame)) return false;
    int white = 0;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* pixel = frame.pixel(x, y);
            if (pixel[0] > 200 && pixel[1] > 200 && pixel[2] > 200) ++white;
        }
    return white > 100;
}

class Exports {
public:
    static Exports& get() {
        static Exports exports;
        return exports;
    }

    /// The frames of a run with the effect and extra arguments, made once for the whole suite.
    const std::string& run(const std::string& name, const std::string& effect,
                           const std::vector<std::string>& extraArguments = {}) {
        auto known = runs.find(name);
        if (known != runs.end()) return known->second;
        const std::string frames = folder / name;
        std::vector<std::string> arguments = {QUORVANE_PLAYER_PROGRAM, "--headless", "--plugin", QUORVANE_BUNDLE_DIR,
                                              "--config-dir", folder / (name + "-config"), "--size", "320x240",
                                              "--fps", std::to_string(kFramesPerSecond), "--pref",
                                              "kCoverArtEffectPref=" + effect, "--pref", "kHideTrackInfoPref=true",
                                              "--output", frames};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        arguments.push_back(folder / "track.mp3");
        ::mkdir((folder / (name + "-runtime")).c_str(), 0700);
        const RunResult result =
            runProgram(arguments,
                       {"DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + (folder / (name + "-runtime"))},
                       folder.path, 300.0);
        EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.errors;
        EXPECT_EQ(result.output.find("Err"), std::string::npos) << name << ": " << result.output;
        keepForLooking(name, frames);
        return runs[name] = frames;
    }

private:
    Exports() {
        const std::string wave = folder / "track.wav";
        writeSineFile(wave, kTrackSeconds, 22050, 220.0, 330.0, 0.3);
        const RunResult encoded = encodeMp3(wave, folder / "track.mp3", folder.path, "64k");
        EXPECT_EQ(encoded.exitStatus, 0) << encoded.errors;
        TagLib::MPEG::File file((folder / "track.mp3").c_str());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->setTitle("Twice the same");
        tag->setArtist("Quorvane");
        auto* lyrics = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        std::string text;
        for (int line = 0; line < 30; ++line) text += "Line " + std::to_string(line) + " of the same song\n";
        lyrics->setText(TagLib::String(text, TagLib::String::UTF8));
        tag->addFrame(lyrics);
        const std::string cover = QuorvaneTest::encodePNG(QuorvaneTest::makeQuadrantPicture(240, 180, false),
                                                          QuorvaneTest::PNGKind::kTrueColour);
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setMimeType("image/png");
        picture->setPicture(TagLib::ByteVector(cover.data(), static_cast<unsigned int>(cover.size())));
        tag->addFrame(picture);
        EXPECT_TRUE(file.save());
    }

    void keepForLooking(const std::string& name, const std::string& frames) const {
        const std::string output = std::string(QUORVANE_TEST_OUTPUT_DIR) + "/PlayerRepeatableExportTest";
        ::mkdir(QUORVANE_TEST_OUTPUT_DIR, 0755);
        ::mkdir(output.c_str(), 0755);
        for (int frame : {30, 60})
            writeFile(output + "/" + name + "-" + std::to_string(frame) + ".png", readFile(framePath(frames, frame)));
    }

    TemporaryFolder folder;
    std::map<std::string, std::string> runs;
};

/// The frames of both runs, byte for byte; answers the frames that show lyrics.
std::vector<int> expectSameFrames(const std::string& first, const std::string& second) {
    std::vector<int> withLyrics;
    for (int frame = 1; frame <= kFrames; ++frame) {
        const std::string bytes = readFile(framePath(first, frame));
        EXPECT_FALSE(bytes.empty()) << "frame " << frame;
        EXPECT_TRUE(bytes == readFile(framePath(second, frame))) << "frame " << frame << " differs";
        if (showsLyrics(framePath(first, frame))) withLyrics.push_back(frame);
    }
    EXPECT_TRUE(readFile(framePath(first, kFrames + 1)).empty()) << "20 s at 10 fps are 200 frames";
    return withLyrics;
}

class PlayerRepeatableExportTest : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(PlayerRepeatableExportTest, TwoExportsOfTheSameTrackAreTheSameBytesLyricsIncluded) {
    const std::string effect = GetParam();
    Exports& exports = Exports::get();
    const std::vector<int> withLyrics = expectSameFrames(exports.run(effect + "-1", effect),
                                                         exports.run(effect + "-2", effect));
    ASSERT_FALSE(withLyrics.empty()) << "the lyrics never reached the stage";
    EXPECT_GT(withLyrics.front(), kLastFrameWithoutLyrics);
    EXPECT_GT(withLyrics.size(), static_cast<std::size_t>(kFrames) / 2) << "they stay until the end";
}

INSTANTIATE_TEST_SUITE_P(MovingEffects, PlayerRepeatableExportTest, ::testing::Values("Slide", "Kaleidoscope"));

TEST(PlayerRepeatableExportSeedTest, AnotherSeedMakesOtherSlides) {
    Exports& exports = Exports::get();
    const std::string usual = exports.run("Slide-1", "Slide");
    const std::string seeded = exports.run("Slide-seed", "Slide", {"--seed", "987654"});
    int differing = 0;
    for (int frame = 1; frame <= kFrames; ++frame)
        if (readFile(framePath(usual, frame)) != readFile(framePath(seeded, frame))) ++differing;
    // Before the cover arrives both show the same empty stage; then the crops part.
    EXPECT_GT(differing, kFrames * 3 / 4);
}
