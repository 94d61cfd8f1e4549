// The visual message handler in process: what each message answers, what it writes back into
// the host's record, and how it treats malformed records.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "LogCapture.h"
#include "OffscreenStage.h"
#include "TestClock.h"
#include "VisualMain.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualSignature.h"

using Orbel::VisualMain;

namespace {

// The memset clears the whole record, so pointers in it are null and counts are 0. A test then
// fills in only the fields its message needs, and the rest reads as "not supplied".
VisualPluginMessageInfo zeroedRecord() {
    VisualPluginMessageInfo record;
    std::memset(&record, 0, sizeof(record));
    return record;
}

// Fills a counted string: the length is in code units, not bytes, and no terminator is written.
// u"Song" gives length 4 and copies 8 bytes. Nothing is checked against the capacity of 255 units,
// so callers must pass short texts; oversized counts are set by hand in the tests that need them.
void setText(ITUniStr255& field, const char16_t* text) {
    field.length = static_cast<UniChar>(std::char_traits<char16_t>::length(text));
    std::memcpy(field.unicode, text, field.length * sizeof(UniChar));
}

// Serves only as an address to compare; no test here depends on it being called.
OSStatus hostProcedure(void*, OSType, PlayerMessageInfo*) { return noErr; }

// "Err: Unhandled message <code> in file: <path>/VisualMain.cpp (line: <n>) [VisualPluginHandler])"
bool isUnhandledMessageLine(const std::string& line, int32_t code) {
    const std::string prefix = "Err: Unhandled message " + std::to_string(code) + " in file: ";
    const std::string file = "VisualMain.cpp (line: ";
    const std::string suffix = ") [VisualPluginHandler])";
    // rfind with start position 0 can match only at the beginning of the line, so this is a
    // "starts with" test.
    if (line.rfind(prefix, 0) != 0) return false;
    const std::size_t fileAt = line.find(file, prefix.size());
    // The size check must come before the subtraction below, because an unsigned difference would
    // wrap to a huge position for a line shorter than the suffix.
    if (fileAt == std::string::npos || line.size() < suffix.size()) return false;
    const std::size_t suffixAt = line.size() - suffix.size();
    if (line.compare(suffixAt, suffix.size(), suffix) != 0) return false;
    // Takes what stands between the file text and the suffix, for example "120" from
    // "VisualMain.cpp (line: 120) [VisualPluginHandler])". The two cannot overlap, since the file
    // text has no closing bracket and the suffix does not contain the file name, so the length
    // never goes below zero.
    const std::string lineNumber = line.substr(fileAt + file.size(), suffixAt - fileAt - file.size());
    // The empty case needs its own test, because find_first_not_of also returns npos for an empty
    // string. The number itself is left open, so edits that move lines in the handler do not break
    // the tests.
    return !lineNumber.empty() && lineNumber.find_first_not_of("0123456789") == std::string::npos;
}

class VisualMainTest : public testing::Test {
protected:
    // No test uses the clock directly; it is constructed before each test body and destroyed after
    // it, so it is in place for every call to the handler.
    QuorvaneTest::TestClock clock;
};

}  // namespace

TEST_F(VisualMainTest, InitStoresTheHostsSignatureAndClearsTheReference) {
    int cookie = 0;
    VisualPluginMessageInfo record = zeroedRecord();
    record.initMessage.messageMajorVersion = 10;
    record.initMessage.messageMinorVersion = 7;
    record.initMessage.appVersion.majorRev = 12;
    record.initMessage.appVersion.minorAndBugRev = 0x10;
    record.initMessage.appCookie = &cookie;
    record.initMessage.appProc = &hostProcedure;
    record.initMessage.refCon = &cookie;  // the handler must overwrite it

    EXPECT_EQ(VisualMain::VisualPluginHandler(kVisualPluginInitMessage, &record, nullptr), noErr);

    // Both values are compared by address, so the signature must hold the very pointers the host
    // passed in.
    EXPECT_EQ(Orbel::VisualSignature::getAppCookie(), &cookie);
    EXPECT_EQ(Orbel::VisualSignature::getAppProc(), &hostProcedure);
    EXPECT_EQ(record.initMessage.refCon, nullptr);
}

TEST_F(VisualMainTest, PulseAsksForThirtyPulsesWithAndWithoutAudioData) {
    // Channel counts of 0 keep the pulse from posting audio data that nobody here would consume.
    auto audioData = std::make_unique<VisualPluginAudioData>();
    // The null entry stands for a pulse without audio data, which must still be answered with a
    // rate.
    const VisualPluginAudioData* blocks[] = {audioData.get(), nullptr};
    for (const VisualPluginAudioData* block : blocks) {
        VisualPluginMessageInfo record = zeroedRecord();
        record.pulseMessage.renderData = block;
        record.pulseMessage.timeStampID = 17;
        // A rate other than 30 goes in, so the 30 read back can only have been written by the
        // handler.
        record.pulseMessage.newPulseRateInHz = 5;
        EXPECT_EQ(VisualMain::VisualPluginHandler(kVisualPluginPulseMessage, &record, nullptr), noErr);
        EXPECT_EQ(record.pulseMessage.newPulseRateInHz, 30u) << (block ? "with" : "without") << " audio data";
    }
}

TEST_F(VisualMainTest, DisplayChangeIsNotImplementedAndNotLogged) {
    QuorvaneTest::LogCapture log;
    EXPECT_EQ(VisualMain::VisualPluginHandler(kVisualPluginDisplayChangedMessage, nullptr, nullptr), unimpErr);
    // The answer is the same unimpErr as for an unknown code; the empty log is what shows that the
    // handler knows this message.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(VisualMainTest, UnknownMessageIsNotImplementedWithOneLogLine) {
    // ASCII letters leave the top bit of each byte clear, so this code stays positive when it is
    // cast to int32_t for the expected text.
    const OSType unknown = fourCharCode('X', 'y', 'z', 'w');
    QuorvaneTest::LogCapture log;
    EXPECT_EQ(VisualMain::VisualPluginHandler(unknown, nullptr, nullptr), unimpErr);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(isUnhandledMessageLine(lines[0], static_cast<int32_t>(unknown))) << lines[0];
}

TEST_F(VisualMainTest, HighCodesAreLoggedAsSignedDecimals) {
    QuorvaneTest::LogCapture log;
    // 0xFFFFFFFE is 4294967294 unsigned; less 2^32 it is -2, the number expected in the log.
    EXPECT_EQ(VisualMain::VisualPluginHandler(0xFFFFFFFEu, nullptr, nullptr), unimpErr);
    EXPECT_TRUE(log.contains("Err: Unhandled message -2 in file: "));
}

TEST_F(VisualMainTest, MessagesWithoutWorkAnswerNoErrorSilently) {
    const OSType messages[] = {kVisualPluginDrawMessage, kVisualPluginIdleMessage, kVisualPluginDisableMessage,
                               kVisualPluginEnableMessage};
    // One capture spans all four calls, so a line logged by any of them fails the test.
    QuorvaneTest::LogCapture log;
    for (OSType message : messages) EXPECT_EQ(VisualMain::VisualPluginHandler(message, nullptr, nullptr), noErr);
    EXPECT_TRUE(log.lines().empty());
}

// A null record has to be caught before the handler reads a field, and the answer is paramErr with
// a log line, unlike the messages above that accept null.
TEST_F(VisualMainTest, MessagesThatNeedARecordRefuseToRunWithoutOne) {
    const OSType messages[] = {kVisualPluginInitMessage,          kVisualPluginActivateMessage,
                               kVisualPluginWindowChangedMessage, kVisualPluginPulseMessage,
                               kVisualPluginPlayMessage,          kVisualPluginChangeTrackMessage,
                               kVisualPluginSetPositionMessage,   kVisualPluginCoverArtMessage};
    for (OSType message : messages) {
        // A new capture for each message keeps a line logged for an earlier one from satisfying
        // the check for this one.
        QuorvaneTest::LogCapture log;
        EXPECT_EQ(VisualMain::VisualPluginHandler(message, nullptr, nullptr), paramErr) << message;
        EXPECT_TRUE(log.contains("without its message record")) << message;
    }
}

TEST_F(VisualMainTest, PlayAndTrackChangeRefuseAMissingTrackButAcceptAMissingStream) {
    VisualPluginMessageInfo record = zeroedRecord();
    {
        // The zeroed record has a null track pointer, which is the refused case. The inner scope
        // ends the capture before the calls that should succeed.
        QuorvaneTest::LogCapture log;
        EXPECT_EQ(VisualMain::VisualPluginHandler(kVisualPluginPlayMessage, &record, nullptr), paramErr);
        EXPECT_TRUE(log.contains("Err: kVisualPluginPlayMessage without track information"));
    }
    // make_unique value-initialises the struct, so text fields that are not set here have length
    // 0.
    auto track = std::make_unique<ITTrackInfo>();
    setText(track->name, u"Song");
    // Only the track is supplied; the stream pointer is still null from zeroedRecord, and both
    // messages must accept that.
    record.playMessage.trackInfo = track.get();
    EXPECT_EQ(VisualMain::VisualPluginHandler(kVisualPluginPlayMessage, &record, nullptr), noErr);
    EXPECT_EQ(VisualMain::VisualPluginHandler(kVisualPluginChangeTrackMessage, &record, nullptr), noErr);
}

TEST_F(VisualMainTest, CoverArtWithoutDataIsSkipped) {
    // As after 'init', with the painted stand-in for a missing cover turned off.
    QuorvaneTest::ConfigFolder configFolder;
    Orbel::VisualPreferences::setDefaultValues();
    // This must follow setDefaultValues and precede storeValues, so that the stored set is the
    // defaults with this one value changed.
    Orbel::VisualPreferences::setValue(Orbel::VisualPreferences::kGeneratedCoverArtPref, false);
    Orbel::VisualPreferences::storeValues();
    VisualPluginMessageInfo record = zeroedRecord();
    record.coverArtMessage.coverArtSize = 1000;  // a size without data must not be followed
    QuorvaneTest::LogCapture log;
    EXPECT_EQ(VisualMain::VisualPluginHandler(kVisualPluginCoverArtMessage, &record, nullptr), noErr);
    EXPECT_TRUE(log.lines().empty());
    // Posts stay invisible to size() until update() releases them. Without this call the check for
    // 0 would pass even if the handler had posted something.
    Orbel::VisualNotificationQueue::update();
    EXPECT_EQ(Orbel::VisualNotificationQueue::size(), 0u);
    // Queue and preferences are static state shared by the whole process, so they are cleared for
    // the tests that follow. Both go before configFolder, which is destroyed at the end of the
    // scope.
    Orbel::VisualNotificationQueue::dispose();
    Orbel::VisualPreferences::dispose();
}

TEST_F(VisualMainTest, FrameChangeWithoutAShownViewPostsNothing) {
    // The reshape comes from the first frame after a change of the canvas, on the render thread
    // (see VisualMainActionCanvas); without a view there is no canvas and no frame to follow.
    Orbel::VisualNotificationQueue::dispose();
    // The dispose above drops whatever earlier tests left in the queue, so a count other than 0
    // after the update can only come from this call.
    EXPECT_EQ(VisualMain::VisualPluginHandler(kVisualPluginFrameChangedMessage, nullptr, nullptr), noErr);
    Orbel::VisualNotificationQueue::update();
    EXPECT_EQ(Orbel::VisualNotificationQueue::size(), 0u);
    Orbel::VisualNotificationQueue::dispose();
}

// A station name alone does not count as a stream, while any one of the other three texts is
// enough. The null pointer at the end must read as "no stream" and not be followed.
TEST(VisualMainStreamTest, OnlyTitleURLOrMessageMakeAStream) {
    const struct {
        const char16_t* title;
        const char16_t* url;
        const char16_t* message;
        const char16_t* name;
        bool isStream;
    } cases[] = {
        {u"", u"", u"", u"", false},           {u"", u"", u"", u"Radio Name", false},
        {u"Title", u"", u"", u"", true},       {u"", u"http://radio.example/", u"", u"", true},
        {u"", u"", u"Now playing", u"", true},
    };
    for (const auto& testCase : cases) {
        // A new zeroed struct for each case keeps texts of the previous case from leaking into
        // this one.
        auto stream = std::make_unique<ITStreamInfo>();
        setText(stream->streamTitle, testCase.title);
        setText(stream->streamURL, testCase.url);
        setText(stream->streamMessage, testCase.message);
        setText(stream->streamName, testCase.name);
        EXPECT_EQ(VisualMain::isStreamInfoPresent(stream.get()), testCase.isStream);
    }
    EXPECT_FALSE(VisualMain::isStreamInfoPresent(nullptr));
}

TEST(VisualMainTextTest, CountAbove255IsReadAs255WithAWarning) {
    ITUniStr255 field;
    // Neighbouring units differ, so a copy shifted by one would fail the comparison. The last
    // unit, index 254, is 'a' + 20, or 'u'.
    for (std::size_t index = 0; index < kUniStr255Capacity; ++index)
        field.unicode[index] = static_cast<UniChar>('a' + index % 26);
    // The count claims 45 units more than the array holds; the reader must cap it and not trust
    // it.
    field.length = 300;
    uint16_t codeUnits[kUniStr255Capacity];
    QuorvaneTest::LogCapture log;
    EXPECT_EQ(VisualMain::readTextField(field, "track name", codeUnits), 255);
    // Compares all 255 units, 510 bytes, so capping the count must not drop the tail of the text.
    EXPECT_EQ(std::memcmp(codeUnits, field.unicode, sizeof(codeUnits)), 0);
    EXPECT_TRUE(log.contains("Warn: The track name counts 300 code units"));
}

TEST(VisualMainTextTest, OversizedCountInTheLastFieldStaysInsideTheRecord) {
    // The stream name ends the record: reading 300 units would run 90 bytes past this heap
    // block, which the address sanitizer reports.
    auto* stream = static_cast<ITStreamInfo*>(std::calloc(1, sizeof(ITStreamInfo)));
    // The block is exactly as large as the record, so a read past the last field leaves the
    // allocation. It comes from calloc and must be released with free, not delete.
    ASSERT_NE(stream, nullptr);
    // The title makes the record count as a stream; a name alone would not (see
    // OnlyTitleURLOrMessageMakeAStream).
    setText(stream->streamTitle, u"Title");
    stream->streamName.length = 300;
    QuorvaneTest::LogCapture log;
    VisualMain::storeAudioStreamMetadata(stream);
    EXPECT_TRUE(log.contains("Warn: The stream name counts 300 code units"));
    std::free(stream);
}

TEST(VisualMainNameTest, MessageNamesAndUnknown) {
    // The table pairs each code with its exact text. The last row is a code without a name of its
    // own, which must give the fallback text and not leave the buffer unset.
    const struct {
        OSType message;
        const char* name;
    } cases[] = {
        {kVisualPluginInitMessage, "kVisualPluginInitMessage"},
        {kVisualPluginCleanupMessage, "kVisualPluginCleanupMessage"},
        {kVisualPluginIdleMessage, "kVisualPluginIdleMessage"},
        {kVisualPluginConfigureMessage, "kVisualPluginConfigureMessage"},
        {kVisualPluginEnableMessage, "kVisualPluginEnableMessage"},
        {kVisualPluginDisableMessage, "kVisualPluginDisableMessage"},
        {kVisualPluginActivateMessage, "kVisualPluginActivateMessage"},
        {kVisualPluginWindowChangedMessage, "kVisualPluginWindowChangedMessage"},
        {kVisualPluginFrameChangedMessage, "kVisualPluginFrameChangedMessage"},
        {kVisualPluginDeactivateMessage, "kVisualPluginDeactivateMessage"},
        {kVisualPluginPulseMessage, "kVisualPluginPulseMessage"},
        {kVisualPluginDrawMessage, "kVisualPluginDrawMessage"},
        {kVisualPluginPlayMessage, "kVisualPluginPlayMessage"},
        {kVisualPluginChangeTrackMessage, "kVisualPluginChangeTrackMessage"},
        {kVisualPluginStopMessage, "kVisualPluginStopMessage"},
        {kVisualPluginSetPositionMessage, "kVisualPluginSetPositionMessage"},
        {kVisualPluginCoverArtMessage, "kVisualPluginCoverArtMessage"},
        {kVisualPluginDisplayChangedMessage, "kVisualPluginDisplayChangedMessage"},
        {fourCharCode('i', 'd', 'l', 'e'), "unknownVisualPluginMessage"},
    };
    for (const auto& testCase : cases) {
        // No size is passed, so it has to come from the array type: callers need a real array
        // here, not a pointer.
        char buffer[64];
        VisualMain::convertVisualPluginMessageToString(testCase.message, buffer);
        EXPECT_STREQ(buffer, testCase.name);
    }
    // Eight chars hold seven letters and the terminator, so "kVisualPluginPulseMessage" is cut to
    // "kVisual".
    char small[8];
    VisualMain::convertVisualPluginMessageToString(kVisualPluginPulseMessage, small);
    EXPECT_STREQ(small, "kVisual");
}
