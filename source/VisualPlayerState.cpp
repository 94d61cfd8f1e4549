/*
 * Keeps the player's state, show mode and play position in one shared instance, and decides when
 * the fade-out before the end of a track is due. Position updates and the fade-out query meet in
 * fadeOutEventHasBeenSent: the query sets it when it reports the event, and a new track or a jump
 * back clears it. Those changes happen inside one critical region, while the preference is read
 * before entering it. Remaining time comes from VisualAudioLab, not from the position stored here.
 */
#include "VisualPlayerState.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "VisualAudioLab.h"
#include "VisualCriticalSection.h"
#include "VisualPreferences.h"
#include "VisualTiming.h"

namespace Orbel {

std::atomic<VisualPlayerState*> VisualPlayerState::theVisualPlayerState{nullptr};

namespace {

// A function-local static is constructed on first use, so the mutex is ready even if getInstance()
// is called during static initialization.
std::mutex& singletonMutex() {
    static std::mutex mutex;
    return mutex;
}

void copyName(const char* name, char* buffer, std::size_t bufferSize) {
    if (!buffer || bufferSize == 0) return;
    std::snprintf(buffer, bufferSize, "%s", name);
}

}  // namespace

VisualPlayerState* VisualPlayerState::getInstance() {
    VisualPlayerState* state = theVisualPlayerState.load(std::memory_order_acquire);
    if (state) return state;
    std::lock_guard<std::mutex> lock(singletonMutex());
    // Another thread may have created the instance while this one waited for the lock, so the
    // pointer is read again. The mutex already orders this read; the release store below pairs
    // with the lock-free acquire load above, so a reader sees a fully constructed object.
    state = theVisualPlayerState.load(std::memory_order_relaxed);
    if (!state) {
        state = new VisualPlayerState();
        theVisualPlayerState.store(state, std::memory_order_release);
    }
    return state;
}

// Pointers obtained earlier dangle after this, so no thread may still be using one. A later
// getInstance() starts over with default values.
void VisualPlayerState::dispose() {
    std::lock_guard<std::mutex> lock(singletonMutex());
    delete theVisualPlayerState.exchange(nullptr, std::memory_order_acq_rel);
}

uint32_t VisualPlayerState::fadeOutTimeBeforeEndOfTrackInMS() {
    const int32_t preference = VisualPreferences::getValue(VisualPreferences::kFadeOutTimeBeforeEndOfTrackInMS);
    // A negative time (a hand-edited preference file) means no fade-out rather than a fade-out
    // from the very start of every track.
    return static_cast<uint32_t>(std::max<int32_t>(preference, 0));
}

void VisualPlayerState::setAudioPlayState(AudioPlayState state) {
    VisualCriticalSection section(VisualThreadingManager::trackPlayPositionAccessCriticalRegion);
    audioPlayState = state;
    // Only the start of a track re-arms the event; resuming after a pause leaves it as it was, so
    // a pause inside the fade-out zone does not announce the fade-out twice.
    if (state == kAudioPlayStarted) fadeOutEventHasBeenSent = false;
}

AudioPlayState VisualPlayerState::getAudioPlayState() const { return audioPlayState; }

bool VisualPlayerState::isAudioPlaying() const {
    // The atomic is read once so that all three comparisons judge the same state, even if another
    // thread changes it meanwhile.
    const AudioPlayState state = audioPlayState;
    return state == kAudioIsPlaying || state == kAudioPlayStarted || state == kAudioPlayResumed;
}

void VisualPlayerState::setPlayerShowMode(PlayerShowMode mode) { playerShowMode = mode; }

PlayerShowMode VisualPlayerState::getPlayerShowMode() const { return playerShowMode; }

void VisualPlayerState::setTrackPlayPositionInMS(uint32_t positionInMS) {
    // The position arrives with every pulse; the preference is only read when there is an event
    // to re-arm, and outside the region, which the render thread waits for every frame.
    const bool mayReArm = fadeOutEventHasBeenSent;
    const uint32_t fadeOutTime = mayReArm ? fadeOutTimeBeforeEndOfTrackInMS() : 0;
    VisualCriticalSection section(VisualThreadingManager::trackPlayPositionAccessCriticalRegion);
    trackPlayPositionInMS = positionInMS;
    // The flag is tested again because it may have been cleared before the region was entered.
    // With a fade-out time of 5000 ms, a jump from 3000 ms remaining back to 60000 re-arms the
    // event, while exactly 5000 does not.
    if (mayReArm && fadeOutEventHasBeenSent && remainingAudioTimeIsKnown() && getRemainingAudioTime() > fadeOutTime) {
        fadeOutEventHasBeenSent = false;
    }
}

uint32_t VisualPlayerState::getElapsedAudioTime() const {
    VisualCriticalSection section(VisualThreadingManager::trackPlayPositionAccessCriticalRegion);
    return trackPlayPositionInMS;
}

bool VisualPlayerState::remainingAudioTimeIsKnown() const {
    return VisualAudioLab::getInstance()->remainingTimeOfCurrentTrackIsKnown();
}

uint32_t VisualPlayerState::getRemainingAudioTime() const {
    return VisualAudioLab::getInstance()->getRemainingTimeOfCurrentTrack();
}

uint32_t VisualPlayerState::getElapsedAudioPlayStartTime() const {
    return VisualTiming::getElapsedMilliSecsSinceReset("trackPlayStart");
}

uint32_t VisualPlayerState::getElapsedAudioPlayStopTime() const {
    return VisualTiming::getElapsedMilliSecsSinceReset("trackPlayStop");
}

// Testing and setting the flag in one region lets only one caller get true per arming. While the
// remaining time is unknown the flag stays clear, so a later call can still report the event. With
// 5000 ms configured, 4999 remaining triggers it and 5000 does not; with 0 it never fires, because
// an unsigned time cannot be below 0.
bool VisualPlayerState::fadeOutEventShouldBeSent() {
    const uint32_t fadeOutTime = fadeOutTimeBeforeEndOfTrackInMS();
    VisualCriticalSection section(VisualThreadingManager::trackPlayPositionAccessCriticalRegion);
    if (fadeOutEventHasBeenSent) return false;
    if (!remainingAudioTimeIsKnown()) return false;
    if (getRemainingAudioTime() >= fadeOutTime) return false;
    fadeOutEventHasBeenSent = true;
    return true;
}

void VisualPlayerState::convertAudioPlayStateToString(AudioPlayState state, char* buffer, std::size_t bufferSize) {
    const char* name;
    switch (state) {
        case kAudioIsNotPlaying: name = "kAudioIsNotPlaying"; break;
        case kAudioIsPlaying: name = "kAudioIsPlaying"; break;
        case kAudioPlayPaused: name = "kAudioPlayPaused"; break;
        case kAudioPlayStarted: name = "kAudioPlayStarted"; break;
        case kAudioPlayResumed: name = "kAudioPlayResumed"; break;
        // Also reached by 4, which the enumeration skips.
        default: name = "unknownAudioPlayState"; break;
    }
    copyName(name, buffer, bufferSize);
}

void VisualPlayerState::convertPlayerShowModeToString(PlayerShowMode mode, char* buffer, std::size_t bufferSize) {
    const char* name;
    switch (mode) {
        case kIsNotShowing: name = "kIsNotShowing"; break;
        case kIsShowing: name = "kIsShowing(InWindow)"; break;
        case kIsShowingInFullScreen: name = "kIsShowingInFullScreen"; break;
        case kErrorState: name = "kErrorState"; break;
        // Modes are matched as whole values, not bit by bit, so 2 (the second bit alone) ends up
        // here.
        default: name = "unknownShowMode"; break;
    }
    copyName(name, buffer, bufferSize);
}

}  // namespace Orbel
