// The built bundle as the host sees it: its dynamic symbols and what it registers.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "LogCapture.h"
#include "PluginHost.h"
#include "iTunesVisualAPI.h"

namespace {

const std::string kLibraryPath = std::string(QUORVANE_BUNDLE_DIR) + "/Quorvane.so";

// Lists the functions a library exports by reading the output of nm, whose lines hold address,
// type and name. If nm cannot be started the set is empty, and if it fails the check on pclose
// reports it, so neither case passes for a library with the right exports.
std::set<std::string> definedDynamicFunctionSymbols(const std::string& libraryPath) {
    std::set<std::string> symbols;
    const std::string command = "nm -D --defined-only '" + libraryPath + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return symbols;
    char line[1024];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Lines that do not have all three fields are no symbol entries.
        if (!(fields >> address >> type >> name)) continue;
        // T/t: text, W/w: weak function, i: indirect function.
        if (type == "T" || type == "t" || type == "W" || type == "w" || type == "i") symbols.insert(name);
    }
    EXPECT_EQ(pclose(pipe), 0) << "nm failed on " << libraryPath;
    return symbols;
}

template <typename Value>
void putAt(std::array<uint8_t, kPlayerMessageInfoSize>& record, std::size_t offset, Value value) {
    // Copied as bytes, since an array of uint8_t promises no alignment for wider values.
    std::memcpy(record.data() + offset, &value, sizeof(value));
}

}  // namespace

TEST(iTunesPluginMainTest, ExportsOnlyTheEntryPoint) {
    // Compares whole sets, so one more exported function fails the test as surely as a missing
    // entry point. Data symbols are not counted.
    EXPECT_EQ(definedDynamicFunctionSymbols(kLibraryPath), std::set<std::string>{"iTunesPluginMainMachO"});
}

TEST(iTunesPluginMainTest, RegistrationRecordMatchesTheProtocolByteForByte) {
    QuorvaneHost::PluginHost host;
    ASSERT_TRUE(host.loadBundle(QUORVANE_BUNDLE_DIR)) << host.getError();
    ASSERT_EQ(host.registerPlugin(), noErr) << host.getError();
    const QuorvaneHost::PluginRegistration& registration = host.getRegistration();
    ASSERT_NE(registration.handler, nullptr);

    // Starts as zeros, so bytes not written below must be zero in the plug-in's record as well,
    // such as the unused rest of the name.
    std::array<uint8_t, kPlayerMessageInfoSize> expected{};
    putAt<uint32_t>(expected, 0, 10);   // message major version
    putAt<uint32_t>(expected, 4, 7);    // minor version of a registration
    putAt<uint32_t>(expected, 8, 580);  // record size
    const char16_t name[] = u"Quorvane";
    // The payload begins at 12, after three header fields of 4 bytes. The name's length comes
    // first, then its units from 14 on, without a terminator.
    putAt<uint16_t>(expected, 12, 8);
    std::memcpy(expected.data() + 14, name, 8 * sizeof(char16_t));
    // Offsets after the 12 count within the payload. The name fills 512 bytes: 2 for the length
    // and 255 units of 2 bytes.
    putAt<uint32_t>(expected, 12 + 512, 45);          // option bits
    putAt<uint32_t>(expected, 12 + 516, 0x686F6F6B);  // 'hook'
    const uint8_t version[] = {7, 0x80, 0x01, 0x02};  // revision, stage, minor, major
    std::memcpy(expected.data() + 12 + 520, version, sizeof(version));
    // The address differs from one load to the next, so it is taken from the record itself. The
    // check above has made sure that the handler is not null.
    std::memcpy(expected.data() + 12 + 524, registration.record.data() + 12 + 524, sizeof(void*));  // handler
    putAt<void*>(expected, 12 + 532, nullptr);                                                      // handler reference
    putAt<uint32_t>(expected, 12 + 540, 5);                                                         // pulse rate
    putAt<uint32_t>(expected, 12 + 544, 2);                                                         // waveform channels
    putAt<uint32_t>(expected, 12 + 548, 2);                                                         // spectrum channels
    putAt<uint32_t>(expected, 12 + 552, 64);                                                        // minimum width
    putAt<uint32_t>(expected, 12 + 556, 64);                                                        // minimum height
    putAt<uint32_t>(expected, 12 + 560, 0);                                                         // maximum width
    // The last field ends at 12 + 564 + 4 = 580, the record size.
    putAt<uint32_t>(expected, 12 + 564, 0);                                                         // maximum height

    EXPECT_EQ(registration.record, expected);
    EXPECT_EQ(registration.name, "Quorvane");
    EXPECT_EQ(registration.versionText(), "2.1.7");
}

TEST(iTunesPluginMainTest, PluginLevelMessagesAnswerAsTheProtocolSays) {
    QuorvaneHost::PluginHost host;
    ASSERT_TRUE(host.loadBundle(QUORVANE_BUNDLE_DIR)) << host.getError();
    const struct {
        OSType message;
        OSStatus expected;
    } cases[] = {
        {kPluginCleanupMessage, noErr},
        {kPluginIdleMessage, noErr},
        {kPluginPrepareToQuitMessage, noErr},
        {fourCharCode('x', 'y', 'z', 'w'), unimpErr},
    };
    // Started after the bundle is loaded, so only lines written while answering the messages
    // count.
    QuorvaneTest::LogCapture log;
    // Sent without a record, so none of these answers may depend on one.
    for (const auto& testCase : cases)
        EXPECT_EQ(host.sendPluginMessage(testCase.message, nullptr), testCase.expected) << testCase.message;
    EXPECT_TRUE(log.lines().empty());
}

TEST(iTunesPluginMainTest, InitWithoutRecordIsRefusedWithALogLine) {
    QuorvaneHost::PluginHost host;
    ASSERT_TRUE(host.loadBundle(QUORVANE_BUNDLE_DIR)) << host.getError();
    QuorvaneTest::LogCapture log;
    // Unlike the messages of the test above, init needs its record: it carries the cookie and
    // procedure for registering.
    EXPECT_EQ(host.sendPluginMessage(kPluginInitMessage, nullptr), paramErr);
    EXPECT_TRUE(log.contains("Err: Plug-in init message without its record"));
}
