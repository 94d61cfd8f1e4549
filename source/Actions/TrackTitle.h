#ifndef TrackTitle_h
#define TrackTitle_h

#include <cstdint>

#include "VisualAnimationComponent.h"
#include "VisualAsset.h"
#include "VisualItemIdentifier.h"
#include "VisualStringStyle.h"

namespace Orbel {

class VisualImage;
class VisualString;

/// The artist and name of the playing track as one line of styled text at the bottom of the
/// canvas: its texture, its layout (centred on the bottom edge, tinted by the four corner
/// colours of the preferences) and its fades. Render thread only.
class TrackTitle {
public:
    enum FadeMode : int32_t {
        kFadeInFromCurrentOpacity = 0,
        kFadeInFromTransparent = 1,
        kPulsate = 2,
        kFadeOutUntilEndOfTrack = 3
    };

    /// Opacity 0, no image.
    TrackTitle();
    ~TrackTitle();
    TrackTitle(const TrackTitle&) = delete;
    TrackTitle& operator=(const TrackTitle&) = delete;

    /// Draws the text; behind it a grey quad while the Kaleidoscope effect fills the canvas
    /// with the cover, so that the text stays readable.
    void show();
    /// Lays the texture out again from the canvas, the colour preferences and the lyrics.
    void reshape();
    void changeTrackInfoStringColor();
    /// Softens the image with a 3 x 3 box filter and makes it the texture.
    void setTrackInfoImage(VisualImage& image);
    /// Removes image and animations.
    void clear();
    /// The style of the track info from the preferences; a family that cannot be drawn gives
    /// way to the fallback font.
    VisualStringStyle getTrackInfoStringStyle();
    /// Renders the text with the track info style into the texture; false (texture removed,
    /// content size 0) when no image could be made.
    bool makeTextureOfTrackInfoString(const VisualString& trackInfoString);
    /// Pixel rows the laid-out texture covers on the canvas.
    uint16_t getTrackInfoTextureHeightInPixels();

    void fade(FadeMode mode);
    void fadeTo(double stopValue, double speed, VisualAnimationComponentCallback callback = nullptr,
                void* userData = nullptr);
    void fadeFromTo(double startValue, double stopValue, uint32_t durationInMilliseconds);
    /// Opacity swinging from its current value to 1 and between 0 and 1 until replaced.
    void pulsate();

    VisualAsset& getAsset() { return trackInfoAsset; }

private:
    void addVertices(const VisualItemIdentifier& chainIdentifier, const RGBAColor corners[4]);
    void publishLayout();

    VisualAsset trackInfoAsset;
    VisualItemIdentifier trackInfoVertexChainIdentifier;
    VisualItemIdentifier backgroundVertexChainIdentifier;
};

}  // namespace Orbel

#endif
