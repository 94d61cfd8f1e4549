#ifndef TrackLyrics_h
#define TrackLyrics_h

#include <cstdint>
#include <memory>

#include "TimedLyrics.h"
#include "VisualAnimationComponent.h"
#include "VisualItemIdentifier.h"
#include "VisualStringStyle.h"

namespace Orbel {

class VisualStyledString;
class VisualTextAutoScrollView;

/// The lyrics on the stage: a text view that scrolls once over the length of the track (or,
/// for timed LRC lyrics, keeps the line being sung at its centre), its style from the
/// preferences and its opacity fades. Render thread only.
class TrackLyrics {
public:
    TrackLyrics();
    ~TrackLyrics();
    TrackLyrics(const TrackLyrics&) = delete;
    TrackLyrics& operator=(const TrackLyrics&) = delete;

    /// Shows the text (invisible until a fade brings it up) below the top of the canvas and
    /// above the track info.
    void setTrackLyricsString(VisualStyledString& styledString);
    /// The style of the lyrics as the preferences say.
    static VisualStringStyle getTrackLyricsStringStyle();
    /// Takes up changed preferences and canvas size: a new style and layout.
    void refresh();
    void show(uint32_t elapsedMilliseconds, uint32_t remainingMilliseconds);
    void fadeTo(uint32_t durationInMilliseconds, double opacity, VisualAnimationComponentCallback callback = nullptr,
                void* userData = nullptr);
    static void animateOpacity(double value, void* trackLyrics);
    uint16_t getLyricsTextureHeightInPixels() const;
    void clear();

    /// Share of the track that has been played; 0 when neither time is known.
    static float progressOfTrack(uint32_t elapsedMilliseconds, uint32_t remainingMilliseconds);
    /// Room for the lyrics: the canvas height, less the track info and a gap when it is shown,
    /// never below 0.
    static unsigned long displayedPixelHeight();

    const VisualTextAutoScrollView* getTextView() const { return textView.get(); }
    bool isTimed() const { return isTimedLyrics; }
    /// Opacity of the drawn text (the alpha of the drawn half of the style's colour).
    double getCurrentOpacity() const;

    /// Gap in pixels between the lyrics and the track info below them.
    static constexpr unsigned long kGapAboveTrackInfoInPixels = 20;

private:
    float scrollForTimedLines(uint32_t elapsedMilliseconds) const;

    std::unique_ptr<VisualTextAutoScrollView> textView;
    VisualItemIdentifier animationOwnerIdentifier;
    TimedLyrics timedLyrics;
    bool isTimedLyrics = false;
    /// The opacity the fades have reached; a new style keeps it.
    double currentOpacity = 0.0;
};

}  // namespace Orbel

#endif
