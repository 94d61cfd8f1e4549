/*
 * Points the graphics singletons at an offscreen view of the given size and disposes of them on
 * destruction; a failure shows only in ready, so callers check it before drawing.
 */
#ifndef BenchmarkOffscreenCanvas_h
#define BenchmarkOffscreenCanvas_h

#include <cstdint>
#include <cstring>

#include "VisualGraphics.h"
#include "VisualGraphicsCore.h"
#include "VisualPreferences.h"
#include "iTunesVisualAPI.h"

namespace QuorvaneBench {

/// The graphics layer on an offscreen canvas, its context current for the benchmark's run.
class OffscreenCanvas {
public:
    OffscreenCanvas(int32_t width, int32_t height) {
        std::memset(&record, 0, sizeof(record));
        record.structSize = sizeof(record);
        record.backend = kQuorvaneHostViewOffscreen;
        record.offscreen.width = width;
        record.offscreen.height = height;
        Orbel::VisualPreferences::setDefaultValues();  // the background colour comes from here
        Orbel::VisualGraphics* graphics = Orbel::VisualGraphics::getInstance();
        graphics->setPlatformView(&record);
        ready = graphics->setupContext() && Orbel::VisualGraphicsCore::getInstance()->lockContext();
        if (ready) graphics->setCanvasViewport();
    }
    ~OffscreenCanvas() {
        // Unlocks only what the constructor locked: ready stays false if the setup or the lock
        // fails.
        if (ready) Orbel::VisualGraphicsCore::getInstance()->unlockContext();
        Orbel::VisualGraphics::dispose();
    }
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;
    bool ready = false;

private:
    // The graphics layer is given this member's address, so it lives as long as the canvas, which
    // cannot be copied.
    QuorvaneHostView record;
};

}  // namespace QuorvaneBench

#endif
