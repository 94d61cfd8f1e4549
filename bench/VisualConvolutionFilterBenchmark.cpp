#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "VisualConvolutionFilter.h"

using Orbel::VisualConvolutionFilter;

// The software path runs whenever the renderer has no imaging subset (Mesa): the track title
// blurs its text texture with a 3 x 3 box filter each time the text is rendered anew.
static void BM_SoftwareBoxBlur3x3(benchmark::State& state) {
    const unsigned width = static_cast<unsigned>(state.range(0));
    const unsigned height = static_cast<unsigned>(state.range(1));
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u);
    const VisualConvolutionFilter blur(VisualConvolutionFilter::kBlur, 3, 3);
    for (auto _ : state) {
        uint32_t* out = nullptr;
        blur.applyToPixelData(pixels.data(), width, height, 0, 0, &out, 1);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_SoftwareBoxBlur3x3)->Args({1024, 128})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
