// The plug-in's calls into the host: record headers, payload hand-over and the refusal of a
// missing procedure.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "iTunesAPI.h"

namespace {

// The host side of a call as the host sees it.
struct ReceivedCall {
    void* cookie;
    OSType message;
    PlayerMessageInfo record;
};

// Filled by recordingHost in the order of the calls and emptied by SetUp, so each fixture test
// counts from zero.
std::vector<ReceivedCall> receivedCalls;
OSStatus hostAnswer = noErr;

// Stands in for the host's procedure. It copies the whole record, because the pointer need only be
// valid during the call and the tests look at the contents afterwards.
OSStatus recordingHost(void* appCookie, OSType message, PlayerMessageInfo* messageInfo) {
    ReceivedCall call;
    call.cookie = appCookie;
    call.message = message;
    std::memcpy(&call.record, messageInfo, sizeof(PlayerMessageInfo));
    receivedCalls.push_back(call);
    return hostAnswer;
}

class iTunesAPITest : public testing::Test {
protected:
    void SetUp() override {
        receivedCalls.clear();
        hostAnswer = noErr;
    }
    // Only its address matters: it is passed as the host's cookie and must come back as the same
    // pointer.
    int cookie = 0;
};

bool isZero(const uint8_t* bytes, std::size_t size) {
    for (std::size_t index = 0; index < size; ++index)
        if (bytes[index] != 0) return false;
    return true;
}

}  // namespace

TEST(SetNumVersionTest, StoresMajorMinorStageRevisionIntoBytesThreeToZero) {
    NumVersion version;
    // A fill that none of the expected bytes equals, so a byte left unwritten would show.
    std::memset(&version, 0xEE, sizeof(version));
    SetNumVersion(&version, 0x02, 0x01, 0x80, 7);
    uint8_t bytes[4];
    std::memcpy(bytes, &version, sizeof(bytes));
    EXPECT_EQ(bytes[3], 0x02);
    EXPECT_EQ(bytes[2], 0x01);
    EXPECT_EQ(bytes[1], 0x80);
    EXPECT_EQ(bytes[0], 7);
}

TEST_F(iTunesAPITest, RegistrationSendsTheCallersPayloadWithItsOwnHeader) {
    PlayerMessageInfo record;
    std::memset(&record, 0, sizeof(record));
    // Shows who owns which part: this value must be replaced by 7, while the payload fields below
    // must arrive untouched.
    record.messageMinorVersion = 99;  // the glue owns the header
    record.u.registerVisualPluginMessage.options = 45;
    record.u.registerVisualPluginMessage.pulseRateInHz = 5;

    EXPECT_EQ(PlayerRegisterVisualPlugin(&cookie, &recordingHost, &record), noErr);

    ASSERT_EQ(receivedCalls.size(), 1u);
    const ReceivedCall& call = receivedCalls[0];
    EXPECT_EQ(call.cookie, &cookie);
    EXPECT_EQ(call.message, 0x72656776u);  // 'regv'
    EXPECT_EQ(call.record.messageMajorVersion, 10u);
    EXPECT_EQ(call.record.messageMinorVersion, 7u);
    EXPECT_EQ(call.record.messageInfoSize, 580u);
    EXPECT_EQ(call.record.u.registerVisualPluginMessage.options, 45u);
    EXPECT_EQ(call.record.u.registerVisualPluginMessage.pulseRateInHz, 5u);
}

TEST_F(iTunesAPITest, RegistrationWithoutRecordSendsAZeroedOne) {
    EXPECT_EQ(PlayerRegisterVisualPlugin(&cookie, &recordingHost, nullptr), noErr);
    ASSERT_EQ(receivedCalls.size(), 1u);
    EXPECT_EQ(receivedCalls[0].record.messageMinorVersion, 7u);
    // The header is filled in as usual, but with no record from the caller there must be no stray
    // bytes in the payload.
    EXPECT_TRUE(isZero(receivedCalls[0].record.u.payload, sizeof(receivedCalls[0].record.u.payload)));
}

TEST_F(iTunesAPITest, CoverArtRequestSendsAZeroedRecordWithMinorVersionNine) {
    EXPECT_EQ(PlayerRequestCurrentTrackCoverArt(&cookie, &recordingHost), noErr);
    ASSERT_EQ(receivedCalls.size(), 1u);
    EXPECT_EQ(receivedCalls[0].message, 0x72617274u);  // 'rart'
    EXPECT_EQ(receivedCalls[0].record.messageMajorVersion, 10u);
    EXPECT_EQ(receivedCalls[0].record.messageMinorVersion, 9u);
    EXPECT_EQ(receivedCalls[0].record.messageInfoSize, 580u);
    // The request has nothing to say beyond its header, so the whole payload is checked, not just
    // single fields.
    EXPECT_TRUE(isZero(receivedCalls[0].record.u.payload, sizeof(receivedCalls[0].record.u.payload)));
}

TEST_F(iTunesAPITest, HostErrorsComeBackUnchanged) {
    // An arbitrary value different from both noErr and paramErr, so it can only have come from the
    // host.
    hostAnswer = -1234;
    EXPECT_EQ(PlayerRequestCurrentTrackCoverArt(&cookie, &recordingHost), -1234);
    EXPECT_EQ(PlayerRegisterVisualPlugin(&cookie, &recordingHost, nullptr), -1234);
}

TEST_F(iTunesAPITest, MissingProcedureIsRefusedInsteadOfCalled) {
    EXPECT_EQ(PlayerRequestCurrentTrackCoverArt(&cookie, nullptr), paramErr);
    EXPECT_EQ(PlayerRegisterVisualPlugin(&cookie, nullptr, nullptr), paramErr);
    // The refusals happen before any call. SetUp emptied the list, so a single entry here would
    // come from this test.
    EXPECT_TRUE(receivedCalls.empty());
}
