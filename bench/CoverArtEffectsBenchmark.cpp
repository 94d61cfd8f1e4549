// Every cover art effect's render step beside its own bare OpenGL loop drawing the same picture,
// at 1280 x 720 and 1920 x 1080 on an offscreen canvas (Mesa's software renderer), with a
// 1000 x 1000 cover.
//
// The bare loop replays what the effect drew in its last frame of the render step: the same
// polygons with the same texture, colours, matrices and blending (for the Flag the same NURBS
// surface, tessellated by GLU every frame as its control points change), set up with the fewest
// state changes plain immediate-mode OpenGL needs. The counter differingPixels is the share (in
// percent) of pixels in which the bare loop's first frame differs from the render step's frame
// it replays: 0 shows that the two draw the same picture.
//
// Time is the wall time of a frame; CPU is the processor time of the whole process in a frame,
// Mesa's rasterizer threads included, which a busy machine disturbs less than the wall time.
// BM_RenderStepWithBeats repeats the render step at 1920 x 1080 with beat accents: a beat every
// 30 frames, i.e. 120 BPM at 60 Hz (accents:1), and a beat every frame (accents:2).
//
// Run: build/bench/CoverArtEffectsBenchmark --benchmark_repetitions=5
//          --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// scripts/measure-effects.sh prints the medians as the table of docs/effects.md.

#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkCover.h"
#include "BenchmarkOffscreenCanvas.h"
#include "BenchmarkStage.h"
#include "CoverArtActor.h"
#include "CoverArtEffectCuboid.h"
#include "CoverArtEffectFlag.h"
#include "CoverArtEffectKaleidoscope.h"
#include "CoverArtEffectPlasma.h"
#include "CoverArtEffectVertigo.h"
#include "VisualAsset.h"
#include "VisualCamera.h"
#include "VisualGraphics.h"
#include "VisualImage.h"
#include "VisualMainAction.h"
#include "VisualNurbs.h"
#include "VisualPreferences.h"
#include "VisualStageBox.h"
#include "VisualStageControl.h"
#include "VisualTextureContainer.h"
#include "VisualThreadingManager.h"
#include "VisualTiming.h"

using namespace Orbel;

namespace {

constexpr uint32_t kCoverSide = 1000;
/// The display's refresh: each measured frame moves the stage on by this much play time.
constexpr double kFrameSeconds = 1.0 / 60.0;
/// Frames of 2 s of play before measuring: the cover faded in, the vertigo stream full, the
/// first drawing states compiled by the renderer.
constexpr int kSettlingFrames = 20;
constexpr double kSettlingStepSeconds = 2.0;
const char* const kEffectNames[] = {"None", "Flag", "Cuboid", "Kaleidoscope", "Vertigo", "Plasma", "Slide"};
enum EffectIndex { kNone, kFlag, kCuboid, kKaleidoscope, kVertigo, kPlasma, kSlide };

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

void renderFrame() {
    advance(kFrameSeconds);
    VisualMainAction::renderAction();
    glFinish();
}

/// The stage with the effect showing the cover, settled: faded in, Plasma's bars arrived.
CoverArtActor* showEffect(int effect) {
    VisualTiming::setTimeSource(readPlayTime, nullptr);
    VisualPreferences::setValue(VisualPreferences::kCoverArtEffectPref, kEffectNames[effect]);
    VisualPreferences::storeValues();
    QuorvaneBench::postQuadrantCover(kCoverSide);
    VisualMainAction::renderAction();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (VisualThreadingManager::getNumberOfCurrentlyRunningThreads() > 0 &&
           std::chrono::steady_clock::now() < deadline) {
        VisualThreadingManager::update();
        std::this_thread::yield();
    }
    for (int frame = 0; frame < kSettlingFrames; ++frame) {
        advance(kSettlingStepSeconds);
        VisualMainAction::renderAction();
    }
    renderFrame();
    auto* actor = dynamic_cast<CoverArtActor*>(VisualStageControl::getVisualActorByName("COVERART"));
    if (!actor || actor->getCoverArtEffect().getEffectType() != CoverArtEffect::getEffectTypeByName(kEffectNames[effect]))
        return nullptr;
    return actor;
}

void tearDownStage() {
    QuorvaneBench::tearDownStage();
    VisualTiming::setTimeSource(nullptr, nullptr);
    VisualTiming::dispose();
}

int32_t widthOf(int64_t height) { return static_cast<int32_t>(height * 16 / 9); }

std::string labelOf(const benchmark::State& state) {
    return std::string(kEffectNames[state.range(0)]) + " " + std::to_string(widthOf(state.range(1))) + "x" +
           std::to_string(state.range(1));
}

// What the bare loop replays.

struct Corner {
    GLdouble x, y, z, s, t, r, g, b, a;
};
using Polygon = std::vector<Corner>;

struct Projection {
    bool perspective = false;
    double left = 0, right = 0, bottom = 0, top = 0, nearPos = 0, farPos = 0;
};

/// Polygons drawn in one state: textured with one texture (or plain colours), blended or not.
struct Layer {
    Projection projection;
    GLenum target = 0;  ///< 0: no texture
    GLuint texture = 0;
    bool blend = false;
    GLenum primitive = GL_POLYGON;
    std::vector<Polygon> polygons;
};

/// The cube's turn, the Flag's surface and material; the rest is layers.
struct Picture {
    std::vector<Layer> layers;
    bool cube = false;
    double cubeDepthShift = 0.0, cubeAngle = 0.0;
    bool flag = false;
    std::vector<float> flagPoints, flagTexturePoints;
    double flagMaterial = 0.0;
    RGBAColor background;
};

Projection projectionOf(const VisualCamera& camera) {
    return {camera.getProjectionType() == kPerspective, camera.getMaxLeftCoord(), camera.getMaxRightCoord(),
            camera.getMaxBottomCoord(), camera.getMaxTopCoord(), camera.getMaxNearPos(), camera.getMaxFarPos()};
}

Polygon polygonOf(const VertexChain& chain, bool textured) {
    Polygon polygon;
    for (const VisualVertex* vertex : chain) {
        const RGBAColor& c = vertex->vertexColor;
        const TexCoord& texCoord = textured ? vertex->texCoordPosition : TexCoord{0.0, 0.0};
        polygon.push_back({vertex->vertexPosition.x, vertex->vertexPosition.y, vertex->vertexPosition.z, texCoord.s,
                           texCoord.t, c.rPremultiplied, c.gPremultiplied, c.bPremultiplied, c.aPremultiplied});
    }
    return polygon;
}

/// The asset's chains as the asset draws them: textured with its image (or the given one).
Layer layerOf(VisualAsset& asset, const VisualImage* image = nullptr) {
    Layer layer;
    layer.projection = projectionOf(asset.getCamera());
    if (!image) image = asset.getImage();
    if (image && image->getTextureContainer()) {
        const VisualTextureContainer& texture = *image->getTextureContainer();
        layer.target = texture.getUseRectExtension() ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
        layer.texture = texture.getTextureName();
        layer.blend = image->getBlendMode() == kBlend;
    }
    VisualStageBox* box = asset.getBox();
    box->updateIfNeeded();
    for (unsigned long index = 0; index < box->getNumberOfVertexChains(); ++index)
        if (const VertexChain* chain = box->getVertexChain(index)) layer.polygons.push_back(polygonOf(*chain, true));
    return layer;
}

void appendPolygons(Layer& to, const Layer& from) {
    to.polygons.insert(to.polygons.end(), from.polygons.begin(), from.polygons.end());
}

Picture pictureOf(CoverArtActor& actor, int effect) {
    Picture picture;
    picture.background = VisualGraphics::getInstance()->getBackgroundColor();
    VisualAsset& cover = actor.getAsset();
    const CoverArtEffect& shown = actor.getCoverArtEffect();
    switch (effect) {
        case kFlag: {
            const auto& flag = dynamic_cast<const CoverArtEffectFlag&>(shown);
            const VisualNurbs* nurbs = VisualGraphics::getInstance()->getNurbsObject(flag.getNurbsIdentifier());
            Layer layer;
            layer.projection = projectionOf(cover.getCamera());
            const VisualTextureContainer& texture = *cover.getImage()->getTextureContainer();
            layer.target = texture.getUseRectExtension() ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
            layer.texture = texture.getTextureName();
            picture.layers.push_back(layer);
            picture.flag = true;
            picture.flagPoints = nurbs->getControlPoints();
            picture.flagTexturePoints = nurbs->getTexture()->controlPoints;
            picture.flagMaterial = flag.getMaterialOpacity();
            break;
        }
        case kCuboid: {
            picture.layers.push_back(layerOf(cover));
            const auto& cuboid = dynamic_cast<const CoverArtEffectCuboid&>(shown);
            const Projection& projection = picture.layers.back().projection;
            picture.cube = true;
            picture.cubeDepthShift = -0.5 * (projection.farPos - projection.nearPos) - projection.nearPos;
            picture.cubeAngle = cuboid.getRotationAngle();
            break;
        }
        case kKaleidoscope: {
            const auto& kaleidoscope = dynamic_cast<const CoverArtEffectKaleidoscope&>(shown);
            for (const auto& tile : kaleidoscope.getTiles()) {
                const Layer layer = layerOf(*tile, cover.getImage());
                if (picture.layers.empty()) picture.layers.push_back(layer);
                else appendPolygons(picture.layers.front(), layer);
            }
            break;
        }
        case kVertigo: {
            const auto& vertigo = dynamic_cast<const CoverArtEffectVertigo&>(shown);
            for (const auto& particle : vertigo.getParticles()) {
                const Layer layer = layerOf(*particle.asset);
                if (picture.layers.empty()) picture.layers.push_back(layer);
                else appendPolygons(picture.layers.front(), layer);
            }
            break;
        }
        case kPlasma: {
            auto& plasma = const_cast<CoverArtEffectPlasma&>(dynamic_cast<const CoverArtEffectPlasma&>(shown));
            picture.layers.push_back(layerOf(plasma.getPlasmaAsset()));
            Layer bars;
            VisualCamera camera;
            camera.setOrthographicProjection();
            bars.projection = projectionOf(camera);
            bars.primitive = GL_QUADS;
            for (const auto& chain : plasma.getHistogramVertexChains()) bars.polygons.push_back(polygonOf(chain, false));
            picture.layers.push_back(bars);
            break;
        }
        default:  // the plain cover and the slide: the cover asset's own chains
            picture.layers.push_back(layerOf(cover));
            break;
    }
    return picture;
}

void loadProjection(const Projection& projection) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (projection.perspective) {
        glFrustum(projection.left, projection.right, projection.bottom, projection.top, projection.nearPos,
                  projection.farPos);
    } else {
        glOrtho(projection.left, projection.right, projection.bottom, projection.top, projection.nearPos,
                projection.farPos);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void beginLayer(const Layer& layer) {
    loadProjection(layer.projection);
    if (layer.target != 0) {
        glEnable(layer.target);
        glBindTexture(layer.target, layer.texture);
        glTexParameteri(layer.target, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(layer.target, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
    if (layer.blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
}

void endLayer(const Layer& layer) {
    if (layer.target != 0) glDisable(layer.target);
    if (layer.blend) glDisable(GL_BLEND);
}

void drawPolygons(const Layer& layer) {
    const bool textured = layer.target != 0;
    for (const Polygon& polygon : layer.polygons) {
        glBegin(layer.primitive);
        for (const Corner& c : polygon) {
            glColor4d(c.r, c.g, c.b, c.a);
            if (textured) glTexCoord2d(c.s, c.t);
            glVertex3d(c.x, c.y, c.z);
        }
        glEnd();
    }
}

void drawCube(const Picture& picture) {
    const Layer& layer = picture.layers.front();
    beginLayer(layer);
    glEnable(GL_DEPTH_TEST);
    glTranslated(0.0, 0.0, picture.cubeDepthShift);
    glRotated(picture.cubeAngle, 0.0, 1.0, 0.0);
    glRotated(picture.cubeAngle, 1.0, 1.0, 1.0);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    drawPolygons(layer);
    glCullFace(GL_BACK);
    drawPolygons(layer);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    endLayer(layer);
}

/// The waving surface as the Flag draws it: lit, textured, the material at the fade's opacity.
void drawFlag(const Picture& picture, GLUnurbs* renderer) {
    static const GLfloat knots[12] = {0, 0, 0, 0, 1, 2, 3, 4, 6, 6, 6, 6};
    const Layer& layer = picture.layers.front();
    loadProjection(layer.projection);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_AUTO_NORMAL);
    glEnable(GL_NORMALIZE);
    const GLfloat ambient[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    const auto m = static_cast<GLfloat>(picture.flagMaterial);
    const GLfloat material[4] = {m, m, m, m};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
    glEnable(layer.target);
    glBindTexture(layer.target, layer.texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gluBeginSurface(renderer);
    gluNurbsSurface(renderer, 12, const_cast<GLfloat*>(knots), 12, const_cast<GLfloat*>(knots), 16, 2,
                    const_cast<GLfloat*>(picture.flagTexturePoints.data()), 4, 4, GL_MAP2_TEXTURE_COORD_2);
    gluNurbsSurface(renderer, 12, const_cast<GLfloat*>(knots), 12, const_cast<GLfloat*>(knots), 24, 3,
                    const_cast<GLfloat*>(picture.flagPoints.data()), 4, 4, GL_MAP2_VERTEX_3);
    gluEndSurface(renderer);
    glDisable(layer.target);
    glDisable(GL_NORMALIZE);
    glDisable(GL_AUTO_NORMAL);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

void drawBareFrame(const Picture& picture, GLUnurbs* renderer) {
    const RGBAColor& background = picture.background;
    glClearColor(static_cast<GLclampf>(background.rPremultiplied), static_cast<GLclampf>(background.gPremultiplied),
                 static_cast<GLclampf>(background.bPremultiplied), static_cast<GLclampf>(background.aPremultiplied));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (picture.flag) {
        drawFlag(picture, renderer);
    } else if (picture.cube) {
        drawCube(picture);
    } else {
        for (const Layer& layer : picture.layers) {
            beginLayer(layer);
            drawPolygons(layer);
            endLayer(layer);
        }
    }
    glFinish();
}

std::vector<uint32_t> readCanvas(int32_t width, int32_t height) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    return pixels;
}

double differingShareInPercent(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::size_t differing = 0;
    for (std::size_t index = 0; index < a.size() && index < b.size(); ++index) differing += a[index] != b[index];
    return a.empty() ? 0.0 : 100.0 * static_cast<double>(differing) / static_cast<double>(a.size());
}

}  // namespace

static void BM_RenderStep(benchmark::State& state) {
    const int effect = static_cast<int>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1)), width = widthOf(height);
    const int accents = static_cast<int>(state.range(2));
    QuorvaneBench::ConfigFolder folder;
    QuorvaneBench::OffscreenCanvas canvas(width, height);
    if (!canvas.ready) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    QuorvaneBench::setBeatAccents(accents != 0);
    if (!showEffect(effect)) {
        state.SkipWithError("the effect is not on the stage");
        tearDownStage();
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        QuorvaneBench::beatIfAccented(accents != 0, frame++, accents == 2);
        renderFrame();
    }
    QuorvaneBench::countFrames(state);
    state.SetLabel(labelOf(state) + (accents == 0 ? "" : accents == 1 ? " with beat accents" : " with a beat every frame"));
    tearDownStage();
}
BENCHMARK(BM_RenderStep)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {720, 1080}, {0}})
    ->ArgNames({"effect", "height", "accents"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

static void BM_RenderStepWithBeats(benchmark::State& state) { BM_RenderStep(state); }
BENCHMARK(BM_RenderStepWithBeats)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {1080}, {1, 2}})
    ->ArgNames({"effect", "height", "accents"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

static void BM_BareLoop(benchmark::State& state) {
    const int effect = static_cast<int>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1)), width = widthOf(height);
    QuorvaneBench::ConfigFolder folder;
    QuorvaneBench::OffscreenCanvas canvas(width, height);
    if (!canvas.ready) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    CoverArtActor* actor = showEffect(effect);
    if (!actor) {
        state.SkipWithError("the effect is not on the stage");
        tearDownStage();
        return;
    }
    // The stage stays, for its texture; the loop draws from the picture alone.
    const std::vector<uint32_t> renderStepPixels = readCanvas(width, height);
    const Picture picture = pictureOf(*actor, effect);
    GLUnurbs* renderer = gluNewNurbsRenderer();
    gluNurbsProperty(renderer, GLU_SAMPLING_TOLERANCE, 25.0f);
    drawBareFrame(picture, renderer);
    state.counters["differingPixels"] = differingShareInPercent(renderStepPixels, readCanvas(width, height));
    for (auto _ : state) drawBareFrame(picture, renderer);
    gluDeleteNurbsRenderer(renderer);
    QuorvaneBench::countFrames(state);
    state.SetLabel(labelOf(state));
    tearDownStage();
}
BENCHMARK(BM_BareLoop)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {720, 1080}})
    ->ArgNames({"effect", "height"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
