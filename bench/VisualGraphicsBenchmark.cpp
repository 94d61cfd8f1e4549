#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <cstring>

#include "BenchmarkOffscreenCanvas.h"
#include "VisualGraphics.h"
#include "VisualGraphicsCore.h"
#include "VisualMainAction.h"
#include "VisualStageControl.h"
#include "VisualPreferences.h"
#include "iTunesVisualAPI.h"

using Orbel::VisualGraphics;
using Orbel::VisualGraphicsCore;

namespace {

using QuorvaneBench::OffscreenCanvas;

/// Frames per second of wall time: the renderer's threads do the work while glFinish waits.
void countFrames(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// The floor of a frame: clearing colour and depth and waiting for the renderer.
static void BM_BareClearAndFinish(benchmark::State& state) {
    OffscreenCanvas canvas(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    if (!canvas.ready) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    for (auto _ : state) {
        glClearColor(0.05f, 0.04f, 0.67f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }
    countFrames(state);
}
BENCHMARK(BM_BareClearAndFinish)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through the graphics layer, which checks the framebuffer before every clear.
static void BM_ClearCanvasBackgroundAndFinish(benchmark::State& state) {
    OffscreenCanvas canvas(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    if (!canvas.ready) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    VisualGraphics* graphics = VisualGraphics::getInstance();
    for (auto _ : state) {
        graphics->clearCanvasBackground();
        graphics->finishGLDrawing();
        glFinish();
    }
    countFrames(state);
}
BENCHMARK(BM_ClearCanvasBackgroundAndFinish)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole render step with an empty stage: reaping workers, clearing, draining the queue,
// the fade phases, the process information and the ensemble, then waiting for the renderer.
static void BM_RenderStepEmptyStage(benchmark::State& state) {
    OffscreenCanvas canvas(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    if (!canvas.ready) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    VisualGraphics::getInstance()->gatherOpenGLCapabilities();
    for (auto _ : state) {
        Orbel::VisualMainAction::renderAction();
        glFinish();
    }
    countFrames(state);
    Orbel::VisualStageControl::dispose();
}
BENCHMARK(BM_RenderStepEmptyStage)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
