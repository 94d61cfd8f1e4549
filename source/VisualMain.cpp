/*
 * Connects the host's visual plug-in interface to the main action. RegisterVisualPlugin fills in a
 * registration record that names VisualPluginHandler as the callback, and the handler then sorts
 * incoming messages by their code, to a private handler or straight to the main action. The
 * private handlers check that the host's record is there before reading it, and hand its content
 * on as plain values, pointers and counts. Track and stream texts go through readTextField, which
 * bounds their length, and on to the setters listed in two tables. For a new track the order
 * matters: old metadata is reset, stream texts are stored, then the track's fields, and only then
 * is the track compared. Nothing is kept here between messages.
 */
#include "VisualMain.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "VisualConfiguration.h"
#include "VisualErrorHandling.h"
#include "VisualMainAction.h"
#include "VisualNotification.h"
#include "VisualSignature.h"
#include "iTunesAPI.h"

namespace Orbel {

namespace {

// What the visualizer asks of the host when it registers.
constexpr uint8_t kReleaseStageFinal = 0x80;
// The rate named at registration; handlePulseMessage asks for kPulseRateInHz in its answer to each
// pulse, so 5 Hz holds only until the first pulse has been answered.
constexpr uint32_t kRegistrationPulseRateInHz = 5;
constexpr uint32_t kMinimumViewWidth = 64;
constexpr uint32_t kMinimumViewHeight = 64;
// Goes into both maxWidth and maxHeight, where zero stands for no upper limit.
constexpr uint32_t kNoViewLimit = 0;
// The pulse rate the visualizer asks for with every pulse.
constexpr uint32_t kPulseRateInHz = 30;

// Both texts complete the log line of refuseIncompleteMessage, as in "Err:
// kVisualPluginPlayMessage without track information", so they have to read well after "without".
const char kMissingRecord[] = "its message record";
const char kMissingTrackInformation[] = "track information";

// Pairs a message code with the name that convertVisualPluginMessageToString writes for it.
struct VisualPluginMessageName {
    OSType message;
    const char* name;
};

// Used for log texts only, not for dispatch. The search goes by code, so the order of the rows is
// free, and a code without a row still gets the fallback name.
const VisualPluginMessageName kVisualPluginMessageNames[] = {
    {kVisualPluginInitMessage, "kVisualPluginInitMessage"},
    {kVisualPluginCleanupMessage, "kVisualPluginCleanupMessage"},
    {kVisualPluginIdleMessage, "kVisualPluginIdleMessage"},
    {kVisualPluginConfigureMessage, "kVisualPluginConfigureMessage"},
    {kVisualPluginEnableMessage, "kVisualPluginEnableMessage"},
    {kVisualPluginDisableMessage, "kVisualPluginDisableMessage"},
    {kVisualPluginActivateMessage, "kVisualPluginActivateMessage"},
    {kVisualPluginWindowChangedMessage, "kVisualPluginWindowChangedMessage"},
    {kVisualPluginFrameChangedMessage, "kVisualPluginFrameChangedMessage"},
    {kVisualPluginDeactivateMessage, "kVisualPluginDeactivateMessage"},
    {kVisualPluginPulseMessage, "kVisualPluginPulseMessage"},
    {kVisualPluginDrawMessage, "kVisualPluginDrawMessage"},
    {kVisualPluginPlayMessage, "kVisualPluginPlayMessage"},
    {kVisualPluginChangeTrackMessage, "kVisualPluginChangeTrackMessage"},
    {kVisualPluginStopMessage, "kVisualPluginStopMessage"},
    {kVisualPluginSetPositionMessage, "kVisualPluginSetPositionMessage"},
    {kVisualPluginCoverArtMessage, "kVisualPluginCoverArtMessage"},
    {kVisualPluginDisplayChangedMessage, "kVisualPluginDisplayChangedMessage"},
};

// The code units are valid only during the call, because passTextField hands over a buffer on its
// own stack. They carry no terminator, so a setter has to go by the length.
typedef void (*TextSetter)(const uint16_t* codeUnits, uint32_t length);

// Ties a text member of ITTrackInfo to its name in the log and to the setter that receives it. The
// pointer to member lets one loop in storeAudioTrackMetadata treat all the texts alike; a further
// text needs only a further row.
struct TrackTextField {
    ITUniStr255 ITTrackInfo::*field;
    const char* fieldName;
    TextSetter setter;
};

// In the order the main action expects them.
const TrackTextField kTrackTextFields[] = {
    {&ITTrackInfo::name, "track name", &VisualMainAction::setAudioTrackName},
    {&ITTrackInfo::artist, "artist", &VisualMainAction::setAudioTrackArtistName},
    {&ITTrackInfo::album, "album", &VisualMainAction::setAudioTrackAlbumName},
    {&ITTrackInfo::composer, "composer", &VisualMainAction::setAudioTrackComposer},
};

// The counterpart of TrackTextField for ITStreamInfo; a separate type is needed because a pointer
// to member is bound to its class.
struct StreamTextField {
    ITUniStr255 ITStreamInfo::*field;
    const char* fieldName;
    TextSetter setter;
};

// The stream name is passed on like the other texts, although isStreamInfoPresent does not count
// it as a sign of a stream.
const StreamTextField kStreamTextFields[] = {
    {&ITStreamInfo::streamTitle, "stream title", &VisualMainAction::setAudioStreamTitle},
    {&ITStreamInfo::streamMessage, "stream message", &VisualMainAction::setAudioStreamMessage},
    {&ITStreamInfo::streamURL, "stream URL", &VisualMainAction::setAudioStreamURL},
    {&ITStreamInfo::streamName, "stream name", &VisualMainAction::setAudioStreamName},
};

// An empty field is passed on too, with length 0, so the setter is called for each row of the
// table whatever the host filled in.
void passTextField(const ITUniStr255& field, const char* fieldName, TextSetter setter) {
    uint16_t codeUnits[kUniStr255Capacity];
    const uint16_t length = VisualMain::readTextField(field, fieldName, codeUnits);
    setter(codeUnits, length);
}

// The block holds two channels; a larger count from the host would make the copy run past it.
uint16_t checkedChannelCount(uint8_t channelCount, const char* kind) {
    // A claim of 3 channels is logged and goes on as 2; counts within the limit, zero included,
    // pass unchanged.
    if (channelCount <= kVisualMaxDataChannels) return channelCount;
    QUORVANE_LOG_AT("Warn: Pulse claims %u %s channels; the audio data block holds %u", channelCount, kind,
                    static_cast<unsigned>(kVisualMaxDataChannels));
    return kVisualMaxDataChannels;
}

// Builds the name by value in the host's counted format. The record is zeroed first, so when the
// configuration has no name the result is a valid empty text of length 0.
ITUniStr255 makeVisualizerMenuName() {
    ITUniStr255 menuName;
    std::memset(&menuName, 0, sizeof(menuName));
    long length = 0;
    const uint16_t* codeUnits = VisualConfiguration::getVisualizerShowName(length);
    if (codeUnits == nullptr || length <= 0) return menuName;
    // The cut has to come before the length is narrowed to UniChar and used for the copy: a name
    // of 300 units keeps its first 255, which fill the unicode array and do not run past it.
    if (length > static_cast<long>(kUniStr255Capacity)) length = kUniStr255Capacity;
    menuName.length = static_cast<UniChar>(length);
    std::memcpy(menuName.unicode, codeUnits, static_cast<std::size_t>(length) * sizeof(UniChar));
    return menuName;
}

}  // namespace

// Can fail in two ways: paramErr when there is no record to take the cookie and procedure from, or
// whatever status the host gives to the registration.
OSStatus VisualMain::RegisterVisualPlugin(PluginMessageInfo* messageInfo) {
    if (messageInfo == nullptr) {
        QUORVANE_LOG_AT("Err: Plug-in init message without its record");
        return paramErr;
    }
    PlayerMessageInfo playerMessageInfo;
    // Clears the whole record, so that members not set below reach the host as zero and not as
    // leftover stack content.
    std::memset(&playerMessageInfo, 0, sizeof(playerMessageInfo));
    PlayerRegisterVisualPluginMessage& registration = playerMessageInfo.u.registerVisualPluginMessage;

    registration.options = kVisualPluginRegistrationOptions;
    registration.name = makeVisualizerMenuName();
    SetNumVersion(&registration.pluginVersion, VisualConfiguration::getMajorReleaseNumberAsBCD(),
                  VisualConfiguration::getMinorReleaseNumberAsBCD(), kReleaseStageFinal,
                  VisualConfiguration::getReleaseRevisionNumber());
    // From here on the host reaches the visualizer through this function. The null registerRefCon
    // below loses nothing, since the handler ignores its refCon argument.
    registration.handler = &VisualMain::VisualPluginHandler;
    registration.registerRefCon = nullptr;
    registration.creator = kVisualPluginCreator;
    registration.pulseRateInHz = kRegistrationPulseRateInHz;
    // The same constant bounds the counts in checkedChannelCount, so what is asked for here and
    // what is accepted with a pulse stay in step.
    registration.numWaveformChannels = kVisualMaxDataChannels;
    registration.numSpectrumChannels = kVisualMaxDataChannels;
    registration.minWidth = kMinimumViewWidth;
    registration.minHeight = kMinimumViewHeight;
    registration.maxWidth = kNoViewLimit;
    registration.maxHeight = kNoViewLimit;

    return PlayerRegisterVisualPlugin(messageInfo->initMessage.appCookie, messageInfo->initMessage.appProc,
                                      &playerMessageInfo);
}

// The returned status is the only way a failure gets back to the host. Cases that need the record
// go to a handler that checks it for null; the others do not touch it.
OSStatus VisualMain::VisualPluginHandler(OSType message, VisualPluginMessageInfo* messageInfo, void* /*refCon*/) {
    // The host is not ours to unwind into: every failure ends here as a status.
    try {
        // Runs ahead of the dispatch for each message, unknown ones included, and inside the try
        // block, so that an exception from it also ends as a status.
        VisualMainAction::updateTiming();
        switch (message) {
            case kVisualPluginInitMessage:
                return handleInitMessage(messageInfo);
            case kVisualPluginActivateMessage:
                return handleActivateMessage(messageInfo);
            case kVisualPluginWindowChangedMessage:
                return handleWindowChangedMessage(messageInfo);
            case kVisualPluginFrameChangedMessage:
                // Unlike the messages with a handler of their own, a missing record is not refused
                // here: it is passed on as a null view and answered with noErr.
                VisualMainAction::handleFrameChangedMessage(messageInfo ? messageInfo->frameChangedMessage.view
                                                                        : nullptr);
                return noErr;
            case kVisualPluginDeactivateMessage:
                // Hiding comes before closing the threads, as in the cleanup case, but the
                // persistent store stays open; only cleanup closes it.
                VisualMainAction::handleHideWindowMessage();
                VisualMainAction::closeThreads();
                return noErr;
            case kVisualPluginPulseMessage:
                return handlePulseMessage(messageInfo);
            case kVisualPluginPlayMessage:
                return handlePlayMessage(messageInfo);
            case kVisualPluginChangeTrackMessage:
                return handleChangeTrackMessage(messageInfo);
            case kVisualPluginStopMessage:
                VisualMainAction::handleAudioPlayStoppedEvent();
                return noErr;
            case kVisualPluginSetPositionMessage:
                return handleSetPositionMessage(messageInfo);
            case kVisualPluginCoverArtMessage:
                return handleCoverArtMessage(messageInfo);
            case kVisualPluginConfigureMessage:
                VisualMainAction::showConfigurationDialog();
                return noErr;
            case kVisualPluginCleanupMessage:
                // A host may clean up without hiding first: the render cycle ends before the
                // threads and the stores its frames use.
                VisualMainAction::handleHideWindowMessage();
                VisualMainAction::closeThreads();
                VisualMainAction::closePersistentStore();
                return noErr;
            case kVisualPluginDrawMessage:
                // Offscreen and stepped by the host, this is the host asking for the next frame.
                return VisualMainAction::renderFrameRequestedByHost();
            // These need no work but are expected, so they are listed to keep them out of the
            // default case, which would log an error and answer unimpErr.
            case kVisualPluginIdleMessage:
            case kVisualPluginDisableMessage:
            case kVisualPluginEnableMessage:
                return noErr;
            // Answered with the same status as an unknown code, but without a log line.
            case kVisualPluginDisplayChangedMessage:
                return unimpErr;
            default:
                // The four-character code is logged as a decimal number: 'abcd', which is
                // 0x61626364, shows up as 1633837924.
                QUORVANE_LOG_AT("Err: Unhandled message %d", static_cast<int32_t>(message));
                return unimpErr;
        }
    } catch (const std::bad_alloc&) {
        // This catch has to stand before the one for std::exception, the base class of
        // std::bad_alloc; the other way round, memFullErr would never be answered.
        QUORVANE_LOG_AT("Err: Out of memory while handling message %d", static_cast<int32_t>(message));
        return memFullErr;
    } catch (const std::exception& exception) {
        QUORVANE_LOG_AT("Err: Exception (%s) while handling message %d", exception.what(),
                        static_cast<int32_t>(message));
        return internalComponentErr;
    } catch (...) {
        QUORVANE_LOG_AT("Err: Unknown exception while handling message %d", static_cast<int32_t>(message));
        return internalComponentErr;
    }
}

OSStatus VisualMain::refuseIncompleteMessage(OSType message, const char* missingPart) {
    // Large enough for the longest name in the table, kVisualPluginDisplayChangedMessage with 34
    // characters and its terminator. The array overload takes the size from the type, and a longer
    // name would be cut, not overrun.
    char messageName[64];
    convertVisualPluginMessageToString(message, messageName);
    QUORVANE_LOG_AT("Err: %s without %s", messageName, missingPart);
    return paramErr;
}

// Stores the host's cookie, procedure and versions before the main action's own init runs, so that
// they are in place by then. The record is also the answer: initMessage is a reference, so the
// refCon set at the end lands in the host's memory.
OSStatus VisualMain::handleInitMessage(VisualPluginMessageInfo* messageInfo) {
    if (messageInfo == nullptr) return refuseIncompleteMessage(kVisualPluginInitMessage, kMissingRecord);
    VisualPluginInitMessage& initMessage = messageInfo->initMessage;
    VisualSignature::setAppCookie(initMessage.appCookie);
    VisualSignature::setAppProc(initMessage.appProc);
    VisualMainAction::setAppVersion(initMessage.appVersion.majorRev, initMessage.appVersion.minorAndBugRev);
    VisualMainAction::setVisualizerAPIVersion(initMessage.messageMajorVersion, initMessage.messageMinorVersion);
    VisualMainAction::handleInitMessage(kVisualMaxDataChannels, kVisualNumWaveformEntries, kVisualNumSpectrumEntries);
    initMessage.refCon = nullptr;
    return noErr;
}

// The view is set first, then the window is shown, then the show starts, so the later steps can
// count on the view of this activation.
OSStatus VisualMain::handleActivateMessage(VisualPluginMessageInfo* messageInfo) {
    if (messageInfo == nullptr) return refuseIncompleteMessage(kVisualPluginActivateMessage, kMissingRecord);
    const VisualPluginActivateMessage& activateMessage = messageInfo->activateMessage;
    VisualMainAction::setPlatformView(activateMessage.view);
    // Masks out the full-screen bit, so other option bits do not affect the result.
    VisualMainAction::handleShowWindowMessage((activateMessage.options & kVisualPluginFullScreenOption) != 0);
    VisualMainAction::startShow();
    return noErr;
}

OSStatus VisualMain::handleWindowChangedMessage(VisualPluginMessageInfo* messageInfo) {
    if (messageInfo == nullptr) return refuseIncompleteMessage(kVisualPluginWindowChangedMessage, kMissingRecord);
    VisualMainAction::handleSetWindowMessage(
        (messageInfo->windowChangedMessage.options & kVisualPluginFullScreenOption) != 0);
    return noErr;
}

// A pulse without audio data is not an error: the main action is not called, but the pulse rate is
// still answered.
OSStatus VisualMain::handlePulseMessage(VisualPluginMessageInfo* messageInfo) {
    if (messageInfo == nullptr) return refuseIncompleteMessage(kVisualPluginPulseMessage, kMissingRecord);
    VisualPluginPulseMessage& pulseMessage = messageInfo->pulseMessage;
    const VisualPluginAudioData* audioData = pulseMessage.renderData;
    if (audioData != nullptr) {
        // The samples go over as a pointer to the first entry, with the channels lying one after
        // another: the second waveform channel starts kVisualNumWaveformEntries entries in. That
        // is why the entry count always goes along with the channel count.
        VisualMainAction::handlePulseMessage(pulseMessage.currentPositionInMS, pulseMessage.timeStampID,
                                             checkedChannelCount(audioData->numWaveformChannels, "waveform"),
                                             kVisualNumWaveformEntries, &audioData->waveformData[0][0],
                                             checkedChannelCount(audioData->numSpectrumChannels, "spectrum"),
                                             kVisualNumSpectrumEntries, &audioData->spectrumData[0][0]);
    }
    // Written into the host's record on every pulse, with or without data.
    pulseMessage.newPulseRateInHz = kPulseRateInHz;
    return noErr;
}

// Both null checks come before the first reset, so a refused message leaves the current metadata
// as it was.
OSStatus VisualMain::handlePlayMessage(VisualPluginMessageInfo* messageInfo) {
    if (messageInfo == nullptr) return refuseIncompleteMessage(kVisualPluginPlayMessage, kMissingRecord);
    if (messageInfo->playMessage.trackInfo == nullptr)
        return refuseIncompleteMessage(kVisualPluginPlayMessage, kMissingTrackInformation);
    const VisualPluginPlayMessage& playMessage = messageInfo->playMessage;
    VisualMainAction::resetVisualAudioLabDataIfNotPaused();
    // Has to precede the stores below: storeAudioTrackMetadata does not pass on a zero year, size
    // or time, so it cannot itself clear such a value left by the previous track.
    VisualMainAction::resetCurrAudioMetaData();
    // The stream comes before the track, because its answer decides how storeAudioTrackMetadata
    // treats size and times, and because the comparison made there should find the stream's texts
    // already set.
    const bool isStream = storeStreamMetadataIfPresent(playMessage.streamInfo);
    const bool trackChanged = storeAudioTrackMetadata(playMessage.trackInfo, isStream);
    // Sent even when the track is the same, as playing has started either way; the flag tells the
    // two cases apart.
    VisualMainAction::handleAudioPlayStartedEvent(trackChanged);
    return noErr;
}

// Differs from the play message in what follows the comparison: metadata is always renewed, but
// the audio data is reset and a start reported only for a new track. Fresh information about the
// track already playing therefore does not restart anything.
OSStatus VisualMain::handleChangeTrackMessage(VisualPluginMessageInfo* messageInfo) {
    if (messageInfo == nullptr) return refuseIncompleteMessage(kVisualPluginChangeTrackMessage, kMissingRecord);
    if (messageInfo->changeTrackMessage.trackInfo == nullptr)
        return refuseIncompleteMessage(kVisualPluginChangeTrackMessage, kMissingTrackInformation);
    const VisualPluginChangeTrackMessage& changeTrackMessage = messageInfo->changeTrackMessage;
    VisualMainAction::resetCurrAudioMetaData();
    const bool isStream = storeStreamMetadataIfPresent(changeTrackMessage.streamInfo);
    const bool trackChanged = storeAudioTrackMetadata(changeTrackMessage.trackInfo, isStream);
    if (trackChanged) {
        VisualMainAction::resetVisualAudioLabDataIfNotPaused();
        VisualMainAction::handleAudioPlayStartedEvent(true);
    }
    return noErr;
}

OSStatus VisualMain::handleSetPositionMessage(VisualPluginMessageInfo* messageInfo) {
    if (messageInfo == nullptr) return refuseIncompleteMessage(kVisualPluginSetPositionMessage, kMissingRecord);
    VisualMainAction::setTrackPlayPositionInMS(messageInfo->setPositionMessage.positionTimeInMS);
    return noErr;
}

OSStatus VisualMain::handleCoverArtMessage(VisualPluginMessageInfo* messageInfo) {
    if (messageInfo == nullptr) return refuseIncompleteMessage(kVisualPluginCoverArtMessage, kMissingRecord);
    const VisualPluginCoverArtMessage& coverArtMessage = messageInfo->coverArtMessage;
    // A null picture is a regular message saying that there is no cover, so it is handled and
    // answered with noErr, not refused like a missing record.
    if (coverArtMessage.coverArt != nullptr) {
        VisualMainAction::postAlbumCoverArtworkOfCurrentAudioData(coverArtMessage.coverArt,
                                                                  coverArtMessage.coverArtSize,
                                                                  static_cast<int32_t>(coverArtMessage.coverArtFormat));
    } else {
        VisualMainAction::handleMissingCoverArt();
    }
    return noErr;
}

bool VisualMain::isStreamInfoPresent(const ITStreamInfo* streamMetadata) {
    if (streamMetadata == nullptr) return false;
    // Looks only at the lengths. A record that is there but has these three texts empty counts as
    // no stream, which lets callers pass on the host's pointer unchecked.
    return streamMetadata->streamTitle.length != 0 || streamMetadata->streamURL.length != 0 ||
           streamMetadata->streamMessage.length != 0;
}

// The answer becomes the isStream argument of storeAudioTrackMetadata, so the stored texts and the
// flag come from the same test.
bool VisualMain::storeStreamMetadataIfPresent(const ITStreamInfo* streamMetadata) {
    if (!isStreamInfoPresent(streamMetadata)) return false;
    storeAudioStreamMetadata(streamMetadata);
    return true;
}

uint16_t VisualMain::readTextField(const ITUniStr255& field, const char* fieldName,
                                   uint16_t (&codeUnits)[kUniStr255Capacity]) {
    // Works on a copy of the count, since the host's field is const and may hold more than the
    // array does.
    uint16_t length = field.length;
    if (length > kUniStr255Capacity) {
        QUORVANE_LOG_AT("Warn: The %s counts %u code units, more than its field holds; read as %u",
                        fieldName ? fieldName : "text", static_cast<unsigned>(length),
                        static_cast<unsigned>(kUniStr255Capacity));
        length = kUniStr255Capacity;
    }
    // Copies units, not characters, at two bytes each: a count of 300 is read as 255 and copies
    // 510 bytes, a count of 0 copies nothing. No terminator is added and the rest of the buffer
    // stays unset, so callers have to use the returned length.
    std::memcpy(codeUnits, field.unicode, length * sizeof(uint16_t));
    return length;
}

bool VisualMain::storeAudioTrackMetadata(const ITTrackInfo* trackMetadata, bool isStream) {
    if (trackMetadata == nullptr) {
        QUORVANE_LOG_AT("Err: No track information to store");
        return false;
    }
    for (const TrackTextField& textField : kTrackTextFields)
        passTextField(trackMetadata->*textField.field, textField.fieldName, textField.setter);
    // Zero is taken as not known and is not passed on; the same holds for the size and times
    // below.
    if (trackMetadata->year != 0) VisualMainAction::setAudioTrackYear(trackMetadata->year);
    VisualMainAction::setAudioDataIsStream(isStream);

    // Stands after the texts, the year and the stream flag, which it needs for this track, and
    // before the size and times, which therefore do not take part in the comparison as new values.
    const bool trackChanged = VisualMainAction::analyzeCurrentlySetMetadata();

    // For a stream these are skipped, so the total time of 0 from storeAudioStreamMetadata is not
    // overwritten here. As an example of the cut size, 5,000,000,000 bytes go on as 705,032,704,
    // which is the size less 4,294,967,296.
    if (!isStream) {
        // The host's 64-bit size goes on cut to its low 32 bits.
        if (trackMetadata->sizeInBytes != 0)
            VisualMainAction::setAudioTrackSizeInBytes(
                static_cast<int>(static_cast<uint32_t>(trackMetadata->sizeInBytes)));
        if (trackMetadata->totalTimeInMS != 0)
            VisualMainAction::setTotalTimeOfCurrentTrack(trackMetadata->totalTimeInMS);
        if (trackMetadata->startTimeInMS != 0)
            VisualMainAction::setStartTimeOfCurrentTrack(trackMetadata->startTimeInMS);
        if (trackMetadata->stopTimeInMS != 0) VisualMainAction::setStopTimeOfCurrentTrack(trackMetadata->stopTimeInMS);
    }
    return trackChanged;
}

void VisualMain::storeAudioStreamMetadata(const ITStreamInfo* streamMetadata) {
    if (streamMetadata == nullptr) return;
    for (const StreamTextField& textField : kStreamTextFields)
        passTextField(streamMetadata->*textField.field, textField.fieldName, textField.setter);
    // A stream has no known end, so its total time is set to 0 outright instead of being left at
    // an earlier value.
    VisualMainAction::setTotalTimeOfCurrentTrack(0);
}

void VisualMain::convertVisualPluginMessageToString(OSType message, char* buffer, std::size_t bufferSize) {
    // With no room for even a terminator nothing is written, so the buffer is then not a valid
    // string.
    if (buffer == nullptr || bufferSize == 0) return;
    const char* name = "unknownVisualPluginMessage";
    for (const VisualPluginMessageName& entry : kVisualPluginMessageNames) {
        if (entry.message == message) {
            name = entry.name;
            break;
        }
    }
    // snprintf counts the terminator in bufferSize: a buffer of 8 receives "kVisual" and the final
    // zero.
    std::snprintf(buffer, bufferSize, "%s", name);
}

}  // namespace Orbel
