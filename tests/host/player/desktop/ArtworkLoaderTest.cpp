// The cover another player names: files are read only when they are regular files within the
// cap, web addresses are downloaded from a loopback server within the cap and the time limit,
// and anything else is refused with a reason.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "ArtworkLoader.h"
#include "LoopbackHTTPServer.h"
#include "PlayerTestSupport.h"
#include "PngEncoder.h"

using QuorvaneHost::ArtworkLoader;
using QuorvaneHost::CoverImage;
using QuorvaneTest::LoopbackHTTPServer;

namespace {

// Encodes an 8 by 8 picture of one grey, 8 * 8 * 3 = 192 bytes of 0x80, and returns the PNG as a
// string, so that the tests can write it to a file, serve it and derive caps from its size.
std::string makePng() {
    std::vector<uint8_t> rgb(8 * 8 * 3, 0x80), png;
    std::string error;
    QuorvaneHost::PngEncoder::encode(rgb.data(), 8, 8, 6, png, error);
    return std::string(png.begin(), png.end());
}

}  // namespace

TEST(ArtworkLoaderTest, FileURLsAreDecodedAndOnlyRegularFilesWithinTheCapAreRead) {
    PlayerTest::TemporaryFolder folder;
    const std::string png = makePng();
    // The name holds a space and a percent sign, which a URL has to escape as %20 and %25, so this
    // file is found only if the loader decodes the path.
    PlayerTest::writeFile(folder / "a cover%.png", png);
    PlayerTest::writeFile(folder / "text.png", "not an image at all");
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string url;
        bool loads;
        // Searched for within the error instead of compared with it, so the rest of the message
        // may vary. It is read only for cases that must fail.
        std::string reasonPart;
    };
    const std::string escaped = "file://" + folder.path + "/a%20cover%25.png";
    // No host and localhost both mean this machine, while another host is refused. The address
    // ending in %2 stops inside an escape and must be refused as an address: a reason of "cannot
    // open" would mean that the loader had already tried the path.
    const Case cases[] = {
        {escaped, true, ""},
        {"file://localhost" + folder.path + "/a%20cover%25.png", true, ""},
        {"file://" + folder.path + "/missing.png", false, "cannot open"},
        {"file://" + folder.path, false, "not a regular file"},
        {"file://" + folder.path + "/fifo", false, "not a regular file"},  // must not block
        {"file://" + folder.path + "/text.png", false, ""},
        {"file://otherhost/etc/passwd", false, "not a file, http or https"},
        {"file://" + folder.path + "/a%2", false, "not a file, http or https"},
        {"ftp://example.org/cover.png", false, "not a file, http or https"},
        {"data:image/png;base64,AAAA", false, "not a file, http or https"},
        {"", false, "not a file, http or https"},
    };
    for (const Case& c : cases) {
        CoverImage cover;
        std::string error;
        EXPECT_EQ(ArtworkLoader::load(c.url, cover, error), c.loads) << c.url << ": " << error;
        if (c.loads) {
            // The size matches the file because the cover keeps the encoded PNG, not the 192 bytes
            // of pixels.
            EXPECT_EQ(cover.getBytes().size(), png.size()) << c.url;
            EXPECT_EQ(cover.getFormat(), CoverImage::kFormatPNG);
        } else {
            EXPECT_TRUE(cover.isEmpty()) << c.url;
            EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.url << ": " << error;
        }
    }
    CoverImage cover;
    std::string error;
    // The same file loaded above without a cap argument, so only its size can be the reason for
    // this refusal.
    EXPECT_FALSE(ArtworkLoader::load(escaped, cover, error, png.size() - 1)) << "one byte over the cap";
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST(ArtworkLoaderTest, WebAddressesAreDownloadedWithinTheCapAndTheTimeLimit) {
    LoopbackHTTPServer server;
    ASSERT_TRUE(server.isRunning());
    const std::string png = makePng();
    server.answer("/cover.png", LoopbackHTTPServer::body(png));
    server.answer("/moved", LoopbackHTTPServer::redirect("/cover.png"));
    // Following this would let a web server choose a local file for the loader to read.
    server.answer("/to-a-file", LoopbackHTTPServer::redirect("file:///etc/passwd"));
    LoopbackHTTPServer::Response unsized;
    // With no length announced the loader can't refuse up front: it has to count the bytes as they
    // arrive.
    unsized.kind = LoopbackHTTPServer::Kind::kBodyWithoutLength;
    unsized.body = png;
    server.answer("/unsized.png", unsized);
    LoopbackHTTPServer::Response trickle;
    // With something sent every 20 ms the connection is never idle for long, so a limit on silence
    // alone would not end this download.
    trickle.kind = LoopbackHTTPServer::Kind::kTrickle;
    trickle.trickleIntervalInMS = 20;
    server.answer("/trickle", trickle);
    struct Case {
        std::string path;
        std::size_t cap;
        bool loads;
        std::string reasonPart;
    };
    const Case cases[] = {
        {"/cover.png", 1 << 20, true, ""},
        {"/moved", 1 << 20, true, ""},
        {"/unsized.png", 1 << 20, true, ""},
        {"/cover.png", png.size() - 1, false, "larger than"},     // announced too large
        {"/unsized.png", png.size() - 1, false, "larger than"},   // found too large while coming
        {"/to-a-file", 1 << 20, false, ""},                       // no redirect away from the web
        {"/nothing-here", 1 << 20, false, "404"},
    };
    for (const Case& c : cases) {
        CoverImage cover;
        std::string error;
        EXPECT_EQ(ArtworkLoader::load(server.url(c.path), cover, error, c.cap), c.loads) << c.path << ": " << error;
        // Holds also for the unsized picture over the cap, where part of the body has arrived
        // before the refusal: no partial cover may be left behind.
        EXPECT_EQ(cover.isEmpty(), !c.loads) << c.path;
        if (!c.loads) {
            EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.path << ": " << error;
        }
    }
    CoverImage cover;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    // The limit passed here is 300 ms. The bound of 3 s below leaves ten times that for a slow
    // machine.
    EXPECT_FALSE(ArtworkLoader::load(server.url("/trickle"), cover, error, 1 << 20, 300));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 3.0) << "a server that never finishes is given up at the time limit";
    EXPECT_FALSE(error.empty());
}
