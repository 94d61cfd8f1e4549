/*
 * Draws the cover as a sheared grid of textured quads under a perspective camera, then a row of
 * solid colour bars over it under an orthographic one. A new image drops the old bars and requests
 * a histogram; its result comes back through handleMessage, which builds the new bars. The grid is
 * built in reshape alone, so a reshape with a real canvas has to come before the picture has quads
 * to show. The colour values are kept apart from the bars' vertices, and reshape uses them to
 * rebuild the bars. The bars' total pixel width also tells show how much of the picture it can
 * clip away.
 */
#include "CoverArtEffectPlasma.h"

#include <cmath>

#include "CoverArtActor.h"
#include "VisualActorGraphics.h"
#include "VisualCamera.h"
#include "VisualCanvasDevice.h"
#include "VisualColorTools.h"
#include "VisualImage.h"
#include "VisualStageBox.h"
#include "VisualStagePosition.h"

namespace Orbel {

namespace {

constexpr double kNearPosition = 8.0;
/// On a beat the plasma and its colour bars swell by this share.
constexpr double kBeatSwell = 0.05;
// Side of one quad in box and texture units: 1 / 20 = 0.05.
constexpr double kCellSize = 1.0 / CoverArtEffectPlasma::kGridSize;
/// How much further right each row starts than the one above, times its row number.
constexpr double kRowShift = 0.005;

}  // namespace

// Starts with the actor's current picture if it has one. Bars are not made here: they follow with
// the histogram message.
CoverArtEffectPlasma::CoverArtEffectPlasma(CoverArtActor* coverArtActor) : CoverArtEffect(coverArtActor) {
    effectType = kCoverArtEffectPlasma;
    if (coverArtActor && coverArtActor->getAsset().hasImage()) {
        plasmaAsset.setImage(*coverArtActor->getAsset().getImage());
        // The copy keeps the picture's identifier, so the result is known as the cover's.
        plasmaAsset.getImage()->createHistogram();
    }
}

// The chains hold raw pointers, so the vertices must be deleted explicitly.
CoverArtEffectPlasma::~CoverArtEffectPlasma() { deleteHistogramVertexChains(); }

void CoverArtEffectPlasma::reshape(VisualAsset&) {
    const PixelRect canvas = VisualCanvasDevice::getCurrent().getCanvasPixelRect();
    // Without canvas pixels the previous grid and bars stay as they are.
    if (canvas.width == 0 || canvas.height == 0) return;

    VisualStagePosition position = plasmaAsset.getPosition();
    position.reset();
    position.horizontalAlignment = kCenteredHorizontally;
    position.verticalAlignment = kTopAligned;
    plasmaAsset.getBox()->setScalingBehaviour(kApplySizeLimits);
    // Equal minimum and maximum pin the box to the full canvas on both axes.
    position.minWidth = position.maxWidth = position.minHeight = position.maxHeight = 100.0;
    position.minWidthUnit = position.maxWidthUnit = position.minHeightUnit = position.maxHeightUnit = kPercent;
    plasmaAsset.setPosition(position);

    VisualCamera camera;
    camera.setPerspectiveProjection(kNearPosition);
    plasmaAsset.setCamera(camera);
    plasmaAsset.updateCoords();
    buildGrid();
    // The bars span the new canvas.
    if (!histogramValues.empty()) {
        // createHistogramVertexChains assigns to histogramValues, so it gets a separate copy
        // rather than a reference to the member it overwrites.
        const std::vector<PixelColorHistogramValue> values = histogramValues;
        createHistogramVertexChains(values);
    }
}

// Works down each column from the top edge. The shift adds up: row 1 moves the lower edge by
// 0.005, row 2 by another 0.010, and after row 20 the total is 0.005 * 210 = 1.05 box widths. It
// depends on the row alone, so neighbouring columns still share their edges, while the texture
// coordinates stay on the regular grid.
void CoverArtEffectPlasma::buildGrid() {
    VisualStageBox* box = plasmaAsset.getBox();
    box->removeAllVertexChains();
    const RGBAColor white = makeRGBAColor(1.0, 1.0, 1.0, 1.0);
    for (int column = 0; column < kGridSize; ++column) {
        const double sLeft = column * kCellSize, sRight = (column + 1) * kCellSize;
        double x = column * kCellSize, y = 1.0, t = 1.0;
        for (int row = 1; row <= kGridSize; ++row) {
            // Each row lies further right than the one above: the picture bends.
            const double shiftedX = x + row * kRowShift;
            // Each quad has its own chain and identifier, 400 in all.
            const VisualItemIdentifier quad;
            box->initializeVertexChain(quad);
            box->addVertexToChain(quad, box->createVertex(x, y, 0.0, sLeft, t, white));
            box->addVertexToChain(quad, box->createVertex(shiftedX, y - kCellSize, 0.0, sLeft, t - kCellSize, white));
            box->addVertexToChain(quad,
                                  box->createVertex(shiftedX + kCellSize, y - kCellSize, 0.0, sRight, t - kCellSize, white));
            box->addVertexToChain(quad, box->createVertex(x + kCellSize, y, 0.0, sRight, t, white));
            x = shiftedX;
            y -= kCellSize;
            t -= kCellSize;
        }
    }
}

// Replaces all bars and remembers the values for the next reshape. The new vertices belong to
// histogramVertexChains until deleteHistogramVertexChains frees them.
std::size_t CoverArtEffectPlasma::createHistogramVertexChains(const std::vector<PixelColorHistogramValue>& values) {
    deleteHistogramVertexChains();
    histogramValues = values;
    VisualCamera camera;
    camera.setOrthographicProjection();
    const double top = camera.getMaxTopCoord(), bottom = camera.getMaxBottomCoord();
    double x = camera.getMaxLeftCoord();
    barsPixelWidth = 0;
    for (const PixelColorHistogramValue& value : values) {
        // 100 percent is kBarRowWidthInPixels, in whole pixels.
        const double share = std::fmin(std::fmax(value.percentage, 0.0), 100.0);
        // The fraction is cut off: 12.5 percent gives 75 pixels, 0.1 percent gives 0.6 and so 0.
        // Such a bar has no width but still gets a chain, so the number of bars equals the number
        // of values. The clamp above keeps the cast within 0 to 600.
        const auto pixels = static_cast<unsigned short>(share * kBarRowWidthInPixels / 100.0);
        const double width = VisualActorGraphics::yPixelToCoord(pixels, camera);
        const RGBAColor color = VisualColorTools::getVertexColor(value.pixelColor);
        histogramVertexChains.push_back({new VisualVertex(Point3D{x, bottom, 0.0}, color),
                                         new VisualVertex(Point3D{x + width, bottom, 0.0}, color),
                                         new VisualVertex(Point3D{x + width, top, 0.0}, color),
                                         new VisualVertex(Point3D{x, top, 0.0}, color)});
        x += width;
        barsPixelWidth += pixels;
    }
    return values.size();
}

// Leaves histogramValues alone, so the bars can be built again; a caller that changes the picture
// has to clear them itself. The width goes back to 0 together with the chains, as
// pictureRectBesideBars relies on both.
void CoverArtEffectPlasma::deleteHistogramVertexChains() {
    for (std::vector<VisualVertex*>& chain : histogramVertexChains)
        for (VisualVertex* vertex : chain) delete vertex;
    histogramVertexChains.clear();
    barsPixelWidth = 0;
}

void CoverArtEffectPlasma::show(VisualAsset&) {
    if (plasmaAsset.hasImage()) {
        swellAboutCentreOf(plasmaAsset, kBeatSwell);
        // The bars are drawn over the picture's left part from top to bottom, unblended: the
        // picture there would never show. At rest only, where nothing swells the two apart.
        const BottomLeftPositionedPixelRect uncovered = pictureRectBesideBars();
        const bool clipped = uncovered.pixelRect.width > 0 && beatAccent.isAtRest();
        if (clipped) VisualActorGraphics::setClippingRect(uncovered);
        plasmaAsset.draw();
        // Clipping must end before the bars are drawn, because they lie in the part it cuts off.
        if (clipped) VisualActorGraphics::disableClipping();
    }
    if (histogramVertexChains.empty()) return;
    VisualCamera camera;
    camera.setOrthographicProjection();
    // The bars start from a fresh matrix, so the picture's swell is not applied to them a second
    // time.
    VisualActorGraphics::resetModelViewMatrix();
    swellAbout((camera.getMaxLeftCoord() + camera.getMaxRightCoord()) / 2.0,
               (camera.getMaxTopCoord() + camera.getMaxBottomCoord()) / 2.0, kBeatSwell);
    for (const std::vector<VisualVertex*>& chain : histogramVertexChains)
        VisualActorGraphics::drawVertexChain(chain, kGL_QUADS, kKeepBlendState);
}

// With bars 600 pixels wide on a canvas of 1920, the rectangle starts at column 599 and is 1321
// wide. A width of 0 tells show to draw unclipped; that is the answer without bars, with bars
// under 2 pixels, where nothing could be saved and 0 - 1 would wrap around, and with bars that
// reach past the canvas.
BottomLeftPositionedPixelRect CoverArtEffectPlasma::pictureRectBesideBars() const {
    BottomLeftPositionedPixelRect rect{};
    if (histogramVertexChains.empty() || barsPixelWidth < 2) return rect;
    const uint64_t canvasWidth = VisualActorGraphics::getCanvasPixelWidth();
    // One column under the bars' edge stays drawn: where the edge falls, either may own it.
    const uint64_t firstColumn = barsPixelWidth - 1;
    if (firstColumn >= canvasWidth) return rect;
    rect.bottomLeftPixel = {firstColumn, 0};
    rect.pixelRect = {canvasWidth - firstColumn, VisualActorGraphics::getCanvasPixelHeight()};
    return rect;
}

// The old bars and their values go first, since they describe the previous picture; otherwise a
// reshape before the new histogram arrives would bring them back.
void CoverArtEffectPlasma::setAlbumCoverArtWorkImage(const VisualImage& image) {
    deleteHistogramVertexChains();
    histogramValues.clear();
    if (image.isEmpty()) {
        plasmaAsset.removeImage();
    } else {
        plasmaAsset.setImage(image);
    }
    if (plasmaAsset.hasImage()) plasmaAsset.getImage()->createHistogram();
}

void CoverArtEffectPlasma::clear() {
    setAlbumCoverArtWorkImage(VisualImage());
    deleteHistogramVertexChains();
}

// The pointer is cast unchecked, so the sender must pass exactly this vector type. The values are
// copied, so the vector need only live for the call; an empty one just removes the bars.
void CoverArtEffectPlasma::handleMessage(CoverArtEffectMessage message, void* pointer) {
    if (message != kEffectHistogramCompleted || !pointer) return;
    createHistogramVertexChains(*static_cast<const std::vector<PixelColorHistogramValue>*>(pointer));
}

}  // namespace Orbel
