#ifndef BenchmarkStage_h
#define BenchmarkStage_h

// The stage as the benchmarks set it up: the cover posted as the render step delivers a decoded
// one, the same cover as a bare OpenGL texture for the floor loops, and the stage taken down.

#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "BenchmarkCover.h"
#include "VisualAnimationQueue.h"
#include "VisualDataStore.h"
#include "VisualImage.h"
#include "VisualNotification.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"
#include "VisualPreferences.h"
#include "VisualStageControl.h"

namespace QuorvaneBench {

/// The stage showing, with the four-quadrant cover of the side posted to it.
inline void postQuadrantCover(uint32_t side) {
    Orbel::VisualPlayerState::getInstance()->setPlayerShowMode(Orbel::kIsShowing);
    Orbel::VisualStageControl::getInstance();
    auto* image = new Orbel::VisualImage();
    const std::vector<uint32_t> pixels = quadrantPixels(side);
    image->initWithARGBPixelData(pixels.data(), side, side);
    Orbel::VisualNotification cover(Orbel::VisualDataStore::albumCoverArtworkImageId);
    cover.setKey(Orbel::kImageWithIdentifierLoadedAndCreatedMsg);
    cover.setPointer(static_cast<Orbel::VisualObject*>(image));
    cover.post();
}

/// The four-quadrant cover of the side as a bound, linearly filtered texture.
inline GLuint uploadQuadrantTexture(uint32_t side) {
    const std::vector<uint32_t> pixels = quadrantPixels(side);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
    return texture;
}

inline void tearDownStage() {
    Orbel::VisualStageControl::dispose();
    Orbel::VisualAnimationQueue::dispose();
    Orbel::VisualNotificationQueue::dispose();
    Orbel::VisualPlayerState::dispose();
    Orbel::VisualDataStore::dispose();
}

/// The beat accents as the user may set them, the music playing. Before the stage shows the cover.
inline void setBeatAccents(bool on) {
    Orbel::VisualPreferences::setValue(Orbel::VisualPreferences::kBeatAccentPref, on);
    Orbel::VisualPreferences::storeValues();
    Orbel::VisualPlayerState::getInstance()->setAudioPlayState(Orbel::kAudioIsPlaying);
}

/// Frames from one beat to the next: 120 BPM on a display of 60 Hz.
constexpr int kFramesPerBeat = 30;

/// With the accents on, a beat for the next frame on every kFramesPerBeat-th frame (beatsEveryFrame:
/// on every frame, which keeps the accent near its top all the time, the most it can cost).
inline void beatIfAccented(bool on, int frame, bool beatsEveryFrame = false) {
    if (on && (beatsEveryFrame || frame % kFramesPerBeat == 0)) Orbel::VisualNotification::post(Orbel::kBeatAccentEvt);
}

/// Frames per second of the measured loop, one frame an iteration.
inline void countFrames(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace QuorvaneBench

#endif
