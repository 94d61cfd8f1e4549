#include "FollowedPlayerState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace QuorvaneHost {

bool FollowedTrack::isSameTrackAs(const FollowedTrack& other) const {
    if (!trackId.empty() && !other.trackId.empty()) return trackId == other.trackId;
    return title == other.title && artist == other.artist && album == other.album && url == other.url;
}

bool FollowedTrack::showsTheSameAs(const FollowedTrack& other) const {
    return isSameTrackAs(other) && title == other.title && artist == other.artist && album == other.album &&
           artUrl == other.artUrl && lyrics == other.lyrics && lengthInMicroseconds == other.lengthInMicroseconds &&
           trackNumber == other.trackNumber;
}

FollowedPlayerState::FollowedPlayerState(Clock aClock) : clock(std::move(aClock)) {}

FollowedStatus FollowedPlayerState::statusFromText(const std::string& text) {
    if (text == "Playing") return FollowedStatus::kPlaying;
    if (text == "Paused") return FollowedStatus::kPaused;
    return FollowedStatus::kStopped;
}

void FollowedPlayerState::begin(const FollowedTrack& newTrack, FollowedStatus newStatus, int64_t position,
                                double newRate) {
    following = true;
    track = newTrack;
    status = newStatus;
    rate = newRate > 0.0 && std::isfinite(newRate) ? newRate : 1.0;
    setPosition(position);
    Event trackEvent;
    trackEvent.kind = Event::Kind::kTrack;
    trackEvent.track = track;
    push(trackEvent);
    Event statusEvent;
    statusEvent.status = status;
    push(statusEvent);
    Event seekEvent;
    seekEvent.kind = Event::Kind::kSeek;
    seekEvent.positionInMicroseconds = position;
    push(seekEvent);
}

void FollowedPlayerState::end() {
    if (!following) return;
    following = false;
    status = FollowedStatus::kStopped;
    Event event;
    event.kind = Event::Kind::kGone;
    push(event);
}

void FollowedPlayerState::updateTrack(const FollowedTrack& newTrack) {
    if (newTrack.showsTheSameAs(track)) return;
    // A new piece starts from its beginning unless the player says otherwise.
    if (!newTrack.isSameTrackAs(track)) setPosition(0);
    track = newTrack;
    Event event;
    event.kind = Event::Kind::kTrack;
    event.track = track;
    push(event);
}

void FollowedPlayerState::updateStatus(FollowedStatus newStatus) {
    if (newStatus == status) return;
    // The position stops running (or starts) now: keep what it has reached.
    setPosition(positionInMicroseconds());
    status = newStatus;
    if (status == FollowedStatus::kStopped) setPosition(0);
    Event event;
    event.status = status;
    push(event);
}

void FollowedPlayerState::updateRate(double newRate) {
    if (!(newRate > 0.0) || !std::isfinite(newRate)) return;
    setPosition(positionInMicroseconds());
    rate = newRate;
}

void FollowedPlayerState::updatePosition(int64_t position) {
    const int64_t expected = positionInMicroseconds();
    setPosition(position);
    if (std::llabs(position - expected) > kSeekToleranceInMicroseconds) {
        Event event;
        event.kind = Event::Kind::kSeek;
        event.positionInMicroseconds = position;
        push(event);
    }
}

void FollowedPlayerState::seeked(int64_t position) {
    setPosition(position);
    Event event;
    event.kind = Event::Kind::kSeek;
    event.positionInMicroseconds = position;
    push(event);
}

void FollowedPlayerState::setPosition(int64_t position) {
    reportedPosition = position < 0 ? 0 : position;
    reportedAtSeconds = clock();
}

int64_t FollowedPlayerState::positionInMicroseconds() const {
    if (status != FollowedStatus::kPlaying) return reportedPosition;
    const double elapsed = std::max(0.0, clock() - reportedAtSeconds);
    int64_t position = reportedPosition + static_cast<int64_t>(std::llround(elapsed * rate * 1e6));
    // Not past the end the player announced: the next track's report is on its way.
    if (track.lengthInMicroseconds > 0 && position > track.lengthInMicroseconds) position = track.lengthInMicroseconds;
    return position;
}

bool FollowedPlayerState::takeEvent(Event& event) {
    if (events.empty()) return false;
    event = std::move(events.front());
    events.pop_front();
    return true;
}

}  // namespace QuorvaneHost
