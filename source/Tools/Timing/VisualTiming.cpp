/*
 * Keeps one shared time stamp and measures durations against it. The stamp changes only in
 * update(), so durations asked for between two updates are all measured to the same moment. Items
 * in the map, found by identifier, hold the stamp of their last reset and of their last query, and
 * are created on first use. Three critical regions guard the singleton, the map and the stamp;
 * where they are nested they are entered in that order, which must be kept to avoid deadlock.
 */
#include "VisualTiming.h"

#include <atomic>
#include <cerrno>
#include <ctime>

#include "VisualCriticalSection.h"
#include "VisualErrorHandling.h"

namespace Orbel {

VisualTiming* VisualTiming::theVisualTiming = nullptr;

namespace {

// A monotonic clock: the wall clock can jump back (NTP, the user), and elapsed times must not.
int readMonotonicClock(void*, double* seconds) {
    timespec now{};
    // The fallback of -1 keeps a failure from being answered as 0, which means success.
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return errno ? errno : -1;
    *seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec / 1000) * 1e-6;
    return 0;
}

// Source and host flag live outside the singleton, so they survive dispose().
VisualTimeSource theTimeSource = readMonotonicClock;
void* theTimeSourceUserData = nullptr;
std::atomic<bool> timeIsSteppedByHost{false};

}  // namespace

VisualTiming* VisualTiming::getInstance() {
    if (theVisualTiming) return theVisualTiming;
    VisualCriticalSection section(VisualThreadingManager::timeStoreSingletonCriticalRegion);
    if (!theVisualTiming) theVisualTiming = new VisualTiming();
    return theVisualTiming;
}

// Every duration item goes with the instance. The next getInstance() builds an empty one whose
// time is 0 until update() runs.
void VisualTiming::dispose() {
    VisualCriticalSection section(VisualThreadingManager::timeStoreSingletonCriticalRegion);
    delete theVisualTiming;
    theVisualTiming = nullptr;
}

void VisualTiming::setTimeSource(VisualTimeSource source, void* userData) {
    VisualCriticalSection section(VisualThreadingManager::currentTimeAccessCriticalRegion);
    theTimeSource = source ? source : readMonotonicClock;
    // The user data belongs to the given source and is dropped with it when the default clock
    // returns.
    theTimeSourceUserData = source ? userData : nullptr;
}

void VisualTiming::setTimeSteppedByHost(bool steppedByHost) { timeIsSteppedByHost = steppedByHost; }

bool VisualTiming::isTimeSteppedByHost() { return timeIsSteppedByHost.load(); }

void VisualTiming::update() {
    VisualTiming* timing = getInstance();
    VisualTimeSource source;
    void* userData;
    {
        // Source and user data are copied together under the lock, so they always match; the
        // source is then called with the lock released and may take its time or use this class.
        VisualCriticalSection section(VisualThreadingManager::currentTimeAccessCriticalRegion);
        source = theTimeSource;
        userData = theTimeSourceUserData;
    }
    double seconds = 0.0;
    int errorCode = source(userData, &seconds);
    if (errorCode != 0) {
        QUORVANE_LOG_AT("Err: Error (%d) on gettimeofday", errorCode);
        // The previous time stamp stays in force, so durations stand still for this step.
        return;
    }
    VisualCriticalSection section(VisualThreadingManager::currentTimeAccessCriticalRegion);
    timing->currentTime = seconds;
}

double VisualTiming::getCurrentTime() {
    VisualTiming* timing = getInstance();
    VisualCriticalSection section(VisualThreadingManager::currentTimeAccessCriticalRegion);
    return timing->currentTime;
}

// The caller must hold the store section, for the search as well as for as long as it uses the
// reference, because a removal would delete the item. The time section is entered in here, so
// callers take it only after this returns. A new item starts at the present stamp and thus answers
// 0 ms at first.
VisualTiming::DurationItem& VisualTiming::itemFor(const VisualItemIdentifier& identifier) {
    auto found = durationMap.find(identifier);
    if (found != durationMap.end()) return *found->second;
    VisualCriticalSection section(VisualThreadingManager::currentTimeAccessCriticalRegion);
    auto inserted = durationMap.emplace(identifier, std::make_unique<DurationItem>(DurationItem{currentTime, currentTime}));
    return *inserted.first->second;
}

void VisualTiming::resetTimestamp(const VisualItemIdentifier& identifier) {
    VisualTiming* timing = getInstance();
    VisualCriticalSection storeSection(VisualThreadingManager::timeStoreAccessCriticalRegion);
    DurationItem& item = timing->itemFor(identifier);
    VisualCriticalSection timeSection(VisualThreadingManager::currentTimeAccessCriticalRegion);
    item.startTime = timing->currentTime;
    item.lastCallTime = timing->currentTime;
}

void VisualTiming::resetTimestamp(const char* name) {
    resetTimestamp(VisualItemIdentifier(name));
}

// An identifier that is already known is not added twice; its item is merely restarted.
void VisualTiming::addDurationItemToDurationMap(const VisualItemIdentifier& identifier) {
    resetTimestamp(identifier);
}

void VisualTiming::removeDurationItemFromDurationMap(const VisualItemIdentifier& identifier) {
    // Owners may outlive the clock (it is disposed on cleanup); there is nothing to forget then.
    VisualCriticalSection singletonSection(VisualThreadingManager::timeStoreSingletonCriticalRegion);
    if (!theVisualTiming) return;
    // The singleton section stays held during the erase, so dispose() cannot delete the map
    // meanwhile. An unknown identifier is simply ignored.
    VisualCriticalSection storeSection(VisualThreadingManager::timeStoreAccessCriticalRegion);
    theVisualTiming->durationMap.erase(identifier);
}

uint32_t VisualTiming::elapsedMilliSecs(const VisualItemIdentifier& identifier, Since since) {
    VisualTiming* timing = getInstance();
    VisualCriticalSection storeSection(VisualThreadingManager::timeStoreAccessCriticalRegion);
    DurationItem& item = timing->itemFor(identifier);
    VisualCriticalSection timeSection(VisualThreadingManager::currentTimeAccessCriticalRegion);
    double from = (since == Since::reset) ? item.startTime : item.lastCallTime;
    double elapsedSeconds = timing->currentTime - from;
    // Both kinds of query move the last call time. With a reset at 10.0 s and a stamp of 10.5 s,
    // asking since reset gives 500, and asking since the last call right afterwards gives 0.
    item.lastCallTime = timing->currentTime;
    // A negative difference (a time source that went back) is clamped rather than wrapped.
    if (elapsedSeconds <= 0.0) return 0;
    // Times are whole microseconds, but their difference in binary floating point can fall just
    // short (0.04 s as 0.0399999...); a tenth of a microsecond keeps truncation from losing a ms.
    constexpr double kRepresentationSlackInMS = 1e-4;
    return static_cast<uint32_t>(elapsedSeconds * 1000.0 + kRepresentationSlackInMS);
}

uint32_t VisualTiming::getElapsedMilliSecsSinceReset(const VisualItemIdentifier& identifier) {
    return elapsedMilliSecs(identifier, Since::reset);
}

uint32_t VisualTiming::getElapsedMilliSecsSinceReset(const char* name) {
    return elapsedMilliSecs(VisualItemIdentifier(name), Since::reset);
}

uint32_t VisualTiming::getElapsedMilliSecsSinceLastCall(const VisualItemIdentifier& identifier) {
    return elapsedMilliSecs(identifier, Since::lastCall);
}

uint32_t VisualTiming::getElapsedMilliSecsSinceLastCall(const char* name) {
    return elapsedMilliSecs(VisualItemIdentifier(name), Since::lastCall);
}

}  // namespace Orbel
