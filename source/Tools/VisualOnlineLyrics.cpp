/*
 * Fetches the lyrics of the current track from a web service on a worker thread and posts them as
 * a notification. The calling side gathers the track's data, builds the URL and hands a request to
 * the worker, which tries the web cache before the network and then picks the text out of the JSON
 * answer. The request's identifier ties the two sides together: it is recorded before the worker
 * starts, and an arriving answer is compared with it and with the track then playing. The lookup
 * record and the limits are shared between threads, each under its own mutex.
 */
#include "VisualOnlineLyrics.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "VisualAudioLab.h"
#include "VisualConfiguration.h"
#include "VisualDataStore.h"
#include "VisualErrorHandling.h"
#include "VisualNetwork.h"
#include "VisualNotification.h"
#include "VisualPreferences.h"
#include "VisualString.h"
#include "VisualThreading.h"
#include "VisualWebCache.h"

namespace Orbel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kLookupSucceeded = 0;
constexpr int32_t kLookupFailed = 1001;
// Each client carries a single transfer, so one constant number will do and the receiver ignores
// it.
constexpr uint32_t kTransfer = 1;
// The worker looks at its stop request this often while the answer is on its way.
constexpr uint32_t kStopCheckIntervalInMS = 50;
// Beyond the answer's own time limit, real time for the worker to end in, while frames on the
// host's clock wait for it.
constexpr uint32_t kAwaitMarginInMS = 1000;
constexpr int32_t kNotFoundStatus = 404;
constexpr const char* kRequestPath = "/api/get";

// Created by the calling side and deleted by the worker. The default-constructed identifier draws
// a fresh token, so answers to different requests can be told apart.
struct Request {
    std::string url;
    VisualItemIdentifier answerIdentifier;
};

/// The lookup of the current track: which track, and the identifier its answer comes under.
/// Render thread, and tests on their own thread: a lock keeps both apart.
struct CurrentLookup {
    std::mutex mutex;
    // False until the first request is recorded; until then track and answer hold tokens that
    // belong to no lookup.
    bool started = false;
    VisualItemIdentifier track;
    VisualItemIdentifier answer;
};

CurrentLookup& currentLookup() {
    static CurrentLookup lookup;
    return lookup;
}

std::mutex& limitsMutex() {
    static std::mutex mutex;
    return mutex;
}

VisualOnlineLyrics::Limits& currentLimits() {
    static VisualOnlineLyrics::Limits limits = VisualOnlineLyrics::defaultLimits();
    return limits;
}

// Returns a copy, so a fetch keeps one consistent set of limits even if setLimits is called while
// it runs.
VisualOnlineLyrics::Limits limits() {
    std::lock_guard<std::mutex> lock(limitsMutex());
    return currentLimits();
}

// Escapes the reserved characters as well, because the text becomes a query value: "A&B" must turn
// into "A%26B", or the '&' would start a new parameter.
std::string percentEncoded(const std::string& text) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char byte : text) {
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
                                byte == '~';
        if (unreserved) {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

/// "Quorvane/2.1.7": the service learns which program asks, as it asks its clients to say.
std::string userAgent() {
    return std::string(VisualConfiguration::visualizerPluginIdentifierName()) + "/" +
           std::to_string(VisualConfiguration::majorReleaseNumber()) + "." +
           std::to_string(VisualConfiguration::minorReleaseNumber()) + "." +
           std::to_string(VisualConfiguration::releaseRevisionNumber());
}

/// Collects the one transfer's answer.
class AnswerReceiver : public VisualHTTPClient::Receiver {
public:
    bool receiveBytes(uint32_t, const void* bytes, std::size_t length) override {
        body.append(static_cast<const char*>(bytes), length);
        // Restarts the inactivity period; a slow answer is not given up as long as bytes keep
        // coming.
        lastDataTime = Clock::now();
        return true;
    }
    void transferEnded(uint32_t, bool isCompleted, int32_t httpStatus) override {
        ended = true;
        completed = isCompleted;
        status = httpStatus;
    }

    std::string body;
    Clock::time_point lastDataTime = Clock::now();
    bool ended = false;
    bool completed = false;
    int32_t status = 0;
};

// "Not found" is kept apart from failure because it is remembered in the cache, while a failure is
// not and may be asked again.
enum class Fetch { kAnswered, kNotFound, kFailed };

/// Asks the server, within the limits; a stop request of the worker ends the wait at once.
Fetch fetchAnswer(const std::string& url, std::string& answer) {
    const VisualOnlineLyrics::Limits fetchLimits = limits();
    std::unique_ptr<VisualHTTPClient> client(VisualHTTPClient::createPlatformClient(fetchLimits.transfer,
                                                                                    userAgent().c_str()));
    if (!client || !client->start(kTransfer, url.c_str())) return Fetch::kFailed;
    AnswerReceiver receiver;
    const auto inactivityLimit = std::chrono::milliseconds(fetchLimits.inactivityTimeoutInMS);
    while (!receiver.ended) {
        if (VisualThreadingManager::currentWorkerShouldStop()) return Fetch::kFailed;
        // The period counts from the receiver's construction, so it also covers the wait for the
        // first byte.
        if (Clock::now() - receiver.lastDataTime > inactivityLimit) {
            writeLogFormat("Warn: No lyrics: the lyrics server sent nothing for %u ms",
                           fetchLimits.inactivityTimeoutInMS);
            return Fetch::kFailed;
        }
        client->perform(receiver);
        // perform may have ended the transfer; waiting then would only delay the result.
        if (!receiver.ended) client->wait(kStopCheckIntervalInMS);
    }
    if (receiver.completed) {
        answer.swap(receiver.body);
        return Fetch::kAnswered;
    }
    // Reached only when the transfer did not complete. Status 0 means that no HTTP status was
    // reported, so there is none to log.
    if (receiver.status == kNotFoundStatus) return Fetch::kNotFound;
    if (receiver.status != 0) writeLogFormat("Warn: No lyrics: the lyrics server answered status %d", receiver.status);
    return Fetch::kFailed;
}

/// A text value of the answer: absent and null count as none; false for another type.
bool textOfAnswer(const nlohmann::json& answer, const char* key, std::string& text, std::string& problem) {
    const auto found = answer.find(key);
    // Leaves text untouched, so the caller has to pass in an empty string for "none".
    if (found == answer.end() || found->is_null()) return true;
    if (!found->is_string()) {
        problem = std::string(key) + " is not a text";
        return false;
    }
    text = found->get<std::string>();
    // The lyrics are later handed on as a C string, which would end at an embedded NUL.
    if (text.find('\0') != std::string::npos) {
        problem = std::string(key) + " holds a NUL character";
        return false;
    }
    return true;
}

// An empty text counts as blank too, since the search finds nothing in it.
bool isBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

VisualOnlineLyrics::Limits VisualOnlineLyrics::defaultLimits() {
    return Limits{{kMaximumAnswerBytes, VisualDownloadQueue::kConnectTimeoutInMS, VisualDownloadQueue::kTotalTimeoutInMS,
                   VisualDownloadQueue::kMaximumRedirects},
                  VisualDownloadQueue::kInactivityTimeoutInMS};
}

void VisualOnlineLyrics::setLimits(const Limits& someLimits) {
    std::lock_guard<std::mutex> lock(limitsMutex());
    currentLimits() = someLimits;
}

std::string VisualOnlineLyrics::server() {
    const char* server = std::getenv(kServerVariable);
    // A variable that is set but empty yields an empty address, and lookUpLyricsOfCurrentTrack
    // then asks nothing and logs nothing.
    return server ? server : kDefaultServer;
}

std::string VisualOnlineLyrics::requestURL(const std::string& server, const Track& track) {
    std::string base = server;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string url = base + kRequestPath + "?artist_name=" + percentEncoded(track.artist) +
                            "&track_name=" + percentEncoded(track.title) + "&album_name=" +
                            percentEncoded(track.album) + "&duration=" + std::to_string(track.durationInSeconds);
    // The length limit applies to the finished URL, where an escaped byte takes three characters;
    // very long names can therefore also lead to the empty result.
    if (!VisualNetwork::isAcceptableWebURL(url.c_str(), VisualDownloadQueue::kMaximumURLLength)) return std::string();
    return url;
}

bool VisualOnlineLyrics::lookUpLyricsOfCurrentTrack() {
    if (!VisualPreferences::getValue(VisualPreferences::kOnlineLyricsPref)) return false;
    if (VisualDataStore::currentlyPlayingAudioIsStream()) return false;
    // Taken once, so the track compared below is the same one that is recorded with the request.
    const VisualItemIdentifier currentTrack = VisualDataStore::getIdentifierOfCurrentTrack();
    CurrentLookup& lookup = currentLookup();
    {
        std::lock_guard<std::mutex> lock(lookup.mutex);
        if (lookup.started && lookup.track == currentTrack) return false;  // one question per track
    }
    Track track;
    track.artist = VisualDataStore::getArtistOfCurrentTrack().getUtf8String();
    track.title = VisualDataStore::getNameOfCurrentTrack().getUtf8String();
    track.album = VisualDataStore::getAlbumOfCurrentTrack().getUtf8String();
    // Milliseconds become whole seconds, rounded to the nearest: 215499 gives 215 and 215500 gives
    // 216.
    track.durationInSeconds = static_cast<uint32_t>(
        std::lround(VisualAudioLab::getInstance()->getTotalTimeOfCurrentTrack() / 1000.0));
    // Nothing has been recorded yet at this point, so a later call can still ask once the track
    // has a title.
    if (isBlank(track.title)) return false;
    const std::string serverURL = server();
    if (serverURL.empty()) return false;
    auto request = std::make_unique<Request>();
    request->url = requestURL(serverURL, track);
    if (request->url.empty()) {
        writeLogFormat("Err: %s is not an http or https address; no lyrics are asked for", kServerVariable);
        return false;
    }
    {
        // Must come before the worker starts: a fast answer could otherwise arrive before its
        // identifier is known and be taken for a foreign one.
        std::lock_guard<std::mutex> lock(lookup.mutex);
        lookup.started = true;
        lookup.track = currentTrack;
        lookup.answer = request->answerIdentifier;
    }
    // A frame on the host's clock waits for the answer, so that an export shows the lyrics at
    // the same frames every time.
    if (!VisualThreading::createThread(lookUp, request.get(), nullptr,
                                       limits().transfer.totalTimeoutInMS + kAwaitMarginInMS)) {
        QUORVANE_LOG_AT("Err: Failure on VisualThreading::createThread");
        return false;
    }
    // Until here the unique_ptr frees the request if no thread could be created. release() merely
    // gives up the pointer and does not touch the request, which the worker may already have
    // deleted.
    request.release();  // the worker's now
    return true;
}

bool VisualOnlineLyrics::answerBelongsToCurrentTrack(const VisualItemIdentifier& identifier) {
    CurrentLookup& lookup = currentLookup();
    std::lock_guard<std::mutex> lock(lookup.mutex);
    // Both checks are needed: the identifier turns away answers to earlier requests, and the track
    // turns away a late answer when playback has moved on without a new lookup being recorded.
    return lookup.started && identifier == lookup.answer &&
           lookup.track == VisualDataStore::getIdentifierOfCurrentTrack();
}

bool VisualOnlineLyrics::lyricsOfAnswer(const std::string& answer, std::string& lyrics, std::string& problem) {
    // With exceptions switched off, a syntax error yields a discarded value instead of a throw.
    const nlohmann::json document = nlohmann::json::parse(answer, nullptr, false);
    if (document.is_discarded()) {
        problem = "not JSON";
        return false;
    }
    if (!document.is_object()) {
        problem = "not a JSON object";
        return false;
    }
    std::string synced, plain;
    // Both texts are checked even though one is used at most, so a wrong type in either refuses
    // the whole answer.
    if (!textOfAnswer(document, "syncedLyrics", synced, problem) ||
        !textOfAnswer(document, "plainLyrics", plain, problem))
        return false;
    const auto instrumental = document.find("instrumental");
    // Absent and null are accepted and mean that the track is not marked as instrumental.
    if (instrumental != document.end() && !instrumental->is_null() && !instrumental->is_boolean()) {
        problem = "instrumental is not true or false";
        return false;
    }
    // Success with empty lyrics: the answer was understood and can be cached, whatever texts came
    // along with it.
    if (instrumental != document.end() && instrumental->is_boolean() && instrumental->get<bool>()) {
        lyrics.clear();
        return true;
    }
    // Synced lyrics win; the plain ones are the fallback. If both are blank the result is blank,
    // which still counts as success.
    lyrics = isBlank(synced) ? plain : synced;
    return true;
}

// True with empty lyrics means that there are none for this track; false means that the lookup
// failed or the answer was unusable.
bool VisualOnlineLyrics::lookUpNow(const std::string& url, std::string& lyrics) {
    const VisualWebCache cache(kCacheKind);
    std::string answer;
    const VisualWebCache::Lookup cached = cache.find(url, kMaximumAnswerBytes, answer);
    if (cached == VisualWebCache::kNoAnswer) {
        lyrics.clear();
        return true;
    }
    if (cached == VisualWebCache::kNotCached) {
        switch (fetchAnswer(url, answer)) {
            case Fetch::kAnswered: break;
            case Fetch::kNotFound:
                // Remembering the miss lets a later lookup of the same URL end at the cache
                // without a request.
                cache.storeNoAnswer(url);
                lyrics.clear();
                return true;
            case Fetch::kFailed: return false;
        }
    }
    std::string problem;
    if (!lyricsOfAnswer(answer, lyrics, problem)) {
        writeLogFormat("Warn: No lyrics: the lyrics server's answer is not usable (%s)", problem.c_str());
        return false;
    }
    // Only an answer that was understood is kept: a broken one is asked for again next time.
    if (cached == VisualWebCache::kNotCached) cache.storeAnswer(url, answer);
    return true;
}

int32_t VisualOnlineLyrics::lookUp(void* payload) {
    // Takes ownership first, so the request is freed on every way out, exceptions included.
    std::unique_ptr<Request> request(static_cast<Request*>(payload));
    std::string lyrics;
    // Turns an exception, such as a failed allocation, into a failure result instead of letting it
    // leave the thread's entry function.
    try {
        if (!lookUpNow(request->url, lyrics)) return kLookupFailed;
        // Having no lyrics is not an error, but nothing is posted for it. The stop request is
        // checked again because it may have come after the fetch ended, or the answer may have
        // come from the cache without any check.
        if (isBlank(lyrics) || VisualThreadingManager::currentWorkerShouldStop()) return kLookupSucceeded;
        // Posted under the identifier recorded for this request, the one
        // answerBelongsToCurrentTrack compares.
        VisualNotification notification(request->answerIdentifier);
        notification.setKey(kStringWithIdentifierLoadedAndCreatedMsg);
        notification.setObject(VisualString(lyrics.c_str()));
        notification.post();
    } catch (const std::exception& error) {
        QUORVANE_LOG_AT("Err: lyrics lookup stopped: %s", error.what());
        return kLookupFailed;
    }
    return kLookupSucceeded;
}

}  // namespace Orbel
