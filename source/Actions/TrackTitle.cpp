/*
 * Renders the track info text into a texture, lays it out at the bottom of the canvas and animates
 * its opacity. A new text passes through the preferred style, an image and a blur into the asset;
 * `reshape` then builds two quads from one corner table, one for the text and one for the
 * backdrop, and `show` draws them. Setting an image builds no quads, so a layout has to follow it
 * before a changed text is drawn in its own proportions. The fades only add opacity animations to
 * that same asset, and `reshape` carries the opacity they have reached over to the new vertices.
 */
#include "TrackTitle.h"

#include <cstdio>

#include "CoverArtEffect.h"
#include "VisualAnimation.h"
#include "VisualCamera.h"
#include "VisualConvolutionFilter.h"
#include "VisualDataStore.h"
#include "VisualErrorHandling.h"
#include "VisualFontManager.h"
#include "VisualGraphics.h"
#include "VisualImage.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStageBox.h"
#include "VisualStagePosition.h"
#include "VisualString.h"
#include "VisualStyledString.h"

namespace Orbel {

namespace {

/// The text keeps the size it was rendered at, centred on the bottom edge of the canvas.
constexpr uint32_t kTrackInfoScalingBehaviour = kApplySizeLimits | kKeepAspectRatio;
/// Softening of the rendered text: a 3 x 3 box filter takes the hard edges off the glyphs.
constexpr unsigned char kBoxFilterSide = 3;
/// Grey of the quad behind the text, darker while lyrics are on the stage as well.
constexpr double kBackgroundGreyWithLyrics = 0.12;
constexpr double kBackgroundGreyWithoutLyrics = 0.5;

/// The corners in the order the quad takes them: top left, bottom left, bottom right, top right.
struct QuadCorner {
    double x;
    double y;
    // Key of the red component; `cornerColor` reads this key and the three after it.
    VisualPreferences::PreferenceKeyFloat redKey;
};
// The order runs round the edge of the quad. Exchanging two neighbours would make the outline
// cross itself. `reshape` fills its colour arrays by the same index, so colours and corners have
// to stay in step.
const QuadCorner kCorners[4] = {{0.0, 1.0, VisualPreferences::kTrackInfoTextureColorTopLeftRed},
                                {0.0, 0.0, VisualPreferences::kTrackInfoTextureColorBottomLeftRed},
                                {1.0, 0.0, VisualPreferences::kTrackInfoTextureColorBottomRightRed},
                                {1.0, 1.0, VisualPreferences::kTrackInfoTextureColorTopRightRed}};

// A negative preference counts as 0. Cast directly, -1 would become 4294967295 ms, a fade of more
// than 49 days.
uint32_t preferredMilliseconds(VisualPreferences::PreferenceKeyInt key) {
    const int32_t value = VisualPreferences::getValue(key);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

/// Red, green, blue and alpha follow each other in the preferences; both halves of the colour
/// get the same four values.
RGBAColor cornerColor(VisualPreferences::PreferenceKeyFloat redKey) {
    double component[4];
    // Offsets 0 to 3 reach red, green, blue and alpha, so the four keys of a corner must stay
    // adjacent and in this order in the enum. A key inserted between them would shift the colours
    // without any error from the compiler.
    for (int offset = 0; offset < 4; ++offset)
        component[offset] =
            VisualPreferences::getValue(static_cast<VisualPreferences::PreferenceKeyFloat>(redKey + offset));
    return RGBAColor{component[0], component[1], component[2], component[3],
                     component[0], component[1], component[2], component[3]};
}

// Both conditions count: lyrics that have a texture but are hidden by the preference do not darken
// the backdrop. The height comes from the data store, so this class needs no reference to the
// lyrics object.
bool lyricsAreShown() {
    return !VisualPreferences::getValue(VisualPreferences::kHideLyricsPref) &&
           VisualDataStore::getValueInt(VisualDataStore::kLyricsTextureHeight) > 0;
}

/// The Kaleidoscope effect fills the whole canvas with the cover; text on it needs a backdrop.
bool coverFillsTheCanvas() {
    // A hidden cover fills nothing, whichever effect is chosen.
    if (VisualPreferences::getValue(VisualPreferences::kHideCoverArtPref)) return false;
    char effectName[VisualPreferences::kPrefCharValueBufferSize] = {0};
    VisualPreferences::getValue(VisualPreferences::kCoverArtEffectPref, effectName);
    return CoverArtEffect::getEffectTypeByName(effectName) == kCoverArtEffectKaleidoscope;
}

}  // namespace

// The text stays invisible until a fade raises the opacity; a layout made before that keeps the 0.
TrackTitle::TrackTitle() { trackInfoAsset.setOpacityValue(0.0); }

TrackTitle::~TrackTitle() = default;

void TrackTitle::show() {
    VisualStageBox* box = trackInfoAsset.getBox();
    if (coverFillsTheCanvas()) {
        // The backdrop is drawn before the text so that the text blends over it. Its chain is
        // filled by `reshape`; if the box has none yet, only the backdrop is left out.
        if (VertexChain* background = box->getVertexChain(backgroundVertexChainIdentifier)) {
            // This chain goes straight to the graphics object and not through the asset's own draw
            // call, so the camera and the box are brought up to date here first.
            trackInfoAsset.getCamera().activate();
            box->updateIfNeeded();
            VisualGraphics::getInstance()->drawVertexChain(*background, kGL_QUADS, kBlend);
        }
    }
    trackInfoAsset.draw(trackInfoVertexChainIdentifier);
}

// Rebuilds camera, position, both quads and the published layout in one go. It can be called
// repeatedly, also in the middle of a fade.
void TrackTitle::reshape() {
    VisualCamera camera;
    camera.setOrthographicProjection();
    trackInfoAsset.setCamera(camera);

    VisualStageBox* box = trackInfoAsset.getBox();
    box->setScalingBehaviour(kTrackInfoScalingBehaviour);
    // This is a copy: the alignments take effect only with `setPosition` below. The reset comes
    // first because it would otherwise undo them.
    VisualStagePosition position = trackInfoAsset.getPosition();
    position.reset();
    position.horizontalAlignment = kCenteredHorizontally;
    position.verticalAlignment = kBottomAligned;
    trackInfoAsset.setPosition(position);

    RGBAColor corners[4];
    for (int index = 0; index < 4; ++index) corners[index] = cornerColor(kCorners[index].redKey);
    addVertices(trackInfoVertexChainIdentifier, corners);

    // The grey value fills all eight components, alpha included. With lyrics the backdrop
    // therefore has an alpha of 0.12 as well as a darker grey, without them 0.5.
    const double grey = lyricsAreShown() ? kBackgroundGreyWithLyrics : kBackgroundGreyWithoutLyrics;
    const RGBAColor greyColor{grey, grey, grey, grey, grey, grey, grey, grey};
    const RGBAColor greyCorners[4] = {greyColor, greyColor, greyColor, greyColor};
    addVertices(backgroundVertexChainIdentifier, greyCorners);

    // New vertices carry full colour; the present opacity applies at once, or a layout during a
    // fade would flash the text up for a frame.
    box->setOpacityValue(trackInfoAsset.getOpacityValue());
    // Published last, when position and quads are settled, so that the stored coordinates belong
    // to this layout.
    publishLayout();
}

void TrackTitle::addVertices(const VisualItemIdentifier& chainIdentifier, const RGBAColor corners[4]) {
    VisualStageBox* box = trackInfoAsset.getBox();
    box->initializeVertexChain(chainIdentifier);
    for (int index = 0; index < 4; ++index) {
        const QuadCorner& corner = kCorners[index];
        // The corner's x and y serve twice, as the place in the box and as the texture coordinate,
        // so the image spans the quad exactly once: (0, 1) is the top left of both.
        box->addVertexToChain(chainIdentifier,
                              box->createVertex(corner.x, corner.y, 0.0, corner.x, corner.y, corners[index]));
    }
}

// Writes the edges of the box as text into the data store. `snprintf` cuts off and terminates
// whatever exceeds the 256 bytes, so extreme coordinates shorten the entry but do not overrun the
// buffer.
void TrackTitle::publishLayout() {
    VisualStageBox* box = trackInfoAsset.getBox();
    char layout[256];
    std::snprintf(layout, sizeof(layout), "top: %f, left: %f, bottom: %f, right: %f", box->getTopCoord(),
                  box->getLeftCoord(), box->getBottomCoord(), box->getRightCoord());
    VisualDataStore::setProcessInfo("trackLayout", layout);
}

// The corner colours sit in the vertices and not in the texture, so a new layout is enough and the
// text is not rendered again.
void TrackTitle::changeTrackInfoStringColor() { reshape(); }

// Clearing first also ends running fades, so the caller has to start a new one if the opacity is
// to change. The filter works on the caller's image itself, which is softened afterwards too.
void TrackTitle::setTrackInfoImage(VisualImage& image) {
    clear();
    image.applyConvolutionFilter(VisualConvolutionFilter(VisualConvolutionFilter::kBlur, kBoxFilterSide, kBoxFilterSide));
    trackInfoAsset.setImage(image);
}

void TrackTitle::clear() { trackInfoAsset.clear(); }

VisualStringStyle TrackTitle::getTrackInfoStringStyle() {
    VisualStringStyle style;
    char fontName[VisualPreferences::kPrefCharValueBufferSize] = {0};
    VisualPreferences::getValue(VisualPreferences::kTrackInfoFont, fontName);
    char usableFontName[VisualFontManager::kFontNameCapacity] = {0};
    VisualFontManager::getUsableFontName(fontName, usableFontName, sizeof(usableFontName));
    style.setFontName(usableFontName);
    style.fontSize = static_cast<double>(VisualPreferences::getValue(VisualPreferences::kTrackInfoFontSize));
    const double red = VisualPreferences::getValue(VisualPreferences::kTrackInfoFontColorRedFloat);
    const double green = VisualPreferences::getValue(VisualPreferences::kTrackInfoFontColorGreenFloat);
    const double blue = VisualPreferences::getValue(VisualPreferences::kTrackInfoFontColorBlueFloat);
    // Plain and premultiplied components get the same values, which agree with each other for an
    // alpha of 1.
    style.fontColor.r = style.fontColor.rPremultiplied = red;
    style.fontColor.g = style.fontColor.gPremultiplied = green;
    style.fontColor.b = style.fontColor.bPremultiplied = blue;
    style.horizontalAlignment = VisualStringStyle::kLeftTextAlignment;
    return style;
}

bool TrackTitle::makeTextureOfTrackInfoString(const VisualString& trackInfoString) {
    VisualStyledString styledString;
    styledString.initWithVisualString(trackInfoString);
    styledString.setStyle(getTrackInfoStringStyle());
    VisualImage image;
    if (!image.initWithStyledString(styledString)) {
        // Without this a failed rendering would leave the previous track's text on the stage. The
        // content size goes to 0 along with the image.
        trackInfoAsset.removeImage();
        trackInfoAsset.getBox()->setContentPixelWidth(0);
        trackInfoAsset.getBox()->setContentPixelHeight(0);
        return false;
    }
    image.applyConvolutionFilter(VisualConvolutionFilter(VisualConvolutionFilter::kBlur, kBoxFilterSide, kBoxFilterSide));
    // Unlike `setTrackInfoImage`, this replaces the image without clearing the asset first, so
    // this method itself ends no fade.
    trackInfoAsset.setImage(image);
    return true;
}

uint16_t TrackTitle::getTrackInfoTextureHeightInPixels() {
    VisualStageBox* box = trackInfoAsset.getBox();
    VisualGraphics* graphics = VisualGraphics::getInstance();
    const VisualCamera& camera = trackInfoAsset.getCamera();
    const uint16_t top = graphics->yCoordToPixel(box->getTopCoord(), camera);
    const uint16_t bottom = graphics->yCoordToPixel(box->getBottomCoord(), camera);
    // The subtraction is made only when top lies above bottom. Rows 80 and 0 give 80; rows 10 and
    // 12 give 0, where the bare cast would turn -2 into 65534.
    return top > bottom ? static_cast<uint16_t>(top - bottom) : 0;
}

void TrackTitle::fade(FadeMode mode) {
    switch (mode) {
        case kFadeInFromCurrentOpacity:
            // The speed is that of the full distance from 0 to 1, not of the distance left. With a
            // preference of 1000 ms, a text already at 0.5 is fully visible after about 500 ms.
            fadeTo(1.0, VisualAnimation::calcSpeed(1.0, preferredMilliseconds(VisualPreferences::kFadeInTimeOnPlayInMS)));
            break;
        case kFadeInFromTransparent:
            fadeFromTo(0.0, 1.0, preferredMilliseconds(VisualPreferences::kFadeInTimeOnPlayInMS));
            break;
        case kPulsate:
            pulsate();
            break;
        case kFadeOutUntilEndOfTrack:
            fadeTo(0.0, VisualAnimation::calcSpeed(1.0, VisualPlayerState::getInstance()->getRemainingAudioTime()));
            break;
        // Only values outside the enum get here. For 4 and 5 the method calls itself once with a
        // mode that has its own case, so the recursion ends there.
        default:
            // Two further values once meant a fade in from the current opacity.
            if (mode == 4 || mode == 5) {
                fade(kFadeInFromCurrentOpacity);
                break;
            }
            writeLogFormat("unhandled FadeMode %d in file: %s (line: %d) [%s])", static_cast<int>(mode), __FILE__,
                           __LINE__, "fade");
            break;
    }
}

// No start value is set, so the fade continues from the present opacity and does not jump. With a
// callback, `userData` must stay valid until the animation dies, which may be long after this call
// returns.
void TrackTitle::fadeTo(double stopValue, double speed, VisualAnimationComponentCallback callback, void* userData) {
    VisualAnimation fadeAnimation(kOpacityAnimatedProperty);
    fadeAnimation.setSpeed(speed);
    fadeAnimation.setLoopMode(kNoLoop, 1);
    fadeAnimation.setStopValue(stopValue);
    if (callback) fadeAnimation.setCallbackToNotifyBeforeDeath(callback, userData);
    trackInfoAsset.addAnimation(fadeAnimation);
}

// Starts at the given value whatever the present opacity is, and takes a fixed duration where
// `fadeTo` takes a speed.
void TrackTitle::fadeFromTo(double startValue, double stopValue, uint32_t durationInMilliseconds) {
    VisualAnimation fadeAnimation(kOpacityAnimatedProperty);
    fadeAnimation.setDurationInMilliseconds(durationInMilliseconds);
    fadeAnimation.setLoopMode(kNoLoop, 1);
    fadeAnimation.setStartValue(startValue, false);
    fadeAnimation.setStopValue(stopValue);
    trackInfoAsset.addAnimation(fadeAnimation);
}

// One swing from 0 to 1 takes the preferred pause fade time, and the mirrored repeat plays the way
// back as well: with 1000 ms a full cycle lasts about two seconds. The count of -1 sets no end.
void TrackTitle::pulsate() {
    VisualAnimation pulse(kOpacityAnimatedProperty);
    pulse.setSpeed(VisualAnimation::calcSpeed(0.0, 1.0, preferredMilliseconds(VisualPreferences::kFadeOutTimeOnPauseInMS)));
    pulse.setStartValue(0.0, true);
    pulse.setStopValue(1.0);
    pulse.setInterpolationType(kSinusoidalInterpolation);
    pulse.setLoopMode(kMirroredRepeat, -1);
    trackInfoAsset.addAnimation(pulse);
}

}  // namespace Orbel
