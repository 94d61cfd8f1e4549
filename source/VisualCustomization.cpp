#include "VisualCustomization.h"

#include "CoverArtActor.h"
#include "TrackTitleActor.h"
#include "TrackLyricsActor.h"
#include "UpdateServiceActor.h"
#include "VisualPreferences.h"
#include "VisualStageControl.h"
#include "VisualUpdateManager.h"

namespace Orbel {

void VisualCustomization::initEnsembleMembers() {
    // Drawing order: the cover art first, then the track title, the lyrics and the update
    // notice above it.
    auto* coverArtActor = new CoverArtActor();
    coverArtActor->init();
    VisualStageControl::addEnsembleMember(coverArtActor);

    auto* trackTitleActor = new TrackTitleActor();
    trackTitleActor->init();
    VisualStageControl::addEnsembleMember(trackTitleActor);

    auto* trackLyricsActor = new TrackLyricsActor();
    trackLyricsActor->init();
    VisualStageControl::addEnsembleMember(trackLyricsActor);

    auto* updateServiceActor = new UpdateServiceActor();
    updateServiceActor->init();
    VisualStageControl::addEnsembleMember(updateServiceActor);
}

bool VisualCustomization::handleKeyPressed(char key) {
    // The only commands act on the update notice, and only while it is on.
    const bool moreInfo = key == 'i' || key == 'I';
    const bool download = key == 'd' || key == 'D';
    if (!moreInfo && !download) return false;
    auto* updateServiceActor = dynamic_cast<UpdateServiceActor*>(VisualStageControl::getVisualActorByName("UPDATESERVICE"));
    if (!updateServiceActor || !updateServiceActor->isNoticeOn()) return false;
    if (moreInfo) {
        VisualUpdateManager::getMoreInfoAboutAvailableUpdate();
    } else {
        VisualUpdateManager::doDownloadAvailableUpdate();
    }
    return true;
}

void VisualCustomization::setDefaultPreferenceValues() {
    VisualPreferences::setDefault(VisualPreferences::kTrackInfoFontSize, 32);

    // The track info texture: one blue for all four corners.
    const VisualPreferences::PreferenceKeyFloat textureCornerRedKeys[] = {
        VisualPreferences::kTrackInfoTextureColorTopLeftRed, VisualPreferences::kTrackInfoTextureColorBottomLeftRed,
        VisualPreferences::kTrackInfoTextureColorBottomRightRed, VisualPreferences::kTrackInfoTextureColorTopRightRed};
    const float cornerColor[] = {0.1f, 0.5f, 1.0f, 1.0f};
    for (const auto redKey : textureCornerRedKeys)
        for (int offset = 0; offset < 4; ++offset)
            VisualPreferences::setDefault(static_cast<VisualPreferences::PreferenceKeyFloat>(redKey + offset),
                                          cornerColor[offset]);

    VisualPreferences::setDefault(VisualPreferences::kCanvasBackgroundColorRed, 0.0f);
    VisualPreferences::setDefault(VisualPreferences::kCanvasBackgroundColorGreen, 0.0f);
    VisualPreferences::setDefault(VisualPreferences::kCanvasBackgroundColorBlue, 0.0f);
    VisualPreferences::setDefault(VisualPreferences::kCanvasBackgroundColorAlpha, 1.0f);
    VisualPreferences::setDefault(VisualPreferences::kSurfaceBackgroundColorRed, 0.0f);
    VisualPreferences::setDefault(VisualPreferences::kSurfaceBackgroundColorGreen, 0.0f);
    VisualPreferences::setDefault(VisualPreferences::kSurfaceBackgroundColorBlue, 0.0f);
    VisualPreferences::setDefault(VisualPreferences::kSurfaceBackgroundColorAlpha, 1.0f);

    VisualPreferences::setDefault(VisualPreferences::kTrackInfoFont, "LucidaGrande");
    VisualPreferences::setDefault(VisualPreferences::kCoverArtEffectPref, "None");

    VisualPreferences::setDefault(VisualPreferences::kShowReflectionCoverArtPref, false);
    VisualPreferences::setDefault(VisualPreferences::kHideTrackInfoPref, false);
    VisualPreferences::setDefault(VisualPreferences::kHideCoverArtPref, false);
    VisualPreferences::setDefault(VisualPreferences::kHideLyricsPref, false);
    // The cover answers the music's beat only when asked to.
    VisualPreferences::setDefault(VisualPreferences::kBeatAccentPref, false);
    // A track without a picture gets one made from its names, unless the user wants a bare stage.
    VisualPreferences::setDefault(VisualPreferences::kGeneratedCoverArtPref, true);
    // Nothing is sent to a web service unless the user asks for it.
    VisualPreferences::setDefault(VisualPreferences::kOnlineLyricsPref, false);
    VisualPreferences::setDefault(VisualPreferences::kOnlineCoverArtPref, false);
}

}  // namespace Orbel
