// Every track looks alive, as a user sees it: the real player, headless, drives the real plug-in
// with tagged FLAC files that carry no picture and no lyrics. A cover is painted from the album's
// names; with the user's consent, synced lyrics come from an LRCLIB-like server and the front
// cover from a Cover Art Archive-like server, both on the loopback, each asked once.

#include <gtest/gtest.h>
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "LoopbackHTTPServer.h"
#include "PlayerTestSupport.h"
#include "PngFrameOutput.h"
#include "TestPictureFiles.h"
#include "VisualOnlineLyrics.h"

using namespace PlayerTest;
using QuorvaneTest::LoopbackHTTPServer;

namespace {

// Two frames a second put a frame at every half second of play, so the times looked at below are
// multiples of 0.5.
constexpr int kFramesPerSecond = 2;
constexpr uint32_t kCanvasWidth = 320;
constexpr uint32_t kCanvasHeight = 240;
// The same id goes into the file's tag and into the server's path; the two must match for the
// cover to be found.
const char kRelease[] = "6b1e0a52-3c7d-4f88-9a21-0c5d8e7f6a43";

// An empty releaseId leaves the MusicBrainz tag out of the file. The order here is artist, album,
// title, unlike that of the lyrics request.
struct Tags {
    std::string artist, album, title, releaseId;
};

bool writeTaggedFlac(const std::string& path, double seconds, const Tags& tags) {
    if (!writeSineFile(path, seconds, 22050, 220.0, 330.0, 0.3, SF_FORMAT_FLAC | SF_FORMAT_PCM_16)) return false;
    TagLib::FLAC::File file(path.c_str());
    TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
    comment->addField("ARTIST", TagLib::String(tags.artist, TagLib::String::UTF8));
    comment->addField("ALBUM", TagLib::String(tags.album, TagLib::String::UTF8));
    comment->addField("TITLE", TagLib::String(tags.title, TagLib::String::UTF8));
    if (!tags.releaseId.empty()) comment->addField("MUSICBRAINZ_ALBUMID", tags.releaseId);
    return file.save();
}

// The name comes from the player's own frame writer, so the test follows if the naming changes.
std::string framePath(const std::string& folder, int frameNumber) {
    return folder + "/" + QuorvaneHost::PngFrameOutput::frameFileName(static_cast<uint64_t>(frameNumber));
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

/// The plug-in's warnings and errors in its log.
std::size_t problemLines(const std::string& log) {
    // Only the start of a line counts. The first line has no line break in front of it and is
    // checked by itself with rfind at 0; every later one is found by the "\n" before its mark.
    std::size_t count = 0;
    for (const std::string start : {"Warn: ", "Err: ", "ERR: "})
        count += (log.rfind(start, 0) == 0) + occurrences(log, "\n" + start);
    return count;
}

/// Rows with lit pixels, each run of them one line of text: its centre row and its width.
struct Line {
    double centre = 0;
    uint32_t width = 0;
};

// Scans the rows from the top; a run of lit rows is one line and a dark row ends it. Anything
// bright counts as text, so the callers turn the title and the generated cover off. The loop goes
// one row past the picture: that row is always dark and closes a line that touches the bottom
// edge.
std::vector<Line> textLines(const Picture& frame) {
    std::vector<Line> lines;
    bool inLine = false;
    uint32_t top = 0;
    for (uint32_t y = 0; y <= frame.height; ++y) {
        // These start values mean "nothing lit": last stays below first until a bright pixel is
        // met.
        uint32_t first = frame.width, last = 0;
        for (uint32_t x = 0; y < frame.height && x < frame.width; ++x)
            if (*std::max_element(frame.pixel(x, y), frame.pixel(x, y) + 3) > 60) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        const bool lit = last >= first;
        if (lit && !inLine) {
            top = y;
            lines.push_back({});
        }
        // The width is that of the widest single row, not of the box around all rows.
        if (lit) lines.back().width = std::max(lines.back().width, last - first + 1);
        // Here y is the first dark row, so the last lit one is y - 1: rows 100 to 109 end at y =
        // 110 and give (100 + 110 - 1) / 2 = 104.5.
        if (!lit && inLine) lines.back().centre = (top + y - 1) / 2.0;
        inLine = lit;
    }
    return lines;
}

}  // namespace

// The fixture points both lookups at one loopback server and keeps preferences, cache and runtime
// folder inside the test's folder. Two plays in one test therefore share a cache, which the "asked
// once" checks build on, while another test starts with an empty one.
class PlayerWebLookupsTest : public ::testing::Test {
protected:
    // The runtime folder has to exist before the player starts and, by the XDG rules, belong to
    // its user alone, hence 0700.
    void SetUp() override { ::mkdir((folder / "runtime").c_str(), 0700); }

    RunResult play(const std::vector<std::string>& files, const std::vector<std::string>& preferences,
                   const std::string& frames) {
        std::vector<std::string> arguments = {QUORVANE_PLAYER_PROGRAM, "--headless", "--plugin", QUORVANE_BUNDLE_DIR,
                                              "--config-dir", folder / "config", "--size",
                                              std::to_string(kCanvasWidth) + "x" + std::to_string(kCanvasHeight),
                                              "--fps", std::to_string(kFramesPerSecond), "--output", frames};
        for (const std::string& preference : preferences) {
            arguments.push_back("--pref");
            arguments.push_back(preference);
        }
        arguments.insert(arguments.end(), files.begin(), files.end());
        // Both servers are replaced in every run, even where no lookup is expected, so an unwanted
        // request would show up in the server's count.
        return runProgram(arguments,
                          {"DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + (folder / "runtime"),
                           "XDG_CACHE_HOME=" + (folder / "cache"), "QUORVANE_LYRICS_SERVER=" + server.origin(),
                           "QUORVANE_COVER_ART_SERVER=" + server.origin()},
                          folder.path, 300.0);
    }

    /// The path and query the plug-in asks the lyrics server for the song.
    std::string lyricsQuery(uint32_t durationInSeconds) const {
        // The plug-in's own function builds the address, so the escaping and the order of the
        // fields match what it will ask. The origin is cut off because the server knows its
        // answers by path and query. The duration is part of the request and must be the length of
        // the test file.
        return Orbel::VisualOnlineLyrics::requestURL(server.origin(),
                                                      {"Web Artist", "Web Song", "Web Album", durationInSeconds})
            .substr(server.origin().size());
    }

    Picture frame(const std::string& frames, double seconds) {
        Picture picture;
        // Frame files count from 1 and the first shows time 0: 2.5 s is 2.5 * 2 + 1 = frame 6.
        EXPECT_TRUE(readPng(framePath(frames, static_cast<int>(seconds * kFramesPerSecond) + 1), picture)) << seconds;
        return picture;
    }

    TemporaryFolder folder;
    LoopbackHTTPServer server;
};

TEST_F(PlayerWebLookupsTest, TracksOfOneAlbumShareAGeneratedCoverAndAnotherAlbumHasItsOwn) {
    // The first two files differ only in their title, the third also in its album, so an equal
    // cover for the first two shows that the title has no part in it.
    ASSERT_TRUE(writeTaggedFlac(folder / "one.flac", 6.0, {"The Velvet Harbour", "Evening", "One", ""}));
    ASSERT_TRUE(writeTaggedFlac(folder / "two.flac", 6.0, {"The Velvet Harbour", "Evening", "Two", ""}));
    ASSERT_TRUE(writeTaggedFlac(folder / "three.flac", 6.0, {"The Velvet Harbour", "Morning", "Three", ""}));
    const std::vector<std::string> files = {folder / "one.flac", folder / "two.flac", folder / "three.flac"};
    // The title is hidden because it differs from track to track and would spoil the comparison of
    // pixels. The short fade-in has the cover at full strength by the frames looked at.
    const std::vector<std::string> quick = {"kFadeInTimeOnPlayInMS=500", "kHideTrackInfoPref=true"};
    const std::string frames = folder / "frames";
    const RunResult run = play(files, quick, frames);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.output.find("Err"), std::string::npos) << run.output;

    // The tracks play one after the other, 6 s each, so these times are all 2.5 s into their own
    // track: 2.5, 6 + 2.5 and 12 + 2.5.
    const Picture one = frame(frames, 2.5), two = frame(frames, 8.5), three = frame(frames, 14.5);
    EXPECT_GT(litShare(one), 0.4) << "a cover, not a black stage";
    EXPECT_EQ(differingPixels(one, two), 0) << "the same album, the same cover";
    EXPECT_GT(differingPixels(one, three), static_cast<int>(one.width * one.height / 4)) << "another album, another cover";

    // Turned off, the stage stays bare as before.
    std::vector<std::string> off = quick;
    off.push_back("kGeneratedCoverArtPref=false");
    const RunResult bare = play({folder / "one.flac"}, off, folder / "bare");
    ASSERT_EQ(bare.exitStatus, 0) << bare.errors;
    EXPECT_LT(litShare(frame(folder / "bare", 2.5)), 0.001);
    // The count covers both runs above, with the generated cover on and off.
    EXPECT_EQ(server.numberOfRequests(), 0u) << "no web lookup unless the user asks for one";
}

TEST_F(PlayerWebLookupsTest, SyncedLyricsFromTheWebShowTheSungLineCentredAndAreAskedForOnce) {
    ASSERT_TRUE(writeTaggedFlac(folder / "song.flac", 16.0, {"Web Artist", "Web Album", "Web Song", ""}));
    // In the raw strings "\n" stays a backslash and an n, which is the JSON escape for a line
    // break. The row of W is by far the widest line, so it can be found by its width alone; it is
    // sung from 8 to 10.5 s.
    server.answer(lyricsQuery(16), LoopbackHTTPServer::body(
                             R"({"instrumental":false,"plainLyrics":"plain\n",)"
                             R"("syncedLyrics":"[00:01.00]I\n[00:02.00]I\n[00:03.00]I\n[00:05.00]I\n)"
                             R"([00:08.00]WWWWWWWWWWWW\n[00:10.50]I\n[00:11.00]I\n"})"));
    const std::vector<std::string> preferences = {"kOnlineLyricsPref=true", "kHideTrackInfoPref=true",
                                                  "kGeneratedCoverArtPref=false", "kFadeInTimeOnPlayInMS=500"};
    const std::string frames = folder / "frames";
    const RunResult run = play({folder / "song.flac"}, preferences, frames);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    // This has to stop the test when it fails, as the next line reads the first request.
    ASSERT_EQ(server.numberOfRequests(), 1u);
    EXPECT_NE(server.requests()[0].find("User-Agent: Quorvane/"), std::string::npos);

    // While the wide line is sung it stands at the centre of the stage; before, a line lower.
    auto wideLine = [](const std::vector<Line>& lines) {
        // The result of max_element is read at once, so the list must not be empty; both callers
        // assert at least three lines first.
        return *std::max_element(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.width < b.width; });
    };
    // 9.5 s falls inside the wide line's time. At 7 s, below, the line that began at 5 s is still
    // being sung and the wide one comes next.
    const std::vector<Line> sung = textLines(frame(frames, 9.5));
    ASSERT_GE(sung.size(), 3u) << "the lyrics are on the stage";
    EXPECT_NEAR(wideLine(sung).centre, kCanvasHeight / 2.0, 4.0);
    const std::vector<Line> before = textLines(frame(frames, 7.0));
    ASSERT_GE(before.size(), 3u);
    EXPECT_GT(wideLine(before).centre, kCanvasHeight / 2.0 + 8.0) << "the next line waits below the sung one";

    // Played again: the lyrics come from the cache, and the export repeats frame for frame.
    const RunResult again = play({folder / "song.flac"}, preferences, folder / "again");
    ASSERT_EQ(again.exitStatus, 0) << again.errors;
    EXPECT_EQ(server.numberOfRequests(), 1u);
    int frameNumber = 1;
    // Runs until the first frame number without a file, comparing whole files byte by byte.
    for (; ::access(framePath(frames, frameNumber).c_str(), F_OK) == 0; ++frameNumber)
        ASSERT_EQ(readFile(framePath(frames, frameNumber)), readFile(framePath(folder / "again", frameNumber)))
            << "frame " << frameNumber;
    // frameNumber is now one past the last frame, so this asks for at least 32 frames for the 16
    // s. It also keeps the loop from passing on an empty folder.
    EXPECT_GT(frameNumber, 16 * kFramesPerSecond);
}

// A broken answer, and one that trickles until the lookup's own time limit ends it: the export
// waits no longer than that, and plays on without lyrics.
TEST_F(PlayerWebLookupsTest, HostileLyricsAnswersGiveNoLyricsOneLineAndPlayGoesOn) {
    ASSERT_TRUE(writeTaggedFlac(folder / "song.flac", 6.0, {"Web Artist", "Web Album", "Web Song", ""}));
    // The first answer is valid JSON with a number where the lyrics text belongs; the second comes
    // too slowly to finish in time.
    const QuorvaneTest::HostileAnswer answers[] = {
        {"wrong types", LoopbackHTTPServer::body(R"({"syncedLyrics":5})")},
        {"a trickle", LoopbackHTTPServer::withKind(LoopbackHTTPServer::Kind::kTrickle, "", 100)}};
    for (const QuorvaneTest::HostileAnswer& answer : answers) {
        server.answer(lyricsQuery(6), answer.response);
        const std::string frames = folder / answer.name;
        const RunResult run = play({folder / "song.flac"},
                                   {"kOnlineLyricsPref=true", "kHideTrackInfoPref=true", "kGeneratedCoverArtPref=false"},
                                   frames);
        ASSERT_EQ(run.exitStatus, 0) << answer.name << ": " << run.errors;
        // Exactly one line: the failure is reported, but not once per frame.
        EXPECT_EQ(problemLines(run.output), 1u) << answer.name << ": " << run.output;
        // Title and cover are off, so any lit row here would be lyrics.
        EXPECT_TRUE(textLines(frame(frames, 5.0)).empty()) << answer.name;
    }
    // Both rounds ask for the same song with the same cache folder. Had the first answer been
    // stored, the second round would have sent no request.
    EXPECT_EQ(server.numberOfRequests(), 2u) << "nothing unusable was kept";
}

TEST_F(PlayerWebLookupsTest, TheArchivesCoverShowsForATaggedReleaseAndIsAskedForOnce) {
    ASSERT_TRUE(writeTaggedFlac(folder / "tagged.flac", 6.0, {"Archive Artist", "Archive Album", "Tagged", kRelease}));
    const std::string front = std::string("/release/") + kRelease + "/front-500";
    // The cover takes two requests: the release's address answers with a redirect, and the picture
    // is behind it.
    server.answer(front, LoopbackHTTPServer::redirect(server.url("/images/front.png"), 307));
    server.answer("/images/front.png",
                  LoopbackHTTPServer::body(QuorvaneTest::encodePNG(QuorvaneTest::makeQuadrantPicture(200, 200, false),
                                                                   QuorvaneTest::PNGKind::kTrueColour)));
    const std::vector<std::string> preferences = {"kOnlineCoverArtPref=true", "kHideTrackInfoPref=true",
                                                  "kFadeInTimeOnPlayInMS=500"};
    auto requestsOfTheRelease = [&] {
        std::size_t count = 0;
        // The space after the path ends it in the request line, so a longer path that begins the
        // same isn't counted, nor is the request for the picture.
        for (const std::string& request : server.requests()) count += request.rfind("GET " + front + " ", 0) == 0;
        return count;
    };
    // The quadrant cover: red top left, blue bottom left.
    auto showsTheArchivesCover = [](const Picture& picture) {
        // The two points lie 50 pixels left of the centre and 50 above and below it, at (110, 70)
        // and (110, 170), well inside the left quadrants. Two points with different colours tell
        // this cover from a painted one.
        const uint8_t* topLeft = picture.pixel(kCanvasWidth / 2 - 50, kCanvasHeight / 2 - 50);
        const uint8_t* bottomLeft = picture.pixel(kCanvasWidth / 2 - 50, kCanvasHeight / 2 + 50);
        return topLeft[0] > 150 && topLeft[1] < 60 && bottomLeft[2] > 150 && bottomLeft[0] < 60;
    };
    const RunResult run = play({folder / "tagged.flac"}, preferences, folder / "frames");
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_TRUE(showsTheArchivesCover(frame(folder / "frames", 2.5)));
    EXPECT_EQ(requestsOfTheRelease(), 1u);

    const RunResult again = play({folder / "tagged.flac"}, preferences, folder / "again");
    ASSERT_EQ(again.exitStatus, 0) << again.errors;
    EXPECT_TRUE(showsTheArchivesCover(frame(folder / "again", 2.5)));
    EXPECT_EQ(requestsOfTheRelease(), 1u) << "from the cache";

    // Not asked for: nothing is sent, and the painted cover stands in.
    const RunResult off = play({folder / "tagged.flac"},
                               {"kOnlineCoverArtPref=false", "kHideTrackInfoPref=true", "kFadeInTimeOnPlayInMS=500"},
                               folder / "off");
    ASSERT_EQ(off.exitStatus, 0) << off.errors;
    // The two requests are the redirect and the picture of the first run; neither the cached run
    // nor this one added any.
    EXPECT_EQ(server.numberOfRequests(), 2u);
    // The archive's cover is still in the cache from the runs before, so this also shows that the
    // preference governs its display and not just the request.
    EXPECT_FALSE(showsTheArchivesCover(frame(folder / "off", 2.5)));
    EXPECT_GT(litShare(frame(folder / "off", 2.5)), 0.4);
}

TEST_F(PlayerWebLookupsTest, AHostileCoverAnswerGivesTheGeneratedCoverOneLineAndPlayGoesOn) {
    ASSERT_TRUE(writeTaggedFlac(folder / "tagged.flac", 6.0, {"Archive Artist", "Archive Album", "Tagged", kRelease}));
    // The redirect leads from the web to a local file, which must not be followed; the release
    // itself is tagged and asked for as in the test above.
    server.answer(std::string("/release/") + kRelease + "/front-500", LoopbackHTTPServer::redirect("file:///etc/passwd"));
    const RunResult run = play({folder / "tagged.flac"},
                               {"kOnlineCoverArtPref=true", "kHideTrackInfoPref=true", "kFadeInTimeOnPlayInMS=500"},
                               folder / "frames");
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    // This message is looked for in the player's error output, while the lyrics test counts its
    // lines in the standard output.
    EXPECT_EQ(occurrences(run.errors, "no cover from the Cover Art Archive"), 1u) << run.errors;
    EXPECT_GT(litShare(frame(folder / "frames", 2.5)), 0.4) << "the painted cover";
}
