/*
 * Shows a track's lyrics in a scrolling text view and fades them in and out. Setting the text
 * decides between timed and plain lyrics, and that choice governs how each draw scrolls and which
 * height is reported. Fades run through the animation queue, which calls back into the object; the
 * opacity stored there is applied again whenever the style is rebuilt from the preferences.
 * Without a text view, drawing, refreshing and fading do nothing, so the text has to be set first.
 */
#include "TrackLyrics.h"

#include <cmath>
#include <cstring>

#include "VisualAnimation.h"
#include "VisualAnimationQueue.h"
#include "VisualDataStore.h"
#include "VisualGraphics.h"
#include "VisualPreferences.h"
#include "VisualStyledString.h"
#include "VisualTextAutoScrollView.h"

namespace Orbel {

namespace {

/// The colour of the lyrics from the preferences in the first half of the colour, the same
/// colour at the given opacity in the drawn half.
void setColorAtOpacity(VisualStringStyle& style, double opacity) {
    // Works from the untouched first half each time, so repeated calls during a fade do not
    // compound: an alpha of 0.8 at opacity 0.5 gives 0.4, however often it is applied.
    RGBAColor& color = style.fontColor;
    color.rPremultiplied = color.r * opacity;
    color.gPremultiplied = color.g * opacity;
    color.bPremultiplied = color.b * opacity;
    color.aPremultiplied = color.a * opacity;
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with a slow start and end; 0.25 gives about 0.15.
float easeInOut(float passage) { return 0.5f - 0.5f * std::cos(3.1415927f * passage); }

}  // namespace

TrackLyrics::TrackLyrics() = default;

// Queued fades hold a raw pointer to this object, so they must leave the queue before it goes
// away.
TrackLyrics::~TrackLyrics() { clear(); }

VisualStringStyle TrackLyrics::getTrackLyricsStringStyle() {
    VisualStringStyle style;
    char fontName[VisualPreferences::kPrefCharValueBufferSize] = {0};
    VisualPreferences::getValue(VisualPreferences::kTrackLyricsFont, fontName);
    style.setFontName(fontName);
    style.fontSize = VisualPreferences::getValue(VisualPreferences::kTrackLyricsFontSize);
    const double red = VisualPreferences::getValue(VisualPreferences::kTrackLyricsFontColorRedFloat);
    const double green = VisualPreferences::getValue(VisualPreferences::kTrackLyricsFontColorGreenFloat);
    const double blue = VisualPreferences::getValue(VisualPreferences::kTrackLyricsFontColorBlueFloat);
    const double alpha = VisualPreferences::getValue(VisualPreferences::kTrackLyricsFontColorAlphaFloat);
    // Both halves start out equal, which means full opacity; callers that draw during a fade scale
    // the second half with setColorAtOpacity.
    style.fontColor = {red, green, blue, alpha, red, green, blue, alpha};
    char alignment[VisualPreferences::kPrefCharValueBufferSize] = {0};
    VisualPreferences::getValue(VisualPreferences::kTrackLyricsAlignment, alignment);
    // Any stored value other than exactly "left" gives centred text.
    style.horizontalAlignment = std::strcmp(alignment, "left") == 0 ? VisualStringStyle::kLeftTextAlignment
                                                                    : VisualStringStyle::kCenterTextAlignment;
    return style;
}

unsigned long TrackLyrics::displayedPixelHeight() {
    // Signed arithmetic lets the subtraction below drop under zero, where the final check can
    // catch it.
    const long canvasHeight = static_cast<long>(VisualGraphics::getInstance()->getCanvasPixelHeight());
    long height = canvasHeight;
    if (!VisualPreferences::getValue(VisualPreferences::kHideTrackInfoPref)) {
        const long trackInfoHeight = VisualDataStore::getValueInt(VisualDataStore::kTrackInfoTextureHeight);
        height -= trackInfoHeight + static_cast<long>(kGapAboveTrackInfoInPixels);
    }
    // A canvas smaller than the track info and the gap leaves no room, not a huge one.
    return height > 0 ? static_cast<unsigned long>(height) : 0;
}

float TrackLyrics::progressOfTrack(uint32_t elapsedMilliseconds, uint32_t remainingMilliseconds) {
    const uint32_t total = elapsedMilliseconds + remainingMilliseconds;
    // Without any time the track has not begun as far as the lyrics can tell.
    if (total == 0) return 0.0f;
    // With 60000 ms elapsed and 180000 ms remaining the result is 0.25.
    return static_cast<float>(elapsedMilliseconds) / static_cast<float>(total);
}

void TrackLyrics::setTrackLyricsString(VisualStyledString& styledString) {
    if (!textView) textView = std::make_unique<VisualTextAutoScrollView>();
    textView->setDisplayedPixelHeight(displayedPixelHeight());

    // The caller's string is changed too: its text enters with a drawn colour of zero and shows
    // once a later style update brings in a higher opacity.
    VisualStringStyle invisible(styledString.getStyle());
    setColorAtOpacity(invisible, 0.0);
    styledString.setStyle(invisible);

    const char* utf8 = styledString.getUtf8Representation();
    // A null text skips the parse and may leave older lines in timedLyrics, so isTimedLyrics, not
    // the list, tells whether they apply.
    isTimedLyrics = utf8 && timedLyrics.parse(utf8);
    if (isTimedLyrics) {
        // The time tags say when a line is sung; they are not part of what is shown.
        styledString.initWithVisualString(VisualString(timedLyrics.joinedText().c_str()));
    }
    textView->setStyledString(styledString);
}

void TrackLyrics::refresh() {
    if (!textView) return;
    VisualStringStyle style = getTrackLyricsStringStyle();
    // The style fresh from the preferences is fully opaque; without this step a refresh in the
    // middle of a fade would make the lyrics jump to full strength.
    setColorAtOpacity(style, currentOpacity);
    textView->setStringStyle(style);
    // The track info above which the lyrics end may have changed its height.
    textView->setDisplayedPixelHeight(displayedPixelHeight());
    textView->refreshLayout();
}

// Needs a text view, which show checks before calling. The line index from the time list is used
// as the text line index in the view, so the joined text must keep one line per entry.
float TrackLyrics::scrollForTimedLines(uint32_t elapsedMilliseconds) const {
    float passage = 1.0f;
    const std::size_t line = timedLyrics.lineAtTime(elapsedMilliseconds, passage);
    float centre = textView->getTextLineCentreInPixels(line);
    if (line > 0 && passage < 1.0f) {
        const float previous = textView->getTextLineCentreInPixels(line - 1);
        // Halfway through the passage, centres at 100 and 140 give 120.
        centre = previous + (centre - previous) * easeInOut(passage);
    }
    // Puts the line's centre in the middle of the view: a centre of 900 in a height of 600 gives
    // 600. Early lines give a negative offset, such as -280 for a centre of 20.
    return centre - static_cast<float>(textView->getDisplayedPixelHeight()) * 0.5f;
}

void TrackLyrics::show(uint32_t elapsedMilliseconds, uint32_t remainingMilliseconds) {
    if (!textView) return;
    if (isTimedLyrics)
        textView->drawWithScrollOffset(scrollForTimedLines(elapsedMilliseconds));
    else
        textView->draw(progressOfTrack(elapsedMilliseconds, remainingMilliseconds));
}

void TrackLyrics::fadeTo(uint32_t durationInMilliseconds, double opacity, VisualAnimationComponentCallback callback,
                         void* userData) {
    // Returns before the callback is registered, so a caller gets no notice of an end when there
    // is no text view.
    if (!textView) return;
    // Starting from the present opacity lets a new fade take over from an unfinished one without a
    // jump.
    const double start = currentOpacity;
    VisualAnimation fade(kCustomAnimatedProperty);
    fade.setSpeed(VisualAnimation::calcSpeed(std::fabs(opacity - start), durationInMilliseconds));
    fade.setStartValue(start, false);
    fade.setStopValue(opacity);
    fade.setInterpolationType(kSinusoidalInterpolation);
    fade.setAnimateCallbackFunctionPtr(&TrackLyrics::animateOpacity, this);
    if (callback) fade.setCallbackToNotifyBeforeDeath(callback, userData);
    // The old fade must go before the new one is pushed: both share owner and property, so the
    // reverse order would remove the new one as well.
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(animationOwnerIdentifier, kCustomAnimatedProperty);
    VisualAnimationQueue::push(fade, animationOwnerIdentifier);
}

void TrackLyrics::animateOpacity(double value, void* trackLyrics) {
    auto* lyrics = static_cast<TrackLyrics*>(trackLyrics);
    if (!lyrics) return;
    // Stored even without a text view, since refresh and the next fadeTo start from this value.
    lyrics->currentOpacity = value;
    if (!lyrics->textView) return;
    VisualStringStyle style = getTrackLyricsStringStyle();
    setColorAtOpacity(style, value);
    lyrics->textView->setStringStyle(style);
}

double TrackLyrics::getCurrentOpacity() const { return currentOpacity; }

uint16_t TrackLyrics::getLyricsTextureHeightInPixels() const {
    if (!textView) return 0;
    // Timed lyrics keep their current line at the centre of the whole room they are given.
    const unsigned long height = isTimedLyrics && textView->getNumberOfTextLines() > 0
                                     ? textView->getDisplayedPixelHeight()
                                     : textView->getViewRect().height;
    // Limits the height to what 16 bits hold; a plain cast would turn 70000 into 4464.
    return height > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(height);
}

void TrackLyrics::clear() {
    // Removed first, so that no queued fade sets the opacity again after the reset below. The next
    // fade then starts from 0.
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(animationOwnerIdentifier, kCustomAnimatedProperty);
    textView.reset();
    isTimedLyrics = false;
    currentOpacity = 0.0;
}

}  // namespace Orbel
