/*
 * Turns reports about a player into a queue of change events and a position extrapolated from the
 * last one stored. Each stored position carries the clock time at which it was taken, so a change
 * of status or rate first stores the position reached so far. There is no lock in here: callers on
 * several threads must serialise their calls.
 */
#include "FollowedPlayerState.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

namespace QuorvaneHost {

bool FollowedTrack::isSameTrackAs(const FollowedTrack& other) const {
    if (!trackId.empty() && !other.trackId.empty()) return trackId == other.trackId;
    return title == other.title && artist == other.artist && album == other.album && url == other.url;
}

// Cover and release id are left out: they come later through takeCover(), and a repeated report
// without them must not count as a change. A new id with the same texts does count, because
// isSameTrackAs() fails.
bool FollowedTrack::showsTheSameAs(const FollowedTrack& other) const {
    return isSameTrackAs(other) && title == other.title && artist == other.artist && album == other.album &&
           artUrl == other.artUrl && lyrics == other.lyrics && lengthInMicroseconds == other.lengthInMicroseconds &&
           trackNumber == other.trackNumber;
}

CoverSource FollowedTrack::coverSource() const {
    if (!artUrl.empty()) return CoverSource{artUrl, false};
    // The scheme is matched in any letter case; an http track URL, say, gives no source.
    if (::strncasecmp(url.c_str(), "file://", 7) == 0) return CoverSource{url, true};
    return CoverSource();
}

FollowedPlayerState::FollowedPlayerState(Clock aClock) : clock(std::move(aClock)) {}

bool FollowedPlayerState::statusFromText(const std::string& text, FollowedStatus& status) {
    if (text == "Playing") status = FollowedStatus::kPlaying;
    else if (text == "Paused") status = FollowedStatus::kPaused;
    else if (text == "Stopped") status = FollowedStatus::kStopped;
    else return false;
    return true;
}

int64_t FollowedPlayerState::usableLength(int64_t length) {
    return length > 0 && length <= kLongestInMicroseconds ? length : 0;
}

bool FollowedPlayerState::isUsableRate(double candidate) {
    return std::isfinite(candidate) && candidate >= kSlowestRate && candidate <= kFastestRate;
}

void FollowedPlayerState::begin(const FollowedTrack& newTrack, FollowedStatus newStatus, int64_t position,
                                double newRate) {
    following = true;
    track = newTrack;
    // Checked before setPosition() below, which clamps to this length.
    track.lengthInMicroseconds = usableLength(track.lengthInMicroseconds);
    status = newStatus;
    rate = isUsableRate(newRate) ? newRate : 1.0;
    Event trackEvent;
    trackEvent.kind = Event::Kind::kTrack;
    trackEvent.track = track;
    push(trackEvent);
    Event statusEvent;
    statusEvent.status = status;
    push(statusEvent);
    setPosition(position);
    pushSeek(reportedPosition);
}

void FollowedPlayerState::end() {
    if (!following) return;
    following = false;
    status = FollowedStatus::kStopped;
    Event event;
    event.kind = Event::Kind::kGone;
    push(event);
}

void FollowedPlayerState::updateTrack(const FollowedTrack& reportedTrack) {
    FollowedTrack newTrack = reportedTrack;
    newTrack.lengthInMicroseconds = usableLength(newTrack.lengthInMicroseconds);
    if (newTrack.showsTheSameAs(track)) return;
    // A new piece starts from its beginning unless the player says otherwise.
    const bool samePiece = newTrack.isSameTrackAs(track);
    // Read while the old track and its length still hold. At 200 s of a piece whose length is
    // corrected to 180 s, the position becomes 180 s; for another piece it is 0.
    const int64_t position = samePiece ? positionInMicroseconds() : 0;
    track = std::move(newTrack);
    setPosition(position);  // within the new length
    Event event;
    event.kind = Event::Kind::kTrack;
    event.track = track;
    push(event);
}

void FollowedPlayerState::takeCover(const CoverSource& source, const CoverImage& cover, const std::string& releaseId) {
    if (!following || source.isEmpty() || track.coverSource() != source) return;
    track.cover = cover;
    track.releaseId = releaseId;
    Event event;
    event.kind = Event::Kind::kCover;
    event.track = track;
    push(event);
}

void FollowedPlayerState::updateStatus(FollowedStatus newStatus) {
    if (newStatus == status) return;
    // The position stops running (or starts) now: keep what it has reached.
    setPosition(positionInMicroseconds());
    // Changed only after the position is stored, since positionInMicroseconds() runs on only while
    // the status is playing: 10 s stored and 5 s played at rate 1 are kept as 15 s on a pause.
    status = newStatus;
    if (status == FollowedStatus::kStopped) setPosition(0);
    Event event;
    event.status = status;
    push(event);
}

bool FollowedPlayerState::updateRate(double newRate) {
    if (!isUsableRate(newRate)) return false;
    // The time so far counts at the old rate: 10 s played at 1.0 stay 10 s when the rate becomes
    // 2.0.
    setPosition(positionInMicroseconds());
    rate = newRate;
    return true;
}

void FollowedPlayerState::updatePosition(int64_t position) {
    // Both lie within 0 ... lastPosition(), so their distance cannot overflow.
    const int64_t expected = positionInMicroseconds();
    setPosition(position);
    const int64_t distance =
        reportedPosition > expected ? reportedPosition - expected : expected - reportedPosition;
    // With 30 s expected, a report of 31 s only corrects the position silently, while 32 s lies
    // beyond the 1.5 s tolerance and gives a seek event.
    if (distance > kSeekToleranceInMicroseconds) pushSeek(reportedPosition);
}

void FollowedPlayerState::seeked(int64_t position) {
    setPosition(position);
    pushSeek(reportedPosition);
}

int64_t FollowedPlayerState::lastPosition() const {
    return track.lengthInMicroseconds > 0 ? track.lengthInMicroseconds : kLongestInMicroseconds;
}

void FollowedPlayerState::setPosition(int64_t position) {
    reportedPosition = std::clamp<int64_t>(position, 0, lastPosition());
    reportedAtSeconds = clock();
}

void FollowedPlayerState::pushSeek(int64_t position) {
    Event event;
    event.kind = Event::Kind::kSeek;
    event.positionInMicroseconds = position;
    push(event);
}

int64_t FollowedPlayerState::positionInMicroseconds() const {
    if (status != FollowedStatus::kPlaying) return reportedPosition;
    // A clock that steps back counts as no time passed.
    const double elapsed = std::max(0.0, clock() - reportedAtSeconds);
    // Not past the end the player announced: the next track's report is on its way. Computed in
    // double first, so that no elapsed time can overflow the count.
    const double position = static_cast<double>(reportedPosition) + elapsed * rate * 1e6;
    // 10 s stored and 2 s elapsed at rate 1.5 give 13,000,000.
    return static_cast<int64_t>(std::llround(std::min(position, static_cast<double>(lastPosition()))));
}

bool FollowedPlayerState::takeEvent(Event& event) {
    if (events.empty()) return false;
    event = std::move(events.front());
    events.pop_front();
    return true;
}

}  // namespace QuorvaneHost
