#include "CoverArtEffectFactory.h"

#include "CoverArtEffectCuboid.h"
#include "CoverArtEffectKaleidoscope.h"
#include "CoverArtEffectNone.h"
#include "CoverArtEffectVertigo.h"
#include "VisualErrorHandling.h"

namespace Orbel {

CoverArtEffect* CoverArtEffectFactory::createEffect(CoverArtEffectType type, CoverArtActor* coverArtActor) {
    switch (type) {
        case kCoverArtEffectNone:
            return new CoverArtEffectNone(coverArtActor);
        case kCoverArtEffectCuboid:
            return new CoverArtEffectCuboid(coverArtActor);
        case kCoverArtEffectKaleidoscope:
            return new CoverArtEffectKaleidoscope(coverArtActor);
        case kCoverArtEffectVertigo:
            return new CoverArtEffectVertigo(coverArtActor);
        case kCoverArtEffectFlag:
        case kCoverArtEffectSlide:
        case kCoverArtEffectPlasma:
            writeLogFormat("Warn: Cover art effect %s is not available in this build; showing None instead",
                           CoverArtEffect::getEffectName(type));
            return new CoverArtEffectNone(coverArtActor);
        default:
            QUORVANE_LOG_AT("Unknown CoverArtEffectType");
            return nullptr;
    }
}

void CoverArtEffectFactory::disposeCoverArtEffect(CoverArtEffect* effect) { delete effect; }

}  // namespace Orbel
