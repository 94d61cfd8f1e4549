// Effect names, the factory, and what it answers for the effects this build does not have yet.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "CoverArtEffect.h"
#include "CoverArtEffectFactory.h"
#include "LogCapture.h"
#include "VisualAnimationQueue.h"
#include "VisualPreferences.h"

using namespace Orbel;

class CoverArtEffectFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-effects-XXXXXX";
        configFolder = mkdtemp(pattern);
        setenv("QUORVANE_CONFIG_DIR", configFolder.c_str(), 1);
        VisualPreferences::setDefaultValues();
    }
    void TearDown() override {
        VisualAnimationQueue::dispose();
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
        QuorvaneTest::LogCapture log;
        EXPECT_EQ(CoverArtEffect::getEffectTypeByName(unknown), kUnknownCoverArtEffect) << unknown;
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Unknown effect name " + std::string(unknown) + " in file: ", 0), 0u);
        EXPECT_NE(lines[0].find("[getEffectTypeByName])"), std::string::npos);
    }
    EXPECT_EQ(CoverArtEffect::getEffectTypeByName(nullptr), kUnknownCoverArtEffect);
    EXPECT_STREQ(CoverArtEffect::getEffectName(static_cast<CoverArtEffectType>(42)), "unknownCoverArtEffectType");
}

TEST_F(CoverArtEffectFactoryTest, EachBuiltEffectIsMadeForItsTypeTheOthersFallBackWithOneLine) {
    for (CoverArtEffectType type :
         {kCoverArtEffectNone, kCoverArtEffectCuboid, kCoverArtEffectKaleidoscope, kCoverArtEffectVertigo}) {
        QuorvaneTest::LogCapture log;
        std::unique_ptr<CoverArtEffect> effect(CoverArtEffectFactory::createEffect(type, nullptr));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getEffectType(), type);
        EXPECT_TRUE(log.lines().empty());
    }
    for (CoverArtEffectType type : {kCoverArtEffectFlag, kCoverArtEffectSlide, kCoverArtEffectPlasma}) {
        QuorvaneTest::LogCapture log;
        CoverArtEffect* effect = CoverArtEffectFactory::createEffect(type, nullptr);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getEffectType(), kCoverArtEffectNone);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(CoverArtEffect::getEffectName(type)), std::string::npos) << lines[0];
        CoverArtEffectFactory::disposeCoverArtEffect(effect);
    }
}

TEST_F(CoverArtEffectFactoryTest, UnknownTypeGivesNothingAndALine) {
    QuorvaneTest::LogCapture log;
    EXPECT_EQ(CoverArtEffectFactory::createEffect(kUnknownCoverArtEffect, nullptr), nullptr);
    EXPECT_EQ(CoverArtEffectFactory::createEffect(static_cast<CoverArtEffectType>(8), nullptr), nullptr);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Unknown CoverArtEffectType in file: ", 0), 0u);
    EXPECT_NE(lines[0].find("[createEffect])"), std::string::npos);
    CoverArtEffectFactory::disposeCoverArtEffect(nullptr);
}
