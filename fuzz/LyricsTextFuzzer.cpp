// libFuzzer entry for lyrics text on its way from a file to the screen:
// - the player's reading: its UTF-8 check, line breaks and LRC header tags;
// - the plug-in's decoding of the UTF-8 (which must agree with the player's check), its line
//   statistics, the LRC time tags and the scroll view's layout of the lines, measured with the
//   real text renderer on a canvas of known size (no drawing: that needs a rendering context).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "LyricsText.h"
#include "TimedLyrics.h"
#include "TrackLyrics.h"
#include "UTF8Text.h"
#include "VisualGraphics.h"
#include "VisualPreferences.h"
#include "VisualStyledString.h"
#include "VisualTextAutoScrollView.h"
#include "iTunesVisualAPI.h"

namespace {

using namespace Orbel;
using QuorvaneHost::LyricsText;
using QuorvaneHost::UTF8Text;

constexpr int32_t kCanvasWidth = 480;
constexpr int32_t kCanvasHeight = 270;

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "lyrics: %s\n", what);
    std::abort();
}

void checkPlayerReading(const std::string& text) {
    const bool valid = UTF8Text::isValid(text);
    const std::string normalised = LyricsText::normalised(text);
    const std::string withoutHeaders = LyricsText::withoutLRCHeaderTags(text);
    check(normalised.find('\r') == std::string::npos, "a carriage return is left after normalising");
    if (!valid) return;
    check(UTF8Text::isValid(normalised), "normalising breaks valid UTF-8");
    check(UTF8Text::isValid(withoutHeaders), "removing header tags breaks valid UTF-8");
    // Text the player passes as UTF-8 is decoded by the plug-in without a replacement character.
    const bool hasBOM = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (text.find('\0') != std::string::npos || text.find("\xEF\xBF\xBD") != std::string::npos) return;
    VisualString decoded(text.c_str(), static_cast<int>(text.size()));
    const uint16_t* units = decoded.getCharactersPointer();
    for (unsigned long index = 0; units && index < decoded.getNumberOfCharacters(); ++index)
        check(units[index] != 0xFFFD, "the plug-in replaces a character of text the player found valid");
    const char* utf8 = decoded.getUtf8Representation();
    check(std::string(utf8 ? utf8 : "") == text.substr(hasBOM ? 3 : 0), "valid UTF-8 does not read back unchanged");
}

void checkTimedLines(const std::string& text) {
    TimedLyrics timed;
    if (!timed.parse(text)) {
        check(timed.getLines().empty(), "refused timed lyrics keep lines");
        return;
    }
    const auto& lines = timed.getLines();
    check(!lines.empty(), "timed lyrics without lines");
    for (std::size_t index = 1; index < lines.size(); ++index)
        check(lines[index - 1].startTimeInMS <= lines[index].startTimeInMS, "timed lines out of order");
    for (uint32_t time : {0u, lines.front().startTimeInMS, lines.back().startTimeInMS, lines.back().startTimeInMS + 1u,
                          lines[lines.size() / 2].startTimeInMS + 150u, UINT32_MAX}) {
        float passage = -1.0f;
        const std::size_t line = timed.lineAtTime(time, passage);
        check(line < lines.size(), "the line being sung is past the last line");
        check(passage >= 0.0f && passage <= 1.0f, "the passage to a line is outside 0 to 1");
    }
}

void checkScrollView(const std::string& text) {
    VisualStyledString styled;
    styled.initWithVisualString(VisualString(text.c_str(), static_cast<int>(text.size())));
    styled.setStyle(TrackLyrics::getTrackLyricsStringStyle());
    TrackLyrics lyrics;
    lyrics.setTrackLyricsString(styled);
    const VisualTextAutoScrollView* view = lyrics.getTextView();
    check(view != nullptr, "no view for the lyrics");
    auto* scrolled = const_cast<VisualTextAutoScrollView*>(view);
    const std::size_t lineCount = view->getNumberOfTextLines();
    // The indexes in view count the lines as shown: the pieces of a wrapped line one by one.
    const std::size_t shownLineCount = view->getNumberOfShownLines();
    check(shownLineCount >= lineCount, "fewer lines shown than the text has");
    const unsigned long height = view->completeTextLinesPixelHeight();
    for (float progress : {0.0f, 0.5f, 1.0f, -1.0f, 2.0f, std::nanf("")}) {
        scrolled->calculateFirstAndLastTextLineIndexToShow(
            VisualTextAutoScrollView::convertProgressValueToInternalProgressValue(progress));
        check(view->getFirstTextLineIndex() <= view->getLastTextLineIndex(), "first line in view after the last");
        check(shownLineCount == 0 || view->getLastTextLineIndex() < shownLineCount, "a line in view past the last line");
    }
    float previousCentre = -1.0f;
    for (std::size_t line = 0; line < lineCount && line < 64; ++line) {
        const float centre = view->getTextLineCentreInPixels(line);
        check(centre >= previousCentre && centre <= static_cast<float>(height), "line centres out of order");
        previousCentre = centre;
    }
    check(view->getTextLineCentreInPixels(lineCount) == 0.0f, "a line past the last has a centre");
    const PixelRect rect = view->getViewRect();
    check(rect.height <= height, "the view is taller than its text");
    (void)lyrics.getLyricsTextureHeightInPixels();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    VisualPreferences::setDefaultValues();
    // An offscreen view record gives the canvas its size; no rendering context is made.
    static QuorvaneHostView view;
    std::memset(&view, 0, sizeof(view));
    view.structSize = sizeof(view);
    view.backend = kQuorvaneHostViewOffscreen;
    view.offscreen.width = kCanvasWidth;
    view.offscreen.height = kCanvasHeight;
    VisualGraphics::getInstance()->setPlatformView(&view);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkPlayerReading(text);
    checkTimedLines(text);
    checkScrollView(text);
    return 0;
}
