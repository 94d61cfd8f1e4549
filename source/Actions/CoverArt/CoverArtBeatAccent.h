#ifndef CoverArtBeatAccent_h
#define CoverArtBeatAccent_h

#include <cstdint>

#include "VisualItemIdentifier.h"

namespace Orbel {

/// The short accent an effect answers a beat with: a level from 0 to 1 that rises quickly and
/// settles back to 0, driven by the animation queue (each effect turns the level into its own
/// movement). One animation runs the accent's phase from 0 to 1; the level follows the phase
/// along a quarter sine up and a quarter cosine down, so it never jumps.
///
/// A beat while the level rises changes nothing (it is on its way to the top anyway); a beat
/// while it settles rises again from the level it has reached. However fast beats come, the
/// level stays within 0 and 1. A settle skips what is left of a rise and sinks from where the
/// level stands. Render thread only.
class CoverArtBeatAccent {
public:
    static constexpr uint32_t kRiseInMilliseconds = 40;
    static constexpr uint32_t kSettleInMilliseconds = 110;
    static constexpr uint32_t kDurationInMilliseconds = kRiseInMilliseconds + kSettleInMilliseconds;

    CoverArtBeatAccent() = default;
    ~CoverArtBeatAccent();
    CoverArtBeatAccent(const CoverArtBeatAccent&) = delete;
    CoverArtBeatAccent& operator=(const CoverArtBeatAccent&) = delete;

    /// A beat: the level rises to 1 and then settles.
    void strike();
    /// The level sinks to 0 from where it is (a pause, a stop).
    void settle();
    /// 0 at rest, up to 1 at the top of an accent.
    double getLevel() const { return level; }
    bool isAtRest() const { return level <= 0.0 && !running; }

    /// The level at a phase of the accent (0 ... 1).
    static double levelAtPhase(double phase);
    /// Value callback of the accent's animation: the phase.
    static void animatePhase(double phase, void* accent);

private:
    void runFrom(double phase);

    double level = 0.0;
    double phase = 1.0;
    bool running = false;
    VisualItemIdentifier animationOwner;
};

}  // namespace Orbel

#endif
