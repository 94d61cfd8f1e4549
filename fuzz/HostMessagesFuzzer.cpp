// libFuzzer entry for the plug-in's message handler: every input is a session of host messages
// (see HostMessageScript.h) sent through the host library to the plug-in linked into this
// program, between a visual 'init' and a visual 'clr '. The records carry whatever the input
// says: text counts beyond their fields, channel counts beyond the audio block, cover bytes of
// any kind, view records of any size. Built as HostShowFuzzer, every session begins with 'Vact'
// on a small offscreen canvas (Mesa's software renderer), and 'Vact' in the script shows it
// again; the frames, stepped by 'Vdrw' on the host's clock, are read whole. The handler must
// refuse or take each one, never crash, overrun or leak.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GraphicsSanitizerSupport.h"
#include "HostMessageScript.h"
#include "HostView.h"
#include "PluginHost.h"
#include "iTunesVisualAPI.h"

extern "C" OSStatus iTunesPluginMainMachO(OSType message, PluginMessageInfo* messageInfo, void* refCon);

namespace {

using namespace QuorvaneFuzz;

QuorvaneHost::PluginHost* theHost = nullptr;
#ifdef QUORVANE_FUZZ_SHOWN
constexpr bool kShown = true;
#else
constexpr bool kShown = false;
#endif
constexpr int32_t kShownWidth = 96;
constexpr int32_t kShownHeight = 64;
std::atomic<double> theHostClock{0.0};
constexpr double kFrameSeconds = 1.0 / 30.0;

int readHostClock(void* /*userData*/, double* seconds) {
    if (seconds == nullptr) return -1;
    *seconds = theHostClock.load();
    return 0;
}

/// Reads every pixel, so that AddressSanitizer checks the frame is as large as it says.
void receiveFrame(void* /*userData*/, const uint32_t* pixels, int32_t width, int32_t height) {
    if (pixels == nullptr || width <= 0 || height <= 0) return;
    uint32_t folded = 0;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t index = 0; index < count; ++index) folded ^= pixels[index];
    volatile uint32_t sink = folded;
    (void)sink;
}

OSStatus sendActivate(ScriptReader& reader) {
    const uint8_t flags = reader.take<uint8_t>();
    const int32_t width = 64 + reader.take<uint8_t>();
    const int32_t height = 64 + reader.take<uint8_t>();
    QuorvaneHostView view =
        QuorvaneHost::HostView::offscreen(width, height, &receiveFrame, nullptr, &readHostClock, nullptr);
    return theHost->sendActivate(&view, (flags & kFullScreen) != 0);
}

template <typename Record>
std::unique_ptr<Record> zeroedRecord() {
    auto record = std::make_unique<Record>();
    std::memset(record.get(), 0, sizeof(Record));
    return record;
}

void readText(ScriptReader& reader, ITUniStr255& field) {
    field.length = reader.take<uint16_t>();
    const uint8_t given = reader.take<uint8_t>();
    for (uint32_t index = 0; index < given && index < kUniStr255Capacity; ++index)
        field.unicode[index] = reader.take<uint16_t>();
}

OSStatus sendTrack(ScriptReader& reader, OSType message) {
    const uint8_t flags = reader.take<uint8_t>();
    auto track = zeroedRecord<ITTrackInfo>();
    for (ITUniStr255* field : {&track->name, &track->artist, &track->album, &track->composer}) readText(reader, *field);
    track->year = reader.take<uint16_t>();
    track->totalTimeInMS = reader.take<uint32_t>();
    track->startTimeInMS = reader.take<uint32_t>();
    track->stopTimeInMS = reader.take<uint32_t>();
    track->sizeInBytes = reader.take<uint64_t>();
    std::unique_ptr<ITStreamInfo> stream;
    if (flags & kWithStream) {
        stream = zeroedRecord<ITStreamInfo>();
        for (ITUniStr255* field : {&stream->streamTitle, &stream->streamURL, &stream->streamMessage, &stream->streamName})
            readText(reader, *field);
    }
    VisualPluginMessageInfo messageInfo;
    std::memset(&messageInfo, 0, sizeof(messageInfo));
    messageInfo.playMessage.trackInfo = (flags & kWithoutTrack) ? nullptr : track.get();
    messageInfo.playMessage.streamInfo = stream.get();
    return theHost->sendMessage(message, &messageInfo);
}

OSStatus sendPulse(ScriptReader& reader) {
    const uint8_t flags = reader.take<uint8_t>();
    auto audioData = zeroedRecord<VisualPluginAudioData>();
    const uint8_t waveformChannels = reader.take<uint8_t>();
    const uint8_t spectrumChannels = reader.take<uint8_t>();
    const std::vector<uint8_t> pattern = reader.takeBytes(reader.take<uint16_t>());
    auto* block = reinterpret_cast<uint8_t*>(audioData.get());
    for (std::size_t index = 0; !pattern.empty() && index < sizeof(VisualPluginAudioData); ++index)
        block[index] = pattern[index % pattern.size()];
    audioData->numWaveformChannels = waveformChannels;
    audioData->numSpectrumChannels = spectrumChannels;
    const uint32_t timeStamp = reader.take<uint32_t>();
    const uint32_t position = reader.take<uint32_t>();
    return theHost->sendPulse((flags & kWithoutAudioData) ? nullptr : audioData.get(), timeStamp, position);
}

OSStatus sendCoverArt(ScriptReader& reader) {
    const uint8_t flags = reader.take<uint8_t>();
    const uint32_t format = reader.take<uint32_t>();
    // A buffer of exactly the bytes, so that AddressSanitizer sees a read past them.
    const std::vector<uint8_t> bytes = reader.takeBytes(reader.take<uint16_t>());
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
    const bool withoutCover = (flags & kWithoutCoverArt) != 0;
    return theHost->sendCoverArt(withoutCover ? nullptr : exact.get(), static_cast<uint32_t>(bytes.size()), format);
}

OSStatus sendFrameChanged(ScriptReader& reader) {
    const uint8_t flags = reader.take<uint8_t>();
    uint32_t structSize = reader.take<uint32_t>();
    // The host owns the record: it is never shorter than it says.
    if (structSize > sizeof(QuorvaneHostView)) structSize %= sizeof(QuorvaneHostView) + 1;
    auto view = zeroedRecord<QuorvaneHostView>();
    view->structSize = structSize;
    view->backend = reader.take<int32_t>();
    view->offscreen.width = reader.take<int32_t>();
    view->offscreen.height = reader.take<int32_t>();
    return theHost->sendFrameChanged((flags & kWithoutView) ? nullptr : view.get());
}

void playOperation(ScriptReader& reader) {
    switch (reader.take<uint8_t>() % kNumberOfOperations) {
        case kPlay:
            sendTrack(reader, kVisualPluginPlayMessage);
            break;
        case kChangeTrack:
            sendTrack(reader, kVisualPluginChangeTrackMessage);
            break;
        case kPulse:
            sendPulse(reader);
            break;
        case kCoverArt:
            sendCoverArt(reader);
            break;
        case kSetPosition:
            theHost->sendSetPosition(reader.take<uint32_t>());
            break;
        case kFrameChanged:
            sendFrameChanged(reader);
            break;
        case kWindowChanged: {
            VisualPluginMessageInfo messageInfo;
            std::memset(&messageInfo, 0, sizeof(messageInfo));
            messageInfo.windowChangedMessage.options = reader.take<uint32_t>();
            theHost->sendMessage(kVisualPluginWindowChangedMessage, &messageInfo);
            break;
        }
        case kStop:
            theHost->sendStop();
            break;
        case kDeactivate:
            theHost->sendDeactivate();
            break;
        case kIdle:
            theHost->sendIdle();
            break;
        case kEnable:
            theHost->sendEnable();
            break;
        case kDisable:
            theHost->sendDisable();
            break;
        case kDraw:
            theHostClock.store(theHostClock.load() + kFrameSeconds);
            theHost->sendDraw();
            break;
        case kUnknown:
            theHost->sendMessage(reader.take<uint32_t>(), nullptr);
            break;
        case kActivate:
            // Showing renders real frames: only the target built for it shows.
            if (kShown) sendActivate(reader);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // A private preferences folder, no update check, no display and no session bus: nothing
    // leaves the process.
    char folder[] = "/tmp/quorvane-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    ::setenv("QUORVANE_CONFIG_DIR", folder, 1);
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    ::setenv("QUORVANE_UPDATE_SERVER", "", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    theHost = new QuorvaneHost::PluginHost();
    theHost->attachEntryPoint(&iTunesPluginMainMachO);
    if (theHost->registerPlugin() != noErr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (theHost->sendInit() != noErr) std::abort();
    theHostClock.store(0.0);
    if (kShown) {
        QuorvaneHostView view = QuorvaneHost::HostView::offscreen(kShownWidth, kShownHeight, &receiveFrame, nullptr,
                                                                  &readHostClock, nullptr);
        theHost->sendActivate(&view, false);
    }
    ScriptReader reader(data, size);
    while (!reader.atEnd()) playOperation(reader);
    // A host that quits hides the visualizer first; the clean-up does it for one that does not.
    theHost->sendCleanup();
    return 0;
}
