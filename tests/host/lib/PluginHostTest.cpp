// The host library: loading bundles, registration, sending messages to the real plug-in and
// answering the plug-in's calls back.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "LogCapture.h"
#include "PluginBundle.h"
#include "PluginHost.h"
#include "VisualMain.h"
#include "VisualSignature.h"
#include "iTunesAPI.h"

using QuorvaneHost::PluginBundle;
using QuorvaneHost::PluginHost;

namespace {

// A bundle folder in a private temporary directory, removed afterwards.
class TemporaryBundle {
public:
    // mkdtemp writes the generated name over the X's, so the pattern must be a writable array. The
    // caller picks the inner folder's name because the library's file name is derived from it. The
    // bundle starts without a library.
    explicit TemporaryBundle(const std::string& folderName) {
        char pattern[] = "/tmp/quorvane-host-test-XXXXXX";
        root = mkdtemp(pattern) ? pattern : "";
        directory = root + "/" + folderName;
        mkdir(directory.c_str(), 0700);
    }
    ~TemporaryBundle() {
        // rmdir removes only empty folders, so the order is link, bundle folder, root. unlink
        // takes away the symbolic link and leaves its target alone.
        if (!library.empty()) unlink(library.c_str());
        rmdir(directory.c_str());
        rmdir(root.c_str());
    }
    // The link is named by the same function whose result the path test below pins down, so the
    // two cannot drift apart. A failed ASSERT here leaves only this helper, not the test that
    // called it.
    void linkLibrary(const std::string& target) {
        library = PluginBundle::libraryPathForBundle(directory);
        ASSERT_EQ(symlink(target.c_str(), library.c_str()), 0);
    }
    std::string root, directory, library;
};

// Stands in for a bundle's entry point with the plug-in code linked into this program. Only the
// init message does any work, by registering the visual plug-in; other messages just report
// success.
OSStatus inProcessEntryPoint(OSType message, PluginMessageInfo* messageInfo, void*) {
    return message == kPluginInitMessage ? Orbel::VisualMain::RegisterVisualPlugin(messageInfo) : noErr;
}

}  // namespace

TEST(PluginBundleTest, LibraryIsNamedAfterTheFolder) {
    // The last folder name is used twice, as folder and as file name, after trailing slashes are
    // dropped. Where no usable name remains, as with "/", an empty path or "..", the result is an
    // empty string.
    const struct {
        const char* directory;
        const char* library;
    } cases[] = {
        {"/opt/quorvane/Quorvane", "/opt/quorvane/Quorvane/Quorvane.so"},
        {"/opt/quorvane/Quorvane//", "/opt/quorvane/Quorvane/Quorvane.so"},
        {"Quorvane", "Quorvane/Quorvane.so"},
        {"/", ""},
        {"", ""},
        {"/opt/..", ""},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(PluginBundle::libraryPathForBundle(testCase.directory), testCase.library) << testCase.directory;
}

TEST(PluginBundleTest, LoadFailuresSayWhy) {
    // One host goes through all three failures, so each error text must replace the one before it.
    PluginHost host;
    EXPECT_FALSE(host.loadBundle("/nonexistent/Quorvane"));
    EXPECT_NE(host.getError().find("bundle folder not found"), std::string::npos) << host.getError();

    TemporaryBundle empty("Empty");
    EXPECT_FALSE(host.loadBundle(empty.directory));
    EXPECT_NE(host.getError().find("library not found"), std::string::npos) << host.getError();

    // A real library that is no plug-in: the C library itself.
    Dl_info info;
    // dladdr returns zero on failure, hence the check against 0. It fills dli_fname with the path
    // of the object that holds the address.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::printf), &info), 0);
    TemporaryBundle notAPlugin("NotAPlugin");
    notAPlugin.linkLibrary(info.dli_fname);
    EXPECT_FALSE(host.loadBundle(notAPlugin.directory));
    EXPECT_NE(host.getError().find("no entry point iTunesPluginMainMachO"), std::string::npos) << host.getError();
    // After a failed load there is no entry point to call, so registering is refused.
    EXPECT_EQ(host.registerPlugin(), paramErr);
}

TEST(PluginHostTest, NothingIsSentBeforeRegistration) {
    PluginHost host;
    EXPECT_EQ(host.sendInit(), paramErr);
    EXPECT_EQ(host.sendStop(), paramErr);
    EXPECT_FALSE(host.isRegistered());
}

TEST(PluginHostTest, SessionWithTheBuiltPlugin) {
    PluginHost host;
    ASSERT_TRUE(host.loadBundle(QUORVANE_BUNDLE_DIR)) << host.getError();
    ASSERT_EQ(host.registerPlugin(), noErr) << host.getError();
    // The rate is read before init and again after the first pulse, where it has gone from 5 to
    // 30. Code that paces pulses must therefore reread it and not keep the first value.
    EXPECT_EQ(host.getRequestedPulseRateInHz(), 5u);
    ASSERT_EQ(host.sendInit(), noErr);
    EXPECT_EQ(host.getHandlerRefCon(), nullptr);

    VisualPluginAudioData audioData{};  // no channels: the pulse carries position only
    EXPECT_EQ(host.sendPulse(&audioData, 1, 1000), noErr);
    EXPECT_EQ(host.getRequestedPulseRateInHz(), 30u);
    // A pulse without audio data is also accepted. 1033 follows 1000 by 33 ms, about one period at
    // 30 Hz.
    EXPECT_EQ(host.sendPulse(nullptr, 2, 1033), noErr);

    QuorvaneHost::TrackDescription track;
    track.name = "Song";
    track.artist = "Artist";
    track.totalTimeInMS = 180000;
    QuorvaneHost::StreamDescription stream;
    stream.title = "On Air";
    EXPECT_EQ(host.sendPlay(track), noErr);
    EXPECT_EQ(host.sendChangeTrack(track, &stream), noErr);
    EXPECT_EQ(host.sendSetPosition(5000), noErr);
    // Null data of zero length is a valid message: it is how a track without a cover is reported.
    EXPECT_EQ(host.sendCoverArt(nullptr, 0, 0), noErr);
    EXPECT_EQ(host.sendStop(), noErr);
    EXPECT_EQ(host.sendIdle(), noErr);
    EXPECT_EQ(host.sendEnable(), noErr);
    EXPECT_EQ(host.sendDisable(), noErr);
    EXPECT_EQ(host.sendDraw(), noErr);
    {
        // The inner scope limits the capture to these two messages. Both return unimpErr, yet just
        // one line is expected: the display change goes unlogged, while the unknown code is
        // logged.
        QuorvaneTest::LogCapture log;
        EXPECT_EQ(host.sendDisplayChanged(), unimpErr);
        EXPECT_EQ(host.sendMessage(fourCharCode('w', 'h', 'a', 't'), nullptr), unimpErr);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        // rfind with position 0 tests for a prefix, as the file path after it varies. The number
        // is the code 'what' read as a big-endian integer: 0x77686174 is 2003329396.
        EXPECT_EQ(lines[0].rfind("Err: Unhandled message 2003329396 in file: ", 0), 0u) << lines[0];
    }
    EXPECT_EQ(host.sendCleanup(), noErr);
    host.shutdown();
    EXPECT_FALSE(host.isRegistered());
}

TEST(PluginHostTest, CoverArtRequestsAreCountedAndReachTheHook) {
    PluginHost host;
    // Attached in place of a loaded bundle so that the plug-in's statics live in this program,
    // where the test can read the cookie and callback that init stored.
    host.attachEntryPoint(&inProcessEntryPoint);
    ASSERT_EQ(host.registerPlugin(), noErr) << host.getError();
    ASSERT_EQ(host.sendInit(), noErr);
    int hookCalls = 0;
    host.setCoverArtRequestHook([&hookCalls] { ++hookCalls; });

    // The plug-in asks through the signature the host gave it in 'init'.
    EXPECT_EQ(
        PlayerRequestCurrentTrackCoverArt(Orbel::VisualSignature::getAppCookie(), Orbel::VisualSignature::getAppProc()),
        noErr);
    EXPECT_EQ(host.getCoverArtRequestCount(), 1u);
    EXPECT_EQ(hookCalls, 1);
}

TEST(PluginHostTest, CallbackRefusesMalformedCalls) {
    PluginHost host;
    PlayerMessageInfo record;
    std::memset(&record, 0, sizeof(record));
    record.messageMajorVersion = 10;
    // The size field is checked against what the message needs before the record is used, so a
    // caller with a shorter record gets paramErr.
    record.messageInfoSize = 100;  // shorter than the record the host would read
    EXPECT_EQ(PluginHost::hostCallback(&host, kPlayerRequestCurrentTrackCoverArtMessage, &record), paramErr);
    EXPECT_EQ(PluginHost::hostCallback(&host, kPlayerRequestCurrentTrackCoverArtMessage, nullptr), paramErr);
    EXPECT_EQ(PluginHost::hostCallback(nullptr, kPlayerRequestCurrentTrackCoverArtMessage, &record), paramErr);
    // None of the three refused calls may touch the counter: checking comes before counting.
    EXPECT_EQ(host.getCoverArtRequestCount(), 0u);

    // A registration without a handler would leave nothing to send messages to.
    EXPECT_EQ(PlayerRegisterVisualPlugin(&host, &PluginHost::hostCallback, nullptr), paramErr);
    EXPECT_FALSE(host.isRegistered());

    // A cover art request succeeds even though no plug-in is registered, so the callback does not
    // depend on registration.
    EXPECT_EQ(PlayerRequestCurrentTrackCoverArt(&host, &PluginHost::hostCallback), noErr);
    std::memset(&record, 0, sizeof(record));
    // The zeroed record carries a null handler, which is refused just like the missing record
    // above.
    EXPECT_EQ(PlayerRegisterVisualPlugin(&host, &PluginHost::hostCallback, &record), paramErr);
    // An unknown message code gives unimpErr, while a known one with bad arguments gives paramErr;
    // callers can tell the two apart.
    EXPECT_EQ(PluginHost::hostCallback(&host, fourCharCode('n', 'o', 'p', 'e'), &record), unimpErr);
}

TEST(PluginHostTest, RegistrationNameCountAbove255IsReadAs255) {
    PlayerMessageInfo record;
    std::memset(&record, 0, sizeof(record));
    // The count comes from the plug-in and may exceed the 255 units the field holds; taken at its
    // word, 300 would read 45 units past the end. The units here are all zero and still count,
    // since the length decides and not a terminator.
    record.u.registerVisualPluginMessage.name.length = 300;
    const auto registration = QuorvaneHost::PluginRegistration::fromRecord(record);
    EXPECT_EQ(registration.nameUTF16.size(), 255u);
}
