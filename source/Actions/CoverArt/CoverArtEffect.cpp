#include "CoverArtEffect.h"

#include <cstring>

#include "VisualDataStore.h"
#include "VisualErrorHandling.h"
#include "VisualPreferences.h"

namespace Orbel {

namespace {

struct EffectName {
    CoverArtEffectType type;
    const char* name;
};

// The order in which names are compared.
constexpr EffectName kEffectNames[] = {
    {kCoverArtEffectNone, "None"},         {kCoverArtEffectFlag, "Flag"},
    {kCoverArtEffectCuboid, "Cuboid"},     {kCoverArtEffectKaleidoscope, "Kaleidoscope"},
    {kCoverArtEffectVertigo, "Vertigo"},   {kCoverArtEffectSlide, "Slide"},
    {kCoverArtEffectPlasma, "Plasma"},
};

}  // namespace

void CoverArtEffect::handleMessage(CoverArtEffectMessage, void*) {}

int CoverArtEffect::getTrackInfoHeight() {
    if (VisualPreferences::getValue(VisualPreferences::kHideTrackInfoPref)) return 0;
    return VisualDataStore::getValueInt(VisualDataStore::kTrackInfoTextureHeight);
}

CoverArtEffectType CoverArtEffect::getEffectTypeByName(const char* name) {
    if (name) {
        for (const EffectName& entry : kEffectNames) {
            if (std::strcmp(name, entry.name) == 0) return entry.type;
        }
    }
    QUORVANE_LOG_AT("Unknown effect name %s", name ? name : "(null)");
    return kUnknownCoverArtEffect;
}

const char* CoverArtEffect::getEffectName(CoverArtEffectType type) {
    for (const EffectName& entry : kEffectNames) {
        if (entry.type == type) return entry.name;
    }
    return "unknownCoverArtEffectType";
}

}  // namespace Orbel
