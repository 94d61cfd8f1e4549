#ifndef VisualMain_h
#define VisualMain_h

#include <cstddef>
#include <cstdint>

#include "iTunesVisualAPI.h"

namespace Orbel {

/// The boundary to the host: registers the visualizer and turns every visual message into calls
/// on the main action. Stateless; all state it causes lives behind the main action.
class VisualMain {
public:
    /// Plug-in level 'init': builds the registration record and hands it to the host with the
    /// cookie and procedure of messageInfo; answers the host's status (paramErr without a record).
    static OSStatus RegisterVisualPlugin(PluginMessageInfo* messageInfo);

    /// The handler the host calls for every visual message. Answers noErr for handled messages
    /// and unimpErr for 'dchn' and unknown codes; no exception leaves it.
    static OSStatus VisualPluginHandler(OSType message, VisualPluginMessageInfo* messageInfo, void* refCon);

    /// Passes the track's metadata to the main action; answers whether it is a new track.
    static bool storeAudioTrackMetadata(const ITTrackInfo* trackMetadata, bool isStream);
    static void storeAudioStreamMetadata(const ITStreamInfo* streamMetadata);

    /// A stream plays when the stream record is there and has a title, URL or message; a stream
    /// name alone does not count.
    static bool isStreamInfoPresent(const ITStreamInfo* streamMetadata);

    /// Copies the code units of a text field into codeUnits and answers their count. A count
    /// above 255 is malformed: it is logged and read as 255, never past the field.
    static uint16_t readTextField(const ITUniStr255& field, const char* fieldName,
                                  uint16_t (&codeUnits)[kUniStr255Capacity]);

    /// Writes the message's name ("kVisualPluginPulseMessage"), or "unknownVisualPluginMessage";
    /// the text is cut to fit the buffer and always terminated.
    static void convertVisualPluginMessageToString(OSType message, char* buffer, std::size_t bufferSize);
    template <std::size_t N>
    static void convertVisualPluginMessageToString(OSType message, char (&buffer)[N]) {
        convertVisualPluginMessageToString(message, buffer, N);
    }

private:
    static OSStatus handleInitMessage(VisualPluginMessageInfo* messageInfo);
    static OSStatus handleActivateMessage(VisualPluginMessageInfo* messageInfo);
    static OSStatus handleWindowChangedMessage(VisualPluginMessageInfo* messageInfo);
    static OSStatus handlePulseMessage(VisualPluginMessageInfo* messageInfo);
    static OSStatus handlePlayMessage(VisualPluginMessageInfo* messageInfo);
    static OSStatus handleChangeTrackMessage(VisualPluginMessageInfo* messageInfo);
    static OSStatus handleSetPositionMessage(VisualPluginMessageInfo* messageInfo);
    static OSStatus handleCoverArtMessage(VisualPluginMessageInfo* messageInfo);

    /// Logs a message that came without a part it needs (its record, its track) and answers paramErr.
    static OSStatus refuseIncompleteMessage(OSType message, const char* missingPart);
    /// Stores the stream's metadata if one plays and answers whether one plays.
    static bool storeStreamMetadataIfPresent(const ITStreamInfo* streamMetadata);
};

}  // namespace Orbel

#endif
