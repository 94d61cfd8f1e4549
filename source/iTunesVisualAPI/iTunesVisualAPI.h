#ifndef iTunesVisualAPI_h
#define iTunesVisualAPI_h

// The visual plug-in interface between a media player (the host) and a visualizer plug-in:
// message codes, result codes and the records both sides exchange, laid out byte for byte as the
// host expects them. Both the plug-in and the player in host/ include this header, so it stays
// plain C++ with fixed-width types and depends on nothing of the plug-in's framework.
//
// Records whose pointers sit at offsets that are not multiples of 8 are packed (1-byte
// alignment); the records of track, stream and audio data keep their natural alignment because
// every field in them already lies on its natural boundary. Every offset a party relies on is
// checked below with static_assert.

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Basic types
// ---------------------------------------------------------------------------------------------

typedef int32_t OSStatus;  // 0: handled; negative: an error of the table below
typedef uint32_t OSType;   // four ASCII characters, the first in the most significant byte
typedef uint16_t UniChar;  // one UTF-16 code unit

/// Makes a four-character code: fourCharCode('V','p','l','s') == 0x56706C73.
constexpr OSType fourCharCode(char a, char b, char c, char d) {
    return (static_cast<OSType>(static_cast<uint8_t>(a)) << 24) | (static_cast<OSType>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<OSType>(static_cast<uint8_t>(c)) << 8) | static_cast<OSType>(static_cast<uint8_t>(d));
}

// ---------------------------------------------------------------------------------------------
// Result codes
// ---------------------------------------------------------------------------------------------

constexpr OSStatus noErr = 0;
constexpr OSStatus unimpErr = -4;                 // the message is not implemented by the receiver
constexpr OSStatus paramErr = -50;                // a record or procedure the message needs is missing
constexpr OSStatus memFullErr = -108;             // the receiver ran out of memory while handling the message
constexpr OSStatus internalComponentErr = -2070;  // the receiver failed unexpectedly; nothing was half done on purpose
/// 'Vdrw' to an offscreen view on the host's clock: the frame depends on a result that a worker
/// of the plug-in is still making (the lyrics of the track, the colours of its cover). Nothing was
/// drawn; a host that asked for this answer (kQuorvaneOffscreenRedrawsPendingFrames) sends 'Vdrw'
/// again without moving its clock, and may quit, hide or clean up in between instead.
constexpr OSStatus kQuorvaneFramePendingErr = -2071;

// ---------------------------------------------------------------------------------------------
// Message codes
// ---------------------------------------------------------------------------------------------

/// Plug-in level messages, sent to the exported entry point.
constexpr OSType kPluginInitMessage = fourCharCode('i', 'n', 'i', 't');
constexpr OSType kPluginCleanupMessage = fourCharCode('c', 'l', 'r', ' ');
constexpr OSType kPluginIdleMessage = fourCharCode('i', 'd', 'l', 'e');
constexpr OSType kPluginPrepareToQuitMessage = fourCharCode('p', 'r', 'q', 't');

/// Visual messages, sent to the handler the plug-in registered.
constexpr OSType kVisualPluginInitMessage = fourCharCode('i', 'n', 'i', 't');
constexpr OSType kVisualPluginCleanupMessage = fourCharCode('c', 'l', 'r', ' ');
constexpr OSType kVisualPluginIdleMessage = fourCharCode('n', 'u', 'l', 'l');
constexpr OSType kVisualPluginConfigureMessage = fourCharCode('c', 'n', 'f', 'g');
constexpr OSType kVisualPluginEnableMessage = fourCharCode('v', 'o', 'n', ' ');
constexpr OSType kVisualPluginDisableMessage = fourCharCode('v', 'o', 'f', 'f');
constexpr OSType kVisualPluginActivateMessage = fourCharCode('V', 'a', 'c', 't');
constexpr OSType kVisualPluginWindowChangedMessage = fourCharCode('V', 'm', 'o', 'v');
constexpr OSType kVisualPluginFrameChangedMessage = fourCharCode('V', 'f', 'r', 'm');
constexpr OSType kVisualPluginDeactivateMessage = fourCharCode('V', 'd', 'c', 't');
constexpr OSType kVisualPluginPulseMessage = fourCharCode('V', 'p', 'l', 's');
constexpr OSType kVisualPluginDrawMessage = fourCharCode('V', 'd', 'r', 'w');
constexpr OSType kVisualPluginPlayMessage = fourCharCode('V', 'p', 'l', 'y');
constexpr OSType kVisualPluginChangeTrackMessage = fourCharCode('C', 't', 'r', 'k');
constexpr OSType kVisualPluginStopMessage = fourCharCode('v', 's', 't', 'p');
constexpr OSType kVisualPluginSetPositionMessage = fourCharCode('s', 'e', 't', 'p');
constexpr OSType kVisualPluginCoverArtMessage = fourCharCode('V', 'a', 'r', 't');
constexpr OSType kVisualPluginDisplayChangedMessage = fourCharCode('d', 'c', 'h', 'n');

/// Calls from the plug-in into the host, through the host's callback procedure.
constexpr OSType kPlayerRegisterVisualPluginMessage = fourCharCode('r', 'e', 'g', 'v');
constexpr OSType kPlayerRequestCurrentTrackCoverArtMessage = fourCharCode('r', 'a', 'r', 't');

static_assert(kVisualPluginPulseMessage == 0x56706C73u, "four-character codes put the first character high");
static_assert(kVisualPluginChangeTrackMessage == 0x4374726Bu, "four-character codes put the first character high");

// ---------------------------------------------------------------------------------------------
// Constants of the protocol
// ---------------------------------------------------------------------------------------------

/// Version of the visual interface the host announces in the visual 'init' message.
constexpr uint32_t kVisualPluginMajorInterfaceVersion = 10;
constexpr uint32_t kVisualPluginMinorInterfaceVersion = 7;
/// Header versions of every record the plug-in sends to the host.
constexpr uint32_t kPlayerMessageMajorVersion = 10;
constexpr uint32_t kPlayerMessageMinorVersion = 9;
constexpr uint32_t kPlayerRegisterMessageMinorVersion = 7;  // the registration call has its own minor version
constexpr uint32_t kPlayerMessageInfoSize = 580;

/// Option bits the visualizer registers with (bits 0, 2, 3 and 5). Their meaning belongs to
/// the host; the plug-in only hands them over.
constexpr uint32_t kVisualPluginRegistrationOptions = 45;
constexpr OSType kVisualPluginCreator = fourCharCode('h', 'o', 'o', 'k');
/// Bit 0 of the options of 'Vact' and 'Vmov'.
constexpr uint32_t kVisualPluginFullScreenOption = 1u << 0;

constexpr uint32_t kVisualMaxDataChannels = 2;
constexpr uint32_t kVisualNumWaveformEntries = 512;
constexpr uint32_t kVisualNumSpectrumEntries = 512;
/// Capacity of a text field: a 16-bit count followed by at most this many code units.
constexpr uint32_t kUniStr255Capacity = 255;

// ---------------------------------------------------------------------------------------------
// Value records
// ---------------------------------------------------------------------------------------------

/// A version in four bytes. In the host's version the minor byte holds the minor number in its
/// high nibble and the bug-fix number in its low nibble.
struct NumVersion {
    uint8_t nonRelRev;       // byte 0: revision
    uint8_t stage;           // byte 1: development stage (0x80: final)
    uint8_t minorAndBugRev;  // byte 2: minor number
    uint8_t majorRev;        // byte 3: major number
};
static_assert(sizeof(NumVersion) == 4, "NumVersion is four bytes");
static_assert(offsetof(NumVersion, nonRelRev) == 0, "layout");
static_assert(offsetof(NumVersion, stage) == 1, "layout");
static_assert(offsetof(NumVersion, minorAndBugRev) == 2, "layout");
static_assert(offsetof(NumVersion, majorRev) == 3, "layout");

/// A text field: count of UTF-16 code units, then the code units, no terminator. A count above
/// 255 is malformed; readers take at most 255 units so that they never read past the field.
struct ITUniStr255 {
    UniChar length;
    UniChar unicode[kUniStr255Capacity];
};
static_assert(sizeof(ITUniStr255) == 512, "a text field spans 512 bytes");

/// The track that plays ('Vply', 'Ctrk'). Only the fields named here are exchanged; the gaps
/// belong to the host and stay zero when our player builds the record.
struct ITTrackInfo {
    uint8_t reserved0[8];
    ITUniStr255 name;
    uint8_t reserved1[512];
    ITUniStr255 artist;
    ITUniStr255 album;
    uint8_t reserved2[2056];
    uint16_t year;  // 0: unknown
    uint8_t reserved3[2];
    uint32_t totalTimeInMS;  // 0: unknown
    uint32_t startTimeInMS;  // 0: unset
    uint32_t stopTimeInMS;   // 0: unset
    uint8_t reserved4[32];
    ITUniStr255 composer;
    uint8_t reserved5[1048];
    uint64_t sizeInBytes;  // 0: unknown
};
static_assert(offsetof(ITTrackInfo, name) == 8, "layout");
static_assert(offsetof(ITTrackInfo, name.unicode) == 10, "layout");
static_assert(offsetof(ITTrackInfo, artist) == 1032, "layout");
static_assert(offsetof(ITTrackInfo, artist.unicode) == 1034, "layout");
static_assert(offsetof(ITTrackInfo, album) == 1544, "layout");
static_assert(offsetof(ITTrackInfo, album.unicode) == 1546, "layout");
static_assert(offsetof(ITTrackInfo, year) == 4112, "layout");
static_assert(offsetof(ITTrackInfo, totalTimeInMS) == 4116, "layout");
static_assert(offsetof(ITTrackInfo, startTimeInMS) == 4120, "layout");
static_assert(offsetof(ITTrackInfo, stopTimeInMS) == 4124, "layout");
static_assert(offsetof(ITTrackInfo, composer) == 4160, "layout");
static_assert(offsetof(ITTrackInfo, composer.unicode) == 4162, "layout");
static_assert(offsetof(ITTrackInfo, sizeInBytes) == 5720, "layout");
static_assert(sizeof(ITTrackInfo) == 5728, "layout");

/// The stream that plays, if any ('Vply', 'Ctrk').
struct ITStreamInfo {
    uint8_t reserved0[4];
    ITUniStr255 streamTitle;
    ITUniStr255 streamURL;
    ITUniStr255 streamMessage;
    uint8_t reserved1[4];
    ITUniStr255 streamName;
};
static_assert(offsetof(ITStreamInfo, streamTitle) == 4, "layout");
static_assert(offsetof(ITStreamInfo, streamTitle.unicode) == 6, "layout");
static_assert(offsetof(ITStreamInfo, streamURL) == 516, "layout");
static_assert(offsetof(ITStreamInfo, streamURL.unicode) == 518, "layout");
static_assert(offsetof(ITStreamInfo, streamMessage) == 1028, "layout");
static_assert(offsetof(ITStreamInfo, streamMessage.unicode) == 1030, "layout");
static_assert(offsetof(ITStreamInfo, streamName) == 1544, "layout");
static_assert(offsetof(ITStreamInfo, streamName.unicode) == 1546, "layout");
static_assert(sizeof(ITStreamInfo) == 2056, "layout");

/// The audio data block of a pulse: two channels of 512 unsigned 8-bit values each, channel
/// after channel, for the waveform and for the spectrum. The entry count per channel is not in
/// the block: it is always 512.
struct VisualPluginAudioData {
    uint8_t numWaveformChannels;
    uint8_t waveformData[kVisualMaxDataChannels][kVisualNumWaveformEntries];
    uint8_t numSpectrumChannels;
    uint8_t spectrumData[kVisualMaxDataChannels][kVisualNumSpectrumEntries];
};
static_assert(offsetof(VisualPluginAudioData, numWaveformChannels) == 0, "layout");
static_assert(offsetof(VisualPluginAudioData, waveformData) == 1, "layout");
static_assert(offsetof(VisualPluginAudioData, numSpectrumChannels) == 1025, "layout");
static_assert(offsetof(VisualPluginAudioData, spectrumData) == 1026, "layout");
static_assert(sizeof(VisualPluginAudioData) == 2050, "layout");

// ---------------------------------------------------------------------------------------------
// The host's view on Linux ('Vact')
// ---------------------------------------------------------------------------------------------

/// Receives each finished offscreen frame: width * height pixel words 0xAARRGGBB (premultiplied
/// alpha, host byte order), tightly packed, the bottom row first as OpenGL reads them back. The
/// pixels are valid only during the call; the sink runs on the plug-in's render thread.
typedef void (*QuorvaneFrameSinkProc)(void* userData, const uint32_t* pixels, int32_t width, int32_t height);

/// Receives each finished offscreen frame in bands of whole rows, for a host that converts or
/// encodes a frame as it comes and so needs no frame-sized buffer on either side. The bands of a
/// frame come one after another from the bottom row up: rowCount * width pixel words as for
/// QuorvaneFrameSinkProc, the lowest of them row firstRow (0 is the bottom row); the band with
/// firstRow + rowCount == height ends the frame. The pixels are valid only during the call; the
/// sink runs on the plug-in's render thread.
typedef void (*QuorvaneFrameBandSinkProc)(void* userData, const uint32_t* pixels, int32_t width, int32_t height,
                                          int32_t firstRow, int32_t rowCount);

/// Reads the host's clock in seconds into *seconds; answers 0 on success. It has the shape of
/// the plug-in's own clock source, so a host that steps time makes offscreen frames repeatable.
typedef int (*QuorvaneHostTimeSourceProc)(void* userData, double* seconds);

/// Render into a child window of the host's X11 window.
constexpr int32_t kQuorvaneHostViewWindow = 1;
/// Render without a display and hand every frame to the host's frame sink.
constexpr int32_t kQuorvaneHostViewOffscreen = 2;

/// What 'Vact' carries at offset 0 on Linux, where there is no Cocoa view: a description of the
/// place to render into. The host owns it; the plug-in copies what it needs during 'Vact'.
/// structSize comes first so that the record can grow: the plug-in reads only the fields that
/// lie within the structSize the host filled in.
struct QuorvaneHostView {
    uint32_t structSize;  // sizeof(QuorvaneHostView) as the host was built
    int32_t backend;      // kQuorvaneHostViewWindow or kQuorvaneHostViewOffscreen

    struct {
        uint64_t parentWindow;    // X11 window id (XID) of the host's window
        const char* displayName;  // X display to open; null: $DISPLAY
    } window;

    struct {
        int32_t width;  // canvas size in device pixels
        int32_t height;
        QuorvaneFrameSinkProc frameSink;  // may be null: frames are rendered and dropped
        void* frameSinkUserData;
        // May be null: the plug-in's own monotonic clock. Otherwise the plug-in's clock from
        // 'Vact' until 'Vdct'; it must stay callable for that long.
        QuorvaneHostTimeSourceProc timeSource;
        void* timeSourceUserData;
        // May be null. When set, frames go to it in bands (with frameSinkUserData) instead of
        // whole to frameSink.
        QuorvaneFrameBandSinkProc frameBandSink;
        // kQuorvaneOffscreenRandomSeedGiven and kQuorvaneOffscreenRedrawsPendingFrames, or 0.
        uint32_t options;
        // With kQuorvaneOffscreenRandomSeedGiven: the seed of the plug-in's random choices (the
        // crops of Slide, the drift of Kaleidoscope, ...). Without it, a render on the host's
        // clock uses a fixed seed of the plug-in's, one on the plug-in's clock the time.
        uint32_t randomSeed;
    } offscreen;
};
static_assert(offsetof(QuorvaneHostView, offscreen.frameBandSink) + sizeof(QuorvaneFrameBandSinkProc) ==
                  offsetof(QuorvaneHostView, offscreen.options),
              "the fields added later follow those before them");

/// Bit of QuorvaneHostView's offscreen.options: randomSeed holds the seed to use.
constexpr uint32_t kQuorvaneOffscreenRandomSeedGiven = 1u << 0;
/// Bit of QuorvaneHostView's offscreen.options, for a host with a time source: the host sends
/// 'Vdrw' again, its clock unchanged, when the plug-in answers kQuorvaneFramePendingErr. Without
/// it the plug-in waits inside 'Vdrw' for the results its frame depends on.
constexpr uint32_t kQuorvaneOffscreenRedrawsPendingFrames = 1u << 1;

// ---------------------------------------------------------------------------------------------
// Messages from the host to the plug-in
// ---------------------------------------------------------------------------------------------

struct PlayerMessageInfo;
union PluginMessageInfo;
union VisualPluginMessageInfo;

/// The host's callback procedure: the plug-in calls the host with the cookie it received.
typedef OSStatus (*ITAppProcPtr)(void* appCookie, OSType message, PlayerMessageInfo* messageInfo);
/// The visual message handler the plug-in registers.
typedef OSStatus (*VisualPluginProcPtr)(OSType message, VisualPluginMessageInfo* messageInfo, void* refCon);
/// The exported entry point, looked up under the name "iTunesPluginMainMachO".
typedef OSStatus (*PluginProcPtr)(OSType message, PluginMessageInfo* messageInfo, void* refCon);

#pragma pack(push, 1)

/// Plug-in level 'init'.
struct PluginInitMessage {
    uint32_t majorVersion;
    uint32_t minorVersion;
    void* appCookie;
    ITAppProcPtr appProc;
};

union PluginMessageInfo {
    PluginInitMessage initMessage;
};
static_assert(offsetof(PluginInitMessage, appCookie) == 8, "layout");
static_assert(offsetof(PluginInitMessage, appProc) == 16, "layout");

/// Visual 'init'.
struct VisualPluginInitMessage {
    uint32_t messageMajorVersion;  // interface version
    uint32_t messageMinorVersion;
    NumVersion appVersion;  // the host's version: bytes 10 (minor and bug-fix) and 11 (major)
    void* appCookie;
    ITAppProcPtr appProc;
    uint32_t options;
    void* refCon;  // out: reference value for later calls
};
static_assert(offsetof(VisualPluginInitMessage, messageMajorVersion) == 0, "layout");
static_assert(offsetof(VisualPluginInitMessage, messageMinorVersion) == 4, "layout");
static_assert(offsetof(VisualPluginInitMessage, appVersion) + offsetof(NumVersion, minorAndBugRev) == 10, "layout");
static_assert(offsetof(VisualPluginInitMessage, appVersion) + offsetof(NumVersion, majorRev) == 11, "layout");
static_assert(offsetof(VisualPluginInitMessage, appCookie) == 12, "layout");
static_assert(offsetof(VisualPluginInitMessage, appProc) == 20, "layout");
static_assert(offsetof(VisualPluginInitMessage, refCon) == 32, "layout");

/// 'Vact'.
struct VisualPluginActivateMessage {
    QuorvaneHostView* view;
    uint32_t options;  // kVisualPluginFullScreenOption
};
static_assert(offsetof(VisualPluginActivateMessage, view) == 0, "layout");
static_assert(offsetof(VisualPluginActivateMessage, options) == 8, "layout");

/// 'Vmov'.
struct VisualPluginWindowChangedMessage {
    uint32_t options;  // kVisualPluginFullScreenOption
};
static_assert(offsetof(VisualPluginWindowChangedMessage, options) == 0, "layout");

/// 'Vfrm'. A host that renders offscreen may hand a view record with the canvas's new size; the
/// plug-in copies what it needs during the call. Null: the view follows the host's window itself.
struct VisualPluginFrameChangedMessage {
    QuorvaneHostView* view;
};
static_assert(offsetof(VisualPluginFrameChangedMessage, view) == 0, "layout");

/// 'Vpls'.
struct VisualPluginPulseMessage {
    const VisualPluginAudioData* renderData;  // may be null
    uint32_t timeStampID;
    uint32_t currentPositionInMS;
    uint32_t newPulseRateInHz;  // out: the pulse rate the plug-in asks for
};
static_assert(offsetof(VisualPluginPulseMessage, renderData) == 0, "layout");
static_assert(offsetof(VisualPluginPulseMessage, timeStampID) == 8, "layout");
static_assert(offsetof(VisualPluginPulseMessage, currentPositionInMS) == 12, "layout");
static_assert(offsetof(VisualPluginPulseMessage, newPulseRateInHz) == 16, "layout");

/// 'Vply' and 'Ctrk'.
struct VisualPluginPlayMessage {
    const ITTrackInfo* trackInfo;
    const ITStreamInfo* streamInfo;  // may be null
};
typedef VisualPluginPlayMessage VisualPluginChangeTrackMessage;
static_assert(offsetof(VisualPluginPlayMessage, trackInfo) == 0, "layout");
static_assert(offsetof(VisualPluginPlayMessage, streamInfo) == 8, "layout");

/// 'setp'.
struct VisualPluginSetPositionMessage {
    uint32_t positionTimeInMS;
};
static_assert(offsetof(VisualPluginSetPositionMessage, positionTimeInMS) == 0, "layout");

/// 'Vart'. On Linux coverArt points straight at the encoded image bytes (JPEG, PNG, ...) and
/// coverArtSize is their count; the host keeps them alive for the duration of the call.
struct VisualPluginCoverArtMessage {
    const void* coverArt;  // may be null: the track has no cover
    uint32_t coverArtSize;
    uint32_t coverArtFormat;  // the host's format code, passed on uninterpreted
};
static_assert(offsetof(VisualPluginCoverArtMessage, coverArt) == 0, "layout");
static_assert(offsetof(VisualPluginCoverArtMessage, coverArtSize) == 8, "layout");
static_assert(offsetof(VisualPluginCoverArtMessage, coverArtFormat) == 12, "layout");

/// The record of every visual message; which member is valid follows from the message code.
/// Messages without parameters may come with any record, or none.
union VisualPluginMessageInfo {
    VisualPluginInitMessage initMessage;
    VisualPluginActivateMessage activateMessage;
    VisualPluginWindowChangedMessage windowChangedMessage;
    VisualPluginFrameChangedMessage frameChangedMessage;
    VisualPluginPulseMessage pulseMessage;
    VisualPluginPlayMessage playMessage;
    VisualPluginChangeTrackMessage changeTrackMessage;
    VisualPluginSetPositionMessage setPositionMessage;
    VisualPluginCoverArtMessage coverArtMessage;
};

// ---------------------------------------------------------------------------------------------
// Calls from the plug-in to the host
// ---------------------------------------------------------------------------------------------

/// Payload of 'regv'.
struct PlayerRegisterVisualPluginMessage {
    ITUniStr255 name;  // the visualizer's menu name
    uint32_t options;  // kVisualPluginRegistrationOptions
    OSType creator;    // kVisualPluginCreator
    NumVersion pluginVersion;
    VisualPluginProcPtr handler;
    void* registerRefCon;
    uint32_t pulseRateInHz;  // pulse rate asked for at registration
    uint32_t numWaveformChannels;
    uint32_t numSpectrumChannels;
    uint32_t minWidth;
    uint32_t minHeight;
    uint32_t maxWidth;  // 0: no limit
    uint32_t maxHeight;
};
static_assert(offsetof(PlayerRegisterVisualPluginMessage, name) == 0, "layout");
static_assert(offsetof(PlayerRegisterVisualPluginMessage, name.unicode) == 2, "layout");
static_assert(offsetof(PlayerRegisterVisualPluginMessage, options) == 512, "layout");
static_assert(offsetof(PlayerRegisterVisualPluginMessage, creator) == 516, "layout");
static_assert(offsetof(PlayerRegisterVisualPluginMessage, pluginVersion) == 520, "layout");
static_assert(offsetof(PlayerRegisterVisualPluginMessage, handler) == 524, "layout");
static_assert(offsetof(PlayerRegisterVisualPluginMessage, registerRefCon) == 532, "layout");
static_assert(offsetof(PlayerRegisterVisualPluginMessage, pulseRateInHz) == 540, "layout");
static_assert(offsetof(PlayerRegisterVisualPluginMessage, numWaveformChannels) == 544, "layout");
static_assert(offsetof(PlayerRegisterVisualPluginMessage, numSpectrumChannels) == 548, "layout");
static_assert(offsetof(PlayerRegisterVisualPluginMessage, minWidth) == 552, "layout");
static_assert(offsetof(PlayerRegisterVisualPluginMessage, minHeight) == 556, "layout");
static_assert(offsetof(PlayerRegisterVisualPluginMessage, maxWidth) == 560, "layout");
static_assert(offsetof(PlayerRegisterVisualPluginMessage, maxHeight) == 564, "layout");
static_assert(sizeof(PlayerRegisterVisualPluginMessage) == 568, "layout");

/// The record of every call into the host: a header, then the call's payload. Built zero-filled.
struct PlayerMessageInfo {
    uint32_t messageMajorVersion;  // kPlayerMessageMajorVersion
    uint32_t messageMinorVersion;  // kPlayerMessageMinorVersion or kPlayerRegisterMessageMinorVersion
    uint32_t messageInfoSize;      // kPlayerMessageInfoSize
    union {
        PlayerRegisterVisualPluginMessage registerVisualPluginMessage;
        uint8_t payload[568];
    } u;
};
static_assert(offsetof(PlayerMessageInfo, messageMajorVersion) == 0, "layout");
static_assert(offsetof(PlayerMessageInfo, messageMinorVersion) == 4, "layout");
static_assert(offsetof(PlayerMessageInfo, messageInfoSize) == 8, "layout");
static_assert(offsetof(PlayerMessageInfo, u) == 12, "layout");
static_assert(offsetof(PlayerMessageInfo, u.registerVisualPluginMessage.handler) == 536, "layout");
static_assert(sizeof(PlayerMessageInfo) == kPlayerMessageInfoSize, "layout");

#pragma pack(pop)

#endif
