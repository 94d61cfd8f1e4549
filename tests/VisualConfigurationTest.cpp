// The plug-in's identity: BCD versions, the menu name in UTF-16 and the configured settings.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "VisualConfiguration.h"

using Orbel::VisualConfiguration;

// Each decimal digit takes four bits: 42 becomes 4 * 16 + 2, which is 0x42. Two digits are all
// that fit into a byte, so 100 and more stay at 0x99.
TEST(VisualConfigurationTest, BCDPacksTwoDigitsAndSaturatesAbove99) {
    const struct {
        unsigned char value;
        uint8_t bcd;
    } cases[] = {{0, 0x00}, {9, 0x09}, {10, 0x10}, {42, 0x42}, {99, 0x99}, {100, 0x99}, {255, 0x99}};
    for (const auto& testCase : cases)
        EXPECT_EQ(VisualConfiguration::getBCD(testCase.value), testCase.bcd) << int(testCase.value);
}

TEST(VisualConfigurationTest, ShowNameIsTheEightCodeUnitsOfQuorvane) {
    // Starts at a value no name can have, so the 8 must have been written by the call.
    long length = -1;
    const uint16_t* codeUnits = VisualConfiguration::getVisualizerShowName(length);
    ASSERT_EQ(length, 8);
    ASSERT_NE(codeUnits, nullptr);
    // The length is given explicitly, so the comparison does not rely on a terminating zero after
    // the name.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(codeUnits), 8), u"Quorvane");

    // A new instance after dispose prepares the same name again.
    VisualConfiguration::dispose();
    // The pointer is fetched again because the one from before belongs to the disposed instance.
    codeUnits = VisualConfiguration::getVisualizerShowName(length);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(codeUnits), 8), u"Quorvane");
    VisualConfiguration::dispose();
}

TEST(VisualConfigurationTest, VersionIsTwoOneSeven) {
    EXPECT_EQ(VisualConfiguration::majorReleaseNumber(), 2);
    EXPECT_EQ(VisualConfiguration::minorReleaseNumber(), 1);
    EXPECT_EQ(VisualConfiguration::releaseRevisionNumber(), 7);
    EXPECT_EQ(VisualConfiguration::getMajorReleaseNumberAsBCD(), 0x02);
    EXPECT_EQ(VisualConfiguration::getMinorReleaseNumberAsBCD(), 0x01);
    // The revision is compared as a plain number, unlike the major and minor numbers, which are
    // also packed as BCD.
    EXPECT_EQ(VisualConfiguration::getReleaseRevisionNumber(), 7);
}

TEST(VisualConfigurationTest, IdentityComesFromTheBuildSettings) {
    unsetenv("QUORVANE_UPDATE_SERVER");  // the run-time setting would replace the build's
    EXPECT_STREQ(VisualConfiguration::visualPluginDomainIdentifier(), QUORVANE_DOMAIN_IDENTIFIER);
    EXPECT_STREQ(VisualConfiguration::visualizerPluginIdentifierName(), "Quorvane");
    EXPECT_EQ(std::string(VisualConfiguration::currentVersionInformationURL()),
              std::string(QUORVANE_UPDATE_SERVER) + "/quorvane/download/current_version_mac.txt");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(VisualConfiguration::currentVersionInformationURL()).rfind("http", 0), 0u);
}
