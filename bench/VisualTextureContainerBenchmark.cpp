// The cover art path: a 1000 x 1000 JPEG as the host sends it, decoded and uploaded into a
// texture; and the histogram worker's computation for the same cover.
#include <benchmark/benchmark.h>

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BenchmarkOffscreenCanvas.h"
#include "VisualGraphics.h"
#include "VisualGraphicsCore.h"
#include "VisualHistogram.h"
#include "VisualImage.h"
#include "VisualImageDecoder.h"
#include "VisualPreferences.h"
#include "VisualTextureContainer.h"
#include "iTunesVisualAPI.h"

using Orbel::VisualGraphics;
using Orbel::VisualGraphicsCore;

namespace {

constexpr unsigned kCoverSide = 1000;

/// A photo-like cover: smooth colour fields with fine texture, so the encoder has real work
/// and the file has the size of a real cover (about 150 KB at quality 90).
std::string makeCoverJPEG() {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(kCoverSide) * kCoverSide * 3);
    unsigned seed = 12345;
    for (unsigned y = 0; y < kCoverSide; ++y) {
        for (unsigned x = 0; x < kCoverSide; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 24) - 12;
            const double wave = std::sin(x * 0.013) * std::cos(y * 0.021);
            unsigned char* pixel = &rgb[(static_cast<std::size_t>(y) * kCoverSide + x) * 3];
            pixel[0] = static_cast<unsigned char>(std::clamp(int(128 + 100 * wave) + noise, 0, 255));
            pixel[1] = static_cast<unsigned char>(std::clamp(int(x * 255 / kCoverSide) + noise, 0, 255));
            pixel[2] = static_cast<unsigned char>(std::clamp(int(y * 255 / kCoverSide) + noise, 0, 255));
        }
    }
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = kCoverSide;
    info.image_height = kCoverSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &rgb[static_cast<std::size_t>(info.next_scanline) * kCoverSide * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

const std::string& coverJPEG() {
    static const std::string cover = makeCoverJPEG();
    return cover;
}

using QuorvaneBench::OffscreenCanvas;

}  // namespace

// Decoding alone: libjpeg-turbo into premultiplied words, bottom row first.
static void BM_DecodeCoverJPEG(benchmark::State& state) {
    const std::string& cover = coverJPEG();
    for (auto _ : state) {
        Orbel::VisualImageDecoder::Picture picture;
        if (!Orbel::VisualImageDecoder::decode(cover.data(), cover.size(),
                                               Orbel::VisualImageDecoder::getDefaultLimits(), picture)) {
            state.SkipWithError("the cover did not decode");
            return;
        }
        benchmark::DoNotOptimize(picture.pixels.get());
    }
    state.counters["bytes"] = static_cast<double>(cover.size());
}
BENCHMARK(BM_DecodeCoverJPEG)->Unit(benchmark::kMillisecond);

// What the render step does with the host's cover: decode and upload, until the renderer has
// the texture (range 1: rectangle texture, 0: power-of-two 2D texture of 1024 x 1024).
static void BM_DecodeAndUploadCoverJPEG(benchmark::State& state) {
    OffscreenCanvas canvas(1280, 720);
    if (!canvas.ready) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    VisualGraphics::getInstance()->setTextureRectExtensionDisabled(state.range(0) == 0);
    const std::string& cover = coverJPEG();
    for (auto _ : state) {
        Orbel::VisualTextureContainer container;
        if (!container.initWithEncodedData(cover.data(), cover.size())) {
            state.SkipWithError("the cover did not decode");
            return;
        }
        glFinish();
    }
}
BENCHMARK(BM_DecodeAndUploadCoverJPEG)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The histogram worker's share: k-means and merging of the cover scaled to 32 x 32.
static void BM_HistogramOfCover(benchmark::State& state) {
    OffscreenCanvas canvas(64, 64);
    if (!canvas.ready) {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    Orbel::VisualImage image;
    const std::string& cover = coverJPEG();
    if (!image.initWithEncodedData(cover.data(), cover.size())) {
        state.SkipWithError("the cover did not decode");
        return;
    }
    const std::vector<uint32_t> input = image.getRGBHistogramInputPixels();
    for (auto _ : state) {
        std::vector<uint32_t> pixels = input;
        benchmark::DoNotOptimize(Orbel::VisualHistogram::createHistogramOfRGBPixels(pixels));
    }
}
BENCHMARK(BM_HistogramOfCover)->Unit(benchmark::kMillisecond);
