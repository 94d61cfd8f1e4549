#ifndef CoverArtBeatAccent_h
#define CoverArtBeatAccent_h

#include <cstdint>

#include "VisualAnimationComponent.h"
#include "VisualItemIdentifier.h"

namespace Orbel {

/// The short accent an effect answers a beat with: a level from 0 to 1 that rises quickly and
/// settles back to 0, driven by the animation queue (each effect turns the level into its own
/// movement). A beat during an accent rises again from where the level stands, so however fast
/// beats come the level stays within 0 and 1; a settle lets it sink to 0 and stay there.
/// Render thread only.
class CoverArtBeatAccent {
public:
    /// A rise from 0 to the top takes this long; from higher up, that share of it.
    static constexpr uint32_t kRiseInMilliseconds = 40;
    static constexpr uint32_t kSettleInMilliseconds = 110;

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
    bool isAtRest() const { return level <= 0.0; }

    /// Value callback of the rise and the settle.
    static void animateLevel(double value, void* accent);
    /// Death callback of the rise: the settle follows.
    static void handleRiseDies(VisualAnimationComponent* animation, void* accent);

private:
    void startSettle(uint32_t durationInMilliseconds);

    double level = 0.0;
    VisualItemIdentifier animationOwner;
};

}  // namespace Orbel

#endif
