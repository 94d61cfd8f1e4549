#ifndef VisualMainAction_h
#define VisualMainAction_h

#include <cstdint>

namespace Orbel {

/// Where every host event turns into work: player state, metadata, the render cycle, audio
/// pulses and cover art, and shutdown. All operations are static.
class VisualMainAction {
public:
    // Initialisation and identity
    static void updateTiming();
    static void setAppVersion(uint8_t majorVersion, uint8_t minorAndBugFixVersion);
    static void setVisualizerAPIVersion(uint32_t majorVersion, uint32_t minorVersion);
    static void handleInitMessage(uint16_t maxNumberOfChannels, uint16_t numberOfWaveformEntries,
                                  uint16_t numberOfSpectrumEntries);
    /// The host's view record (a QuorvaneHostView on Linux).
    static void setPlatformView(void* platformView);

    // Show and hide
    static void handleShowWindowMessage(bool fullScreen);
    static void handleShowShouldStartMessage(bool unused);
    static bool prepareRenderAction();
    static void startShow();
    static void handleSetWindowMessage(bool fullScreen);
    /// The canvas changed size: its next frame sets the viewport and posts kCanvasReshapeEvt.
    static void handleCanvasReshape();
    /// The host's frame change ('Vfrm'); platformView, when not null, is a view record with the
    /// canvas's new size (offscreen).
    static void handleFrameChangedMessage(const void* platformView);
    static void handleHideWindowMessage();
    static void finishRenderAction();
    /// Drops every queued notification, deleting what its key says the receiver owns.
    static void discardQueuedNotifications();

    // Audio events
    static void handlePulseMessage(uint32_t playPosition, uint32_t timeStampID, uint16_t waveformChannels,
                                   uint16_t waveformEntries, const uint8_t* waveformData, uint16_t spectrumChannels,
                                   uint16_t spectrumEntries, const uint8_t* spectrumData);
    static void handleAudioPlayStartedEvent(bool trackChanged);
    static void handleAudioPlayStoppedEvent();
    static void setTrackPlayPositionInMS(uint32_t position);
    static void resetVisualAudioLabDataIfNotPaused();

    // Metadata
    static void resetCurrAudioMetaData();
    static void setAudioTrackName(const uint16_t* name, uint32_t length);
    static void setAudioTrackArtistName(const uint16_t* artistName, uint32_t length);
    static void setAudioTrackAlbumName(const uint16_t* albumName, uint32_t length);
    static void setAudioTrackComposer(const uint16_t* composer, uint32_t length);
    static void setAudioStreamTitle(const uint16_t* streamTitle, uint32_t length);
    static void setAudioStreamMessage(const uint16_t* streamMessage, uint32_t length);
    static void setAudioStreamURL(const uint16_t* streamURL, uint32_t length);
    static void setAudioStreamName(const uint16_t* streamName, uint32_t length);
    static void setAudioTrackSizeInBytes(int sizeInBytes);
    static void setAudioTrackYear(int year);
    static void setAudioDataIsStream(bool isStream);
    static bool analyzeCurrentlySetMetadata();
    static void setTotalTimeOfCurrentTrack(uint32_t totalTimeInMS);
    static void setStartTimeOfCurrentTrack(uint32_t startTimeInMS);
    static void setStopTimeOfCurrentTrack(uint32_t stopTimeInMS);

    // Publishing to the actors
    static void postTrackInfoOfCurrentAudioData();
    static void requestAlbumCoverArtworkOfCurrentAudioData();
    static void postAlbumCoverArtworkOfCurrentAudioData(const void* data, uint32_t size, int32_t format);
    /// The host has no cover for the current track (its 'Vart' came empty, or it refused the
    /// request): a generated cover stands in for it while the user wants one.
    static void handleMissingCoverArt();
    /// Paints the cover of the current track's album (kGeneratedCoverArtPref) and posts it as the
    /// host's covers are posted, under VisualDataStore::generatedCoverArtworkImageId.
    static void postGeneratedCoverArtOfCurrentAudioData();
    static bool postLyricsOfCurrentAudioData();

    // User and shutdown
    static bool handleKeyPressEvent(char key);
    static void showConfigurationDialog();
    static void closeThreads();
    static void closePersistentStore();
    static void writeLogEntry(const char* text);

    /// The per-frame render step, called by the render view with the context locked.
    static void renderAction();
    /// The host asks for one frame ('Vdrw'): rendered now when the view is offscreen and stepped
    /// by the host, once the delayed tasks due at the host's time have run and the workers whose
    /// results the frame depends on have ended. A host that redraws pending frames gets
    /// kQuorvaneFramePendingErr (nothing drawn) while they are still at work; any other host
    /// waits here for them. Answers the host's status (noErr otherwise).
    static int32_t renderFrameRequestedByHost();
};

}  // namespace Orbel

#endif
