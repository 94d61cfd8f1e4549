// One video per track, as people who publish music need it: the real player renders a three-track
// album with --video-per-track into a folder; each track becomes "NN - Title.mp4", as long as
// the track, with the track's own sound, fading in and out as a single track does.

#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "PlayerTestSupport.h"
#include "TestPictureFiles.h"

using namespace PlayerTest;

namespace {

// At 10 frames a second each frame lasts 0.1 s, which is also the tolerance for the stream
// durations below.
constexpr int kFramesPerSecond = 10;
// The tracks are written at this rate and the sound is decoded back to it, so toneOf can turn a
// count of samples into seconds.
constexpr int kSampleRate = 22050;

struct AlbumTrack {
    std::string title;
    double seconds;
    double frequency;  // the track's tone, to tell its sound from the others'
    std::string videoName;
};

// The tones lie an octave apart, so the 5 % tolerance can't take one track for another: 220 Hz
// allows 209 to 231. The second title holds a slash, a colon and a question mark, and the expected
// file name has an underscore for each. 4.35 s and 2.25 s end in the middle of a frame.
const AlbumTrack kAlbum[] = {
    {"First Light", 3.0, 220.0, "01 - First Light.mp4"},
    {"AC/DC: Who?", 4.35, 440.0, "02 - AC_DC_ Who_.mp4"},
    {"Last", 2.25, 880.0, "03 - Last.mp4"},
};

// A missing file gives -1 and an empty one 0, so the caller's "> 0" turns down both.
long fileSize(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

/// ffprobe's duration of the stream of the kind ("video" or "audio") in the file; -1 without one.
double streamSeconds(const std::string& video, const std::string& kind, const std::string& folder) {
    const RunResult probe = runProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration", "-of",
                                        "csv=p=0", video},
                                       {}, folder);
    // The csv output has one line per stream, such as "video,3.000000". The kind and its comma
    // pick the line, and the number is read from right behind them.
    std::istringstream lines(probe.output);
    std::string line;
    while (std::getline(lines, line))
        if (startsWith(line, kind + ",")) return std::atof(line.c_str() + kind.size() + 1);
    return -1.0;
}

/// The sound of the video, mono 16-bit at the track's rate.
std::vector<int16_t> soundOf(const std::string& video, const std::string& folder) {
    const std::string raw = folder + "/sound.raw";
    runProgram({"ffmpeg", "-v", "error", "-y", "-i", video, "-vn", "-ac", "1", "-ar", std::to_string(kSampleRate),
                "-f", "s16le", raw},
               {}, folder);
    // Two bytes make a sample, and the division drops an odd byte at the end. Without sound the
    // result is an empty vector.
    const std::string bytes = readFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

/// The tone of a stretch of sound from its zero crossings.
double toneOf(const std::vector<int16_t>& samples) {
    // A sine changes sign twice per period, so half the crossings divided by the seconds is the
    // frequency: 3 s with 1320 crossings give 660 / 3 = 220 Hz. Loudness doesn't matter, so a fade
    // doesn't disturb it. An empty sound gives 0 / 0, a NaN, which fails EXPECT_NEAR.
    int crossings = 0;
    for (std::size_t index = 1; index < samples.size(); ++index)
        if ((samples[index - 1] < 0) != (samples[index] < 0)) ++crossings;
    return crossings / 2.0 / (static_cast<double>(samples.size()) / kSampleRate);
}

/// The mean brightness (0..255) of frame n of the video.
double brightnessOfFrame(const std::string& video, int frame, const std::string& folder) {
    const std::string raw = folder + "/frame.raw";
    // The filter counts frames from 0. The comma inside eq() is escaped because a bare one would
    // end the filter. With "gray" a pixel is one byte, so the mean of the bytes is the mean
    // brightness.
    runProgram({"ffmpeg", "-v", "error", "-y", "-i", video, "-vf", "select=eq(n\\," + std::to_string(frame) + ")",
                "-vframes", "1", "-f", "rawvideo", "-pix_fmt", "gray", raw},
               {}, folder);
    const std::string bytes = readFile(raw);
    // No bytes means no such frame; -1 lies below every real mean and avoids dividing by zero.
    if (bytes.empty()) return -1.0;
    double sum = 0.0;
    for (unsigned char byte : bytes) sum += byte;
    return sum / static_cast<double>(bytes.size());
}

class PlayerVideoPerTrackTest : public ::testing::Test {
protected:
    // The shared options go in front, so a test's own options and track files follow them in the
    // given order. The preferences folder lies in the test's folder, which keeps the saved
    // preferences of whoever runs the test out of the result.
    RunResult runPlayer(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {QUORVANE_PLAYER_PROGRAM, "--plugin", QUORVANE_BUNDLE_DIR, "--config-dir",
                                             folder / "config"});
        return runProgram(arguments, {"DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR="}, folder.path, 300.0);
    }

    TemporaryFolder folder;
};

}  // namespace

TEST_F(PlayerVideoPerTrackTest, AThreeTrackAlbumBecomesThreeVideosEachWithItsTrackAndItsSound) {
    if (!programExists("ffmpeg") || !programExists("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    // The fades are shortened to fit the shortest track: of its 2.25 s, 0.4 s fade in and 0.6 s
    // fade out, so its middle frame, at 1.1 s, lies clear of both.
    std::vector<std::string> arguments = {"--video-per-track", "--output", folder / "videos", "--size", "160x120",
                                          "--fps", std::to_string(kFramesPerSecond), "--cover", folder / "cover.png",
                                          "--pref", "kFadeInTimeOnPlayInMS=400", "--pref",
                                          "kFadeOutTimeBeforeEndOfTrackInMS=600"};
    QuorvaneTest::writeFile(folder / "cover.png",
                            QuorvaneTest::encodePNG(QuorvaneTest::makeQuadrantPicture(120, 120, false),
                                                    QuorvaneTest::PNGKind::kTrueColour));
    int number = 0;
    // The files are called track1 to track3, so the titles in the video names can only come from
    // the tags, and the numbers from the order on the command line.
    for (const AlbumTrack& track : kAlbum) {
        const std::string path = folder / ("track" + std::to_string(++number) + ".flac");
        ASSERT_TRUE(writeSineFile(path, track.seconds, kSampleRate, track.frequency, track.frequency, 0.4,
                                  SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
        TagLib::FLAC::File file(path.c_str());
        // Passing true creates the comment block where the file has none; otherwise the pointer
        // could be null.
        file.xiphComment(true)->setTitle(TagLib::String(track.title, TagLib::String::UTF8));
        ASSERT_TRUE(file.save());
        arguments.push_back(path);
    }
    const RunResult run = runPlayer(arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;

    // A video holds whole frames, so it can outlast its track by part of one: 4.35 s need 44
    // frames, which is 4.4 s.
    const double oneFrame = 1.0 / kFramesPerSecond;
    for (const AlbumTrack& track : kAlbum) {
        SCOPED_TRACE(track.videoName);
        const std::string video = folder / ("videos/" + track.videoName);
        ASSERT_TRUE(fileSize(video) > 0) << "no video " << video << "\n" << run.errors;
        EXPECT_NEAR(streamSeconds(video, "video", folder.path), track.seconds, oneFrame);
        EXPECT_NEAR(streamSeconds(video, "audio", folder.path), track.seconds, oneFrame);
        const std::vector<int16_t> sound = soundOf(video, folder.path);
        EXPECT_NEAR(toneOf(sound), track.frequency, track.frequency * 0.05) << "the sound of another track";

        // As a single track does: dark at the start, the cover in the middle, fading at the end.
        const int frames = static_cast<int>(std::ceil(track.seconds * kFramesPerSecond - 1e-9));
        // Frames count from 0, so the last is frames - 1. It isn't black yet: for the 3 s track it
        // is frame 29, at 2.9 s, with 0.1 s of the 0.6 s fade-out left. That is why the end is
        // only held to 80 % of the middle, while the start must be under a quarter.
        const double first = brightnessOfFrame(video, 0, folder.path);
        const double middle = brightnessOfFrame(video, frames / 2, folder.path);
        const double last = brightnessOfFrame(video, frames - 1, folder.path);
        EXPECT_LT(first, middle / 4) << first << " / " << middle;
        EXPECT_LT(last, middle * 0.8) << last << " / " << middle;
    }
    EXPECT_NE(run.errors.find("wrote"), std::string::npos) << run.errors;
}

TEST_F(PlayerVideoPerTrackTest, WithoutAFolderToWriteIntoItSaysWhyAndExitsWithTwo) {
    writeFile(folder / "taken", "a file\n");
    // The cases are no --output at all, a path that doesn't exist but is named like a video, and
    // an existing plain file without an extension.
    const struct {
        std::vector<std::string> arguments;
        std::string reason;
    } cases[] = {
        {{"--video-per-track", "--headless"}, "--video-per-track needs --output naming the folder"},
        {{"--video-per-track", "--output", folder / "album.mp4"}, "names a file: give --output a folder"},
        {{"--video-per-track", "--output", folder / "taken"}, "names a file: give --output a folder"},
    };
    for (const auto& testCase : cases) {
        const RunResult run = runPlayer(testCase.arguments);
        EXPECT_EQ(run.exitStatus, 2) << testCase.reason;
        EXPECT_NE(run.errors.find(testCase.reason), std::string::npos) << run.errors;
    }
    // The refused run must leave the file in the folder's place untouched.
    EXPECT_EQ(readFile(folder / "taken"), "a file\n");
}
