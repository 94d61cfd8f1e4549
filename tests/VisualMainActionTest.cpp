/*
 * Tests how host messages become player state and queued notifications, first by calling the
 * handlers directly and then by running whole host sessions against an offscreen view. Player
 * state, track data, stage and queue are shared by the process, so each test sets the state it
 * relies on and drains what its preparation posted. In the sessions, a message changes the state,
 * the next drawn frame dispatches the queued notifications to the actors, and a sink receives the
 * pixels. Most sessions run on a clock the test moves by hand; the shutdown test lets the view
 * draw on its own thread.
 */
#include "VisualMainAction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "GraphicsSanitizerSupport.h"
#include "HostView.h"
#include "LogCapture.h"
#include "PluginHost.h"
#include "TestClock.h"
#include "TestPictureFiles.h"
#include "VisualActor.h"
#include "VisualAudioData.h"
#include "VisualAudioLab.h"
#include "VisualDataStore.h"
#include "VisualGraphics.h"
#include "VisualGraphicsCore.h"
#include "VisualImage.h"
#include "VisualInterpolation.h"
#include "VisualMain.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"
#include "VisualStageControl.h"
#include "VisualString.h"
#include "VisualThreading.h"
#include "VisualThreadingManager.h"

using namespace Orbel;

namespace {

// Each test keeps its preferences in a folder of its own, never in the user's.
class TemporaryConfigFolder {
public:
    // mkdtemp writes the final name into its argument, so the pattern is a local array and the
    // result is copied into path.
    TemporaryConfigFolder() {
        char pattern[] = "/tmp/quorvane-main-action-XXXXXX";
        path = mkdtemp(pattern);
        setenv("QUORVANE_CONFIG_DIR", path.c_str(), 1);
    }
    ~TemporaryConfigFolder() {
        unsetenv("QUORVANE_CONFIG_DIR");
        std::filesystem::remove_all(path);
    }
    /// Stored preferences the plug-in reads when it starts.
    void writePreferences(const std::string& lines) const {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete on return. Call this before the host session is started, since the values are
        // read at that point.
        std::ofstream(path + "/preferences.conf") << lines;
    }

private:
    std::string path;
};

// Empties the queue and returns the keys in the order they were popped. Tests also call it just to
// discard what their preparation posted, so that the next call shows the effect of one step. An
// empty result means nothing was posted.
std::vector<VisualNotificationKey> takePostedKeys() {
    VisualNotificationQueue::update();
    std::vector<VisualNotificationKey> keys;
    while (VisualNotificationQueue::size() > 0) {
        VisualNotification notification = VisualNotificationQueue::pop();
        keys.push_back(notification.getKey());
        // The render step owns what an audio or image notification points at (a track without a
        // cover gets a painted one).
        if (notification.getKey() == kAudioDataMsg) delete static_cast<VisualAudioData*>(notification.getPointer());
        if (notification.getKey() == kImageWithIdentifierLoadedAndCreatedMsg ||
            notification.getKey() == kLoadingEncodedImageDataCompletedMsg)
            delete static_cast<VisualImage*>(notification.getPointer());
    }
    return keys;
}

// Makes a track current without a host. The old metadata is cleared first, and the name is set
// before the analysis because that works on the metadata currently set. The total time goes to the
// audio lab, where 0 stands for an unknown length; the stop tests depend on it.
void startTrack(const char* name, uint32_t totalTimeInMS) {
    VisualDataStore::resetCurrAudioMetaData();
    // Kept in a local so that the character pointer stays valid during the call below.
    VisualString trackName(name);
    VisualDataStore::setAudioTrackName(trackName.getCharactersPointer(),
                                       static_cast<uint32_t>(trackName.getNumberOfCharacters()));
    VisualDataStore::analyzeCurrentlySetMetadata();
    VisualAudioLab::getInstance()->setTotalTimeOfCurrentTrack(totalTimeInMS);
}

VisualPlayerState& state() { return *VisualPlayerState::getInstance(); }

}  // namespace

// Calls the handlers directly, without a host or a view, so no frame consumes the queue and a test
// can read exactly what a handler posted.
class VisualMainActionTest : public ::testing::Test {
protected:
    void SetUp() override {
        VisualMainAction::handleInitMessage(2, 512, 512);
        // Any version from 10.4 on will do here; an older one would put the player into the error
        // state, in which pulses are dropped.
        VisualMainAction::setAppVersion(12, 0x10);
        // Play events and pulses post nothing while the player is hidden, so the tests start from
        // the showing state.
        state().setPlayerShowMode(kIsShowing);
        takePostedKeys();
    }
    void TearDown() override {
        // Draining first frees the audio data and images still queued. The threads are closed
        // before the store, and the queue is disposed of last.
        takePostedKeys();
        VisualMainAction::closeThreads();
        VisualMainAction::closePersistentStore();
        VisualNotificationQueue::dispose();
    }

    // Members are built before SetUp and destroyed after TearDown, so the environment variable is
    // in place for the whole time the plug-in runs.
    TemporaryConfigFolder configFolder;
    QuorvaneTest::TestClock clock;
};

TEST_F(VisualMainActionTest, HostsOlderThan10_4AreRefused) {
    struct Case {
        uint8_t major;
        uint8_t minorAndBugFix;
        bool refused;
    };
    // The second byte holds the minor version in its high four bits and the bug fix in its low
    // four. 0x3F is therefore 3.15, still below 4, while 0x40 is 4.0. The major version decides
    // first: 9.4 is refused and 11.0 accepted.
    const Case cases[] = {{9, 0x40, true}, {10, 0x30, true}, {10, 0x3F, true}, {10, 0x40, false}, {11, 0x00, false}};
    for (const Case& hostVersion : cases) {
        // Reset in each pass, because the error state left by a refused version would make the
        // next accepted one look refused.
        state().setPlayerShowMode(kIsNotShowing);
        QuorvaneTest::LogCapture log;
        VisualMainAction::setAppVersion(hostVersion.major, hostVersion.minorAndBugFix);
        bool logged = log.contains("Err: Visualizer Plugin Quorvane needs iTunes 10.4 or higher to run");
        SCOPED_TRACE(testing::Message() << int(hostVersion.major) << "." << (hostVersion.minorAndBugFix >> 4));
        EXPECT_EQ(logged, hostVersion.refused);
        EXPECT_EQ(state().getPlayerShowMode() == kErrorState, hostVersion.refused);
    }
}

TEST_F(VisualMainActionTest, OnlyPulsesWithANewTimeStampAndChannelsArePosted) {
    // 128 is the middle of the unsigned 8-bit range, so this waveform is silence.
    uint8_t waveform[2 * 512];
    uint8_t spectrum[2 * 512] = {};
    std::fill(std::begin(waveform), std::end(waveform), 128);
    VisualMainAction::handlePulseMessage(1000, 7, 2, 512, waveform, 2, 512, spectrum);
    EXPECT_EQ(takePostedKeys(), std::vector<VisualNotificationKey>{kAudioDataMsg});

    // The time stamp 7 repeats, so no audio data is posted, yet the play position still moves on
    // to 1033.
    VisualMainAction::handlePulseMessage(1033, 7, 2, 512, waveform, 2, 512, spectrum);
    EXPECT_TRUE(takePostedKeys().empty());
    EXPECT_EQ(state().getElapsedAudioTime(), 1033u);

    // The time stamp is new, but there are no spectrum channels.
    VisualMainAction::handlePulseMessage(1066, 8, 2, 512, waveform, 0, 512, spectrum);
    EXPECT_TRUE(takePostedKeys().empty());

    // This pulse has a new time stamp and both kinds of channels, so the error state alone keeps
    // it out.
    state().setPlayerShowMode(kErrorState);
    VisualMainAction::handlePulseMessage(1100, 9, 2, 512, waveform, 2, 512, spectrum);
    EXPECT_TRUE(takePostedKeys().empty());
}

TEST_F(VisualMainActionTest, AStopWithMoreThanTwoSecondsLeftIsAPause) {
    struct Case {
        uint32_t totalTime;  // 0: unknown
        uint32_t position;
        AudioPlayState expectedState;
        VisualNotificationKey expectedKey;
        uint32_t expectedPosition;
    };
    // With 60000 ms in total, a stop at 57500 leaves 2500 ms and is a pause that keeps its
    // position. At 58000 exactly 2000 ms are left, which is not more than two seconds, so play has
    // ended and the position returns to 0. An unknown total also counts as the end.
    const Case cases[] = {{60000, 57500, kAudioPlayPaused, kAudioPlayPausedEvt, 57500},
                          {60000, 58000, kAudioIsNotPlaying, kAudioPlayStoppedEvt, 0},
                          {0, 58000, kAudioIsNotPlaying, kAudioPlayStoppedEvt, 0}};
    for (const Case& stop : cases) {
        SCOPED_TRACE(testing::Message() << "total " << stop.totalTime << " at " << stop.position);
        startTrack("Stop", stop.totalTime);
        state().setAudioPlayState(kAudioIsPlaying);
        VisualMainAction::setTrackPlayPositionInMS(stop.position);
        // Setting the position may post a jump of its own, which must not be mistaken for the
        // result of the stop.
        takePostedKeys();
        VisualMainAction::handleAudioPlayStoppedEvent();
        EXPECT_EQ(state().getAudioPlayState(), stop.expectedState);
        EXPECT_EQ(state().getElapsedAudioTime(), stop.expectedPosition);
        // Going back to 0 at the end of play may also count as a position jump; the stop comes last.
        std::vector<VisualNotificationKey> keys = takePostedKeys();
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys.back(), stop.expectedKey);
    }
}

TEST_F(VisualMainActionTest, PlayAfterPauseResumesAndANewTrackWhilePlayingStartsOver) {
    startTrack("First", 60000);
    VisualMainAction::handleAudioPlayStartedEvent(false);
    EXPECT_EQ(state().getAudioPlayState(), kAudioPlayStarted);
    EXPECT_EQ(takePostedKeys(), std::vector<VisualNotificationKey>{kAudioPlayStartedEvt});

    // At 20000 of 60000 ms, 40000 are left, so the stop below is a pause. That is what makes the
    // following start a resume.
    VisualMainAction::setTrackPlayPositionInMS(20000);
    VisualMainAction::handleAudioPlayStoppedEvent();
    takePostedKeys();
    VisualMainAction::handleAudioPlayStartedEvent(false);
    EXPECT_EQ(state().getAudioPlayState(), kAudioPlayResumed);
    EXPECT_EQ(takePostedKeys(), std::vector<VisualNotificationKey>{kAudioPlayResumedEvt});

    // The player is in the resumed state here, neither paused nor stopped, so a start with other
    // metadata is a change of track.
    startTrack("Second", 60000);
    VisualMainAction::handleAudioPlayStartedEvent(true);
    EXPECT_EQ(state().getAudioPlayState(), kAudioPlayStarted);
    EXPECT_EQ(state().getElapsedAudioTime(), 0u);
    std::vector<VisualNotificationKey> keys = takePostedKeys();
    ASSERT_FALSE(keys.empty());
    // Just the first key is fixed, because returning from 20000 to 0 may add further notifications
    // behind it.
    EXPECT_EQ(keys.front(), kAudioPlayTrackChangedEvt);
}

TEST_F(VisualMainActionTest, WhileHiddenPlayEventsChangeTheStateButPostNothing) {
    state().setPlayerShowMode(kIsNotShowing);
    startTrack("Hidden", 60000);
    VisualMainAction::handleAudioPlayStartedEvent(true);
    EXPECT_EQ(state().getAudioPlayState(), kAudioPlayStarted);
    // The track has 60000 ms and has barely begun, so the stop is classed as a pause even though
    // nobody is watching.
    VisualMainAction::handleAudioPlayStoppedEvent();
    EXPECT_EQ(state().getAudioPlayState(), kAudioPlayPaused);
    VisualMainAction::handleAudioPlayStartedEvent(true);
    // No frame takes audio data while hidden: pulses neither pile up nor wait to leak.
    uint8_t waveform[2 * 512] = {};
    uint8_t spectrum[2 * 512] = {};
    // Each pulse has a new time stamp and two channels of both kinds, so hiding is the one reason
    // it is not posted. The position still follows, ending at 1000 + 5 * 33 = 1165.
    for (uint32_t pulse = 1; pulse <= 5; ++pulse)
        VisualMainAction::handlePulseMessage(1000 + pulse * 33, pulse, 2, 512, waveform, 2, 512, spectrum);
    EXPECT_EQ(state().getElapsedAudioTime(), 1165u);
    EXPECT_TRUE(takePostedKeys().empty());
    EXPECT_FALSE(VisualMainAction::handleKeyPressEvent('d'));
}

TEST_F(VisualMainActionTest, PositionJumpsOfMoreThanFiveSecondsWithinOneTrackArePosted) {
    struct Case {
        uint32_t from;
        uint32_t to;
        bool posted;
    };
    // The limit is exclusive and holds in both directions: 5001 ms forward and 6000 ms back are
    // posted, exactly 5000 ms either way is not.
    const Case cases[] = {{10000, 15001, true}, {10000, 15000, false}, {15000, 9000, true}, {15000, 10000, false}};
    for (const Case& jump : cases) {
        SCOPED_TRACE(testing::Message() << jump.from << " -> " << jump.to);
        VisualMainAction::setTrackPlayPositionInMS(jump.from);
        // Moving to the starting position can itself be a jump from the previous case, so its
        // notification is dropped.
        takePostedKeys();
        VisualMainAction::setTrackPlayPositionInMS(jump.to);
        std::vector<VisualNotificationKey> keys = takePostedKeys();
        EXPECT_EQ(!keys.empty() && keys[0] == kTrackPlayPositionChangedEvt, jump.posted);
    }
    // The first position of another track is never a jump.
    VisualMainAction::setTrackPlayPositionInMS(50000);
    // The distance from 50000 to 0 is far beyond the limit, but the changed metadata in between
    // makes it the start of another track.
    startTrack("Another", 60000);
    takePostedKeys();
    VisualMainAction::setTrackPlayPositionInMS(0);
    EXPECT_TRUE(takePostedKeys().empty());
}

// The whole road from the host's messages to the actors, in-process: the host library drives
// the plug-in's entry point, the offscreen view renders the frames the host steps, and an actor
// on the stage records what the render step dispatched to it.
namespace {

// Kept outside the actor because the stage, and the recorder with it, is gone after a hide. A test
// that uses it has to clear it first.
std::vector<VisualNotificationKey> dispatchedKeys;

class RecordingActor : public VisualActor {
public:
    // The name lets the test look the actor up on the stage and see that it has disappeared after
    // the hide.
    RecordingActor() { setName("RECORDER"); }
    void handleNotification(VisualNotification& notification) override {
        dispatchedKeys.push_back(notification.getKey());
    }
};

// Only the init message does any work, by registering the plug-in. All other messages are answered
// with success.
OSStatus pluginEntry(OSType message, PluginMessageInfo* messageInfo, void*) {
    return message == kPluginInitMessage ? VisualMain::RegisterVisualPlugin(messageInfo) : noErr;
}

// A time source that stands still until the test adds to seconds, so fades and frame times do not
// depend on the speed of the machine. The view calls read() with the object's address as user
// data, so the object must outlive the view's frames.
struct HostClock {
    double seconds = 100.0;
    static int read(void* userData, double* seconds) {
        *seconds = static_cast<HostClock*>(userData)->seconds;
        return 0;
    }
};

struct FrameCounter {
    int frames = 0;
    uint32_t lastCentrePixel = 0;
    static void sink(void* userData, const uint32_t* pixels, int32_t width, int32_t height) {
        auto* counter = static_cast<FrameCounter*>(userData);
        ++counter->frames;
        // Row-by-row indexing: in a 64 x 48 frame the centre is 24 * 64 + 32 = 1568.
        counter->lastCentrePixel = pixels[(height / 2) * width + width / 2];
    }
};

}  // namespace

TEST(VisualMainActionSequence, AHostSessionReachesTheActorsInOrder) {
    TemporaryConfigFolder configFolder;
    dispatchedKeys.clear();
    HostClock hostClock;
    FrameCounter frameCounter;
    QuorvaneHost::PluginHost host;
    host.attachEntryPoint(pluginEntry);
    ASSERT_EQ(host.registerPlugin(), noErr);
    ASSERT_EQ(host.sendInit(), noErr);

    QuorvaneHostView view = QuorvaneHost::HostView::offscreen(64, 48, FrameCounter::sink, &frameCounter,
                                                              HostClock::read, &hostClock);
    ASSERT_EQ(host.sendActivate(&view, false), noErr);
    ASSERT_EQ(state().getPlayerShowMode(), kIsShowing);
    {
        // An actor's camera reads the viewport: the stage is joined with the context current.
        VisualGraphicsCore::ContextLock contextLock;
        ASSERT_TRUE(contextLock.isLocked());
        auto* recorder = new RecordingActor();
        VisualStageControl::addEnsembleMember(recorder);
        // The list is longer than the expected sequence. Started, stopped and beat events are
        // observed too, so their absence from the record is checked as well.
        for (VisualNotificationKey key : {kAudioPlayTrackChangedEvt, kAudioPlayStartedEvt, kAudioPlayStoppedEvt,
                                          kAudioPlayPausedEvt, kAudioPlayResumedEvt, kTrackPlayPositionChangedEvt,
                                          kCanvasReshapeEvt, kBeatImpulseEvt})
            VisualStageControl::registerObserverForNotification(recorder, key);
    }

    QuorvaneHost::TrackDescription first;
    first.name = "First";
    first.artist = "Quorvane";
    first.totalTimeInMS = 60000;
    // Both descriptions differ in the name alone, and that is enough to make it another track.
    QuorvaneHost::TrackDescription second = first;
    second.name = "Second";

    VisualPluginAudioData silence{};
    silence.numWaveformChannels = 2;
    silence.numSpectrumChannels = 2;
    std::memset(silence.waveformData, 128, sizeof(silence.waveformData));
    uint32_t timeStamp = 0;
    uint32_t position = 0;
    // Each step moves the clock by a thirtieth of a second and the position by 33 ms, then sends
    // one pulse and one draw. The time stamp grows every time because a repeated one would not be
    // posted.
    auto playFor = [&](int pulses) {
        for (int pulse = 0; pulse < pulses; ++pulse) {
            hostClock.seconds += 1.0 / 30.0;
            position += 33;
            host.sendPulse(&silence, ++timeStamp, position);
            host.sendDraw();
        }
    };

    host.sendPlay(first);
    playFor(30);
    // One second has passed, which is still inside the fade-in. The 150 further steps bring the
    // total to six seconds.
    EXPECT_EQ(state().getAudioPlayState(), kAudioPlayStarted);
    playFor(150);  // past the 5000 ms fade-in of a fresh preference store
    EXPECT_EQ(state().getAudioPlayState(), kAudioIsPlaying);
    // The position is 180 * 33 = 5940 of 60000 ms, so this stop counts as a pause.
    host.sendStop();
    // The notification waits in the queue until a frame is drawn, so the draw is what brings it to
    // the actor.
    host.sendDraw();
    EXPECT_EQ(state().getAudioPlayState(), kAudioPlayPaused);
    host.sendPlay(first);
    playFor(3);
    EXPECT_EQ(state().getAudioPlayState(), kAudioPlayResumed);
    host.sendChangeTrack(second);
    // A new track begins at zero. The lambda uses this variable by reference and would otherwise
    // continue from the first track's position.
    position = 0;
    playFor(3);
    host.sendFrameChanged();
    host.sendDraw();
    // After three pulses the second track is at 99 ms, so 40000 is well beyond the five-second
    // limit for a jump.
    host.sendSetPosition(40000);
    host.sendDraw();

    // The whole list is compared, so a missing, extra or misplaced notification fails the test.
    // Starting the first track shows up as a track change, not as a started event.
    EXPECT_EQ(dispatchedKeys, (std::vector<VisualNotificationKey>{kAudioPlayTrackChangedEvt, kAudioPlayPausedEvt,
                                                                   kAudioPlayResumedEvt, kAudioPlayTrackChangedEvt,
                                                                   kCanvasReshapeEvt, kTrackPlayPositionChangedEvt}));
    // One frame for each draw, 189 in all: the single 1 follows the stop, and the final 2 follow
    // the frame change and the new position.
    EXPECT_EQ(frameCounter.frames, 30 + 150 + 1 + 3 + 3 + 2);
    EXPECT_EQ(frameCounter.lastCentrePixel, 0xFF000000u);  // the black canvas of the default preferences

    // Pulses no frame handles any more: the hide drops them without leaking their audio data.
    for (int pulse = 0; pulse < 3; ++pulse) host.sendPulse(&silence, ++timeStamp, position += 33);
    host.sendDeactivate();
    EXPECT_EQ(state().getPlayerShowMode(), kIsNotShowing);
    EXPECT_EQ(VisualStageControl::getVisualActorByName("RECORDER"), nullptr);  // a hide disposes of the stage
    host.shutdown();
}

// A canvas that changes size: the frame after the change must draw for the new size. The cover
// art is a four-colour square whose placement depends on the viewport and the camera: square and
// centred only when both follow the canvas.
namespace {

/// The last frame the host received, rows from the bottom as the sink hands them over.
struct LastFrame {
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    static void sink(void* userData, const uint32_t* pixels, int32_t width, int32_t height) {
        auto* frame = static_cast<LastFrame*>(userData);
        // The pixels are copied because the test reads them after the callback has returned. Width
        // is widened before the multiplication so that the product is not computed in 32 bits.
        frame->pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
        frame->width = width;
        frame->height = height;
    }
};

// Bounds of the bright pixels, with all edges inclusive. The start values are inverted, so the
// first lit pixel replaces them all and found() stays false when there is none. With left 10 and
// right 19 the width is 10 and the centre 14.5.
struct LitBox {
    int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
    bool found() const { return right >= left && top >= bottom; }
    int width() const { return right - left + 1; }
    int height() const { return top - bottom + 1; }
    double centreX() const { return (left + right) / 2.0; }
    double centreY() const { return (bottom + top) / 2.0; }
};

LitBox findLitBox(const LastFrame& frame) {
    LitBox box;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const uint32_t pixel = frame.pixels[static_cast<std::size_t>(y) * frame.width + x];
            // The sum of red, green and blue runs from 0 to 765, and alpha is left out so that
            // opaque black counts as dark. Grey at 20 per channel gives 60 and is still dark,
            // while 21 gives 63 and is lit.
            const int brightness = ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
            if (brightness <= 60) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.bottom = std::min(box.bottom, y);
            box.top = std::max(box.top, y);
        }
    return box;
}

/// Red in the upper left quadrant, blue in the lower left: upright, as the picture was drawn.
void expectUprightQuadrants(const LastFrame& frame, const LitBox& box) {
    const auto at = [&](int x, int y) { return frame.pixels[static_cast<std::size_t>(y) * frame.width + x]; };
    // A quarter of the box in from the edges is the middle of a quadrant, away from blended
    // borders. Rows run from the bottom up, so the upper sample is found by subtracting from top.
    const int quarterX = box.width() / 4;
    const int quarterY = box.height() / 4;
    const uint32_t upperLeft = at(box.left + quarterX, box.top - quarterY);
    const uint32_t lowerLeft = at(box.left + quarterX, box.bottom + quarterY);
    EXPECT_GT((upperLeft >> 16) & 0xFF, 200u) << std::hex << upperLeft;
    EXPECT_GT(lowerLeft & 0xFF, 200u) << std::hex << lowerLeft;
}

}  // namespace

TEST(VisualMainActionCanvas, AFrameChangeWithANewSizeDrawsTheCoverSquareAndCentredAtThatSize) {
    TemporaryConfigFolder configFolder;
    // Only the cover, centred on the whole canvas: the title would take the bottom band.
    configFolder.writePreferences("kHideTrackInfoPref = bool true\n");
    HostClock hostClock;
    LastFrame frame;
    QuorvaneHost::PluginHost host;
    host.attachEntryPoint(pluginEntry);
    ASSERT_EQ(host.registerPlugin(), noErr);
    ASSERT_EQ(host.sendInit(), noErr);
    QuorvaneHostView view =
        QuorvaneHost::HostView::offscreen(320, 240, LastFrame::sink, &frame, HostClock::read, &hostClock);
    ASSERT_EQ(host.sendActivate(&view, false), noErr);

    QuorvaneHost::TrackDescription track;
    track.name = "Four colours";
    track.totalTimeInMS = 600000;
    host.sendPlay(track);
    // PNG is lossless, so the strong red and blue that the quadrant check looks for are not
    // altered by the encoding.
    const std::string cover = QuorvaneTest::encodePNG(QuorvaneTest::makeQuadrantPicture(200, 200, false),
                                                      QuorvaneTest::PNGKind::kTrueColour);
    host.sendCoverArt(cover.data(), static_cast<uint32_t>(cover.size()), 0);
    // Advances the clock by a tenth of a second before each draw. Six seconds therefore take about
    // 60 draws, regardless of real time.
    const auto drawFor = [&](double seconds) {
        for (double passed = 0.0; passed < seconds; passed += 0.1) {
            hostClock.seconds += 0.1;
            host.sendDraw();
        }
    };
    drawFor(6.0);  // past the fade-in
    // Measured at the first size, so a cover that never appeared or is already distorted fails
    // here and not in the resize cases.
    const LitBox before = findLitBox(frame);
    ASSERT_TRUE(before.found());
    EXPECT_NEAR(before.width(), before.height(), 2);
    EXPECT_NEAR(before.centreX(), 160.0, 2.0);

    // One canvas is wider than high and the other higher than wide, so the side that limits the
    // cover switches from the height to the width.
    const struct {
        int32_t width;
        int32_t height;
    } sizes[] = {{500, 200}, {180, 360}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        // The new view keeps the same sink and clock, so the size is all that changes for the
        // plug-in.
        QuorvaneHostView resized =
            QuorvaneHost::HostView::offscreen(size.width, size.height, LastFrame::sink, &frame, HostClock::read,
                                              &hostClock);
        ASSERT_EQ(host.sendFrameChanged(&resized), noErr);
        hostClock.seconds += 0.1;
        host.sendDraw();  // the very next frame already follows the new size

        ASSERT_EQ(frame.width, size.width);
        ASSERT_EQ(frame.height, size.height);
        const LitBox box = findLitBox(frame);
        ASSERT_TRUE(box.found());
        EXPECT_NEAR(box.width(), box.height(), 2);
        EXPECT_NEAR(box.centreX(), size.width / 2.0, 2.0);
        EXPECT_NEAR(box.centreY(), size.height / 2.0, 2.0);
        // The shorter side spans the cover but for the margins.
        EXPECT_GT(std::min(box.width(), box.height()), std::min(size.width, size.height) * 8 / 10);
        expectUprightQuadrants(frame, box);
    }
    host.sendDeactivate();
    host.shutdown();
}

// A host that cleans up ('clr ') without hiding first ('Vdct'), while the view's own frame loop
// draws and workers run: the frames must end before the threads and the stores they use go.
// Run under ThreadSanitizer too.
namespace {

// Shared between the view's frame thread, which writes it, and the test thread. The counter is
// atomic so that it can be polled without the lock, while the thread id needs the mutex.
struct FrameWatch {
    std::atomic<int> frames{0};
    std::mutex mutex;
    std::thread::id frameThread;  // guarded by mutex
    static void sink(void* userData, const uint32_t*, int32_t, int32_t) {
        auto* watch = static_cast<FrameWatch*>(userData);
        std::lock_guard<std::mutex> guard(watch->mutex);
        watch->frameThread = std::this_thread::get_id();
        // Counted after the id is stored, so once the count is above zero the id is known to be
        // set.
        ++watch->frames;
    }
};

// File-wide counters, because the workers are started with a null payload and have no other way to
// report.
std::atomic<int> workersRunning{0};
std::atomic<int> workersAskedToStop{0};

/// A worker that posts work for the render step until shutdown asks it to stop.
int32_t postUntilAskedToStop(void*) {
    ++workersRunning;
    // Stopping is cooperative: the loop asks about once a millisecond and has no other exit. The
    // second counter can therefore grow only through a stop request.
    while (!VisualThreadingManager::currentWorkerShouldStop()) {
        VisualNotification::post(kTrackPlayPositionChangedEvt);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ++workersAskedToStop;
    return 0;
}

}  // namespace

TEST(VisualMainActionShutdown, ACleanupWithoutAHideEndsTheFramesBeforeTheThreadsAndStores) {
    TemporaryConfigFolder configFolder;
    // Declared before the host and so destroyed after it, which keeps the sink's user data valid
    // as long as frames can arrive.
    FrameWatch watch;
    QuorvaneHost::PluginHost host;
    host.attachEntryPoint(pluginEntry);
    ASSERT_EQ(host.registerPlugin(), noErr);
    ASSERT_EQ(host.sendInit(), noErr);
    // No time source: the view's own frame loop draws, on a thread of its own.
    QuorvaneHostView view = QuorvaneHost::HostView::offscreen(96, 64, FrameWatch::sink, &watch);
    ASSERT_EQ(host.sendActivate(&view, false), noErr);
    QuorvaneHost::TrackDescription track;
    track.name = "Busy";
    track.totalTimeInMS = 60000;
    host.sendPlay(track);

    // The counters outlive a single run of the test, so they are reset before the workers start.
    workersRunning = 0;
    workersAskedToStop = 0;
    constexpr int kWorkers = 3;
    for (int worker = 0; worker < kWorkers; ++worker)
        ASSERT_TRUE(VisualThreading::createThread(postUntilAskedToStop, nullptr, nullptr));
    VisualPluginAudioData silence{};
    silence.numWaveformChannels = 2;
    silence.numSpectrumChannels = 2;
    uint32_t timeStamp = 0;
    // The cleanup must meet both a drawing frame loop and busy workers, so the test waits for ten
    // frames and all three workers. Pulses with fresh time stamps keep audio data flowing
    // meanwhile.
    while (watch.frames < 10 || workersRunning < kWorkers) {
        ++timeStamp;
        host.sendPulse(&silence, timeStamp, timeStamp * 33);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a host's pulses come apart
    }

    ASSERT_EQ(host.sendCleanup(), noErr);

    // Read after the cleanup has returned. If a frame were still drawn during the pulses below,
    // the comparison at the end would fail.
    const int framesAtCleanup = watch.frames;
    // All three workers must have seen the request by the time the cleanup returns, so it cannot
    // return ahead of them.
    EXPECT_EQ(workersAskedToStop, kWorkers);
    EXPECT_FALSE(VisualGraphics::isInitialized());  // the render view and its frame loop are gone
    {
        std::lock_guard<std::mutex> guard(watch.mutex);
        // Shows that the frames came from the view's own thread; had the test thread drawn them,
        // the race this test is about would not have taken place.
        EXPECT_NE(watch.frameThread, std::this_thread::get_id());
    }
    // Nothing draws any more: a frame now would find the stores disposed.
    for (int pulse = 0; pulse < 30; ++pulse) {
        ++timeStamp;
        host.sendPulse(&silence, timeStamp, timeStamp * 33);
    }
    EXPECT_EQ(watch.frames, framesAtCleanup);
    // update() comes first so that posts still on their way are counted too, not just those
    // already waiting.
    VisualNotificationQueue::update();
    EXPECT_EQ(VisualNotificationQueue::size(), 0u);  // neither the workers' last posts nor pulses wait
    host.shutdown();
    VisualNotificationQueue::dispose();
}

// A render on the host's clock: random choices from the seed the host names (or a fixed one),
// and frames that wait for the results they depend on.
namespace {

// The expected value, computed independently: the first number of a Mersenne Twister with this
// seed, divided by the largest it can produce, giving a result from 0 to 1. The same division on
// both sides allows an exact comparison.
double firstRandomValueOfSeed(uint32_t seed) {
    std::mt19937 generator(seed);
    return static_cast<double>(generator()) / static_cast<double>(std::mt19937::max());
}

/// A worker that ends when the test says so.
struct HeldWorker {
    std::mutex mutex;
    std::condition_variable released;
    bool free = false;
    static int32_t run(void* payload) {
        auto* worker = static_cast<HeldWorker*>(payload);
        std::unique_lock<std::mutex> lock(worker->mutex);
        // The condition is tested before waiting, so a release that comes before the worker
        // reaches this line is not missed.
        worker->released.wait(lock, [worker] { return worker->free; });
        return 0;
    }
    void release() {
        {
            // The flag is changed under the mutex the worker waits with, so the change cannot fall
            // between its test and its sleep.
            std::lock_guard<std::mutex> lock(mutex);
            free = true;
        }
        released.notify_all();
    }
};

/// A host session offscreen on its own clock.
class HostClockSession {
public:
    // Starts a complete session. The checks do not abort, because GoogleTest's fatal assertions
    // return from the function and cannot be used in a constructor.
    HostClockSession(uint32_t options, uint32_t seed) {
        host.attachEntryPoint(pluginEntry);
        EXPECT_EQ(host.registerPlugin(), noErr);
        EXPECT_EQ(host.sendInit(), noErr);
        view = QuorvaneHost::HostView::offscreen(64, 48, FrameCounter::sink, &frames, HostClock::read, &clock);
        // The options and the seed have to be in the view before it is handed over by the activate
        // message.
        view.offscreen.options = options;
        view.offscreen.randomSeed = seed;
        EXPECT_EQ(host.sendActivate(&view, false), noErr);
    }
    ~HostClockSession() {
        host.sendDeactivate();
        host.shutdown();
    }

    // The order of the members matters: the folder is ready before the host is built, and the host
    // is destroyed before the clock and the frame counter its view points to.
    TemporaryConfigFolder configFolder;
    HostClock clock;
    FrameCounter frames;
    QuorvaneHostView view{};
    QuorvaneHost::PluginHost host;
};

}  // namespace

TEST(VisualMainActionHostClock, RandomChoicesFollowTheHostsSeedOrAFixedOne) {
    // The lambda ends its session before returning, so the next one starts afresh instead of
    // sharing a running plug-in.
    const double defaultSeedValue = [] {
        HostClockSession session(0, 0);
        return VisualInterpolation::getRandomValue();
    }();
    {
        HostClockSession session(0, 0);
        EXPECT_EQ(VisualInterpolation::getRandomValue(), defaultSeedValue) << "without a seed every render repeats";
    }
    // Zero is included because a given seed of 0 must be honoured as a seed, unlike a session in
    // which none is given. 4000000000 does not fit a signed 32-bit integer, so it shows that the
    // seed stays unsigned.
    for (uint32_t seed : {0u, 7u, 4000000000u}) {
        HostClockSession session(kQuorvaneOffscreenRandomSeedGiven, seed);
        EXPECT_EQ(VisualInterpolation::getRandomValue(), firstRandomValueOfSeed(seed)) << seed;
    }
}

TEST(VisualMainActionHostClock, AFrameIsPendingWhileAResultItDependsOnIsBeingMade) {
    // With this option a draw that has to wait returns the pending status at once. Without it, the
    // same call would block this thread, which is the one that releases the worker.
    HostClockSession session(kQuorvaneOffscreenRedrawsPendingFrames, 0);
    HeldWorker worker;
    ASSERT_TRUE(VisualThreading::createThread(HeldWorker::run, &worker, nullptr, 60000));
    session.clock.seconds += 0.1;
    EXPECT_EQ(session.host.sendDraw(), kQuorvaneFramePendingErr);
    EXPECT_EQ(session.frames.frames, 0) << "nothing is drawn while the result is on its way";
    worker.release();
    // The host asks again, its clock unchanged, until the frame comes.
    OSStatus status = kQuorvaneFramePendingErr;
    while (status == kQuorvaneFramePendingErr) status = session.host.sendDraw();
    EXPECT_EQ(status, noErr);
    // However often the host had to ask, the pending answers produced no frames and the final one
    // produced exactly one.
    EXPECT_EQ(session.frames.frames, 1);
}

TEST(VisualMainActionHostClock, AHostThatDoesNotRedrawGetsItsFrameOnceTheResultIsIn) {
    HostClockSession session(0, 0);
    HeldWorker worker;
    ASSERT_TRUE(VisualThreading::createThread(HeldWorker::run, &worker, nullptr, 60000));
    std::atomic<bool> drawn{false};
    // The draw runs on a thread of its own because it may block until the worker ends, and the
    // test thread has to stay free to release it.
    std::thread hostThread([&] {
        session.host.sendDraw();
        drawn = true;
    });
    // This may happen before or after the draw has begun. In both cases the host must get its
    // single frame, so the test does not force an order.
    worker.release();
    hostThread.join();
    EXPECT_TRUE(drawn);
    EXPECT_EQ(session.frames.frames, 1);
}
