// Effect names and the factory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "CoverArtEffect.h"
#include "CoverArtEffectFactory.h"
#include "LogCapture.h"
#include "VisualAnimationQueue.h"
#include "VisualGraphics.h"
#include "VisualPreferences.h"

using namespace Orbel;

// Each test gets its own temporary folder, named in QUORVANE_CONFIG_DIR before the preferences
// take their defaults. Teardown disposes the animation queue, graphics and preferences, which are
// reached through static calls and would otherwise carry over into the next test, and only then
// removes the variable and the folder. The tests check the mapping between effect names and types,
// then the factory, and use a LogCapture to count the lines a call writes.
class CoverArtEffectFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quorvane-effects-XXXXXX";
        configFolder = mkdtemp(pattern);
        setenv("QUORVANE_CONFIG_DIR", configFolder.c_str(), 1);
        VisualPreferences::setDefaultValues();
    }
    void TearDown() override {
        VisualAnimationQueue::dispose();
        VisualGraphics::dispose();
        VisualPreferences::dispose();
        unsetenv("QUORVANE_CONFIG_DIR");
        std::filesystem::remove_all(configFolder);
    }
    std::string configFolder;
};

TEST_F(CoverArtEffectFactoryTest, NamesMapExactlyToTypes) {
    const struct {
        const char* name;
        CoverArtEffectType type;
    } cases[] = {{"None", kCoverArtEffectNone},          {"Flag", kCoverArtEffectFlag},
                 {"Cuboid", kCoverArtEffectCuboid},      {"Kaleidoscope", kCoverArtEffectKaleidoscope},
                 {"Vertigo", kCoverArtEffectVertigo},    {"Slide", kCoverArtEffectSlide},
                 {"Plasma", kCoverArtEffectPlasma}};
    for (const auto& entry : cases) {
        EXPECT_EQ(CoverArtEffect::getEffectTypeByName(entry.name), entry.type) << entry.name;
        EXPECT_STREQ(CoverArtEffect::getEffectName(entry.type), entry.name);
    }
    for (const char* unknown : {"cuboid", "", "None ", "PLASMA"}) {
        // Made anew for each name, so the count of one below belongs to this lookup alone.
        QuorvaneTest::LogCapture log;
        EXPECT_EQ(CoverArtEffect::getEffectTypeByName(unknown), kUnknownCoverArtEffect) << unknown;
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        // With a start position of 0, rfind tries only the beginning of the line, so a result of 0
        // means the line starts with this text.
        EXPECT_EQ(lines[0].rfind("Unknown effect name " + std::string(unknown) + " in file: ", 0), 0u);
        EXPECT_NE(lines[0].find("[getEffectTypeByName])"), std::string::npos);
    }
    // Null is looked up outside a capture: only the returned type is checked here, not what is
    // logged.
    EXPECT_EQ(CoverArtEffect::getEffectTypeByName(nullptr), kUnknownCoverArtEffect);
    EXPECT_STREQ(CoverArtEffect::getEffectName(static_cast<CoverArtEffectType>(42)), "unknownCoverArtEffectType");
}

TEST_F(CoverArtEffectFactoryTest, EveryEffectIsMadeForItsTypeWithoutALine) {
    for (CoverArtEffectType type : {kCoverArtEffectNone, kCoverArtEffectFlag, kCoverArtEffectCuboid,
                                    kCoverArtEffectKaleidoscope, kCoverArtEffectVertigo, kCoverArtEffectPlasma,
                                    kCoverArtEffectSlide}) {
        QuorvaneTest::LogCapture log;
        // The caller owns what the factory returns. The unique_ptr deletes each effect at the end
        // of its pass, so none is left when the NURBS objects are counted after the loop.
        std::unique_ptr<CoverArtEffect> effect(CoverArtEffectFactory::createEffect(type, nullptr));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getEffectType(), type);
        EXPECT_TRUE(log.lines().empty()) << CoverArtEffect::getEffectName(type);
    }
    EXPECT_EQ(VisualGraphics::getInstance()->getNumberOfNurbsObjects(), 0u) << "the flag takes its surface along";
}

TEST_F(CoverArtEffectFactoryTest, UnknownTypeGivesNothingAndALine) {
    QuorvaneTest::LogCapture log;
    EXPECT_EQ(CoverArtEffectFactory::createEffect(kUnknownCoverArtEffect, nullptr), nullptr);
    EXPECT_EQ(CoverArtEffectFactory::createEffect(static_cast<CoverArtEffectType>(8), nullptr), nullptr);
    const auto lines = log.lines();
    // One line for each of the two calls. ASSERT ends the test here on a wrong count, before
    // lines[0] could be read from an empty list.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Unknown CoverArtEffectType in file: ", 0), 0u);
    EXPECT_NE(lines[0].find("[createEffect])"), std::string::npos);
    // The lines were fetched before this call, so it is checked only for coming back from a null
    // effect.
    CoverArtEffectFactory::disposeCoverArtEffect(nullptr);
}
