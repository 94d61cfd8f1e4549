// A visual plug-in for the player's tests: it registers as a real visualizer does and writes one
// line per message it receives, with the fields that matter, to the file named by
// $QUORVANE_RECORDING_PLUGIN_LOG. It asks for cover art on play and track change, as the real
// plug-in does. Offscreen it renders one frame per 'Vdrw' into the host's frame sink: solid black
// until cover art has arrived, then a colour that encodes the host clock (red = milliseconds / 256,
// green = milliseconds % 256, blue = 0xC0), with the bottom row white so that row order shows. In
// a window it shows a child window of its own and records the keys pressed in it, passing them up
// to the host's window as the real view does. It can be told to get stuck in a message.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "iTunesVisualAPI.h"

namespace {

// Held for the whole of record(), because lines come both from the thread that delivers messages
// and from the window's event thread. It covers the first opening of the file as well as the
// writing, so lines never mix.
std::mutex logMutex;
std::FILE* logFile = nullptr;

// The file is opened by the first line that finds a usable path and then stays open, so a later
// change of the variable has no effect. While the variable is unset or the file cannot be opened,
// the line is dropped and the next call tries again. Append mode keeps what earlier runs wrote.
void record(const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logFile == nullptr) {
        const char* path = std::getenv("QUORVANE_RECORDING_PLUGIN_LOG");
        if (path == nullptr || *path == '\0') return;
        logFile = std::fopen(path, "a");
        if (logFile == nullptr) return;
    }
    std::fprintf(logFile, "%s\n", line.c_str());
    // Flushed after each line, so a test can read the log while the plug-in is still running or
    // stuck in a message.
    std::fflush(logFile);
}

// Turns the units into UTF-8 one at a time, with one, two or three bytes according to size: 0x41
// stays 0x41, 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
std::string utf8(const ITUniStr255& text) {
    std::string result;
    // The length field comes from the host, so it is capped before it drives the loop over the
    // text.
    const unsigned length = text.length > kUniStr255Capacity ? kUniStr255Capacity : text.length;
    for (unsigned index = 0; index < length; ++index) {
        const unsigned unit = text.unicode[index];
        if (unit < 0x80) {
            result += static_cast<char>(unit);
        } else if (unit < 0x800) {
            result += static_cast<char>(0xC0 | (unit >> 6));
            result += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            result += static_cast<char>(0xE0 | (unit >> 12));
            result += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return result;
}

// The one state of the plug-in. handleMessage sets a null refCon and ignores its last argument, so
// each message works on this object. The window fields are shared with eventThread: openWindow
// fills them before it starts the thread, and closeWindow joins the thread before it clears them.
struct PluginState {
    void* appCookie = nullptr;
    ITAppProcPtr appProc = nullptr;
    // A copy of the struct passed at activation. The pointers inside it still lead to the host's
    // objects, so those must outlive the frames rendered from here.
    QuorvaneHostView view{};
    // Once true it stays true: a later cover message without data does not turn the frames black
    // again.
    bool hasCover = false;
    // Kept between frames so that assign() can reuse the memory when the size does not grow.
    std::vector<uint32_t> pixels;

    // Window mode.
    Display* display = nullptr;
    // Belongs to the host: closeWindow destroys only the child.
    Window parent = 0;
    Window child = 0;
    std::thread eventThread;
    // Atomic because the message thread sets it while the event thread reads it.
    std::atomic<bool> stopEvents{false};
};

PluginState state;

// Needs appProc, which registration and the init message both set. The status is logged only after
// the host has answered, so lines for messages the host sends from inside this call stand before
// the rart line. The callers drop the result: a refused request shows in the log and not in the
// answer to the play or track message.
OSStatus requestCoverArt() {
    PlayerMessageInfo info;
    std::memset(&info, 0, sizeof(info));
    info.messageMajorVersion = kPlayerMessageMajorVersion;
    info.messageMinorVersion = kPlayerMessageMinorVersion;
    info.messageInfoSize = kPlayerMessageInfoSize;
    const OSStatus status = state.appProc(state.appCookie, kPlayerRequestCurrentTrackCoverArtMessage, &info);
    record("rart status=" + std::to_string(status));
    return status;
}

// Reads the host clock once and uses that value for both the log line and the colour, so a test
// can check the picture against the line. The Vdrw line is written even when there is no sink to
// take a picture.
void renderFrame() {
    const QuorvaneHostView& view = state.view;
    // Stays at -1 when the host gives no time source. The log then shows time=-1.000000, and the
    // colour is worked out as for 0 ms.
    double seconds = -1.0;
    if (view.offscreen.timeSource) view.offscreen.timeSource(view.offscreen.timeSourceUserData, &seconds);
    char line[64];
    std::snprintf(line, sizeof(line), "Vdrw time=%.6f", seconds);
    record(line);
    if (!view.offscreen.frameSink && !view.offscreen.frameBandSink) return;
    const int32_t width = view.offscreen.width, height = view.offscreen.height;
    // Rounded rather than cut off, so that a product just below a whole millisecond does not lose
    // one.
    const uint32_t milliseconds = seconds < 0.0 ? 0u : static_cast<uint32_t>(std::lround(seconds * 1000.0));
    // At 1.5 s there are 1500 ms, or 0x5DC: red is 0x05, green 0xDC and the word 0xFF05DCC0. Only
    // the low 16 bits of the count are encoded, so the colours repeat after 65536 ms.
    const uint32_t colour = state.hasCover
                                ? 0xFF0000C0u | (((milliseconds >> 8) & 0xFFu) << 16) | ((milliseconds & 0xFFu) << 8)
                                : 0xFF000000u;
    state.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colour);
    // Row 0 is the bottom row, so its pixels are the first ones in the buffer.
    for (int32_t column = 0; column < width; ++column) state.pixels[static_cast<std::size_t>(column)] = 0xFFFFFFFFu;
    // The band sink wins when the host gives both kinds. Either one gets the same
    // frameSinkUserData.
    if (!view.offscreen.frameBandSink) {
        view.offscreen.frameSink(view.offscreen.frameSinkUserData, state.pixels.data(), width, height);
        return;
    }
    // Bands of an odd number of rows: a 4:2:0 block then spans two of them.
    constexpr int32_t kBandRows = 7;
    // Each call passes a pointer to the first row of its band but the height of the whole frame.
    // With 48 rows the bands start at 0, 7 and so on up to 42, and min() cuts the last one to 6
    // rows.
    for (int32_t firstRow = 0; firstRow < height; firstRow += kBandRows)
        view.offscreen.frameBandSink(view.offscreen.frameSinkUserData,
                                     state.pixels.data() + static_cast<std::size_t>(firstRow) * width, width, height,
                                     firstRow, std::min(kBandRows, height - firstRow));
}

// Runs on eventThread and is the sole user of the display connection while it lives, since
// openWindow starts it as its last step and closeWindow joins it before touching the display. The
// stop flag is looked at between waits of at most 50 ms, which keeps that join short.
void runWindowEvents() {
    while (!state.stopEvents.load()) {
        pollfd descriptor = {ConnectionNumber(state.display), POLLIN, 0};
        ::poll(&descriptor, 1, 50);
        // The result of poll() is not needed: XPending also counts events that Xlib has already
        // read into its queue, which the socket would no longer announce.
        while (XPending(state.display) > 0) {
            XEvent event;
            XNextEvent(state.display, &event);
            if (event.type == KeyPress && event.xkey.window == state.child) {
                char text[8] = {};
                KeySym symbol = NoSymbol;
                XLookupString(&event.xkey, text, sizeof(text), &symbol, nullptr);
                record(std::string("key ") + XKeysymToString(symbol));
                XEvent forwarded = event;
                // Addressed to the parent, so that the host sees the key as one pressed in its own
                // window. The plug-in selects only StructureNotifyMask there and does not get its
                // own copy back.
                forwarded.xkey.window = state.parent;
                XSendEvent(state.display, state.parent, False, KeyPressMask, &forwarded);
                XFlush(state.display);
            } else if (event.type == ConfigureNotify && event.xconfigure.window == state.parent) {
                XResizeWindow(state.display, state.child, static_cast<unsigned>(event.xconfigure.width),
                              static_cast<unsigned>(event.xconfigure.height));
                XFlush(state.display);
            }
        }
    }
}

// Opens a connection of its own, so the events read here are not taken from the host's queue. A
// failure is logged but not returned, and activation still answers noErr. If the parent cannot be
// queried, the connection stays open until closeWindow closes it.
void openWindow() {
    state.display = XOpenDisplay(state.view.window.displayName);
    if (state.display == nullptr) {
        record("window failed: no display");
        return;
    }
    state.parent = static_cast<Window>(state.view.window.parentWindow);
    XWindowAttributes parentAttributes;
    if (!XGetWindowAttributes(state.display, state.parent, &parentAttributes)) {
        record("window failed: no parent");
        return;
    }
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof(attributes));
    attributes.background_pixel = 0x2E8B57;  // sea green: the test finds it in the screenshot
    attributes.event_mask = KeyPressMask | StructureNotifyMask;
    state.child = XCreateWindow(state.display, state.parent, 0, 0, static_cast<unsigned>(parentAttributes.width),
                                static_cast<unsigned>(parentAttributes.height), 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    // X keeps event masks per client, so this selection leaves the host's own selection on the
    // same window as it is.
    XSelectInput(state.display, state.parent, StructureNotifyMask);
    XMapWindow(state.display, state.child);
    XFlush(state.display);
    record("window child=" + std::to_string(state.child));
    // closeWindow leaves the flag set. Without this reset, the thread of a second activation would
    // end at once.
    state.stopEvents = false;
    state.eventThread = std::thread(runWindowEvents);
}

// The order matters: the thread must be joined before the display it reads from is closed. Also
// works when no window was opened or when called twice, as it tests the thread, the display and
// the child before using them.
void closeWindow() {
    if (state.eventThread.joinable()) {
        state.stopEvents = true;
        state.eventThread.join();
    }
    if (state.display != nullptr) {
        if (state.child != 0) XDestroyWindow(state.display, state.child);
        XCloseDisplay(state.display);
    }
    state.display = nullptr;
    state.child = 0;
}

// Serves both Vply and Ctrk, which carry the same message struct. A message without track info
// still leaves a line, so a test can tell it from a message that never came.
void recordTrack(const char* code, const VisualPluginPlayMessage& message) {
    const ITTrackInfo* track = message.trackInfo;
    if (track == nullptr) {
        record(std::string(code) + " no track");
        return;
    }
    record(std::string(code) + " name=\"" + utf8(track->name) + "\" artist=\"" + utf8(track->artist) + "\" album=\"" +
           utf8(track->album) + "\" composer=\"" + utf8(track->composer) + "\" year=" + std::to_string(track->year) +
           " total=" + std::to_string(track->totalTimeInMS) + " size=" + std::to_string(track->sizeInBytes) +
           " stream=" + (message.streamInfo ? "yes" : "no"));
}

/// Tests of real-time play ask for the moment a pulse or a stop came (the monotonic clock, in ms).
std::string withWallClock(std::string line) {
    const char* withClock = std::getenv("QUORVANE_RECORDING_PLUGIN_CLOCK");
    if (withClock == nullptr || *withClock == '\0') return line;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give wall=12345. The LL makes the product 64 bits wide whatever the
    // size of tv_sec.
    return line + " wall=" + std::to_string(now.tv_sec * 1000LL + now.tv_nsec / 1000000);
}

// Boils the audio arrays down to a few numbers a test can compare: the range of the waveform over
// both channels, and for each channel the index of its strongest spectrum entry. Both channels are
// scanned whatever counts the message gives. The answer to the host is written into the message
// itself.
void recordPulse(VisualPluginPulseMessage& pulse) {
    std::string line = "Vpls id=" + std::to_string(pulse.timeStampID) +
                       " position=" + std::to_string(pulse.currentPositionInMS);
    const VisualPluginAudioData* data = pulse.renderData;
    if (data == nullptr) {
        line += " data=none";
    } else {
        // The limits start crossed over, so the first sample replaces both.
        int waveMin = 255, waveMax = 0;
        int peak[2] = {0, 0};
        for (int channel = 0; channel < 2; ++channel) {
            for (unsigned index = 0; index < kVisualNumWaveformEntries; ++index) {
                waveMin = std::min<int>(waveMin, data->waveformData[channel][index]);
                waveMax = std::max<int>(waveMax, data->waveformData[channel][index]);
            }
            // Starts at 1 because entry 0 is the first candidate. With the strict comparison the
            // lowest index wins a tie, and a silent spectrum gives 0.
            for (unsigned index = 1; index < kVisualNumSpectrumEntries; ++index)
                if (data->spectrumData[channel][index] > data->spectrumData[channel][peak[channel]])
                    peak[channel] = static_cast<int>(index);
        }
        line += " channels=" + std::to_string(data->numWaveformChannels) + "," +
                std::to_string(data->numSpectrumChannels) + " wave=" + std::to_string(waveMin) + ".." +
                std::to_string(waveMax) + " peak=" + std::to_string(peak[0]) + "," + std::to_string(peak[1]);
    }
    record(withWallClock(line));
    pulse.newPulseRateInHz = 30;
}

/// A plug-in stuck in a message, for the tests of the player's end: with
/// $QUORVANE_RECORDING_PLUGIN_STUCK_AFTER set to N, the N-th pulse never returns.
void staysStuckWhenAsked() {
    static int pulses = 0;
    const char* stuckAfter = std::getenv("QUORVANE_RECORDING_PLUGIN_STUCK_AFTER");
    // Pulses are counted only while the variable is set. With 3, two pulses return and the third
    // stays. The count is at least 1 when compared, so text that atoi reads as 0 never matches.
    if (stuckAfter == nullptr || ++pulses != std::atoi(stuckAfter)) return;
    record("stuck");
    for (;;) ::pause();  // signals come and go; the message never returns
}

// Sorts the messages of the visual level, with the four-letter code at the head of most log lines
// telling them apart. Unknown ones are logged and answered with unimpErr.
OSStatus handleMessage(OSType message, VisualPluginMessageInfo* info, void*) {
    switch (message) {
        case kVisualPluginInitMessage: {
            const VisualPluginInitMessage& init = info->initMessage;
            // Replaces the values stored at registration, so later calls to the host use the ones
            // given here.
            state.appCookie = init.appCookie;
            state.appProc = init.appProc;
            record("init interface=" + std::to_string(init.messageMajorVersion) + "." +
                   std::to_string(init.messageMinorVersion) + " host=" + std::to_string(init.appVersion.majorRev));
            info->initMessage.refCon = nullptr;
            return noErr;
        }
        case kVisualPluginActivateMessage: {
            const QuorvaneHostView* view = info->activateMessage.view;
            if (view == nullptr) return paramErr;
            // Must come before openWindow, which takes the display name and the parent from
            // state.view.
            state.view = *view;
            if (view->backend == kQuorvaneHostViewOffscreen) {
                record("Vact offscreen " + std::to_string(view->offscreen.width) + "x" +
                       std::to_string(view->offscreen.height) + " clock=" + (view->offscreen.timeSource ? "yes" : "no") +
                       " full=" + std::to_string(info->activateMessage.options & 1u));
            } else {
                record("Vact window parent=" + std::to_string(view->window.parentWindow) +
                       " full=" + std::to_string(info->activateMessage.options & 1u));
                openWindow();
            }
            return noErr;
        }
        case kVisualPluginPlayMessage:
            recordTrack("Vply", info->playMessage);
            requestCoverArt();
            return noErr;
        case kVisualPluginChangeTrackMessage:
            recordTrack("Ctrk", info->changeTrackMessage);
            requestCoverArt();
            return noErr;
        case kVisualPluginPulseMessage:
            recordPulse(info->pulseMessage);
            // Called after recordPulse, so the line of the pulse that gets stuck is already in the
            // log.
            staysStuckWhenAsked();
            return noErr;
        case kVisualPluginCoverArtMessage: {
            const VisualPluginCoverArtMessage& cover = info->coverArtMessage;
            char head[16] = "none";
            // Fewer than four bytes leave the head at "none", as there is not enough to print. A
            // JPEG that begins FF D8 FF E0 gives FFD8FFE0.
            if (cover.coverArt != nullptr && cover.coverArtSize >= 4) {
                const auto* bytes = static_cast<const uint8_t*>(cover.coverArt);
                std::snprintf(head, sizeof(head), "%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3]);
            }
            state.hasCover = state.hasCover || cover.coverArt != nullptr;
            char line[96];
            std::snprintf(line, sizeof(line), "Vart size=%u format=0x%08X head=%s", cover.coverArtSize,
                          cover.coverArtFormat, head);
            record(line);
            return noErr;
        }
        case kVisualPluginDrawMessage:
            // In a window there is nothing to draw: the X server paints the child with its
            // background pixel.
            if (state.view.backend == kQuorvaneHostViewOffscreen) renderFrame();
            return noErr;
        case kVisualPluginStopMessage: record(withWallClock("vstp")); return noErr;
        case kVisualPluginSetPositionMessage:
            record("setp position=" + std::to_string(info->setPositionMessage.positionTimeInMS));
            return noErr;
        case kVisualPluginWindowChangedMessage:
            record("Vmov full=" + std::to_string(info->windowChangedMessage.options & 1u));
            return noErr;
        case kVisualPluginFrameChangedMessage: record("Vfrm"); return noErr;
        case kVisualPluginConfigureMessage: record("cnfg"); return noErr;
        case kVisualPluginIdleMessage: record("null"); return noErr;
        case kVisualPluginDeactivateMessage:
            record("Vdct");
            // Joins the event thread, so no key line can follow once the message has returned.
            closeWindow();
            return noErr;
        case kVisualPluginCleanupMessage: record("clr"); return noErr;
        default: record("other " + std::to_string(message)); return unimpErr;
    }
}

// The host's answer to the registration becomes the answer to the plug-in's init message. The
// cookie and procedure are stored first because the call at the end goes through them.
OSStatus registerPlugin(PluginMessageInfo* info) {
    state.appCookie = info->initMessage.appCookie;
    state.appProc = info->initMessage.appProc;
    PlayerMessageInfo registration;
    // Fields not set below reach the host as zero.
    std::memset(&registration, 0, sizeof(registration));
    registration.messageMajorVersion = kPlayerMessageMajorVersion;
    // A registration carries a minor version constant of its own, not the one requestCoverArt
    // sends.
    registration.messageMinorVersion = kPlayerRegisterMessageMinorVersion;
    registration.messageInfoSize = kPlayerMessageInfoSize;
    PlayerRegisterVisualPluginMessage& payload = registration.u.registerVisualPluginMessage;
    const char name[] = "Recording";
    // Counts units without the terminator: the literal takes 10 bytes, so the length is 9.
    payload.name.length = sizeof(name) - 1;
    for (unsigned index = 0; index < sizeof(name) - 1; ++index) payload.name.unicode[index] = name[index];
    payload.options = kVisualPluginRegistrationOptions;
    payload.creator = kVisualPluginCreator;
    payload.handler = handleMessage;
    payload.pulseRateInHz = 5;
    payload.numWaveformChannels = 2;
    payload.numSpectrumChannels = 2;
    payload.minWidth = 64;
    payload.minHeight = 64;
    return state.appProc(state.appCookie, kPlayerRegisterVisualPluginMessage, &registration);
}

}  // namespace

// The host looks this function up by name, so it needs C linkage and default visibility. It
// handles only messages to the plug-in as a whole; those to the visualizer go to the handler
// passed at registration.
extern "C" __attribute__((visibility("default"))) OSStatus iTunesPluginMainMachO(OSType message,
                                                                                 PluginMessageInfo* info, void*) {
    switch (message) {
        case kPluginInitMessage: {
            // Where the host said the preferences are: it must be set before the plug-in loads.
            const char* configFolder = std::getenv("QUORVANE_CONFIG_DIR");
            record(std::string("plugin init config=") + (configFolder ? configFolder : ""));
            // The settings of the run, as the plug-in finds them at its start: one line each.
            if (const char* runFile = std::getenv("QUORVANE_RUN_PREFERENCES")) {
                std::ifstream settings(runFile);
                // A file that cannot be opened gives no lines, just like an empty one.
                for (std::string line; std::getline(settings, line);)
                    if (!line.empty() && line[0] != '#') record("run setting " + line);
            }
            // The settings are logged before this test, so they appear even when the init is
            // refused for lack of a record.
            return info ? registerPlugin(info) : paramErr;
        }
        case kPluginCleanupMessage: record("plugin clr"); return noErr;
        default: return unimpErr;
    }
}
