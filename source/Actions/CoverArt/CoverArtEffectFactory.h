#ifndef CoverArtEffectFactory_h
#define CoverArtEffectFactory_h

#include "CoverArtEffect.h"

namespace Orbel {

/// Makes and disposes of cover art effects. All static.
class CoverArtEffectFactory {
public:
    /// A new effect of the type, owned by the caller, or null (logged) for an unknown type.
    /// A moving effect that this build does not have yet is answered with the plain effect and a
    /// log line naming it, so the cover still shows.
    static CoverArtEffect* createEffect(CoverArtEffectType type, CoverArtActor* coverArtActor);
    /// Deletes the effect; null is allowed.
    static void disposeCoverArtEffect(CoverArtEffect* effect);

private:
    CoverArtEffectFactory() = delete;
};

}  // namespace Orbel

#endif
