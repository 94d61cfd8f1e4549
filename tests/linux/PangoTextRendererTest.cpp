/*
 * Runs a Pango-based text renderer against the fonts installed on the machine and checks its
 * measurements, pixels, font lookup and refusals. A fixture creates a new renderer for each test,
 * and the tests stop at once if creation gave none. Bitmaps are 32-bit words with alpha in the top
 * byte and the bottom row first, while measured extents count from the top, so findInk flips the
 * rows before the two are compared. Two helpers supply facts from outside the renderer:
 * RenamedFontFile builds a font under an unused family name, and charactersNoFontHas asks
 * fontconfig directly which characters lack a glyph.
 */
#include "PangoTextRenderer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "FontLibrarySuppressions.h"
#include "LogCapture.h"
#include "VisualTextRenderer.h"

using Orbel::PangoTextRenderer;
using Orbel::VisualTextRenderer;
namespace fs = std::filesystem;

namespace {

// The numeric limits in the tests below rest on the metrics of this family, so another family here
// would need new limits.
constexpr const char* kFamily = "DejaVu Sans";

// The three 1.0 values are red, green and blue, so text is drawn in white unless a test builds its
// own style.
VisualTextRenderer::Style makeStyle(double size, VisualTextRenderer::Alignment alignment = VisualTextRenderer::kLeftAligned,
                                    const char* family = kFamily) {
    return {family, size, 1.0, 1.0, 1.0, alignment};
}

/// Bounding box of the pixels with any coverage, in rows counted from the top.
struct InkBox {
    // The start values lie outside any bitmap: the first inked pixel replaces all four through min
    // and max, with no special case for it.
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;
    int bottom = -1;
    // Columns start at 0, so right stays at -1 exactly when no pixel had coverage.
    bool empty() const { return right < 0; }
};

// The buffer must hold width * height words, bottom row first. With a height of 40, buffer row 0
// becomes row 39 from the top.
InkBox findInk(const std::vector<uint32_t>& bottomFirst, int width, int height) {
    InkBox box;
    for (int row = 0; row < height; ++row) {
        const int rowFromTop = height - 1 - row;
        for (int column = 0; column < width; ++column) {
            // The shift leaves the alpha byte, so even the faintest antialiased edge counts as
            // ink. Widening row to size_t first keeps the index product out of int arithmetic.
            if ((bottomFirst[static_cast<std::size_t>(row) * width + column] >> 24) == 0) continue;
            box.left = std::min(box.left, column);
            box.right = std::max(box.right, column);
            box.top = std::min(box.top, rowFromTop);
            box.bottom = std::max(box.bottom, rowFromTop);
        }
    }
    return box;
}

class PangoTextRendererTest : public ::testing::Test {
protected:
    // create() may give a null pointer, which is why each test asserts the renderer before using
    // it.
    PangoTextRendererTest() : renderer(PangoTextRenderer::create()) {}
    std::unique_ptr<PangoTextRenderer> renderer;
};

TEST_F(PangoTextRendererTest, PointsArePixels) {
    ASSERT_TRUE(renderer);
    VisualTextRenderer::Extents extents{};
    // A maximum width of 0 means no limit, so the text stays on one line.
    ASSERT_TRUE(renderer->measureText("H", makeStyle(100.0), 0, &extents));
    // DejaVu Sans capitals are 0.729 em high: 73 pixels at 72 dpi (97 at 96 dpi).
    EXPECT_GE(extents.inkSize.height, 72u);
    // The upper limit leaves room for a box rounded out to whole pixels and still lies well below
    // the 97 of a 96 dpi reading.
    EXPECT_LE(extents.inkSize.height, 75u);
}

TEST_F(PangoTextRendererTest, BitmapOfTheMeasuredSizeHoldsTheInkWhereMeasured) {
    ASSERT_TRUE(renderer);
    // Accents above capitals, descenders and a line break put ink near the edges of the box, and
    // the accented letters take several bytes each.
    const char* text = "Quorvane gyp\nÅngström – ünïcödé";
    const VisualTextRenderer::Style style = makeStyle(30.0);
    VisualTextRenderer::Extents extents{};
    ASSERT_TRUE(renderer->measureText(text, style, 0, &extents));
    // The bitmap gets exactly the measured logical size, so the measured ink offsets can be
    // compared with pixel positions without any shift.
    const int width = static_cast<int>(extents.logicalSize.width);
    const int height = static_cast<int>(extents.logicalSize.height);
    // Stops before drawing if the measurement is implausible: an empty buffer would make the later
    // checks meaningless.
    ASSERT_GT(width, 100);
    ASSERT_GT(height, 60);

    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height, 0);
    ASSERT_TRUE(renderer->renderText(text, style, width, height, pixels.data()));

    const InkBox ink = findInk(pixels, width, height);
    ASSERT_FALSE(ink.empty());
    EXPECT_NEAR(ink.left, extents.inkLeft, 1);
    EXPECT_NEAR(ink.top, extents.inkTop, 1);
    // right and bottom are the last inked pixels, hence the + 1: ink in columns 3 to 10 is 8 wide.
    // Two edges that may each be off by one give a tolerance of 2.
    EXPECT_NEAR(ink.right + 1 - ink.left, static_cast<double>(extents.inkSize.width), 2);
    EXPECT_NEAR(ink.bottom + 1 - ink.top, static_cast<double>(extents.inkSize.height), 2);
}

TEST_F(PangoTextRendererTest, LinesWrapAtTheMaximumWidth) {
    ASSERT_TRUE(renderer);
    const char* text = "one two three four five six seven eight nine ten";
    VisualTextRenderer::Extents oneLine{};
    VisualTextRenderer::Extents wrapped{};
    ASSERT_TRUE(renderer->measureText(text, makeStyle(20.0), 0, &oneLine));
    ASSERT_TRUE(renderer->measureText(text, makeStyle(20.0), 120, &wrapped));
    EXPECT_GT(oneLine.logicalSize.width, 300u);
    EXPECT_LE(wrapped.logicalSize.width, 120u);
    // A line over 300 pixels wide needs at least three lines of 120, since 300 / 120 is 2.5; the
    // height must grow to match.
    EXPECT_GE(wrapped.logicalSize.height, 3 * oneLine.logicalSize.height);
}

TEST_F(PangoTextRendererTest, EmptyTextGivesATransparentBitmap) {
    ASSERT_TRUE(renderer);
    // The cast gives both list elements the type const char*; a bare nullptr beside a string
    // literal would leave the list without a common type to deduce.
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        // The buffer starts with a non-zero pattern, so zeros afterwards prove that renderText
        // cleared all 64 pixels instead of returning early.
        std::vector<uint32_t> pixels(64, 0xDEADBEEFu);
        ASSERT_TRUE(renderer->renderText(text, makeStyle(12.0), 8, 8, pixels.data()));
        EXPECT_EQ(pixels, std::vector<uint32_t>(64, 0u));
        VisualTextRenderer::Extents extents{};
        ASSERT_TRUE(renderer->measureText(text, makeStyle(12.0), 0, &extents));
        EXPECT_EQ(extents.inkSize.width, 0u);
        EXPECT_EQ(extents.logicalSize.width, 0u);
    }
}

TEST_F(PangoTextRendererTest, BadInputIsRefusedAndLeavesThePixelsAlone) {
    ASSERT_TRUE(renderer);
    struct Case {
        const char* name;
        const char* text;
        double fontSize;
        uint32_t width;
        uint32_t height;
    };
    // In the first text C3 announces a two-byte sequence but 28 is no continuation byte; the
    // second stops after two bytes of a three-byte sequence. NaN needs its own case because
    // ordered comparisons with it are false, so a plain "size <= 0" would let it pass. The last
    // case is one pixel beyond the largest side allowed.
    const Case cases[] = {
        {"notUtf8", "caf\xC3\x28", 12.0, 8, 8},
        {"truncatedSequence", "\xE2\x82", 12.0, 8, 8},
        {"zeroSize", "text", 0.0, 8, 8},
        {"negativeSize", "text", -3.0, 8, 8},
        {"nanSize", "text", std::nan(""), 8, 8},
        {"hugeSize", "text", 1e7, 8, 8},
        {"noWidth", "text", 12.0, 0, 8},
        {"noHeight", "text", 12.0, 8, 0},
        {"tooWide", "text", 12.0, VisualTextRenderer::kMaximumBitmapSide + 1, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> pixels(64, 0xDEADBEEFu);
        // A new capture in each round makes the count below belong to one refused call.
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(renderer->renderText(c.text, makeStyle(c.fontSize), c.width, c.height, pixels.data())) << c.name;
        EXPECT_EQ(log.lines().size(), 1u) << c.name;
        // The refusal has to come before the first write: the buffer holds 64 pixels whatever size
        // the case claims.
        EXPECT_EQ(pixels, std::vector<uint32_t>(64, 0xDEADBEEFu)) << c.name;
    }
    VisualTextRenderer::Extents extents{};
    EXPECT_FALSE(renderer->measureText("caf\xC3\x28", makeStyle(12.0), 0, &extents));
    EXPECT_FALSE(renderer->renderText("text", makeStyle(12.0), 8, 8, nullptr));
}

TEST_F(PangoTextRendererTest, ColourComponentsAreClampedNotWrapped) {
    ASSERT_TRUE(renderer);
    // One component above the range, one below it and one that is no number; each must end up
    // between 0 and 1.
    const VisualTextRenderer::Style style = {kFamily, 40.0, 7.0, -2.0, std::nan(""), VisualTextRenderer::kLeftAligned};
    std::vector<uint32_t> pixels(60 * 60, 0);
    ASSERT_TRUE(renderer->renderText("M", style, 60, 60, pixels.data()));
    // A pixel at the edge of the glyph is partly transparent, so the colour is judged on a fully
    // covered one.
    const auto opaque = std::find_if(pixels.begin(), pixels.end(), [](uint32_t p) { return (p >> 24) == 0xFF; });
    ASSERT_NE(opaque, pixels.end());
    // Alpha and red are full, green and blue zero: 7.0 became 1, while -2.0 and NaN became 0.
    // Without the clamp 7.0 * 255 = 1785 would keep just its low byte, 0xF9.
    EXPECT_EQ(*opaque, 0xFFFF0000u);
}

TEST(VisualTextRendererTest, AlignmentNames) {
    // Names are matched with case, and an unknown or null name falls back to left alignment.
    const struct {
        const char* name;
        VisualTextRenderer::Alignment expected;
    } cases[] = {{"left", VisualTextRenderer::kLeftAligned},     {"center", VisualTextRenderer::kCenterAligned},
                 {"right", VisualTextRenderer::kRightAligned},   {"Right", VisualTextRenderer::kLeftAligned},
                 {"justified", VisualTextRenderer::kLeftAligned}, {nullptr, VisualTextRenderer::kLeftAligned}};
    for (const auto& c : cases) {
        EXPECT_EQ(VisualTextRenderer::alignmentFromName(c.name), c.expected) << (c.name ? c.name : "(null)");
    }
}

// ---------------------------------------------------------------------------------------------
// Fonts of our own
// ---------------------------------------------------------------------------------------------

constexpr const char* kSourceFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
// No installed font may have this name, or the check before the registration fails. It also goes
// into a shell command without quotes, so it must stay free of spaces.
constexpr const char* kRenamedFamily = "QuorvaneTestMono";

/// A copy of a monospaced system font under a family name nobody else has, made with fontTools
/// (as the build makes the display font).
class RenamedFontFile {
public:
    // mkdtemp writes the final name into its argument, so the pattern has to be a modifiable
    // string.
    RenamedFontFile() {
        std::string pattern = (fs::temp_directory_path() / "quorvane-font-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        path = folder + "/renamed.ttf";
        const std::string script = folder + "/rename.py";
        // The stream is a temporary that closes at the end of the statement, so the script is
        // complete on disk before Python reads it. The name IDs are those of the family, full,
        // PostScript and typographic family names; leaving one unchanged could let the old name
        // still answer.
        std::ofstream(script) << "import sys\n"
                                 "from fontTools.ttLib import TTFont\n"
                                 "font = TTFont(sys.argv[1])\n"
                                 "for record in font['name'].names:\n"
                                 "    if record.nameID in (1, 4, 6, 16):\n"
                                 "        record.string = sys.argv[3]\n"
                                 "font.save(sys.argv[2])\n";
        const std::string command = "/usr/bin/python3 '" + script + "' '" + kSourceFont + "' '" + path + "' " +
                                    kRenamedFamily + " >/dev/null 2>&1";
        // The checks run from left to right: without the source font no command starts, and a zero
        // exit status alone is not enough if the new file is absent.
        made = fs::exists(kSourceFont) && std::system(command.c_str()) == 0 && fs::exists(path);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~RenamedFontFile() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string folder;
    std::string path;
    bool made = false;
};

// Uses EXPECT because ASSERT returns without a value and fits void functions only.
uint64_t logicalWidth(VisualTextRenderer& renderer, const char* text, const char* family) {
    VisualTextRenderer::Extents extents{};
    EXPECT_TRUE(renderer.measureText(text, makeStyle(40.0, VisualTextRenderer::kLeftAligned, family), 0, &extents));
    return extents.logicalSize.width;
}

TEST_F(PangoTextRendererTest, RegisteredFontIsUsedEvenAfterTheFontMapWasInUse) {
    ASSERT_TRUE(renderer);
    RenamedFontFile font;
    if (!font.made) GTEST_SKIP() << "python3-fonttools or fonts-dejavu-core missing (scripts/install-deps.sh)";

    // The font map is in use before the registration: the late path is the one that matters.
    EXPECT_FALSE(renderer->isFontFamilyAvailable(kRenamedFamily));
    // Before the registration the name falls back to a proportional face, where four i are
    // narrower than four M. The measuring also puts the font map to use, so it must stay ahead of
    // registerFontFile.
    EXPECT_NE(logicalWidth(*renderer, "iiii", kRenamedFamily), logicalWidth(*renderer, "MMMM", kRenamedFamily));

    ASSERT_TRUE(renderer->registerFontFile(font.path.c_str()));

    EXPECT_TRUE(renderer->isFontFamilyAvailable(kRenamedFamily));
    EXPECT_EQ(logicalWidth(*renderer, "iiii", kRenamedFamily), logicalWidth(*renderer, "MMMM", kRenamedFamily))
        << "the monospaced face answers now";
}

// The comparison is exact down to the case of letters, and no substitute counts as available. A
// null name is answered with false.
TEST_F(PangoTextRendererTest, FamiliesAreFoundByExactName) {
    ASSERT_TRUE(renderer);
    EXPECT_TRUE(renderer->isFontFamilyAvailable(kFamily));
    EXPECT_FALSE(renderer->isFontFamilyAvailable("dejavu sans"));
    EXPECT_FALSE(renderer->isFontFamilyAvailable("Lucida Grande"));
    EXPECT_FALSE(renderer->isFontFamilyAvailable(nullptr));
}

TEST_F(PangoTextRendererTest, UnreadableFontFilesAreRefused) {
    ASSERT_TRUE(renderer);
    // The process id keeps test runs at the same time from sharing the file.
    const std::string notAFont = (fs::temp_directory_path() / ("quorvane-not-a-font-" + std::to_string(getpid()))).string();
    std::ofstream(notAFont) << "plain text";
    // A missing file, a file that is no font and an empty path each have to give false and a
    // single log line.
    for (const char* path : {"/nonexistent/VELMONT_.otf", notAFont.c_str(), ""}) {
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(renderer->registerFontFile(path)) << path;
        EXPECT_EQ(log.lines().size(), 1u) << path;
    }
    fs::remove(notAFont);
}

TEST_F(PangoTextRendererTest, RendersFromSeveralThreadsAtOnce) {
    ASSERT_TRUE(renderer);
    constexpr uint32_t kSide = 48;
    std::vector<uint32_t> expected(kSide * kSide);
    // Drawn before any thread starts, this bitmap is the reference for the concurrent results.
    ASSERT_TRUE(renderer->renderText("Aa", makeStyle(24.0), kSide, kSide, expected.data()));

    std::vector<std::vector<uint32_t>> results(2, std::vector<uint32_t>(kSide * kSide));
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < results.size(); ++index) {
        // index is captured by value because the loop changes it while the thread runs. Each
        // thread writes to its own buffer, so the renderer is the shared state under test.
        threads.emplace_back([&, index] {
            for (int round = 0; round < 20; ++round) {
                renderer->renderText("Aa", makeStyle(24.0), kSide, kSide, results[index].data());
                // Mixes font lookups with the drawing, so that both kinds of call overlap between
                // the threads.
                renderer->isFontFamilyAvailable(kFamily);
            }
        });
    }
    // The buffers may be read only after the joins.
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<uint32_t>& result : results) EXPECT_EQ(result, expected);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Titles of the world
// ---------------------------------------------------------------------------------------------

namespace {

/// Characters of the text that no installed font has a glyph for (spaces and marks aside).
int charactersNoFontHas(const char* utf8) {
    // Counts occurrences, not distinct characters, to match the renderer's glyph count. The text
    // must be valid UTF-8, as the cursor steps by the length the first byte announces.
    int missing = 0;
    for (const char* cursor = utf8; *cursor; cursor = g_utf8_next_char(cursor)) {
        const gunichar character = g_utf8_get_char(cursor);
        // Spaces, format characters and combining marks need no visible glyph of their own, so a
        // font without them does not make a title unreadable.
        if (g_unichar_isspace(character) || g_unichar_type(character) == G_UNICODE_FORMAT ||
            g_unichar_type(character) == G_UNICODE_NON_SPACING_MARK)
            continue;
        // Builds a pattern with a one-character set; FcFontList then lists the fonts that cover
        // it, and an empty list means nobody has the glyph.
        FcCharSet* set = FcCharSetCreate();
        FcCharSetAddChar(set, character);
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddCharSet(pattern, FC_CHARSET, set);
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
        if (!fonts || fonts->nfont == 0) ++missing;
        // The list, object set, pattern and character set are released separately, since none of
        // them takes over another.
        if (fonts) FcFontSetDestroy(fonts);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        FcCharSetDestroy(set);
    }
    return missing;
}

}  // namespace

TEST_F(PangoTextRendererTest, TitlesOfEveryScriptFindRealGlyphsAndReadInTheirDirection) {
    ASSERT_TRUE(renderer);
    const struct {
        const char* script;
        const char* title;
        bool rightToLeft;
        bool fontMayBeMissing;
    } titles[] = {
        {"Latin with accents", "Beyoncé : Déjà Vu (Ça m'énerve, Ñandú, Øresund)", false, false},
        {"Cyrillic", "Кино : Группа крови", false, false},
        {"Greek", "Βαγγέλης : Ωδή στη Χαρά", false, false},
        {"Chinese", "王菲 : 红豆", false, false},
        {"Japanese", "宇多田ヒカル : ファースト・ラブ", false, false},
        {"Arabic", "فيروز : نسم علينا الهوى", true, false},
        {"Hebrew", "עידן רייכל : ממעמקים", true, false},
        {"Emoji", "Quorvane : Pulse 🎵🌅", false, true},
    };
    for (const auto& t : titles) {
        // The expected count comes from fontconfig, not from a constant: without an emoji font
        // both emoji are missing, and the renderer must then report 2 unknown glyphs.
        const int missing = charactersNoFontHas(t.title);
        if (!t.fontMayBeMissing) {
            EXPECT_EQ(missing, 0) << t.script << ": scripts/install-deps.sh brings its font";
        }
        PangoTextRenderer::LayoutFacts facts{};
        ASSERT_TRUE(renderer->inspectLayout(t.title, makeStyle(32.0), &facts)) << t.script;
        EXPECT_EQ(facts.unknownGlyphCount, missing) << t.script;
        EXPECT_EQ(facts.rightToLeft, t.rightToLeft) << t.script;
        // The first character read stands at the right end of a right-to-left line.
        if (t.rightToLeft) {
            EXPECT_GT(facts.firstCharacterLeft, facts.lastCharacterLeft) << t.script;
        } else {
            EXPECT_LT(facts.firstCharacterLeft, facts.lastCharacterLeft) << t.script;
        }
    }
    // The count is real: a character of a private use area no font has is counted.
    PangoTextRenderer::LayoutFacts facts{};
    // The bytes encode U+F0000. The literal is split because B is a hexadecimal digit and would
    // otherwise be read as part of the last escape.
    ASSERT_TRUE(renderer->inspectLayout("A\xF3\xB0\x80\x80" "B", makeStyle(32.0), &facts));
    EXPECT_EQ(facts.unknownGlyphCount, charactersNoFontHas("\xF3\xB0\x80\x80"));
    EXPECT_EQ(facts.unknownGlyphCount, 1);
}

TEST_F(PangoTextRendererTest, FamiliesResolveToInstalledFaces) {
    ASSERT_TRUE(renderer);
    char family[256];
    // A generic name, two spellings of a family that is not installed and an empty name must all
    // lead to a face that really exists.
    for (const char* name : {"sans-serif", "Lucida Grande", "LucidaGrande", ""}) {
        ASSERT_TRUE(renderer->resolveFontFamily(name, family, sizeof(family))) << name;
        EXPECT_TRUE(renderer->isFontFamilyAvailable(family)) << name << " -> " << family;
    }
    EXPECT_FALSE(renderer->isFontFamilyAvailable("LucidaGrande"));
    char tiny[2];
    // Two bytes hold one character and the terminator. A name that does not fit is refused and
    // leaves an empty string, not a shortened name.
    EXPECT_FALSE(renderer->resolveFontFamily("sans-serif", tiny, sizeof(tiny)));
    EXPECT_EQ(tiny[0], '\0');
}
