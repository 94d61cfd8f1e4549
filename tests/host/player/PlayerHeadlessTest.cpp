// quorvane-player run headless against a plug-in that records every message it receives: the
// message sequence, the pulses, the frames, bad files and the command line.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <cmath>
#include <cstdio>

#include "DemoTrack.h"
#include "PlayerOptions.h"
#include "PlayerTestSupport.h"
#include "PngEncoder.h"

using PlayerTest::Picture;
using PlayerTest::RunResult;
using PlayerTest::TemporaryFolder;

namespace {

// Starts the player as a separate process, lets a recording plug-in write what it is told to a
// text log, and compares that log, the player's error output and the written pictures or videos
// with exact expectations. The fixture gives a test its own temporary folder, which holds the
// sound files, the log and the output. A test first makes its inputs there, then runs the player
// to its end, and only then reads the results. Filters on the log separate the settings, the
// pulses and the draws, so that the order of the remaining messages can be compared as a whole.
// Expected counts follow from play time multiplied by a rate: 30 pulses per second and the frame
// rate given with --fps.
int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

/// Runs the player headless with the recording plug-in; nothing of the machine's display,
/// session bus or saved preferences reaches it.
class PlayerHeadlessTest : public ::testing::Test {
protected:
    // Puts the program and the plug-in option in front, so a test passes only what it is about.
    // The log's path travels in the environment, and messages() reads the same path afterwards.
    // The empty variables override inherited values, and HOME points into the test's folder.
    RunResult runPlayer(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {QUORVANE_PLAYER_PROGRAM, "--plugin", QUORVANE_RECORDING_PLUGIN_DIR});
        return PlayerTest::runProgram(arguments,
                                      {"QUORVANE_RECORDING_PLUGIN_LOG=" + logPath(), "DISPLAY=",
                                       "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=", "QUORVANE_CONFIG_DIR=",
                                       "XDG_CONFIG_HOME=", "HOME=" + folder.path},
                                      folder.path);
    }
    std::string logPath() const { return folder / "messages.txt"; }
    /// The names in the test's folder that contain the text.
    std::vector<std::string> filesWith(const std::string& text) const {
        // Looks at the top level of the folder only, not into subfolders such as frames. The order
        // of the names is unspecified, which does not matter to callers that expect an empty list.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
            const std::string name = entry.path().filename().string();
            if (name.find(text) != std::string::npos) names.push_back(name);
        }
        return names;
    }
    // Reads the log anew at each call, so it shows what has been written up to then. Tests that
    // run the player more than once must remember that the log's path stays the same.
    std::vector<std::string> messages() const { return PlayerTest::readLines(logPath()); }
    /// The messages of the protocol: without the settings of the run, which the plug-in reads
    /// from their file.
    std::vector<std::string> protocolMessages() const {
        // Tests address messages by position, for example index 3 for the first track. The number
        // of settings differs with the command line, so they have to be taken out before such an
        // index means anything.
        std::vector<std::string> result;
        for (const std::string& line : messages())
            if (!PlayerTest::startsWith(line, "run setting ")) result.push_back(line);
        return result;
    }
    /// The messages without pulses and draws, which tests count on their own.
    std::vector<std::string> messagesBesidesPulsesAndFrames() const {
        // What stays is the skeleton of a run: opening, tracks, covers and closing. Its length
        // does not depend on the duration or the frame rate, so it can be compared with a fixed
        // list.
        std::vector<std::string> result;
        for (const std::string& line : protocolMessages())
            if (!PlayerTest::startsWith(line, "Vpls ") && !PlayerTest::startsWith(line, "Vdrw ")) result.push_back(line);
        return result;
    }
    // Writes a plain grey cover of 32 by 32 pixels, three bytes each, so 3072 bytes before
    // encoding. The encoded size is kept in coverBytes because the plug-in reports the size of the
    // cover it receives. Call it before the run, as the player has to find the file.
    std::string writePngCover(const std::string& name) {
        std::vector<uint8_t> rgb(32 * 32 * 3, 0x80);
        std::vector<uint8_t> png;
        std::string error;
        QuorvaneHost::PngEncoder::encode(rgb.data(), 32, 32, 6, png, error);
        coverBytes = png.size();
        PlayerTest::writeFile(folder / name, std::string(png.begin(), png.end()));
        return folder / name;
    }
    // A missing file gives -1, which no real file can have, so a check for a minimum size also
    // fails when the file was never written.
    static long fileSize(const std::string& path) {
        struct stat status;
        return ::stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
    }

    // GoogleTest builds a new fixture for each test, so the folder and the log in it are not
    // shared between tests.
    TemporaryFolder folder;
    // Stays 0 until writePngCover() has run; only then may an expectation use it.
    std::size_t coverBytes = 0;
};

// Covers the part of a pulse message that can be predicted exactly; the rest describes the sound
// and is checked separately. The space after the position matters: without it, position 33 would
// also match 333.
std::string pulsePrefix(int identifier, int positionInMS) {
    return "Vpls id=" + std::to_string(identifier) + " position=" + std::to_string(positionInMS) + " channels=2,2 ";
}

// Six decimals make the text comparable as it stands: 0.5 becomes "Vdrw time=0.500000".
std::string drawLine(double seconds) {
    char line[64];
    std::snprintf(line, sizeof(line), "Vdrw time=%.6f", seconds);
    return line;
}

}  // namespace

TEST_F(PlayerHeadlessTest, OneTrackGivesTheMessagesOfAMediaPlayerAndOneFramePerStep) {
    const std::string track = folder / "sine.wav";
    ASSERT_TRUE(PlayerTest::writeSineFile(track, 1.0, 44100, 441.0, 441.0));
    // The cover is not named on the command line. It lies beside the track, and the expected cover
    // message below shows that the player picks it up from there.
    writePngCover("cover.png");
    const RunResult result =
        runPlayer({"--headless", "--output", folder / "frames", "--size", "96x64", "--fps", "10", track});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;

    // Settings of the run are left out, but pulses and draws stay in, because this test checks how
    // they interleave.
    const std::vector<std::string> lines = protocolMessages();
    // The total is in milliseconds, 1000 for the one second of sound, and the size is that of the
    // file on disk. The name comes from the file name without its extension, since the WAV carries
    // no title.
    const std::vector<std::string> opening = {
        "plugin init config=",
        "init interface=10.7 host=12",
        "Vact offscreen 96x64 clock=yes full=0",
        "Vply name=\"sine\" artist=\"\" album=\"\" composer=\"\" year=0 total=1000 size=" +
            std::to_string(fileSize(track)) + " stream=no",
        "rart status=0",
        "Vart size=" + std::to_string(coverBytes) + " format=0x504E4766 head=89504E47",
    };
    // The four extra messages are the closing ones. The check has to stop the test when it fails,
    // because the loop after it indexes the list without looking at its length.
    ASSERT_GE(lines.size(), opening.size() + 4);
    for (std::size_t index = 0; index < opening.size(); ++index) EXPECT_EQ(lines[index], opening[index]);

    // Pulses every 1/30 s and frames every 1/10 s of play time, in time order, a pulse before a
    // frame of the same instant; pulse k carries identifier k + 1 and its position.
    std::size_t line = opening.size();
    // Both counters start at 0 and give the time of the next expected message: pulse / 30 and
    // frame / 10 seconds.
    int pulse = 0, frame = 0;
    while (pulse < 30 || frame < 10) {
        // Compares pulse / 30 with frame / 10 multiplied out, so no rounding can spoil a tie. With
        // frame 1 next, pulse 3 gives 30 <= 30 and goes first; pulse 4 gives 40 <= 30, so the
        // frame comes before it. Once the ten frames are used up, the remaining pulses, 28 and 29,
        // follow without a comparison.
        const bool pulseIsNext = frame >= 10 || (pulse < 30 && pulse * 10 <= frame * 30);
        ASSERT_LT(line, lines.size());
        if (pulseIsNext) {
            // Positions are rounded to the nearest millisecond, not cut: pulse 1 is at 33.33 and
            // gives 33, pulse 2 is at 66.67 and gives 67.
            const std::string expected = pulsePrefix(pulse + 1, static_cast<int>(std::lround(pulse * 1000.0 / 30.0)));
            EXPECT_TRUE(PlayerTest::startsWith(lines[line], expected)) << lines[line] << " expected " << expected;
            EXPECT_NE(lines[line].find(" peak=10,10"), std::string::npos) << lines[line];  // 441 Hz
            ++pulse;
        } else {
            EXPECT_EQ(lines[line], drawLine(frame / 10.0));
            ++frame;
        }
        ++line;
    }
    const std::vector<std::string> closing = {"vstp", "Vdct", "clr", "plugin clr"};
    // Equality, not a minimum: a surplus pulse, frame or other message anywhere in the run would
    // make the log longer than the sum. It also keeps the indexing below within the list.
    ASSERT_EQ(lines.size(), line + closing.size());
    for (std::size_t index = 0; index < closing.size(); ++index) EXPECT_EQ(lines[line + index], closing[index]);

    // Frame N shows play time (N-1)/fps: the recording plug-in paints the clock's milliseconds
    // into red and green once the cover has arrived; its bottom row is white.
    for (int number = 1; number <= 10; ++number) {
        Picture picture;
        char name[32];
        // File names count from 1 with six digits, while the play time of the first frame is 0.
        std::snprintf(name, sizeof(name), "frames/frame-%06d.png", number);
        ASSERT_TRUE(PlayerTest::readPng(folder / name, picture)) << name;
        ASSERT_EQ(picture.width, 96u);
        ASSERT_EQ(picture.height, 64u);
        // Frame 4 stands for 300 ms, which needs more than one byte: red holds 300 >> 8 = 1 and
        // green holds 300 & 0xFF = 44.
        const int milliseconds = (number - 1) * 100;
        const uint8_t* middle = picture.pixel(48, 32);
        EXPECT_EQ(middle[0], milliseconds >> 8) << name;
        EXPECT_EQ(middle[1], milliseconds & 0xFF) << name;
        EXPECT_EQ(middle[2], 0xC0) << name;  // not the black of a stage without cover
        // Row 63 is the last of 64. A picture written upside down would have its white row at the
        // top, which this line and the next would both notice.
        EXPECT_EQ(picture.pixel(10, 63)[0], 0xFF) << "the bottom row is the last row of the PNG";
        EXPECT_NE(picture.pixel(10, 0)[2], 0xFF);
    }
    // An eleventh frame would stand at 1.0 s, the very end of the track, where nothing is left to
    // show.
    EXPECT_NE(::access((folder / "frames/frame-000011.png").c_str(), F_OK), 0);
}

TEST_F(PlayerHeadlessTest, BadFilesAreReportedAndPlayGoesOnWithTheNext) {
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "one.wav", 0.5, 44100, 441.0, 441.0));
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "two.flac", 0.3, 44100, 4410.0, 4410.0, 0.5,
                                          SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    // Four ways to be unplayable: text under a sound file's name, a file that does not exist, an
    // empty file, and bytes without a meaning.
    PlayerTest::writeFile(folder / "text.wav", "these are not the samples you are looking for\n");
    PlayerTest::writeFile(folder / "empty.mp3", "");
    std::string noise(20000, '\0');
    // The noise comes from a formula and not from a random generator, so a failure can be repeated
    // with the same bytes.
    for (std::size_t index = 0; index < noise.size(); ++index) noise[index] = static_cast<char>((index * 7919u) >> 3);
    PlayerTest::writeFile(folder / "noise.mp3", noise);
    const std::vector<std::string> badFiles = {folder / "text.wav", folder / "missing.flac", folder / "empty.mp3",
                                               folder / "noise.mp3"};

    // The order is chosen with care. A bad file comes first, so the first playable track still has
    // to open the run, and three bad ones in a row stand between the two good ones, where they
    // must not end the play.
    const RunResult result = runPlayer({"--headless", "--output", folder / "frames", "--size", "64x64", "--fps", "10",
                                        badFiles[0], folder / "one.wav", badFiles[1], badFiles[2], badFiles[3],
                                        folder / "two.flac"});
    // The status is 1 although both good tracks play to their end. A wrong command line gives 2,
    // so a caller can tell the two apart.
    EXPECT_EQ(result.exitStatus, 1) << "skipped files make the run count as failed";
    for (const std::string& bad : badFiles)
        EXPECT_NE(result.errors.find(bad + ": skipped: "), std::string::npos) << bad << "\n" << result.errors;

    // The first track is announced with Vply and the one after it with Ctrk, each followed by its
    // cover message and closed by vstp. Vact and Vdct stand once around both. The bad files leave
    // no message, and a track without a cover still gets a cover message, with size 0.
    const std::vector<std::string> expected = {
        "plugin init config=",
        "init interface=10.7 host=12",
        "Vact offscreen 64x64 clock=yes full=0",
        "Vply name=\"one\" artist=\"\" album=\"\" composer=\"\" year=0 total=500 size=" +
            std::to_string(fileSize(folder / "one.wav")) + " stream=no",
        "rart status=0",
        "Vart size=0 format=0x00000000 head=none",
        "vstp",
        "Ctrk name=\"two\" artist=\"\" album=\"\" composer=\"\" year=0 total=300 size=" +
            std::to_string(fileSize(folder / "two.flac")) + " stream=no",
        "rart status=0",
        "Vart size=0 format=0x00000000 head=none",
        "vstp",
        "Vdct",
        "clr",
        "plugin clr",
    };
    EXPECT_EQ(messagesBesidesPulsesAndFrames(), expected);
    // Frames at 0.0 ... 0.4 s for the first track, 0.5 ... 0.7 s for the second: the play time runs on.
    std::vector<std::string> draws;
    // Gathers the pulses from the track change on, to show which of their numbers start again and
    // which run on.
    std::vector<std::string> secondTrackPulses;
    bool inSecondTrack = false;
    for (const std::string& line : messages()) {
        if (PlayerTest::startsWith(line, "Vdrw ")) draws.push_back(line);
        if (PlayerTest::startsWith(line, "Ctrk ")) inSecondTrack = true;
        if (inSecondTrack && PlayerTest::startsWith(line, "Vpls ")) secondTrackPulses.push_back(line);
    }
    // At 10 frames per second, 0.5 s gives 5 frames and 0.3 s gives 3.
    ASSERT_EQ(draws.size(), 8u);
    // Index 5 is the first frame of the second track. Its time goes on from the first track and
    // does not return to 0.
    EXPECT_EQ(draws[5], drawLine(0.5));
    EXPECT_EQ(::access((folder / "frames/frame-000008.png").c_str(), F_OK), 0);
    EXPECT_NE(::access((folder / "frames/frame-000009.png").c_str(), F_OK), 0);
    // 0.3 s at 30 pulses per second.
    ASSERT_EQ(secondTrackPulses.size(), 9u);
    // The first track used the identifiers 1 to 15 in its half second, so the second begins with
    // 16, while its position starts again at 0.
    EXPECT_TRUE(PlayerTest::startsWith(secondTrackPulses[0], pulsePrefix(16, 0))) << secondTrackPulses[0];
    // The tone is ten times as high as that of the first track, and the peak moves from 10 to 102
    // with it. A pulse still made from the first track's sound would show the old peak.
    EXPECT_NE(secondTrackPulses[0].find(" peak=102,102"), std::string::npos) << secondTrackPulses[0];  // 4410 Hz
}

TEST_F(PlayerHeadlessTest, ATruncatedMp3OrOggPlaysWhatIsThereWithOneLineAndAWholeOneWithNone) {
    if (!PlayerTest::programExists("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed: no MP3 or Ogg to cut";
    for (const char* codec : {"libmp3lame", "libvorbis"}) {
        const std::string extension = std::string(codec) == "libmp3lame" ? ".mp3" : ".ogg";
        const std::string whole = folder / ("whole" + extension), cut = folder / ("cut" + extension);
        // The input is a tone that ffmpeg generates itself, so no sample file is needed. Reading
        // from standard input is switched off, so the encoder cannot wait for the terminal.
        const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=20 -ac 2 "
                                 "-c:a " + std::string(codec) + " '" + whole + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << codec;
        const std::string bytes = PlayerTest::readFile(whole);
        // Two fifths of the bytes hold roughly 8 of the 20 seconds. With a duration of 12 s the
        // cut file ends first, and the whole one still gets its turn.
        PlayerTest::writeFile(cut, bytes.substr(0, bytes.size() * 2 / 5));

        // A few seconds of each: the cut one keeps some of its pages.
        const RunResult result = runPlayer({"--headless", "--output", folder / "frames", "--size", "64x64", "--fps",
                                            "2", "--duration", "12", cut, whole});
        // Unlike a skipped file, a truncated one that plays in part does not make the run count as
        // failed.
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(result.errors.find(whole + ": "), std::string::npos) << result.errors;
        // Finds where the message about the cut file begins; the search from one character further
        // on then shows that the file is not reported a second time.
        const std::size_t line = result.errors.find(cut + ": the file is truncated");
        EXPECT_NE(line, std::string::npos) << result.errors;
        EXPECT_EQ(result.errors.find(cut + ": ", line + 1), std::string::npos) << "one line: " << result.errors;
        // Both files have to open as tracks. The log is deleted at the end of each pass, so the
        // count for the second codec does not include the tracks of the first.
        int tracks = 0;
        for (const std::string& message : messages())
            if (PlayerTest::startsWith(message, "Vply ") || PlayerTest::startsWith(message, "Ctrk ")) ++tracks;
        EXPECT_EQ(tracks, 2) << codec;
        ::unlink(logPath().c_str());
    }
}

TEST_F(PlayerHeadlessTest, APartlyBrokenFilePlaysWhatDecodesWithOneLine) {
    // A WAV cut after a third of its second and a FLAC whose second half of four seconds is noise.
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "long.wav", 1.0, 44100, 441.0, 441.0));
    const std::string whole = PlayerTest::readFile(folder / "long.wav");
    // The header survives the cut and still announces the full second, while only about a third of
    // the samples is there.
    PlayerTest::writeFile(folder / "cut.wav", whole.substr(0, whole.size() / 3));
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "lost.flac", 4.0, 44100, 441.0, 441.0, 0.5,
                                          SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    std::string flac = PlayerTest::readFile(folder / "lost.flac");
    // Overwrites the second half in place, so the file keeps its length. The damage therefore
    // shows while decoding and not as a missing end, which is why another message is expected than
    // for the WAV.
    for (std::size_t index = flac.size() / 2; index < flac.size(); ++index)
        flac[index] = static_cast<char>((index * 7919u) >> 3);
    PlayerTest::writeFile(folder / "lost.flac", flac);

    const RunResult result = runPlayer({"--headless", "--output", folder / "frames", "--size", "64x64", "--fps", "10",
                                        folder / "cut.wav", folder / "lost.flac"});
    EXPECT_EQ(result.exitStatus, 0) << result.errors;
    // The colon and space belong to the search, so only messages that begin their text with the
    // file's path are counted, not any other mention of it.
    const auto linesAbout = [&result](const std::string& path) {
        int count = 0;
        for (std::size_t at = result.errors.find(path + ": "); at != std::string::npos;
             at = result.errors.find(path + ": ", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(linesAbout(folder / "cut.wav"), 1) << result.errors;
    EXPECT_NE(result.errors.find("cut.wav: the file is truncated"), std::string::npos) << result.errors;
    EXPECT_EQ(linesAbout(folder / "lost.flac"), 1) << result.errors;
    EXPECT_NE(result.errors.find("lost.flac: decoding stops at "), std::string::npos) << result.errors;

    // Both tracks play: a third of a second, then the FLAC's first part (about its first half).
    int tracks = 0, draws = 0;
    for (const std::string& line : messages()) {
        if (PlayerTest::startsWith(line, "Vply ") || PlayerTest::startsWith(line, "Ctrk ")) ++tracks;
        if (PlayerTest::startsWith(line, "Vdrw ")) ++draws;
    }
    EXPECT_EQ(tracks, 2);
    // The cut WAV gives 4 frames, at 0.0, 0.1, 0.2 and 0.3 s. Ten more are one second of the FLAC.
    EXPECT_GE(draws, 4 + 10) << "the damaged FLAC plays its first second at least";
    // 25 frames are 2.5 s, a little more than the intact half of two seconds. Playing the whole
    // announced length would give 40.
    EXPECT_LE(draws, 4 + 25) << "and stops where it loses sync, not at its announced four seconds";
}

TEST_F(PlayerHeadlessTest, DurationEndsPlayAndTheVideoCarriesTheSound) {
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "sine.wav", 2.0, 44100, 441.0, 441.0));
    if (!PlayerTest::programExists("ffmpeg") || !PlayerTest::programExists("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed: no video to check";
    const std::string video = folder / "out.mp4";
    // The end at 0.55 s lies between two frames on purpose: the frame at 0.5 s belongs to the run
    // and the one at 0.6 s does not. The given title replaces the name that would come from the
    // file.
    const RunResult result = runPlayer({"--headless", "--output", video, "--size", "96x64", "--fps", "10",
                                        "--duration", "0.55", "--title", "Cut", folder / "sine.wav"});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const std::vector<std::string> lines = messagesBesidesPulsesAndFrames();
    // Covers both index 3 and the step back of four from the end.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(PlayerTest::startsWith(lines[3], "Vply name=\"Cut\" ")) << lines[3];
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"vstp", "Vdct", "clr", "plugin clr"}));

    // With -count_frames, ffprobe decodes the stream and counts what it finds, instead of
    // repeating what the container says.
    const RunResult probe = PlayerTest::runProgram(
        {"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=codec_type,nb_read_frames,width,height",
         "-of", "csv=p=0", video},
        {}, folder.path);
    ASSERT_EQ(probe.exitStatus, 0) << probe.errors;
    // The fields come in ffprobe's own order, width and height before the frame count, not in the
    // order of the request above.
    EXPECT_NE(probe.output.find("video,96,64,6"), std::string::npos) << probe.output;  // frames at 0.0 ... 0.5 s
    EXPECT_NE(probe.output.find("audio"), std::string::npos) << probe.output;
    // The dot at the end leaves out the video itself and matches names that continue after it.
    EXPECT_EQ(filesWith("out.mp4."), std::vector<std::string>{}) << "nothing but the video is left of it";
}

TEST_F(PlayerHeadlessTest, TheDemoIsTheDefault) {
    // No track is named here, so the player has to fall back on the demo.
    const RunResult result =
        runPlayer({"--headless", "--output", folder / "frames", "--size", "64x64", "--fps", "5", "--duration", "0.4"});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const std::vector<std::string> lines = messagesBesidesPulsesAndFrames();
    ASSERT_GE(lines.size(), 6u);
    // The demo comes from no file, hence the size 0, but it has complete tags, a length of 24 s
    // and, as checked below, a cover.
    EXPECT_EQ(lines[3], "Vply name=\"Pulse of Light\" artist=\"Quorvane\" album=\"Built-in Demo\" "
                        "composer=\"Quorvane\" year=2024 total=24000 size=0 stream=no");
    EXPECT_TRUE(PlayerTest::startsWith(lines[5], "Vart size=")) << lines[5];
    EXPECT_NE(lines[5].find("format=0x504E4766 head=89504E47"), std::string::npos) << lines[5];
    // At 5 frames per second the run has frames at 0.0 and 0.2 s. The third would stand at 0.4 s,
    // which is the end and no longer part of it.
    EXPECT_EQ(::access((folder / "frames/frame-000002.png").c_str(), F_OK), 0);
    EXPECT_NE(::access((folder / "frames/frame-000003.png").c_str(), F_OK), 0);
}

TEST_F(PlayerHeadlessTest, WithoutAnOutputEarlierRunsStayAndNothingWaitsInTheCache) {
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "sine.wav", 1.0, 44100, 441.0, 441.0));
    PlayerTest::writeFile(folder / "quorvane-video.mp4", "an earlier video\n");
    // The folder is only named and not created, so its existence after the runs would show that
    // something was put into it.
    const std::string cache = folder / "cache";
    // The shell takes the folder as $0 and the player with its arguments as "$@", so paths with
    // spaces stay whole. Because of exec the player replaces the shell, and the exit status is its
    // own.
    const auto run = [&] {
        // In the test's folder: the default output goes to the current folder.
        return PlayerTest::runProgram({"sh", "-c", "cd \"$0\" && exec \"$@\"", folder.path, QUORVANE_PLAYER_PROGRAM,
                                       "--plugin", QUORVANE_RECORDING_PLUGIN_DIR, "--headless", "--size", "64x64",
                                       "--fps", "5", "--duration", "0.4", folder / "sine.wav"},
                                      {"DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=", "XDG_CACHE_HOME=" + cache,
                                       "QUORVANE_CONFIG_DIR="},
                                      folder.path);
    };
    // The plain name is taken by the file written above, so the first run has to move on to number
    // 2, and the second, finding that one too, to number 3.
    const RunResult first = run();
    ASSERT_EQ(first.exitStatus, 0) << first.errors;
    EXPECT_NE(first.errors.find("quorvane-video.mp4 is there already"), std::string::npos) << first.errors;
    EXPECT_NE(first.errors.find("into quorvane-video-2.mp4"), std::string::npos) << first.errors;
    const RunResult second = run();
    ASSERT_EQ(second.exitStatus, 0) << second.errors;
    EXPECT_NE(second.errors.find("into quorvane-video-3.mp4"), std::string::npos) << second.errors;
    EXPECT_EQ(PlayerTest::readFile(folder / "quorvane-video.mp4"), "an earlier video\n");
    // A file that was only reserved, or one that is missing and gives -1, fails this check.
    EXPECT_GT(fileSize(folder / "quorvane-video-2.mp4"), 1000);
    EXPECT_GT(fileSize(folder / "quorvane-video-3.mp4"), 1000);
    // The sound goes into the video as it plays: nothing of it waits in the cache.
    EXPECT_NE(::access(cache.c_str(), F_OK), 0) << "the cache folder was not used";
}

TEST_F(PlayerHeadlessTest, TwoRunsWithoutAnOutputStartedTogetherInOneFolderMakeTwoWholeVideos) {
    if (!PlayerTest::programExists("ffmpeg") || !PlayerTest::programExists("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed: no video to make";
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "sine.wav", 1.0, 44100, 441.0, 441.0));
    // Returns while the player is still running, unlike runProgram(), so a second one can be
    // started beside it. Both change into the same folder for their videos, but each is given a
    // folder of its own as the last argument.
    const auto start = [&](const std::string& name) {
        // In the test's folder: the default output goes to the current folder.
        return std::make_unique<PlayerTest::Program>(
            std::vector<std::string>{"sh", "-c", "cd \"$0\" && exec \"$@\"", folder.path, QUORVANE_PLAYER_PROGRAM,
                                     "--plugin", QUORVANE_RECORDING_PLUGIN_DIR, "--headless", "--size", "64x64",
                                     "--fps", "10", "--duration", "0.95", folder / "sine.wav"},
            std::vector<std::string>{"DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=",
                                     "XDG_CACHE_HOME=" + (folder / "cache"), "QUORVANE_CONFIG_DIR="},
            folder / name);
    };
    ASSERT_EQ(::mkdir((folder / "one").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((folder / "two").c_str(), 0700), 0);
    // Both are started before either is waited for. Waiting for the first before starting the
    // second would turn this into two runs in a row, which the test before this one covers.
    auto first = start("one");
    auto second = start("two");
    const RunResult firstResult = first->wait(120.0);
    const RunResult secondResult = second->wait(120.0);
    ASSERT_EQ(firstResult.exitStatus, 0) << firstResult.errors;
    ASSERT_EQ(secondResult.exitStatus, 0) << secondResult.errors;
    // Which run gets which name is open, so the messages of both are searched together, and each
    // name has to be announced exactly once.
    const std::string both = firstResult.errors + secondResult.errors;
    EXPECT_EQ(countOf(both, "into quorvane-video.mp4\n"), 1) << both;
    EXPECT_EQ(countOf(both, "into quorvane-video-2.mp4\n"), 1) << both;
    for (const char* video : {"quorvane-video.mp4", "quorvane-video-2.mp4"}) {
        const RunResult probe = PlayerTest::runProgram(
            {"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=codec_type,nb_read_frames",
             "-of", "csv=p=0", folder / video},
            {}, folder.path);
        ASSERT_EQ(probe.exitStatus, 0) << video << ": " << probe.errors;
        // A duration of 0.95 s at 10 frames per second gives the frames 0.0 to 0.9 s, ten in each
        // video. Two runs writing into one file would hardly leave both complete.
        EXPECT_NE(probe.output.find("video,10"), std::string::npos) << video << ": " << probe.output;
        EXPECT_NE(probe.output.find("audio"), std::string::npos) << video << ": " << probe.output;
    }
    EXPECT_EQ(filesWith(".part"), std::vector<std::string>{}) << "no partial video is left";
}

TEST_F(PlayerHeadlessTest, TheRunsSettingsReachThePluginAtItsStartAndAreNeverStored) {
    const std::string config = folder / "config";
    ASSERT_EQ(::mkdir(config.c_str(), 0700), 0);
    // The saved font size differs from the one on the command line, 12 against 40, so a run that
    // stored its own settings would change the file.
    const std::string saved = "# kept\nkTrackInfoFontSize = int 12\nkCheckForUpdate = bool false\n";
    PlayerTest::writeFile(config + "/preferences.conf", saved);
    const RunResult result =
        runPlayer({"--headless", "--output", folder / "frames", "--size", "64x64", "--duration", "0.1",
                   "--config-dir", config, "--pref", "kTrackInfoFontSize=40", "--pref", "kCoverArtEffectPref=Flag",
                   "--pref", "kTrackInfoDisplayItemsDelimiterCharacters= \"-\" "});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(PlayerTest::readFile(config + "/preferences.conf"), saved) << "byte for byte as it was";
    // The settings follow the plug-in's start directly, in the order of the command line, and the
    // player's own additions come last. Text values are written in quotes; the spaces and inner
    // quotes of the delimiter survive, the quotes with a backslash in front.
    const std::vector<std::string> expected = {
        "plugin init config=" + config, "run setting kTrackInfoFontSize = int 40",
        "run setting kCoverArtEffectPref = string \"Flag\"",
        "run setting kTrackInfoDisplayItemsDelimiterCharacters = string \" \\\"-\\\" \"",
        "run setting kBeatAccentPref = bool true",  // the demo's own choice
        "run setting kCheckForUpdate = bool false"};  // a headless run asks no server of itself
    // Needs the unfiltered messages, since protocolMessages() takes out the very lines this test
    // is about.
    const std::vector<std::string> lines = messages();
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
}

TEST_F(PlayerHeadlessTest, TheOptionsPeopleGuessAreSettingsOfTheRunInCommandLineOrder) {
    const RunResult result = runPlayer({"--headless", "--output", folder / "frames", "--size", "64x64", "--duration",
                                        "0.1", "--effect", "kaleidoscope", "--reflection", "--no-title", "--no-lyrics",
                                        "--no-cover", "--beat-accents", "--pref", "kCoverArtEffectPref=Flag",
                                        "--effect=PLASMA", "--pref", "kCheckForUpdate=true"});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    // Short options become the same settings as --pref, and effect names take their proper
    // spelling whatever the letter case. Repeated keys are not merged: the effect appears three
    // times, in order. The list has nine entries and no more, because naming the beat accents and
    // the update check keeps the player from adding its own values.
    const std::vector<std::string> expected = {
        "run setting kCoverArtEffectPref = string \"Kaleidoscope\"",
        "run setting kShowReflectionCoverArtPref = bool true",
        "run setting kHideTrackInfoPref = bool true",
        "run setting kHideLyricsPref = bool true",
        "run setting kHideCoverArtPref = bool true",
        "run setting kBeatAccentPref = bool true",  // and the demo adds none of its own
        "run setting kCoverArtEffectPref = string \"Flag\"",
        "run setting kCoverArtEffectPref = string \"Plasma\"",  // the last of a key wins
        "run setting kCheckForUpdate = bool true"};  // asked for in so many words
    std::vector<std::string> settings;
    for (const std::string& line : messages())
        if (PlayerTest::startsWith(line, "run setting ")) settings.push_back(line);
    EXPECT_EQ(settings, expected);
}

TEST_F(PlayerHeadlessTest, AWrongCommandLineShowsTheUsageAndFails) {
    // Each entry has one reason to fail: a value of the wrong form or range, an unknown key or
    // name, a missing value, or a value given to a switch. The two bad seeds come with --headless
    // so that the number alone is at fault; 4294967296 is one more than 32 bits can hold. The seed
    // 7 is a good number and fails because --headless is absent.
    const std::vector<std::vector<std::string>> wrongLines = {
        {"--bogus"},         {"--size", "12x"},   {"--size", "32x32"},           {"--fps", "0"},
        {"--fps", "abc"},    {"--duration", "-1"}, {"--duration", "nan"},       {"--pref", "kNoSuchKey=1"},
        {"--pref", "kTrackInfoFontSize=big"},      {"--pref", "kHideLyricsPref=maybe"},
        {"--output"},        {"--realtime"},      {"--headless=yes"},
        {"--seed", "-1", "--headless"},           {"--seed", "4294967296", "--headless"},
        {"--seed", "7"},     {"--video-per-track=yes"},
        {"--effect", "nonsense"},                  {"--effect"},              {"--no-title=yes"},
    };
    for (const std::vector<std::string>& arguments : wrongLines) {
        const RunResult result = runPlayer(arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments[0];
        EXPECT_NE(result.errors.find("Usage: quorvane-player"), std::string::npos) << arguments[0];
    }
    // A wrong effect is answered with the names that are right.
    const RunResult wrongEffect = runPlayer({"--effect", "nonsense"});
    EXPECT_NE(wrongEffect.errors.find("--effect wants one of None, Flag, Cuboid, Kaleidoscope, Vertigo, Plasma, Slide "
                                      "(any letter case), not 'nonsense'"),
              std::string::npos)
        << wrongEffect.errors;
    // Has to stand after all the wrong command lines and covers them together, since they share
    // one log.
    EXPECT_TRUE(messages().empty()) << "the plug-in is not loaded for a wrong command line";
    // Asking for help is no mistake: the status is 0 and the text goes to the normal output, while
    // the usage after a wrong line goes to the errors.
    const RunResult help = runPlayer({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.output.find("space            pause / resume"), std::string::npos);
    EXPECT_NE(help.output.find("kCoverArtEffectPref"), std::string::npos);
    // Takes the names from the options class itself, so an effect added there has to appear in the
    // help as well.
    for (const std::string& effect : QuorvaneHost::PlayerOptions::effectNames())
        EXPECT_NE(help.output.find(effect), std::string::npos) << effect;
    // The help has to tell about the update check and how to switch it off or, for a headless run,
    // on.
    for (const char* said : {"current_version_mac.txt", "Orbel Remote Access/1.0", "kCheckForUpdate=false",
                             "never ask unless given --pref kCheckForUpdate=true"})
        EXPECT_NE(help.output.find(said), std::string::npos) << "the update check's paragraph: " << said;
}
