// The render step with the Flag, Plasma and Slide effects showing a 1000 x 1000 cover on a
// 1920 x 1080 offscreen canvas, each beside a bare OpenGL loop that draws the same: the NURBS
// surface by GLU, the bent grid of 400 quads with its bars, one magnified quad.

#include <benchmark/benchmark.h>

// Times each effect twice, picked by an index into kEffectNames. One benchmark drives the real
// stage: showCoverWith brings up the cover and the effect before the clock starts, then each
// iteration runs one renderAction. The other leaves the stage out and calls a drawBare function,
// with a phase that moves on every frame. Both need a ready offscreen context before they draw,
// and both end an iteration with glFinish so that their times can be compared.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glu.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkCover.h"
#include "BenchmarkOffscreenCanvas.h"
#include "BenchmarkStage.h"
#include "CoverArtActor.h"
#include "VisualAnimationQueue.h"
#include "VisualDataStore.h"
#include "VisualImage.h"
#include "VisualMainAction.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStageControl.h"
#include "VisualThreadingManager.h"

using namespace Orbel;

namespace {

constexpr int32_t kCanvasWidth = 1920;
constexpr int32_t kCanvasHeight = 1080;
constexpr uint32_t kCoverSide = 1000;
const char* const kEffectNames[] = {"Flag", "Plasma", "Slide"};

/// The cover on the stage with the effect of the preference, faded in; Plasma's bars arrived.
bool showCoverWith(const char* effectName) {
    VisualPreferences::setValue(VisualPreferences::kCoverArtEffectPref, effectName);
    VisualPreferences::storeValues();
    QuorvaneBench::postQuadrantCover(kCoverSide);
    VisualMainAction::renderAction();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Gives up after 20 seconds without reporting an error; the check of the actor and its effect
    // type below alone decides the result.
    while (VisualThreadingManager::getNumberOfCurrentlyRunningThreads() > 0 &&
           std::chrono::steady_clock::now() < deadline) {
        VisualThreadingManager::update();
        std::this_thread::yield();
    }
    VisualMainAction::renderAction();
    auto* actor = dynamic_cast<CoverArtActor*>(VisualStageControl::getVisualActorByName("COVERART"));
    // A missing actor and one that is not a CoverArtActor both arrive here as null.
    if (!actor || CoverArtEffect::getEffectTypeByName(effectName) != actor->getCoverArtEffect().getEffectType())
        return false;
    actor->getAsset().setOpacityValue(1.0);
    return true;
}

void countFrames(benchmark::State& state) {
    QuorvaneBench::countFrames(state);
    state.SetLabel(kEffectNames[state.range(0)]);
}

GLuint uploadCover() {
    const GLuint texture = QuorvaneBench::uploadQuadrantTexture(kCoverSide);
    // Modulation multiplies the texture by the current colour or the lighting, which the lit flag
    // relies on.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    return texture;
}

/// The waving surface: 8 x 8 control points, lit and textured, new points every frame.
void drawBareFlag(GLUnurbs* renderer, double phase) {
    // 8 control points of order 4 need 8 + 4 = 12 knots. The fourfold knots at both ends make the
    // surface start and finish at its outer control points.
    static const GLfloat knots[12] = {0, 0, 0, 0, 1, 2, 3, 4, 6, 6, 6, 6};
    GLfloat points[8][8][3];
    GLfloat texturePoints[8][8][2];
    const double aspect = static_cast<double>(kCanvasWidth) / kCanvasHeight;
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            // The angle is in degrees until the last factor. The u = 0 edge stays still. For u =
            // 1, v = 0, phase 0 it is 8 * 64 = 512 degrees, so z is about 0.47. A phase step of
            // 0.05 moves the wave 3.2 degrees.
            const double z = u > 0 ? std::sin((u * 8 + v + phase) * 64 * 2 * M_PI / 360) * 1.0 : 0.0;
            points[u][v][0] = static_cast<GLfloat>(-1.0 + 2.0 * u / 7 + z * 0.09);
            points[u][v][1] = static_cast<GLfloat>(-1.0 + 2.0 * v / 7 + z * 0.09);
            points[u][v][2] = static_cast<GLfloat>(z - 6.0);
            texturePoints[u][v][0] = static_cast<GLfloat>(u / 7.0);
            texturePoints[u][v][1] = static_cast<GLfloat>(v / 7.0);
        }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Control points lie between z = -7 and z = -5, so these near and far planes just enclose the
    // surface; a taller wave would be clipped.
    glFrustum(-aspect, aspect, -1, 1, 5, 7);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    // The control points carry no normals; OpenGL derives them from the vertex map, and lighting
    // needs them.
    glEnable(GL_AUTO_NORMAL);
    glEnable(GL_NORMALIZE);
    glEnable(GL_TEXTURE_2D);
    gluBeginSurface(renderer);
    // Strides count floats, not bytes: 8 * 2 = 16 from one u to the next here, 8 * 3 = 24 for the
    // points.
    gluNurbsSurface(renderer, 12, const_cast<GLfloat*>(knots), 12, const_cast<GLfloat*>(knots), 16, 2,
                    &texturePoints[0][0][0], 4, 4, GL_MAP2_TEXTURE_COORD_2);
    gluNurbsSurface(renderer, 12, const_cast<GLfloat*>(knots), 12, const_cast<GLfloat*>(knots), 24, 3,
                    &points[0][0][0], 4, 4, GL_MAP2_VERTEX_3);
    gluEndSurface(renderer);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_NORMALIZE);
    glDisable(GL_AUTO_NORMAL);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHTING);
}

/// The bent grid of 20 x 20 quads in perspective, then 4 bars over it.
void drawBarePlasma() {
    const double aspect = static_cast<double>(kCanvasWidth) / kCanvasHeight;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The quads lie at z = -8, on the near plane, so x from -aspect to aspect spans exactly the
    // canvas width.
    glFrustum(-aspect, aspect, -1, 1, 8, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    const double cell = 0.05;
    for (int column = 0; column < 20; ++column) {
        double x = column * cell, y = 1.0;
        for (int row = 1; row <= 20; ++row) {
            // The shift grows with the row and adds up: 0.005, then 0.015, and 0.005 * 210 = 1.05
            // canvas widths after row 20. Texture coordinates stay unshifted, so the picture bends
            // with the grid.
            const double shifted = x + row * 0.005;
            auto vertex = [&](double vx, double vy, double s, double t) {
                glTexCoord2d(s, t);
                glVertex3d(-aspect + 2 * aspect * vx, -1 + 2 * vy, -8.0);
            };
            glBegin(GL_POLYGON);
            // The colour persists between frames; without this reset the last bar's (1, 1, 0.5)
            // would tint the cover.
            glColor4f(1, 1, 1, 1);
            vertex(x, y, column * cell, y);
            vertex(shifted, y - cell, column * cell, y - cell);
            vertex(shifted + cell, y - cell, (column + 1) * cell, y - cell);
            vertex(x + cell, y, (column + 1) * cell, y);
            glEnd();
            // The lower edge of this quad becomes the upper edge of the next, which leaves no
            // gaps.
            x = shifted;
            y -= cell;
        }
    }
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kCanvasWidth, 0, kCanvasHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (int bar = 0; bar < 4; ++bar) {
        glBegin(GL_QUADS);
        glColor4f(bar & 1, (bar >> 1) & 1, 0.5f, 1);
        glVertex2f(bar * 150.0f, 0);
        glVertex2f(bar * 150.0f + 150.0f, 0);
        glVertex2f(bar * 150.0f + 150.0f, kCanvasHeight);
        glVertex2f(bar * 150.0f, kCanvasHeight);
        glEnd();
    }
}

/// One quad of the cover magnified so that a crop of it fills the canvas.
void drawBareSlide(double phase) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kCanvasWidth, 0, kCanvasHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    // The side is 4800 pixels and the offset swings between -400 and 0, so the quad covers the
    // canvas at any phase.
    const GLfloat side = 2.5f * kCanvasWidth, offset = static_cast<GLfloat>(-200.0 * (1.0 + std::sin(phase)));
    glBegin(GL_QUADS);
    glColor4f(1, 1, 1, 1);
    glTexCoord2f(0, 0);
    glVertex2f(offset, offset);
    glTexCoord2f(1, 0);
    glVertex2f(offset + side, offset);
    glTexCoord2f(1, 1);
    glVertex2f(offset + side, offset + side);
    glTexCoord2f(0, 1);
    glVertex2f(offset, offset + side);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

}  // namespace

static void BM_RenderStepWithMovingEffect(benchmark::State& state) {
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
    if (!showCoverWith(kEffectNames[state.range(0)])) {
        state.SkipWithError("the effect is not on the stage");
        QuorvaneBench::tearDownStage();
        return;
    }
    for (auto _ : state) {
        QuorvaneBench::beatIfAccented(accents, frame++, beatsEveryFrame);
        VisualMainAction::renderAction();
        glFinish();
    }
    // Sets the plain effect name as label, so it must come before the accent label that replaces
    // it.
    countFrames(state);
    if (accents)
        state.SetLabel(std::string(kEffectNames[state.range(0)]) +
                       (beatsEveryFrame ? " with a beat every frame" : " with beat accents"));
    QuorvaneBench::tearDownStage();
}
// accents 1: a beat every 30 frames (120 BPM at 60 Hz); 2: a beat every frame, the accent near
// its top all the time.
BENCHMARK(BM_RenderStepWithMovingEffect)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->ArgNames({"effect", "accents"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor for each effect: clear, draw the same geometry with plain OpenGL and GLU, finish.
static void BM_BareMovingEffect(benchmark::State& state) {
    QuorvaneBench::ConfigFolder folder;
    QuorvaneBench::OffscreenCanvas canvas(kCanvasWidth, kCanvasHeight);
    if (!canvas.ready) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    const GLuint texture = uploadCover();
    GLUnurbs* renderer = gluNewNurbsRenderer();
    gluNurbsProperty(renderer, GLU_SAMPLING_TOLERANCE, 25.0f);
    double phase = 0.0;
    for (auto _ : state) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        // Depth is cleared too, or the previous frame's flag could hide parts of the new one.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, texture);
        switch (state.range(0)) {
            case 0: drawBareFlag(renderer, phase); break;
            case 1: drawBarePlasma(); break;
            default: drawBareSlide(phase); break;
        }
        phase += 0.05;
        glFinish();
    }
    gluDeleteNurbsRenderer(renderer);
    glDeleteTextures(1, &texture);
    countFrames(state);
}
// Wall time is used so that waiting inside glFinish counts as well.
BENCHMARK(BM_BareMovingEffect)->DenseRange(0, 2)->ArgName("effect")->Unit(benchmark::kMillisecond)->UseRealTime();
