/*
 * Creates the cover art effect that matches a type value and deletes effects again. Each known
 * type allocates its concrete class with new and passes it the actor; the caller sees only the
 * base class pointer.
 */
#include "CoverArtEffectFactory.h"

#include "CoverArtEffectCuboid.h"
#include "CoverArtEffectFlag.h"
#include "CoverArtEffectKaleidoscope.h"
#include "CoverArtEffectNone.h"
#include "CoverArtEffectPlasma.h"
#include "CoverArtEffectSlide.h"
#include "CoverArtEffectVertigo.h"
#include "VisualErrorHandling.h"

namespace Orbel {

CoverArtEffect* CoverArtEffectFactory::createEffect(CoverArtEffectType type, CoverArtActor* coverArtActor) {
    switch (type) {
        case kCoverArtEffectNone:
            return new CoverArtEffectNone(coverArtActor);
        case kCoverArtEffectFlag:
            return new CoverArtEffectFlag(coverArtActor);
        case kCoverArtEffectSlide:
            return new CoverArtEffectSlide(coverArtActor);
        case kCoverArtEffectPlasma:
            return new CoverArtEffectPlasma(coverArtActor);
        case kCoverArtEffectCuboid:
            return new CoverArtEffectCuboid(coverArtActor);
        case kCoverArtEffectKaleidoscope:
            return new CoverArtEffectKaleidoscope(coverArtActor);
        case kCoverArtEffectVertigo:
            return new CoverArtEffectVertigo(coverArtActor);
        // An unknown value is logged and gives null, so the result has to be checked before use.
        default:
            QUORVANE_LOG_AT("Unknown CoverArtEffectType");
            return nullptr;
    }
}

// The destructor is virtual, so deleting through the base pointer also runs the concrete effect's
// own clean-up.
void CoverArtEffectFactory::disposeCoverArtEffect(CoverArtEffect* effect) { delete effect; }

}  // namespace Orbel
