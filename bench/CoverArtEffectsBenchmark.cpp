// The render step with each moving cover art effect on a 1920 x 1080 offscreen canvas, beside a
// bare OpenGL loop that clears and draws the same geometry: the effect's own vertex chains,
// taken from the stage once it runs, replayed with one texture of the cover.

#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchmarkCover.h"
#include "BenchmarkOffscreenCanvas.h"
#include "BenchmarkStage.h"
#include "CoverArtActor.h"
#include "CoverArtEffectCuboid.h"
#include "CoverArtEffectKaleidoscope.h"
#include "CoverArtEffectVertigo.h"
#include "VisualAnimationQueue.h"
#include "VisualAsset.h"
#include "VisualCamera.h"
#include "VisualDataStore.h"
#include "VisualImage.h"
#include "VisualMainAction.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStageBox.h"
#include "VisualStageControl.h"
#include "VisualTiming.h"

using namespace Orbel;

namespace {

constexpr int32_t kCanvasWidth = 1920;
constexpr int32_t kCanvasHeight = 1080;
constexpr uint32_t kCoverSide = 1000;
/// The display's refresh: each frame moves the stage on by this much play time.
constexpr double kFrameSeconds = 1.0 / 60.0;
/// Frames drawn before measuring: the first ones of a drawing state compile its code.
constexpr int kWarmUpFrames = 10;
const char* const kEffectNames[] = {"Cuboid", "Vertigo", "Kaleidoscope"};

/// Play time that moves only when the benchmark says so, as host messages move it.
double playSeconds = 1000.0;
int readPlayTime(void*, double* seconds) {
    *seconds = playSeconds;
    return 0;
}
void advance(double seconds) {
    playSeconds += seconds;
    VisualTiming::update();
}

/// The effect on the stage with the cover, run until it is in its steady state: faded in, the
/// vertigo stream full.
CoverArtActor* showEffect(const char* effectName) {
    VisualTiming::setTimeSource(readPlayTime, nullptr);
    VisualPreferences::setValue(VisualPreferences::kCoverArtEffectPref, effectName);
    VisualPreferences::storeValues();
    QuorvaneBench::postQuadrantCover(kCoverSide);
    VisualMainAction::renderAction();
    for (int frame = 0; frame < 80; ++frame) {
        advance(0.5);
        VisualMainAction::renderAction();
    }
    return dynamic_cast<CoverArtActor*>(VisualStageControl::getVisualActorByName("COVERART"));
}

void tearDownStage() {
    QuorvaneBench::tearDownStage();
    VisualTiming::setTimeSource(nullptr, nullptr);
    VisualTiming::dispose();
}

// What the bare loop replays: every polygon the effect draws, in drawing order.
struct Corner {
    GLdouble x, y, z, s, t, r, g, b, a;
};
using Polygon = std::vector<Corner>;

struct Geometry {
    bool perspective = false;
    double left = 0, right = 0, bottom = 0, top = 0, nearPos = 0, farPos = 0;
    double cubeDepthShift = 0.0;
    double cubeAngle = 0.0;
    std::vector<Polygon> polygons;  // for the cube: the six faces, drawn twice
};

Polygon polygonOf(const VertexChain& chain) {
    Polygon polygon;
    for (const VisualVertex* vertex : chain) {
        const RGBAColor& c = vertex->vertexColor;
        polygon.push_back({vertex->vertexPosition.x, vertex->vertexPosition.y, vertex->vertexPosition.z,
                           vertex->relativeTexCoordPosition.s, vertex->relativeTexCoordPosition.t, c.rPremultiplied,
                           c.gPremultiplied, c.bPremultiplied, c.aPremultiplied});
    }
    return polygon;
}

void addChains(VisualAsset& asset, Geometry& geometry) {
    VisualStageBox* box = asset.getBox();
    box->updateIfNeeded();
    for (unsigned long index = 0; index < box->getNumberOfVertexChains(); ++index)
        if (const VertexChain* chain = box->getVertexChain(index)) geometry.polygons.push_back(polygonOf(*chain));
}

void takeCamera(const VisualCamera& camera, Geometry& geometry) {
    geometry.perspective = camera.getProjectionType() == kPerspective;
    geometry.left = camera.getMaxLeftCoord();
    geometry.right = camera.getMaxRightCoord();
    geometry.bottom = camera.getMaxBottomCoord();
    geometry.top = camera.getMaxTopCoord();
    geometry.nearPos = camera.getMaxNearPos();
    geometry.farPos = camera.getMaxFarPos();
}

Geometry geometryOf(CoverArtActor& actor, int effect) {
    Geometry geometry;
    VisualAsset& cover = actor.getAsset();
    switch (effect) {
        case 0: {
            const auto& cuboid = dynamic_cast<const CoverArtEffectCuboid&>(actor.getCoverArtEffect());
            takeCamera(cover.getCamera(), geometry);
            geometry.cubeDepthShift = -0.5 * (geometry.farPos - geometry.nearPos) - geometry.nearPos;
            geometry.cubeAngle = cuboid.getRotationAngle();
            addChains(cover, geometry);
            break;
        }
        case 1: {
            const auto& vertigo = dynamic_cast<const CoverArtEffectVertigo&>(actor.getCoverArtEffect());
            takeCamera(cover.getCamera(), geometry);
            for (const auto& particle : vertigo.getParticles()) addChains(*particle.asset, geometry);
            break;
        }
        default: {
            const auto& kaleidoscope = dynamic_cast<const CoverArtEffectKaleidoscope&>(actor.getCoverArtEffect());
            takeCamera(kaleidoscope.getTiles().front()->getCamera(), geometry);
            for (const auto& tile : kaleidoscope.getTiles()) addChains(*tile, geometry);
            break;
        }
    }
    return geometry;
}

void drawPolygon(const Polygon& polygon) {
    glBegin(GL_POLYGON);
    for (const Corner& c : polygon) {
        glColor4d(c.r, c.g, c.b, c.a);
        glTexCoord2d(c.s, c.t);
        glVertex3d(c.x, c.y, c.z);
    }
    glEnd();
}

}  // namespace

static void BM_RenderStepWithEffect(benchmark::State& state) {
    QuorvaneBench::ConfigFolder folder;
    QuorvaneBench::OffscreenCanvas canvas(kCanvasWidth, kCanvasHeight);
    if (!canvas.ready) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    const bool accents = state.range(1) != 0;
    const bool beatsEveryFrame = state.range(1) == 2;
    int frame = 0;
    QuorvaneBench::setBeatAccents(accents);
    if (!showEffect(kEffectNames[state.range(0)])) {
        state.SkipWithError("no cover art actor");
        return;
    }
    for (int frame = 0; frame < kWarmUpFrames; ++frame) {
        advance(kFrameSeconds);
        VisualMainAction::renderAction();
        glFinish();
    }
    for (auto _ : state) {
        QuorvaneBench::beatIfAccented(accents, frame++, beatsEveryFrame);
        advance(kFrameSeconds);
        VisualMainAction::renderAction();
        glFinish();
    }
    QuorvaneBench::countFrames(state);
    const char* accentLabel = beatsEveryFrame ? " with a beat every frame" : " with beat accents";
    state.SetLabel(std::string(kEffectNames[state.range(0)]) + (accents ? accentLabel : ""));
    tearDownStage();
}
// accents 1: a beat every 30 frames (120 BPM at 60 Hz); 2: a beat every frame, the accent near
// its top all the time.
BENCHMARK(BM_RenderStepWithEffect)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->ArgNames({"effect", "accents"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: clear, the same polygons with one texture of the cover, blended, finish.
static void BM_BareEffectGeometry(benchmark::State& state) {
    QuorvaneBench::ConfigFolder folder;
    QuorvaneBench::OffscreenCanvas canvas(kCanvasWidth, kCanvasHeight);
    if (!canvas.ready) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    const int effect = static_cast<int>(state.range(0));
    CoverArtActor* actor = showEffect(kEffectNames[effect]);
    if (!actor) {
        state.SkipWithError("no cover art actor");
        return;
    }
    const Geometry geometry = geometryOf(*actor, effect);
    tearDownStage();

    const GLuint texture = QuorvaneBench::uploadQuadrantTexture(kCoverSide);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (geometry.perspective) {
        glFrustum(geometry.left, geometry.right, geometry.bottom, geometry.top, geometry.nearPos, geometry.farPos);
    } else {
        glOrtho(geometry.left, geometry.right, geometry.bottom, geometry.top, geometry.nearPos, geometry.farPos);
    }
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const bool cube = effect == 0;
    double angle = geometry.cubeAngle;
    auto drawFrame = [&]() {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        if (cube) {
            angle += 360.0 / 54000.0 * kFrameSeconds * 1000.0;
            glEnable(GL_DEPTH_TEST);
            glTranslated(0.0, 0.0, geometry.cubeDepthShift);
            glRotated(angle, 0.0, 1.0, 0.0);
            glRotated(angle, 1.0, 1.0, 1.0);
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            for (const Polygon& polygon : geometry.polygons) drawPolygon(polygon);
            glCullFace(GL_BACK);
            for (const Polygon& polygon : geometry.polygons) drawPolygon(polygon);
            glDisable(GL_CULL_FACE);
            glDisable(GL_DEPTH_TEST);
        } else {
            for (const Polygon& polygon : geometry.polygons) drawPolygon(polygon);
        }
        glFinish();
    };
    for (int frame = 0; frame < kWarmUpFrames; ++frame) drawFrame();
    for (auto _ : state) drawFrame();
    glDeleteTextures(1, &texture);
    QuorvaneBench::countFrames(state);
    state.SetLabel(kEffectNames[effect]);
}
BENCHMARK(BM_BareEffectGeometry)->DenseRange(0, 2)->ArgName("effect")->Unit(benchmark::kMillisecond)->UseRealTime();
