// The render step with a 1000 x 1000 cover on a 1920 x 1080 offscreen canvas, reflection off
// and on, beside a bare OpenGL loop that clears and draws the same textured quads.

#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchmarkCover.h"
#include "BenchmarkOffscreenCanvas.h"
#include "BenchmarkStage.h"
#include "CoverArtActor.h"
#include "CoverArtEffectNone.h"
#include "VisualAnimationQueue.h"
#include "VisualDataStore.h"
#include "VisualGraphics.h"
#include "VisualGraphicsCore.h"
#include "VisualImage.h"
#include "VisualMainAction.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStageControl.h"
#include "iTunesVisualAPI.h"

using namespace Orbel;

namespace {

constexpr int32_t kCanvasWidth = 1920;
constexpr int32_t kCanvasHeight = 1080;
constexpr uint32_t kCoverSide = 1000;

/// The cover on the stage, faded in, with or without its reflection.
CoverArtActor* showCover(bool withReflection) {
    QuorvaneBench::postQuadrantCover(kCoverSide);
    if (withReflection) VisualNotification::post(kReflectCoverArtMsg);
    VisualMainAction::renderAction();
    auto* actor = dynamic_cast<CoverArtActor*>(VisualStageControl::getVisualActorByName("COVERART"));
    // Skip the fade-in: the benchmark measures the resting frame.
    actor->getAsset().removeAnimations(kUndefinedAnimatedProperty);
    actor->getAsset().setOpacityValue(1.0);
    auto& effect = const_cast<CoverArtEffectNone&>(dynamic_cast<const CoverArtEffectNone&>(actor->getCoverArtEffect()));
    effect.getReflectionAsset().removeAnimations(kUndefinedAnimatedProperty);
    effect.getReflectionAsset().setOpacityValue(CoverArtEffectNone::_reflectionColorOpaqueValue);
    return actor;
}

}  // namespace

static void BM_RenderStepWithCover(benchmark::State& state) {
    QuorvaneBench::ConfigFolder folder;
    QuorvaneBench::OffscreenCanvas canvas(kCanvasWidth, kCanvasHeight);
    if (!canvas.ready) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    CoverArtActor* actor = showCover(state.range(0) != 0);
    if (!actor) {
        state.SkipWithError("no cover art actor");
        return;
    }
    for (auto _ : state) {
        VisualMainAction::renderAction();
        glFinish();
    }
    QuorvaneBench::countFrames(state);
    QuorvaneBench::tearDownStage();
}
BENCHMARK(BM_RenderStepWithCover)->Arg(0)->Arg(1)->ArgName("reflection")->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {

void texturedQuad(GLfloat left, GLfloat bottom, GLfloat right, GLfloat top, GLfloat bottomBrightness,
                  GLfloat topBrightness, bool mirrored) {
    const GLfloat tBottom = mirrored ? 1.0f : 0.0f;
    const GLfloat tTop = mirrored ? 0.0f : 1.0f;
    glBegin(GL_QUADS);
    glColor4f(topBrightness, topBrightness, topBrightness, topBrightness);
    glTexCoord2f(0.0f, tTop);
    glVertex2f(left, top);
    glColor4f(bottomBrightness, bottomBrightness, bottomBrightness, bottomBrightness);
    glTexCoord2f(0.0f, tBottom);
    glVertex2f(left, bottom);
    glTexCoord2f(1.0f, tBottom);
    glVertex2f(right, bottom);
    glColor4f(topBrightness, topBrightness, topBrightness, topBrightness);
    glTexCoord2f(1.0f, tTop);
    glVertex2f(right, top);
    glEnd();
}

}  // namespace

// The floor: clear, one blended textured quad of the cover's size (and its reflection), finish.
static void BM_BareTexturedQuads(benchmark::State& state) {
    QuorvaneBench::ConfigFolder folder;
    QuorvaneBench::OffscreenCanvas canvas(kCanvasWidth, kCanvasHeight);
    if (!canvas.ready) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    const bool withReflection = state.range(0) != 0;
    const GLuint texture = QuorvaneBench::uploadQuadrantTexture(kCoverSide);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kCanvasWidth, 0, kCanvasHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // The layout the plain effect gives on this canvas: 5 pixel margins; with a reflection the
    // cover is 80 percent of the height, at the top, its mirror image below.
    const GLfloat side = withReflection ? 0.8f * kCanvasHeight : kCanvasHeight - 10.0f;
    const GLfloat left = (kCanvasWidth - side) / 2.0f;
    const GLfloat top = withReflection ? kCanvasHeight - 5.0f : (kCanvasHeight + side) / 2.0f;
    for (auto _ : state) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        texturedQuad(left, top - side, left + side, top, 1.0f, 1.0f, false);
        if (withReflection) texturedQuad(left, top - 2 * side, left + side, top - side, 0.0f, 0.35f, true);
        glFinish();
    }
    glDeleteTextures(1, &texture);
    QuorvaneBench::countFrames(state);
}
BENCHMARK(BM_BareTexturedQuads)->Arg(0)->Arg(1)->ArgName("reflection")->Unit(benchmark::kMillisecond)->UseRealTime();
