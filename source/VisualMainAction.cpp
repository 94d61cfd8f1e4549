#include "VisualMainAction.h"

#include "VisualErrorHandling.h"
#include "VisualThreadingManager.h"
#include "VisualTiming.h"

namespace Orbel {

void VisualMainAction::updateTiming() { VisualTiming::update(); }
void VisualMainAction::setAppVersion(uint8_t, uint8_t) {}
void VisualMainAction::setVisualizerAPIVersion(uint32_t, uint32_t) {}
void VisualMainAction::handleInitMessage(uint16_t, uint16_t, uint16_t) {}
void VisualMainAction::setPlatformView(void*) {}
void VisualMainAction::handleShowWindowMessage(bool) {}
void VisualMainAction::handleShowShouldStartMessage(bool) {}
bool VisualMainAction::prepareRenderAction() { return false; }
void VisualMainAction::startShow() {}
void VisualMainAction::handleSetWindowMessage(bool) {}
void VisualMainAction::handleCanvasReshape() {}
void VisualMainAction::handleHideWindowMessage() {}
void VisualMainAction::finishRenderAction() {}
void VisualMainAction::handlePulseMessage(uint32_t, uint32_t, uint16_t, uint16_t, const uint8_t*, uint16_t, uint16_t,
                                          const uint8_t*) {}
void VisualMainAction::handleAudioPlayStartedEvent(bool) {}
void VisualMainAction::handleAudioPlayStoppedEvent() {}
void VisualMainAction::setTrackPlayPositionInMS(uint32_t) {}
void VisualMainAction::resetVisualAudioLabDataIfNotPaused() {}
void VisualMainAction::resetCurrAudioMetaData() {}
void VisualMainAction::setAudioTrackName(const uint16_t*, uint32_t) {}
void VisualMainAction::setAudioTrackArtistName(const uint16_t*, uint32_t) {}
void VisualMainAction::setAudioTrackAlbumName(const uint16_t*, uint32_t) {}
void VisualMainAction::setAudioTrackComposer(const uint16_t*, uint32_t) {}
void VisualMainAction::setAudioStreamTitle(const uint16_t*, uint32_t) {}
void VisualMainAction::setAudioStreamMessage(const uint16_t*, uint32_t) {}
void VisualMainAction::setAudioStreamURL(const uint16_t*, uint32_t) {}
void VisualMainAction::setAudioStreamName(const uint16_t*, uint32_t) {}
void VisualMainAction::setAudioTrackSizeInBytes(int) {}
void VisualMainAction::setAudioTrackYear(int) {}
void VisualMainAction::setAudioDataIsStream(bool) {}
bool VisualMainAction::analyzeCurrentlySetMetadata() { return false; }
void VisualMainAction::setTotalTimeOfCurrentTrack(uint32_t) {}
void VisualMainAction::setStartTimeOfCurrentTrack(uint32_t) {}
void VisualMainAction::setStopTimeOfCurrentTrack(uint32_t) {}
void VisualMainAction::postTrackInfoOfCurrentAudioData() {}
void VisualMainAction::requestAlbumCoverArtworkOfCurrentAudioData() {}
void VisualMainAction::postAlbumCoverArtworkOfCurrentAudioData(const void*, uint32_t, int32_t) {}
bool VisualMainAction::postLyricsOfCurrentAudioData() { return false; }
bool VisualMainAction::handleKeyPressEvent(char) { return false; }
void VisualMainAction::showConfigurationDialog() {}
void VisualMainAction::closeThreads() { VisualThreadingManager::dispose(); }
void VisualMainAction::closePersistentStore() { VisualTiming::dispose(); }
void VisualMainAction::writeLogEntry(const char* text) { writeLog(text); }
void VisualMainAction::renderAction() {}

}  // namespace Orbel
