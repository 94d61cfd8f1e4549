#include "CoverArtEffectFactory.h"

#include "CoverArtEffectFlag.h"
#include "CoverArtEffectNone.h"
#include "CoverArtEffectPlasma.h"
#include "CoverArtEffectSlide.h"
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
        case kCoverArtEffectKaleidoscope:
        case kCoverArtEffectVertigo:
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
