// The font manager with the real font system: the display font built into the bundle, folders of
// the test's own standing in for a bundle without it or with a broken one.

#include <gtest/gtest.h>
#include <fontconfig/fontconfig.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "FontLibrarySuppressions.h"
#include "LogCapture.h"
#include "VisualFile.h"
#include "VisualFontManager.h"
#include "VisualPreferences.h"
#include "VisualTextRenderer.h"

using namespace Orbel;
namespace fs = std::filesystem;

namespace {

/// A resources folder of the test's own, and a preference folder, removed afterwards.
class Folders {
public:
    Folders() {
        char pattern[] = "/tmp/quorvane-fonts-XXXXXX";
        root = mkdtemp(pattern);
        resources = root + "/Resources";
        fs::create_directory(resources);
        setenv("QUORVANE_CONFIG_DIR", (root + "/config").c_str(), 1);
    }
    ~Folders() {
        unsetenv("QUORVANE_CONFIG_DIR");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string root;
    std::string resources;
};

std::string usableFontName(const char* preferred) {
    char name[VisualFontManager::kFontNameCapacity];
    VisualFontManager::getUsableFontName(preferred, name, sizeof(name));
    return name;
}

}  // namespace

class VisualFontManagerTest : public ::testing::Test {
protected:
    void SetUp() override { VisualPreferences::setDefaultValues(); }
    void TearDown() override {
        // A registered font stays for the life of the process; every test starts without one.
        VisualTextRenderer::dispose();
        FcConfigAppFontClear(nullptr);
        VisualFile::setResourcesDirectoryOverride(nullptr);
        VisualFontManager::dispose();
        VisualPreferences::dispose();
    }
    Folders folders;
};

TEST_F(VisualFontManagerTest, OnlyTheExactNameIsTheShippedFont) {
    const struct {
        const char* name;
        bool shipped;
    } cases[] = {{"Velmont", true}, {"velmont", false}, {"VELMONT", false}, {"Velmont ", false},
                 {"VELMONT_.otf", false}, {"", false}, {nullptr, false}};
    for (const auto& c : cases)
        EXPECT_EQ(VisualFontManager::fontIsAvailableAsVisualizerResource(c.name), c.shipped)
            << (c.name ? c.name : "(null)");
}

TEST_F(VisualFontManagerTest, TheBuiltDisplayFontIsRegisteredOnRequestAndDrawsDifferently) {
    VisualFile::setResourcesDirectoryOverride(QUORVANE_BUNDLE_DIR "/Resources");
    // A family the system lists needs no registration.
    EXPECT_EQ(VisualFontManager::activateFont("DejaVu Sans"), VisualFontManager::kFontIsUsable);
    EXPECT_FALSE(VisualFontManager::fontIsAvailable("Velmont"));

    EXPECT_EQ(VisualFontManager::activateFont("Velmont"), VisualFontManager::kFontIsUsable);
    EXPECT_TRUE(VisualFontManager::fontIsAvailable("Velmont"));
    EXPECT_EQ(usableFontName("Velmont"), "Velmont");

    // The face is really there: it lays text out unlike the sans face fontconfig substitutes
    // for a family it does not know.
    VisualTextRenderer* renderer = VisualTextRenderer::getInstance();
    ASSERT_NE(renderer, nullptr);
    const char* text = "Velmont Quorvane";
    VisualTextRenderer::Extents velmont{}, fallback{};
    ASSERT_TRUE(renderer->measureText(text, {"Velmont", 32.0, 1, 1, 1, VisualTextRenderer::kLeftAligned}, 0, &velmont));
    ASSERT_TRUE(renderer->measureText(text, {"DejaVu Sans", 32.0, 1, 1, 1, VisualTextRenderer::kLeftAligned}, 0,
                                      &fallback));
    EXPECT_NE(velmont.logicalSize.width, fallback.logicalSize.width);
}

TEST_F(VisualFontManagerTest, AFontThatCannotBeActivatedIsReportedSo) {
    // No display font in the bundle: the registration fails, with its reason in the log.
    VisualFile::setResourcesDirectoryOverride(folders.resources.c_str());
    {
        QuorvaneTest::LogCapture log;
        EXPECT_EQ(VisualFontManager::activateCocoaFont("Velmont"), VisualFontManager::kFontFileNotFound);
        EXPECT_TRUE(log.contains("VELMONT_.otf is missing"));
        EXPECT_FALSE(fs::exists(folders.resources + "/VELMONT_.otf")) << "looking for it creates nothing";
    }
    EXPECT_EQ(VisualFontManager::activateFont("Velmont"), VisualFontManager::kFontIsNotUsable);

    // A file of that name that is no font.
    std::ofstream(folders.resources + "/VELMONT_.otf") << "not a font";
    EXPECT_EQ(VisualFontManager::activateCocoaFont("Velmont"), VisualFontManager::kFontRegistrationFailed);
    EXPECT_EQ(VisualFontManager::activateFont("Velmont"), VisualFontManager::kFontIsNotUsable);

    // The real display font registers, but a family of another system does not come with it.
    VisualFile::setResourcesDirectoryOverride(QUORVANE_BUNDLE_DIR "/Resources");
    EXPECT_EQ(VisualFontManager::activateFont("LucidaGrande"), VisualFontManager::kFontIsNotUsable);
    EXPECT_TRUE(VisualFontManager::fontIsAvailable("Velmont"));
    EXPECT_EQ(VisualFontManager::activateFont("Lucida Grande"), VisualFontManager::kFontIsNotUsable);
}

TEST_F(VisualFontManagerTest, AFamilyThatCannotBeHadFallsBackToAnInstalledOne) {
    VisualFile::setResourcesDirectoryOverride(folders.resources.c_str());
    VisualTextRenderer* renderer = VisualTextRenderer::getInstance();
    ASSERT_NE(renderer, nullptr);
    char installedSans[VisualFontManager::kFontNameCapacity];
    ASSERT_TRUE(renderer->resolveFontFamily("sans-serif", installedSans, sizeof(installedSans)));

    // The stored fallback "Lucida Grande" is not on this system either: the installed sans.
    for (const char* preferred : {"LucidaGrande", "Lucida Grande", "Velmont", "", "No Such Face"}) {
        const std::string usable = usableFontName(preferred);
        EXPECT_EQ(usable, installedSans) << preferred;
        EXPECT_TRUE(VisualFontManager::fontIsAvailable(usable.c_str())) << preferred;
    }
    // A fallback the user chose and the system has is taken as it is.
    VisualPreferences::setValue(VisualPreferences::kFallbackSystemFont, "DejaVu Serif");
    ASSERT_TRUE(VisualPreferences::storeValues());
    EXPECT_EQ(usableFontName("LucidaGrande"), "DejaVu Serif");
    EXPECT_EQ(usableFontName("DejaVu Sans Mono"), "DejaVu Sans Mono");
}
