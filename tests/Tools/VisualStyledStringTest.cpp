/*
 * Checks how a text with a style is measured in pixels, wrapped, capped, copied and finally drawn
 * into a texture. Two helpers build the string in one fixed font, and the plain tests use them
 * without any canvas. The last two tests run in a fixture with an offscreen canvas, because there
 * the string becomes an image. The rectangle from bitmapPixelRect links both halves: it is the
 * size the finished image must have.
 */
#include "VisualStyledString.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FontLibrarySuppressions.h"
#include "LogCapture.h"
#include "OffscreenGraphics.h"
#include "VisualImage.h"
#include "VisualPreferences.h"
#include "VisualStringStyle.h"
#include "VisualTextureContainer.h"

using Orbel::PixelRect;
using Orbel::VisualString;
using Orbel::VisualStringStyle;
using Orbel::VisualStyledString;

namespace {

// Sets the text first and then changes the style in place through the reference that getStyle()
// returns. The font is named explicitly, so no measurement here rests on the default name, Lucida
// Grande.
VisualStyledString styled(const char* text, double fontSize = 24.0) {
    VisualStyledString styledString;
    styledString.initWithUTF8String(text);
    styledString.getStyle().setFontName("DejaVu Sans");
    styledString.getStyle().fontSize = fontSize;
    return styledString;
}

// A maximum of 0 means no limit, for the width as well as for the height, which is passed as 0
// here.
PixelRect measured(const char* text, double fontSize = 24.0, unsigned long maxWidth = 0) {
    return styled(text, fontSize).bitmapPixelRect(maxWidth, 0);
}

}  // namespace

TEST(VisualStringStyleTest, TheDefaultStyleIsWhiteLeftAlignedLucidaGrandeAt16Points) {
    const VisualStringStyle style;
    EXPECT_STREQ(style.fontNameStr, "Lucida Grande");
    EXPECT_DOUBLE_EQ(style.fontSize, 16.0);
    // The premultiplied components are checked too: they are stored beside the plain ones, and for
    // opaque white both must be 1.
    for (double component : {style.fontColor.r, style.fontColor.g, style.fontColor.b, style.fontColor.a,
                             style.fontColor.rPremultiplied, style.fontColor.aPremultiplied}) {
        EXPECT_DOUBLE_EQ(component, 1.0);
    }
    EXPECT_EQ(style.horizontalAlignment, VisualStringStyle::kLeftTextAlignment);
}

TEST(VisualStringStyleTest, CopiesCarryEveryFieldAndAnOverlongNameIsCut) {
    VisualStringStyle style;
    style.setFontName("Velmont");
    style.fontSize = 31.5;
    style.fontColor = Orbel::makeRGBAColor(0.1, 0.2, 0.3, 0.4);
    style.horizontalAlignment = VisualStringStyle::kRightTextAlignment;
    const VisualStringStyle copy(style);
    VisualStringStyle assignedTo;
    // Assigns to an existing style instead of initialising from it, so the copy constructor and
    // the assignment operator are each exercised.
    assignedTo = style;
    const VisualStringStyle& assigned = assignedTo;
    for (const VisualStringStyle* candidate : {&copy, &assigned}) {
        EXPECT_STREQ(candidate->fontNameStr, "Velmont");
        EXPECT_DOUBLE_EQ(candidate->fontSize, 31.5);
        EXPECT_DOUBLE_EQ(candidate->fontColor.b, 0.3);
        EXPECT_EQ(candidate->horizontalAlignment, VisualStringStyle::kRightTextAlignment);
    }
    // Equal fields must give equal identifiers, so the identifier cannot depend on which object
    // holds the style.
    EXPECT_EQ(copy.getIdentifier(), style.getIdentifier());

    const std::string longName(2000, 'x');
    style.setFontName(longName.c_str());
    // The capacity counts the terminating NUL, so of the 2000 characters only capacity - 1 remain
    // and the name is still a valid C string.
    EXPECT_EQ(std::strlen(style.fontNameStr), VisualStringStyle::kFontNameCapacity - 1);
    EXPECT_STREQ(VisualStringStyle::convertHorizontalAlignmentToText(1), "center");
    // 7 is no alignment value; the conversion falls back to left, the default alignment.
    EXPECT_STREQ(VisualStringStyle::convertHorizontalAlignmentToText(7), "left");
}

TEST(VisualStyledStringTest, MeasuredSizeGrowsWithTheTextTheLinesAndTheFont) {
    const PixelRect shortText = measured("Tide");
    const PixelRect longText = measured("Tide pools at dusk");
    const PixelRect twoLines = measured("Tide\npools");
    const PixelRect threeLines = measured("Tide\npools\nat dusk");
    const PixelRect largerFont = measured("Tide", 48.0);

    EXPECT_GT(shortText.width, 0u);
    EXPECT_GT(shortText.height, 0u);
    EXPECT_GT(longText.width, shortText.width);
    // More words on one line must change the width only; a difference in height would mean that
    // the longer text had wrapped without a limit.
    EXPECT_EQ(longText.height, shortText.height);
    EXPECT_GT(twoLines.height, shortText.height);
    EXPECT_GT(threeLines.height, twoLines.height);
    EXPECT_GT(largerFont.width, shortText.width);
    EXPECT_GT(largerFont.height, shortText.height);
    // A line of 24-point text is about 24 to 40 pixels high at 72 dpi.
    EXPECT_GE(shortText.height, 24u);
    EXPECT_LE(shortText.height, 40u);
}

TEST(VisualStyledStringTest, LinesWrapAtTheMaximumWidth) {
    const char* text = "the tide comes in over the rocks and the pools fill with light";
    const PixelRect unbounded = measured(text);
    const PixelRect wrapped = measured(text, 24.0, unbounded.width / 3);
    EXPECT_LE(wrapped.width, unbounded.width / 3);
    // Two lines of at most a third of the width cannot hold the whole text, even with the blank at
    // the break dropped, so at least three lines are needed.
    EXPECT_GE(wrapped.height, 3 * unbounded.height);
}

TEST(VisualStyledStringTest, EmptyTextsAndBadStylesMeasureNothing) {
    EXPECT_EQ(VisualStyledString().bitmapPixelRect(800, 0).width, 0u);
    EXPECT_EQ(measured("").height, 0u);
    QuorvaneTest::LogCapture log;
    // A negative font size must give an empty rectangle, not a negative extent turned into a huge
    // unsigned one.
    const PixelRect badSize = measured("Tide", -3.0);
    EXPECT_EQ(badSize.width, 0u);
    EXPECT_EQ(badSize.height, 0u);
    log.lines();
}

TEST(VisualStyledStringTest, MaximumHeightCapsTheBitmap) {
    // One 24-point line is already at least 24 pixels high, so four lines surely exceed 20 and the
    // cap has to take effect. The width is unlimited.
    const PixelRect capped = styled("one\ntwo\nthree\nfour").bitmapPixelRect(0, 20);
    EXPECT_EQ(capped.height, 20u);
}

TEST(VisualStyledStringTest, PointsBecomeWholeDevicePixels) {
    // Points are rounded up before scaling: 100.2 becomes 101, times 2 is 202, and 17.5 becomes
    // 18, giving 36. Scaling first would give 201 and 35.
    const PixelRect onRetina = VisualStyledString::pixelRectOfMeasuredPoints(100.2, 17.5, 2.0f);
    EXPECT_EQ(onRetina.width, 202u);
    EXPECT_EQ(onRetina.height, 36u);
    const PixelRect plain = VisualStyledString::pixelRectOfMeasuredPoints(100.0, 17.0, 1.0f);
    EXPECT_EQ(plain.width, 100u);
    EXPECT_EQ(plain.height, 17u);
}

TEST(VisualStyledStringTest, CopiesKeepTextAndStyleAndInitialisingKeepsTheStyle) {
    VisualStyledString original = styled("Tide pools", 30.0);
    original.getStyle().horizontalAlignment = VisualStringStyle::kCenterTextAlignment;
    const VisualStyledString copy(original);
    // The casts to the base class compare the text alone; the style is checked field by field
    // below.
    EXPECT_EQ(static_cast<const VisualString&>(copy), static_cast<const VisualString&>(original));
    EXPECT_DOUBLE_EQ(copy.getStyle().fontSize, 30.0);
    EXPECT_EQ(copy.getStyle().horizontalAlignment, VisualStringStyle::kCenterTextAlignment);
    // clone() hands over a new object that the caller must delete, hence the unique_ptr.
    std::unique_ptr<VisualStyledString> cloned(original.clone());
    EXPECT_STREQ(cloned->getUtf8Representation(), "Tide pools");

    original.initWithVisualString(VisualString("Low tide"));
    EXPECT_STREQ(original.getUtf8Representation(), "Low tide");
    EXPECT_DOUBLE_EQ(original.getStyle().fontSize, 30.0);
    original.initWithVisualString(VisualString());
    EXPECT_EQ(original.getNumberOfCharacters(), 0u);
    EXPECT_EQ(original.getUtf16Representation(), nullptr);  // absent, not empty
}

TEST(VisualStyledStringTest, ATextLongerThanATerminatorSearchKeepsEveryUnit) {
    // Lyrics of 120 KB: the 65534-unit search of a terminated text must not cut them off.
    std::vector<uint16_t> units(130000, u'a');
    // The line break lies beyond unit 65534, so a count of two lines proves that the tail was kept
    // and scanned, not just included in the length.
    units[70000] = u'\n';
    VisualString longText;
    longText.initWithUTF16Buffer(units.data(), units.size());
    VisualStyledString styledString;
    QuorvaneTest::LogCapture log;
    styledString.initWithVisualString(longText);
    EXPECT_EQ(styledString.getNumberOfCharacters(), units.size());
    EXPECT_EQ(styledString.getNumberOfLines(), 2u);
    EXPECT_EQ(static_cast<const VisualString&>(styledString), longText);
    EXPECT_FALSE(log.contains("no terminator"));
}

namespace {

/// The graphics layer on an offscreen canvas, with preferences in a folder of the test's own.
class StyledStringTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so it needs this writable string and not a
        // literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-styled-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        // Set before the canvas is created, so that preferences used while the graphics start
        // already belong to this test.
        setenv("QUORVANE_CONFIG_DIR", folder.c_str(), 1);
        canvas = std::make_unique<QuorvaneTest::OffscreenGraphics>(400, 200);
        ASSERT_TRUE(canvas->isReady());
    }
    void TearDown() override {
        // The canvas goes first, then the preferences, and the folder they belong to is removed
        // last. The error_code overload keeps a failed removal from throwing out of the teardown.
        canvas.reset();
        Orbel::VisualPreferences::dispose();
        unsetenv("QUORVANE_CONFIG_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    std::unique_ptr<QuorvaneTest::OffscreenGraphics> canvas;
};

}  // namespace

TEST_F(StyledStringTextureTest, TextBecomesATextureOfItsMeasuredSizeInItsColour) {
    VisualStyledString text = styled("Tide pools\nat dusk", 20.0);
    text.getStyle().fontColor = Orbel::makeRGBAColor(1.0, 0.0, 0.0, 1.0);
    const PixelRect expected = text.bitmapPixelRect(400, 0);
    std::unique_ptr<Orbel::VisualImage> image(Orbel::VisualImage::createWithStyledString(text));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), expected.width);
    EXPECT_EQ(image->getHeight(), expected.height);

    // The pixel buffer is released with free; the default deleter of unique_ptr would call
    // delete[] on it.
    struct FreeDeleter {
        void operator()(void* memory) const { std::free(memory); }
    };
    std::unique_ptr<uint32_t[], FreeDeleter> pixels(image->getTextureContainer()->createARGBImagePixels());
    ASSERT_NE(pixels, nullptr);
    std::size_t inked = 0;
    for (std::size_t index = 0; index < expected.width * expected.height; ++index) {
        const uint32_t word = pixels[index];
        // A word holds alpha in its top 8 bits, then red, green and blue. Fully transparent
        // background carries no ink and is skipped. A half-covered edge pixel of red text would
        // read 0x80800000, with red no greater than alpha.
        if ((word >> 24) == 0) continue;
        ++inked;
        EXPECT_EQ(word & 0x0000FFFFu, 0u) << std::hex << word;      // red text: no green, no blue
        EXPECT_LE((word >> 16) & 0xFFu, word >> 24) << std::hex << word;  // premultiplied
    }
    // Without this a blank image would pass, since the loop would have skipped every pixel.
    EXPECT_GT(inked, 50u);
}

TEST_F(StyledStringTextureTest, AnEmptyTextMakesNoTexture) {
    // Blanks and a line break draw nothing, so the factory returns null although the string is not
    // empty.
    EXPECT_EQ(Orbel::VisualImage::createWithStyledString(styled(" \n ")), nullptr);
    Orbel::VisualTextureContainer container;
    EXPECT_FALSE(container.initWithStyledString(VisualStyledString()));
    EXPECT_FALSE(container.hasTexture());
}
