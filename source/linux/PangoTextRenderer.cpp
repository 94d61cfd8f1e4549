/*
 * Lays out UTF-8 text with Pango, draws it with Cairo into a caller's pixel buffer, and registers
 * and looks up fonts through fontconfig. One font map and one context are made up front and live
 * as long as the renderer. Drawing, measuring and inspecting share a path: take the mutex, match
 * the context to a Cairo image target, build a fresh layout, then read or draw it. Registering a
 * font takes the same mutex and tells the font map, so that later layouts can find the new file.
 * Failures come back as false or null.
 */
#include "PangoTextRenderer.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VisualErrorHandling.h"

namespace Orbel {

namespace {

/// Points are pixels: the size a style names is the size the glyphs get in the bitmap.
constexpr double kDotsPerInch = 72.0;
// Stands in for a null or empty family both when laying out and when resolving a name, so the two
// agree.
constexpr const char* kDefaultFamily = "Sans";

// Maps 1.5 to 1 and -0.5 to 0. The test is written as a negation because NaN fails every
// comparison: "value <= 0" would let it through to std::min, which would hand it back.
double clampColorComponent(double value) {
    if (!(value > 0.0)) return 0.0;  // also NaN
    return std::min(value, 1.0);
}

// The maximum itself is accepted; zero, negative sizes, NaN and infinities are not.
bool isUsableFontSize(double fontSize) {
    return std::isfinite(fontSize) && fontSize > 0.0 && fontSize <= VisualTextRenderer::kMaximumFontSize;
}

PangoAlignment toPangoAlignment(VisualTextRenderer::Alignment alignment) {
    switch (alignment) {
        case VisualTextRenderer::kCenterAligned: return PANGO_ALIGN_CENTER;
        case VisualTextRenderer::kRightAligned: return PANGO_ALIGN_RIGHT;
        default: return PANGO_ALIGN_LEFT;
    }
}

/// Releases a GObject-style handle at the end of a scope.
template <typename Handle, void (*release)(Handle*)>
class Owned {
public:
    // Takes over the caller's reference. A null handle is allowed, so callers can wrap a result
    // first and test get() afterwards.
    explicit Owned(Handle* aHandle) : handle(aHandle) {}
    ~Owned() {
        if (handle) release(handle);
    }
    // A copy would release the same handle a second time.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Handle* get() const { return handle; }

private:
    Handle* handle;
};

// g_object_unref takes an untyped pointer, so it does not fit the template's release parameter;
// this gives it the typed signature.
void releaseObject(PangoLayout* layout) { g_object_unref(layout); }
typedef Owned<PangoLayout, releaseObject> OwnedLayout;
typedef Owned<PangoFontDescription, pango_font_description_free> OwnedFontDescription;
typedef Owned<cairo_surface_t, cairo_surface_destroy> OwnedSurface;
typedef Owned<cairo_t, cairo_destroy> OwnedCairo;

/// Layout and drawing must see the same font options, or a bitmap made at the measured size
/// could be too small: both bring the context up to date with a cairo target of this kind.
void updateContextForImageTarget(PangoContext* context, cairo_t* cairo) { pango_cairo_update_context(cairo, context); }

// The length -1 means the text is checked up to its terminating NUL.
bool isUtf8(const char* text) { return g_utf8_validate(text, -1, nullptr); }

}  // namespace

PangoTextRenderer* PangoTextRenderer::create() {
    // Pango would otherwise load the font configuration on a thread of its own, which then
    // races with the first layout on ours; loaded here, its thread finds everything done.
    if (!FcInit()) {
        QUORVANE_LOG_AT("Err: fontconfig cannot load its configuration");
        return nullptr;
    }
    PangoFontMap* fontMap = pango_cairo_font_map_new();
    // The type check matters later: registerFontFile casts this map to a fontconfig one.
    if (!fontMap || !PANGO_IS_FC_FONT_MAP(fontMap)) {
        QUORVANE_LOG_AT("Err: Pango offers no fontconfig font map for Cairo");
        if (fontMap) g_object_unref(fontMap);
        return nullptr;
    }
    PangoContext* context = pango_font_map_create_context(fontMap);
    if (!context) {
        QUORVANE_LOG_AT("Err: Pango cannot create a text context");
        g_object_unref(fontMap);
        return nullptr;
    }
    // At 72 dots per inch a 12 point font is 12 pixels high; at 96 it would be 16.
    pango_cairo_context_set_resolution(context, kDotsPerInch);
    cairo_font_options_t* options = cairo_font_options_create();
    // Gray antialiasing gives one coverage value per pixel, which fits a single alpha channel;
    // subpixel antialiasing would differ per colour channel.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(context, options);
    // The context has taken its own copy of the options.
    cairo_font_options_destroy(options);
    return new PangoTextRenderer(fontMap, context);
}

PangoTextRenderer::PangoTextRenderer(PangoFontMap* aFontMap, PangoContext* aContext)
    : fontMap(aFontMap), context(aContext) {}

PangoTextRenderer::~PangoTextRenderer() {
    g_object_unref(context);
    g_object_unref(fontMap);
}

// Expects the context to be already updated for the current Cairo target. The caller owns the
// returned reference and must release it. Text that is not UTF-8 also yields null, while null text
// is laid out as empty.
PangoLayout* PangoTextRenderer::createLayout(const char* utf8Text, const Style& style, uint32_t width) {
    if (!isUsableFontSize(style.fontSize)) {
        QUORVANE_LOG_AT("Err: font size %g refused (more than 0 up to %g points)", style.fontSize, kMaximumFontSize);
        return nullptr;
    }
    if (utf8Text && !isUtf8(utf8Text)) {
        QUORVANE_LOG_AT("Err: text refused: it is not UTF-8");
        return nullptr;
    }
    OwnedFontDescription font(pango_font_description_new());
    const bool namesFamily = style.fontFamily && style.fontFamily[0] != '\0';
    pango_font_description_set_family(font.get(), namesFamily ? style.fontFamily : kDefaultFamily);
    // Pango counts 1024 units to the point, so 12.5 becomes 12800. A tiny size such as 0.0001
    // would round to 0, hence the lower limit of 1.
    pango_font_description_set_size(font.get(), std::max(1, static_cast<int>(std::lround(style.fontSize * PANGO_SCALE))));

    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font.get());
    pango_layout_set_alignment(layout, toPangoAlignment(style.alignment));
    if (width > 0) {
        // Capped before the conversion to int, so a huge width acts like the largest bitmap side.
        // A width of 200 pixels becomes 204800 Pango units.
        const uint32_t wrapWidth = std::min(width, kMaximumBitmapSide);
        pango_layout_set_width(layout, static_cast<int>(wrapWidth) * PANGO_SCALE);
        // Breaks between words where possible, and inside a word that is too long for a line by
        // itself.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_text(layout, utf8Text ? utf8Text : "", -1);
    return layout;
}

// The buffer must hold width * height words. It is written only after drawing has succeeded, so a
// failure leaves it as it was; success overwrites all of it.
bool PangoTextRenderer::renderText(const char* utf8Text, const Style& style, uint32_t width, uint32_t height,
                                   uint32_t* pixels) {
    if (!pixels) {
        QUORVANE_LOG_AT("Err: no pixel buffer to render text into");
        return false;
    }
    if (width == 0 || height == 0 || width > kMaximumBitmapSide || height > kMaximumBitmapSide) {
        QUORVANE_LOG_AT("Err: text bitmap of %u x %u pixels refused (1 to %u per side)", width, height,
                        kMaximumBitmapSide);
        return false;
    }
    std::lock_guard<std::mutex> guard(mutex);
    OwnedSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                    static_cast<int>(height)));
    // Cairo reports a failed creation through the surface's status, not through a null pointer.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        QUORVANE_LOG_AT("Err: no image surface of %u x %u pixels for text (%s)", width, height,
                        cairo_status_to_string(cairo_surface_status(surface.get())));
        return false;
    }
    OwnedCairo cairo(cairo_create(surface.get()));
    // Must come before the layout is created, so that its lines are broken with the font options
    // used for drawing.
    updateContextForImageTarget(context, cairo.get());
    OwnedLayout layout(createLayout(utf8Text, style, width));
    if (!layout.get()) return false;

    cairo_set_source_rgb(cairo.get(), clampColorComponent(style.red), clampColorComponent(style.green),
                         clampColorComponent(style.blue));
    // With no current point set, the layout's top left corner lands at the surface's origin; lines
    // below the bitmap's height are cut off.
    pango_cairo_show_layout(cairo.get(), layout.get());
    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(surface.get());
    // A Cairo context keeps its first error, so this one check covers the drawing calls above as
    // well.
    if (cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS) {
        QUORVANE_LOG_AT("Err: drawing text failed (%s)", cairo_status_to_string(cairo_status(cairo.get())));
        return false;
    }

    // The surface's rows run from the top; OpenGL's from the bottom.
    const unsigned char* rows = cairo_image_surface_get_data(surface.get());
    // Source rows are stepped by Cairo's own stride, while the destination is tightly packed at
    // width words per row.
    const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * sizeof(uint32_t);
    for (uint32_t row = 0; row < height; ++row) {
        // With a height of 3, surface row 0 goes to buffer row 2, row 1 stays in place and row 2
        // goes to row 0.
        std::memcpy(pixels + static_cast<std::size_t>(height - 1 - row) * width, rows + row * stride, rowBytes);
    }
    return true;
}

bool PangoTextRenderer::measureText(const char* utf8Text, const Style& style, uint32_t maxWidth,
                                    Extents* extents) {
    return measureLines(utf8Text, style, maxWidth, extents, nullptr);
}

// Extents are required, lines are optional. Both are filled only once the layout exists, so
// refused text or a bad style leaves them unchanged.
bool PangoTextRenderer::measureLines(const char* utf8Text, const Style& style, uint32_t maxWidth,
                                     Extents* extents, std::vector<TextRange>* lines) {
    if (!extents) return false;
    std::lock_guard<std::mutex> guard(mutex);
    // Nothing is drawn here: one pixel is enough to give the context the same kind of target as
    // renderText.
    OwnedSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    OwnedCairo cairo(cairo_create(surface.get()));
    updateContextForImageTarget(context, cairo.get());
    OwnedLayout layout(createLayout(utf8Text, style, maxWidth));
    if (!layout.get()) return false;

    PangoRectangle ink;
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), &ink, &logical);
    // Rounded outwards, so that a bitmap of the measured size holds every pixel of the text.
    pango_extents_to_pixels(&ink, nullptr);
    pango_extents_to_pixels(&logical, nullptr);
    // A negative size would turn into an enormous unsigned value, so it is raised to 0 first.
    extents->logicalSize = {static_cast<uint64_t>(std::max(0, logical.width)),
                            static_cast<uint64_t>(std::max(0, logical.height))};
    // Empty text or text of spaces leaves no ink, and is reported as zeros.
    if (ink.width > 0 && ink.height > 0) {
        extents->inkSize = {static_cast<uint64_t>(ink.width), static_cast<uint64_t>(ink.height)};
        // Ink offsets are relative to the logical box, not to the layout's origin: ink at 42 in a
        // box starting at 40 gives 2.
        extents->inkLeft = ink.x - logical.x;
        extents->inkTop = ink.y - logical.y;
    } else {
        extents->inkSize = {0, 0};
        extents->inkLeft = 0;
        extents->inkTop = 0;
    }
    if (lines) {
        lines->clear();
        for (GSList* line = pango_layout_get_lines_readonly(layout.get()); line; line = line->next) {
            const auto* layoutLine = static_cast<const PangoLayoutLine*>(line->data);
            // Start and length count bytes, not characters, and leave out the line break: "é\nb"
            // gives {0, 2} and {3, 1}. The list still belongs to the layout and is not freed here.
            lines->push_back({static_cast<std::size_t>(layoutLine->start_index),
                              static_cast<std::size_t>(layoutLine->length)});
        }
    }
    return true;
}

bool PangoTextRenderer::registerFontFile(const char* path) {
    if (!path || path[0] == '\0') {
        QUORVANE_LOG_AT("Err: no font file to register");
        return false;
    }
    std::lock_guard<std::mutex> guard(mutex);
    // Null selects fontconfig's current configuration, the same one the family lookups below
    // search.
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path))) {
        QUORVANE_LOG_AT("Err: unable to register font file %s", path);
        return false;
    }
    // Pango caches what fontconfig listed when the font map was first used.
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(fontMap));
    return true;
}

bool PangoTextRenderer::isFontFamilyAvailable(const char* family) {
    if (!family || family[0] == '\0') return false;
    std::lock_guard<std::mutex> guard(mutex);
    // FcFontList compares families loosely (no case, no spaces); the name must match exactly,
    // so every family name of every listed font is compared here.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    bool found = false;
    for (int index = 0; fonts && index < fonts->nfont && !found; ++index) {
        FcChar8* name = nullptr;
        // A font can carry several family names, for instance in different languages. The index
        // rises until fontconfig has no further name, or the outer loop's search has succeeded.
        for (int nameIndex = 0;
             !found && FcPatternGetString(fonts->fonts[index], FC_FAMILY, nameIndex, &name) == FcResultMatch;
             ++nameIndex)
            found = std::strcmp(reinterpret_cast<const char*>(name), family) == 0;
    }
    // The names compared above point into this set, so it is destroyed only after the search.
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

// Reports the family fontconfig would pick, which may differ from the one asked for. The buffer is
// emptied first, so a false result leaves an empty string in it.
bool PangoTextRenderer::resolveFontFamily(const char* family, char* buffer, std::size_t bufferSize) {
    if (!buffer || bufferSize == 0) return false;
    buffer[0] = '\0';
    std::lock_guard<std::mutex> guard(mutex);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(family && family[0] != '\0' ? family : kDefaultFamily));
    // Both substitutions have to run before FcFontMatch: first the configured aliases and rules,
    // then defaults for whatever the pattern leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* name = nullptr;
    bool resolved = false;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
        const std::size_t length = std::strlen(reinterpret_cast<const char*>(name));
        // Room for the terminating NUL is needed: "Sans" has length 4 and fits in 5 bytes. In 4
        // bytes it is refused rather than cut short.
        resolved = length > 0 && length < bufferSize;
        // Copied while the match is alive, since the name is part of it.
        if (resolved) std::memcpy(buffer, name, length + 1);
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return resolved;
}

bool PangoTextRenderer::inspectLayout(const char* utf8Text, const Style& style, LayoutFacts* facts) {
    if (!facts) return false;
    std::lock_guard<std::mutex> guard(mutex);
    OwnedSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    OwnedCairo cairo(cairo_create(surface.get()));
    updateContextForImageTarget(context, cairo.get());
    OwnedLayout layout(createLayout(utf8Text, style, 0));
    if (!layout.get()) return false;
    facts->unknownGlyphCount = pango_layout_get_unknown_glyphs_count(layout.get());
    const char* text = pango_layout_get_text(layout.get());
    facts->rightToLeft = pango_layout_get_direction(layout.get(), 0) == PANGO_DIRECTION_RTL;
    PangoRectangle first{};
    PangoRectangle last{};
    const int length = static_cast<int>(std::strlen(text));
    pango_layout_index_to_pos(layout.get(), 0, &first);
    // Steps back to the start of the last character, which may take several bytes: for "aé" the
    // length is 3 and the index found is 1. Empty text uses index 0 for both ends.
    const char* lastCharacter = length > 0 ? g_utf8_find_prev_char(text, text + length) : text;
    pango_layout_index_to_pos(layout.get(), lastCharacter ? static_cast<int>(lastCharacter - text) : 0, &last);
    // A right-to-left character's box has a negative width: its left edge is x + width.
    facts->firstCharacterLeft = PANGO_PIXELS(std::min(first.x, first.x + first.width));
    // With x = 20480 and width = -8192 the left edge is 12288 units, which is 12 pixels.
    facts->lastCharacterLeft = PANGO_PIXELS(std::min(last.x, last.x + last.width));
    return true;
}

}  // namespace Orbel
