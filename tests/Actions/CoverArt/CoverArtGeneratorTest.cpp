// The cover painted for a track without one: the picture itself, and the picture as the plug-in
// delivers it (the host answers 'Vart' without a cover) through each of the seven effects on an
// offscreen canvas, with the histogram from its real worker.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CoverArtActor.h"
#include "CoverArtEffectPlasma.h"
#include "CoverArtGenerator.h"
#include "OffscreenStage.h"
#include "VisualColorTools.h"
#include "VisualDataStore.h"
#include "VisualFile.h"
#include "VisualMainAction.h"
#include "VisualNotification.h"
#include "VisualPreferences.h"
#include "VisualStageControl.h"
#include "VisualString.h"
#include "VisualThreadingManager.h"

using namespace Orbel;

namespace {

constexpr int32_t kCanvasWidth = 480;
constexpr int32_t kCanvasHeight = 360;

struct Painted {
    bool painted = false;
    std::vector<uint32_t> words;
};

Painted paint(const std::string& artist, const std::string& album, const std::string& title = "") {
    Painted result;
    VisualImageDecoder::Picture picture;
    result.painted = CoverArtGenerator::paint(artist, album, title, picture);
    if (result.painted) {
        EXPECT_EQ(picture.width, CoverArtGenerator::kSide);
        EXPECT_EQ(picture.height, CoverArtGenerator::kSide);
        result.words.assign(picture.pixels.get(), picture.pixels.get() + picture.width * picture.height);
    }
    return result;
}

/// The picture as a PNG in the folder QUORVANE_FRAME_DIR names, if it names one, to look at it.
void keepPicture(const std::vector<uint32_t>& words, const std::string& name) {
    const char* folder = std::getenv("QUORVANE_FRAME_DIR");
    if (!folder) return;
    QuorvaneTest::TestPicture picture;
    picture.width = picture.height = CoverArtGenerator::kSide;
    for (uint32_t row = 0; row < CoverArtGenerator::kSide; ++row) {  // the words' bottom row first
        const auto* line = &words[static_cast<std::size_t>(CoverArtGenerator::kSide - 1 - row) * CoverArtGenerator::kSide];
        picture.pixels.insert(picture.pixels.end(), line, line + CoverArtGenerator::kSide);
    }
    QuorvaneTest::writeFile(std::string(folder) + "/" + name + ".png",
                            QuorvaneTest::encodePNG(picture, QuorvaneTest::PNGKind::kTrueColour));
}

uint32_t differingWords(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    uint32_t count = 0;
    for (std::size_t index = 0; index < std::min(a.size(), b.size()); ++index) count += a[index] != b[index];
    return count;
}

/// How many of twelve hue families (30 degrees each) colour at least a share of the pixels, counting
/// pixels that are neither grey nor near black or white.
int colourFamilies(const std::vector<uint32_t>& words, double share) {
    int counts[12] = {};
    for (uint32_t word : words) {
        double h = 0, s = 0, l = 0;
        VisualColorTools::RGBToHSL(((word >> 16) & 0xFF) / 255.0, ((word >> 8) & 0xFF) / 255.0, (word & 0xFF) / 255.0,
                                   &h, &s, &l);
        if (s > 0.25 && l > 0.08 && l < 0.92) ++counts[std::min(11, static_cast<int>(h * 12))];
    }
    int families = 0;
    for (int count : counts) families += count >= share * static_cast<double>(words.size());
    return families;
}

/// The share of pixels brighter than near black.
double litShare(const std::vector<uint32_t>& words) {
    std::size_t lit = 0;
    for (uint32_t word : words) lit += std::max({(word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF}) > 40;
    return static_cast<double>(lit) / static_cast<double>(words.size());
}

/// Near-white pixels (the album's name) in the rows of the picture, rows from the top.
std::size_t whitePixelsInRows(const std::vector<uint32_t>& words, uint32_t firstRow, uint32_t endRow) {
    const uint32_t side = CoverArtGenerator::kSide;
    std::size_t count = 0;
    for (uint32_t row = firstRow; row < endRow; ++row) {
        const uint32_t* line = &words[static_cast<std::size_t>(side - 1 - row) * side];  // bottom row first
        for (uint32_t x = 0; x < side; ++x)
            count += ((line[x] >> 16) & 0xFF) > 235 && ((line[x] >> 8) & 0xFF) > 235 && (line[x] & 0xFF) > 235;
    }
    return count;
}

/// The plug-in's preferences (the track info font) and its resources (the display font).
class CoverArtGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        VisualFile::setResourcesDirectoryOverride(QUORVANE_BUNDLE_DIR "/Resources");
        VisualPreferences::setDefaultValues();
    }
    void TearDown() override {
        VisualPreferences::dispose();
        VisualFile::setResourcesDirectoryOverride(nullptr);
    }

    QuorvaneTest::ConfigFolder configFolder;
};

}  // namespace

TEST_F(CoverArtGeneratorTest, TheSameNamesPaintTheSamePictureAndOtherAlbumsAnotherOne) {
    const Painted first = paint("The Velvet Harbour", "Songs for a Quiet Evening", "Low Tide");
    ASSERT_TRUE(first.painted);
    const Painted again = paint("  The Velvet Harbour", "Songs for a Quiet Evening\n", "Harbour Lights");
    ASSERT_TRUE(again.painted);
    EXPECT_EQ(differingWords(first.words, again.words), 0u) << "every track of the album, blanks at the ends aside";

    const uint32_t total = CoverArtGenerator::kSide * CoverArtGenerator::kSide;
    for (const auto& other : {std::make_pair("The Velvet Harbour", "Northern Lights"),
                              std::make_pair("Harbour Lights", "Songs for a Quiet Evening"),
                              std::make_pair("The Velvet HarbourSongs for a", " Quiet Evening")}) {
        const Painted painted = paint(other.first, other.second);
        ASSERT_TRUE(painted.painted);
        EXPECT_GT(differingWords(first.words, painted.words), total / 2) << other.first << " / " << other.second;
    }
    // A single without an album is its own album.
    EXPECT_EQ(differingWords(paint("The Velvet Harbour", " ", "Low Tide").words,
                             paint("The Velvet Harbour", "Low Tide", "Another Title").words),
              0u);
    EXPECT_FALSE(paint("", " \t", "\n").painted) << "no names, no picture";
    EXPECT_TRUE(paint("Only An Artist", "").painted);
}

TEST_F(CoverArtGeneratorTest, APictureOfSeveralColoursWithTheAlbumInWhiteLowDown) {
    const std::pair<std::string, std::string> albums[] = {{"Miles Davis", "Kind of Blue"},
                                                          {"Radiohead", "OK Computer"},
                                                          {"Björk", "Homogenic"},
                                                          {"東京事変", "教育"},
                                                          {"A", std::string(400, 'w')}};
    for (const auto& [artist, album] : albums) {
        const Painted painted = paint(artist, album);
        ASSERT_TRUE(painted.painted) << album;
        keepPicture(painted.words, "painted-" + artist);
        for (uint32_t word : painted.words) ASSERT_EQ(word >> 24, 0xFFu) << "opaque";
        EXPECT_GE(colourFamilies(painted.words, 0.01), 3) << album;
        EXPECT_GT(litShare(painted.words), 0.5) << album;
        // The names stand in the lower half, none in the upper quarter.
        const uint32_t side = CoverArtGenerator::kSide;
        EXPECT_GT(whitePixelsInRows(painted.words, side / 2, side), 500u) << album;
        EXPECT_EQ(whitePixelsInRows(painted.words, 0, side / 4), 0u) << album;
    }
}

// ---------------------------------------------------------------------------------------------
// Delivered by the plug-in when the host has no cover
// ---------------------------------------------------------------------------------------------

class GeneratedCoverOnStageTest : public QuorvaneTest::OffscreenStage,
                                  public ::testing::WithParamInterface<const char*> {
protected:
    GeneratedCoverOnStageTest() : OffscreenStage(kCanvasWidth, kCanvasHeight) {}

    void TearDown() override {
        waitForWorkers();
        OffscreenStage::TearDown();
    }

    static void setText(void (*setter)(const uint16_t*, uint32_t), const char* text) {
        const VisualString string(text);
        setter(string.getCharactersPointer(), static_cast<uint32_t>(string.getNumberOfCharacters()));
    }

    /// A track starts as the host announces it.
    static void startTrack(const char* artist, const char* album, const char* title) {
        VisualDataStore::resetCurrAudioMetaData();
        setText(VisualDataStore::setAudioTrackArtistName, artist);
        setText(VisualDataStore::setAudioTrackAlbumName, album);
        setText(VisualDataStore::setAudioTrackName, title);
        VisualDataStore::analyzeCurrentlySetMetadata();
        VisualNotification::post(kAudioPlayTrackChangedEvt);
    }

    void useEffect(const char* name) {
        VisualPreferences::setValue(VisualPreferences::kCoverArtEffectPref, name);
        VisualPreferences::storeValues();
        VisualStageControl::getInstance();
    }

    CoverArtActor& actor() {
        auto* coverArt = dynamic_cast<CoverArtActor*>(VisualStageControl::getVisualActorByName("COVERART"));
        EXPECT_NE(coverArt, nullptr);
        return *coverArt;
    }

    /// The host answers the cover request without a cover; the next frames decode and show.
    void hostHasNoCover() {
        VisualMainAction::handleMissingCoverArt();
        frameAfter(0);
        frameAfter(0);
    }

};

TEST_P(GeneratedCoverOnStageTest, EachEffectDrawsTheGeneratedCoverInItsColours) {
    useEffect(GetParam());
    startTrack("The Velvet Harbour", "Songs for a Quiet Evening", "Northern Lights");
    frameAfter(0);
    hostHasNoCover();
    ASSERT_TRUE(actor().isCoverArtGenerated());
    waitForWorkers();  // the histogram the plasma draws its bars from
    frameAfter(5100);  // faded in
    const std::vector<uint32_t> frame = keepFrame(std::string("generated-") + GetParam());
    EXPECT_GE(colourFamilies(frame, 0.005), 2) << GetParam();
    // The vertigo is still small as it zooms in from afar.
    EXPECT_GT(litShare(frame), 0.05) << GetParam() << ": not a black stage";
    if (std::strcmp(GetParam(), "Plasma") == 0) {
        EXPECT_GT(dynamic_cast<const CoverArtEffectPlasma&>(actor().getCoverArtEffect()).getNumberOfBars(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(AllEffects, GeneratedCoverOnStageTest,
                         ::testing::Values("None", "Flag", "Cuboid", "Kaleidoscope", "Vertigo", "Slide", "Plasma"));

class GeneratedCoverChoiceTest : public GeneratedCoverOnStageTest {};

TEST_F(GeneratedCoverChoiceTest, TheHostsCoverWinsAndThePreferenceTurnsTheGeneratedOneOffAndOnAtOnce) {
    useEffect("None");
    startTrack("The Velvet Harbour", "Songs for a Quiet Evening", "Northern Lights");
    frameAfter(0);
    hostHasNoCover();
    ASSERT_TRUE(actor().isCoverArtGenerated());
    frameAfter(5100);
    EXPECT_GT(litShare(keepFrame("generated-on")), 0.3);

    // The user turns it off in the options dialog: the generated cover goes.
    VisualPreferences::setValue(VisualPreferences::kGeneratedCoverArtPref, false);
    VisualPreferences::storeValues();
    VisualNotification::post(kGeneratedCoverArtMsg);
    frameAfter(0);
    EXPECT_FALSE(actor().isCoverArtAvailable());
    EXPECT_LT(litShare(keepFrame("generated-off")), 0.01);

    // A track without a cover now stays bare, as the Parts have it.
    startTrack("Another Artist", "Another Album", "Another Song");
    frameAfter(0);
    hostHasNoCover();
    EXPECT_FALSE(actor().isCoverArtAvailable());

    // Turned on again, the playing track gets its cover at once.
    VisualPreferences::setValue(VisualPreferences::kGeneratedCoverArtPref, true);
    VisualPreferences::storeValues();
    VisualNotification::post(kGeneratedCoverArtMsg);
    frameAfter(0);
    frameAfter(0);
    frameAfter(0);
    EXPECT_TRUE(actor().isCoverArtGenerated());

    // The host's own cover, when it comes, replaces the generated one; turning the preference
    // off then leaves it alone.
    postCover(QuorvaneTest::makeQuadrantPicture(64, 64, false));
    frameAfter(0);
    EXPECT_TRUE(actor().isCoverArtAvailable());
    EXPECT_FALSE(actor().isCoverArtGenerated());
    VisualPreferences::setValue(VisualPreferences::kGeneratedCoverArtPref, false);
    VisualPreferences::storeValues();
    VisualNotification::post(kGeneratedCoverArtMsg);
    frameAfter(0);
    EXPECT_TRUE(actor().isCoverArtAvailable());
}
