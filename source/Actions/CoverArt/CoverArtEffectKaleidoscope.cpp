#include "CoverArtEffectKaleidoscope.h"

#include "CoverArtActor.h"
#include "VisualActorGraphics.h"
#include "VisualAnimation.h"
#include "VisualAnimationQueue.h"
#include "VisualAsset.h"
#include "VisualCamera.h"
#include "VisualImage.h"
#include "VisualInterpolation.h"
#include "VisualPreferences.h"
#include "VisualStageBox.h"
#include "VisualStagePosition.h"
#include "VisualTiming.h"

namespace Orbel {

namespace {

constexpr const char* kDriftTimingName = "KaleidoscopeTextureMovement";
/// On a beat the pattern swells by this share and twists by this angle about the canvas's
/// centre, as if the kaleidoscope were jolted.
constexpr double kBeatSwell = 0.06;
constexpr double kBeatTwistInDegrees = 4.0;
/// A tile is a square box of half the canvas's shorter side: a hexagon of width 1.0.
constexpr double kTileScaleFactor = 0.5;
constexpr double kOpacityOnPause = 0.15;

// The drift's direction, shared by every kaleidoscope of the process so that a new one carries on.
bool forwardX = false;
bool forwardY = false;
TexCoord texCoordMovement = {0.0, 0.0};

/// One axis of the drift: away from an edge the cut-out would cross, else on in its direction.
double nextStepOnAxis(double minimum, double maximum, double delta, bool& forward) {
    if (maximum + delta > 1.0) forward = true;
    if (minimum - delta < 0.0) {
        forward = false;
        return delta;
    }
    return forward ? -delta : delta;
}

}  // namespace

CoverArtEffectKaleidoscope::CoverArtEffectKaleidoscope(CoverArtActor* coverArtActor) : CoverArtEffect(coverArtActor) {
    effectType = kCoverArtEffectKaleidoscope;
}

CoverArtEffectKaleidoscope::~CoverArtEffectKaleidoscope() = default;

// Layout

void CoverArtEffectKaleidoscope::reshape(VisualAsset& coverArtAsset) {
    if (!canvasHasPixels()) return;
    coverArtAsset.setScaleFactor(1.0);
    placeCentredAndFitting(coverArtAsset);
    VisualCamera camera;
    camera.setOrthographicProjection();
    coverArtAsset.setCamera(camera);
    coverArtAsset.getBox()->removeAllVertexChains();  // the cover itself draws nothing
    kaleidoscopeAssets.clear();
    if (!coverArtAsset.hasImage()) return;
    buildTiles(coverArtAsset);
}

void CoverArtEffectKaleidoscope::buildTiles(VisualAsset& coverArtAsset) {
    // The tiles are placed by their offsets from the centre, the whole canvas open to them.
    VisualStagePosition position = coverArtAsset.getPosition();
    position.minMarginTop = position.minMarginLeft = position.minMarginBottom = position.minMarginRight = 0.0;

    // The centre tile shows the honeycomb's spacing: hexagon corners 0, 1, 3 and 5.
    addTile(coverArtAsset, position, 0.0, 0.0);
    VisualStageBox* box = kaleidoscopeAssets.front()->getBox();
    const double w = box->getCoordWidth();
    const double h = box->getCoordHeight();
    const Point3D centre{0.5, 0.5, 0.0};
    auto cornerX = [&](unsigned k) {
        return box->getLeftCoord() + w * VisualActorGraphics::getCirclePoint(k, numberOfTriangles, hexagonRadius, centre).x;
    };
    const double corner1Y =
        box->getBottomCoord() + h * VisualActorGraphics::getCirclePoint(1, numberOfTriangles, hexagonRadius, centre).y;
    const double columnStep = cornerX(0) - cornerX(3) - cornerX(5);
    const double rowStep = 2.0 * corner1Y;
    const double oddColumnShift = -corner1Y;
    if (!(columnStep > 0.0) || !(rowStep > 0.0)) return;

    // One quadrant of the honeycomb, mirrored into the other three.
    const VisualCamera& camera = coverArtAsset.getCamera();
    for (unsigned column = 0;; ++column) {
        const double x = column * columnStep;
        if (!(camera.getMaxRightCoord() > x - w / 2.0)) break;
        for (double y = (column % 2 == 0) ? 0.0 : oddColumnShift; y + h / 2.0 > camera.getMaxBottomCoord(); y -= rowStep) {
            if (x == 0.0 && y == 0.0) continue;
            addTile(coverArtAsset, position, x, y);
            if (y != 0.0) addTile(coverArtAsset, position, x, -y);
            if (x != 0.0) {
                addTile(coverArtAsset, position, -x, -y);
                if (y != 0.0) addTile(coverArtAsset, position, -x, y);
            }
        }
    }
}

void CoverArtEffectKaleidoscope::addTile(VisualAsset& coverArtAsset, const VisualStagePosition& position, double x,
                                         double y) {
    // The tiles draw with the cover's own image: a copy of it in each of some forty tiles would
    // cost a texture each and halve the frame rate at full HD.
    auto tile = std::make_unique<VisualAsset>();
    // A fade of the cover that is under way continues on the tile.
    VisualAnimationQueue::copyAnimationsFromAssetToAsset(coverArtAsset, *tile);
    VisualStagePosition tilePosition = position;
    tilePosition.horizontalCoordOffset = x;
    tilePosition.verticalCoordOffset = y;
    tile->setPosition(tilePosition);
    VisualStageBox* box = tile->getBox();
    // Square, whatever the cover's shape: the hexagon is cut from the cover's width.
    const auto side = static_cast<unsigned long>(coverArtAsset.getImage()->getWidth());
    box->setContentPixelWidth(side);
    box->setContentPixelHeight(side);
    tile->setScaleFactor(kTileScaleFactor);
    box->removeAllVertexChains();
    addKaleidoscopeTriangles(*tile);
    placeTexCoordsOnCover(*tile, *coverArtAsset.getImage());
    const double opacity = coverArtAsset.getOpacityValue();
    tile->setOpacityValue(opacity);
    // A copied fade starts its pass anew; it carries on from the cover's opacity instead, or every
    // reshape during a fade would flash the tiles back to the fade's start.
    if (auto* fade = dynamic_cast<VisualAnimation*>(tile->getAnimation(kOpacityAnimatedProperty)))
        fade->setCurrentValue(opacity);
    kaleidoscopeAssets.push_back(std::move(tile));
}

void CoverArtEffectKaleidoscope::placeTexCoordsOnCover(VisualAsset& tile, const VisualImage& image) {
    VisualStageBox* box = tile.getBox();
    for (unsigned long index = 0; index < box->getNumberOfVertexChains(); ++index) {
        VertexChain* chain = box->getVertexChain(index);
        if (!chain) continue;
        for (VisualVertex* vertex : *chain) {
            vertex->texCoordPosition = {vertex->relativeTexCoordPosition.s * image.getLogicalWidth(),
                                        vertex->relativeTexCoordPosition.t * image.getLogicalHeight()};
        }
    }
}

void CoverArtEffectKaleidoscope::addKaleidoscopeTriangles(VisualAsset& tile) {
    const double c = 0.5 * triangleTexCoordWidthS + triangleTexCoordLeftS;
    const double rightS = triangleTexCoordLeftS + triangleTexCoordWidthS;
    const Point3D centre{c, c, 0.0};
    VisualStageBox* box = tile.getBox();
    for (unsigned k = 0; k < numberOfTriangles; ++k) {
        const Point3D from = VisualActorGraphics::getCirclePoint(k, numberOfTriangles, hexagonRadius, centre);
        const Point3D to = VisualActorGraphics::getCirclePoint(k + 1, numberOfTriangles, hexagonRadius, centre);
        // Neighbours share an edge with the same texture coordinates: each is the other's mirror image.
        const bool even = k % 2 == 0;
        VisualItemIdentifier chain;
        box->initializeVertexChain(chain);
        box->addVertexToChain(chain, box->createVertex(c, c, 0.0, c, triangleTexCoordApexT, white));
        box->addVertexToChain(chain, box->createVertex(from.x, from.y, 0.0, even ? triangleTexCoordLeftS : rightS,
                                                       triangleTexCoordBaseT, white));
        box->addVertexToChain(chain, box->createVertex(to.x, to.y, 0.0, even ? rightS : triangleTexCoordLeftS,
                                                       triangleTexCoordBaseT, white));
    }
}

// Drift

TexCoord CoverArtEffectKaleidoscope::getNextKaleidoscopeMovement(TexCoord min, TexCoord max,
                                                                 const VisualAsset& coverArtAsset) {
    const double step = coverArtAsset.hasImage() ? kMaxDriftStep : 0.0;
    const double dx = VisualInterpolation::getRandomValue() * step;
    const double dy = VisualInterpolation::getRandomValue() * step;
    return {nextStepOnAxis(min.s, max.s, dx, forwardX), nextStepOnAxis(min.t, max.t, dy, forwardY)};
}

void CoverArtEffectKaleidoscope::updateKaleidoscopeTexCoordPositions(const VisualAsset& coverArtAsset) {
    if (kaleidoscopeAssets.empty()) return;
    if (VisualTiming::getElapsedMilliSecsSinceReset(kDriftTimingName) < kDriftIntervalInMilliseconds) return;
    VisualStageBox* first = kaleidoscopeAssets.front()->getBox();
    const TexCoord min{first->getMinSRelTexCoord(), first->getMinTRelTexCoord()};
    const TexCoord max{first->getMaxSRelTexCoord(), first->getMaxTRelTexCoord()};
    texCoordMovement = getNextKaleidoscopeMovement(min, max, coverArtAsset);
    VisualTiming::resetTimestamp(kDriftTimingName);
    for (auto& tile : kaleidoscopeAssets) {
        VisualStageBox* box = tile->getBox();
        for (unsigned long index = 0; index < box->getNumberOfVertexChains(); ++index) {
            VertexChain* chain = box->getVertexChain(index);
            if (!chain) continue;
            for (VisualVertex* vertex : *chain) {
                const TexCoord& relative = vertex->relativeTexCoordPosition;
                vertex->setRelativeTexCoordPosition(
                    {relative.s + texCoordMovement.s, relative.t + texCoordMovement.t});
            }
        }
        if (coverArtAsset.hasImage()) placeTexCoordsOnCover(*tile, *coverArtAsset.getImage());
        box->setDirty();
    }
}

// Drawing, images and fades

void CoverArtEffectKaleidoscope::show(VisualAsset& coverArtAsset) {
    const VisualImage* image = coverArtAsset.getImage();
    if (!image) return;
    updateKaleidoscopeTexCoordPositions(coverArtAsset);
    if (!kaleidoscopeAssets.empty() && !beatAccent.isAtRest()) {
        const VisualCamera& camera = kaleidoscopeAssets.front()->getCamera();
        const double centreX = (camera.getMaxLeftCoord() + camera.getMaxRightCoord()) / 2.0;
        const double centreY = (camera.getMaxTopCoord() + camera.getMaxBottomCoord()) / 2.0;
        VisualActorGraphics::translateMatrix(centreX, centreY, 0.0);
        VisualActorGraphics::rotateMatrix(kBeatTwistInDegrees * getBeatAccentLevel(), 0.0, 0.0, 1.0);
        VisualActorGraphics::translateMatrix(-centreX, -centreY, 0.0);
        swellAbout(centreX, centreY, kBeatSwell);
    }
    if (kaleidoscopeAssets.empty()) return;
    // The tiles' cameras are alike: one projection, and every triangle of every tile in one
    // drawing state, which the renderer takes as one batch.
    kaleidoscopeAssets.front()->getCamera().activate();
    std::vector<const VertexChain*> triangles;
    for (auto& tile : kaleidoscopeAssets) {
        VisualStageBox* box = tile->getBox();
        box->updateIfNeeded();
        const std::vector<const VertexChain*> chains = box->getVertexChains();
        triangles.insert(triangles.end(), chains.begin(), chains.end());
    }
    image->draw(triangles);
}

void CoverArtEffectKaleidoscope::setAlbumCoverArtWorkImage(const VisualImage& image) {
    // Tiles are made with the cover's image when the effect lays out.
    if (!image.isEmpty()) return;
    for (auto& tile : kaleidoscopeAssets) tile->clear();
}

void CoverArtEffectKaleidoscope::clear() {
    setAlbumCoverArtWorkImage(VisualImage());
    kaleidoscopeAssets.clear();
}

void CoverArtEffectKaleidoscope::fadeTiles(VisualAnimation& fade) {
    for (auto& tile : kaleidoscopeAssets) {
        // Each tile starts its own copy from its own opacity.
        VisualAnimation tileFade(fade);
        tile->addAnimation(tileFade);
    }
}

void CoverArtEffectKaleidoscope::fadeFromTo(double from, double to, uint32_t durationInMilliseconds) {
    VisualAnimation fade(kOpacityAnimatedProperty);
    fade.setStartValue(from, false);
    fade.setStopValue(to);
    fade.setDurationInMilliseconds(durationInMilliseconds);
    fadeTiles(fade);
}

void CoverArtEffectKaleidoscope::fadeTo(double to, double speed) {
    VisualAnimation fade(kOpacityAnimatedProperty);
    fade.setStopValue(to);
    fade.setSpeed(speed);
    fadeTiles(fade);
}

void CoverArtEffectKaleidoscope::handlePause() {
    fadeTo(kOpacityOnPause, VisualAnimation::calcSpeed(1.0, preferredDuration(VisualPreferences::kFadeOutTimeOnPauseInMS)));
}

void CoverArtEffectKaleidoscope::handleResume() {
    fadeTo(CoverArtActor::getFullOpacity(),
           VisualAnimation::calcSpeed(1.0, preferredDuration(VisualPreferences::kFadeInTimeOnResumeInMS)));
}

}  // namespace Orbel
