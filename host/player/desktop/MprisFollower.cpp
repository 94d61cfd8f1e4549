/*
 * Follows one media player on the session bus and feeds what it says into a FollowedPlayerState. A
 * bus thread connects, subscribes and polls: signals bring track, status, rate and jumps, while
 * the poll asks for the position and looks for a player when none is followed or, with no name
 * given, the followed one is not playing. Cover loads go to a CoverFetcher, whose thread hands the
 * result back. The mutex guards the state these threads share with the callers and is not held
 * during a blocking bus call, so a slow player does not hold up a reader.
 */
#include "MprisFollower.h"

#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "ArtworkLoader.h"
#include "LyricsText.h"

namespace QuorvaneHost {

namespace {

const char kObjectPath[] = "/org/mpris/MediaPlayer2";
const char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";

/// Notes the first value of the wrong type a player sent.
struct WrongTypes {
    std::string first;
    void note(const char* what, GVariant* value) {
        if (first.empty()) first = std::string(what) + " is a '" + g_variant_get_type_string(value) + "'";
    }
};

/// A text (a string or an object path; with listAllowed also a list of strings, joined with
/// ", "); "" with a note for another type.
std::string stringOf(GVariant* value, const char* what, WrongTypes& wrong, bool listAllowed = false) {
    // An absent value gives an empty text without a note, so a missing key is not reported as a
    // wrong type.
    if (value == nullptr) return std::string();
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return g_variant_get_string(value, nullptr);
    if (listAllowed && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        std::string joined;
        gsize count = 0;
        const gchar** strings = g_variant_get_strv(value, &count);
        for (gsize index = 0; index < count; ++index) joined += (index > 0 ? ", " : "") + std::string(strings[index]);
        // Only the array is ours; its strings belong to the value, so g_free() and not
        // g_strfreev() is right.
        g_free(strings);
        return joined;
    }
    wrong.note(what, value);
    return std::string();
}

/// Players differ in the integer type of lengths and numbers; 0 with a note for a value that is
/// no number.
int64_t integerOf(GVariant* value, const char* what, WrongTypes& wrong) {
    if (value == nullptr) return 0;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) return g_variant_get_int64(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64))
        return static_cast<int64_t>(std::min<guint64>(g_variant_get_uint64(value), INT64_MAX));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        const double number = g_variant_get_double(value);
        // Casting a double outside the int64 range is undefined, so the bounds stay just inside
        // 2^63, about 9.22e18. A NaN fails both comparisons and gives 0, and 1234.9 is cut to
        // 1234.
        return number > -9e18 && number < 9e18 ? static_cast<int64_t>(number) : 0;
    }
    wrong.note(what, value);
    return 0;
}

/// The value of a key in an a{sv} dictionary, or null; to be unreferenced.
GVariant* lookUp(GVariant* dictionary, const char* key) {
    // g_variant_lookup_value() must only be given a dictionary, so another type ends here as a
    // missing key.
    if (dictionary == nullptr || !g_variant_is_of_type(dictionary, G_VARIANT_TYPE_VARDICT)) return nullptr;
    return g_variant_lookup_value(dictionary, key, nullptr);
}

std::string lookUpString(GVariant* dictionary, const char* key, WrongTypes& wrong, bool listAllowed = false) {
    GVariant* value = lookUp(dictionary, key);
    std::string text = stringOf(value, key, wrong, listAllowed);
    if (value) g_variant_unref(value);
    return text;
}

int64_t lookUpInteger(GVariant* dictionary, const char* key, WrongTypes& wrong) {
    GVariant* value = lookUp(dictionary, key);
    const int64_t number = integerOf(value, key, wrong);
    if (value) g_variant_unref(value);
    return number;
}

/// What a player's property dictionary (GetAll, PropertiesChanged) says, each part checked.
struct PlayerProperties {
    // The has flags tell an absent or unusable property from a default value: a PropertiesChanged
    // signal names just what changed, and the rest of the state must stay as it is.
    bool hasTrack = false;
    FollowedTrack track;
    bool hasStatus = false;
    FollowedStatus status = FollowedStatus::kStopped;
    bool hasRate = false;
    double rate = 1.0;
    bool hasPosition = false;
    int64_t position = 0;
    WrongTypes wrong;
};

// Reads each property on its own, so that one of the wrong type leaves the others usable. The
// first mismatch found is kept in wrong for the caller to report.
PlayerProperties readProperties(GVariant* properties) {
    PlayerProperties read;
    if (GVariant* metadata = lookUp(properties, "Metadata")) {
        if (g_variant_is_of_type(metadata, G_VARIANT_TYPE_VARDICT)) {
            read.track = MprisFollower::trackFromMetadata(metadata, &read.wrong.first);
            read.hasTrack = true;
        } else {
            read.wrong.note("Metadata", metadata);
        }
        g_variant_unref(metadata);
    }
    if (GVariant* status = lookUp(properties, "PlaybackStatus")) {
        const std::string text = stringOf(status, "PlaybackStatus", read.wrong);
        // An unknown text, or the empty one a wrong type gives, leaves hasStatus false and the
        // status untouched.
        read.hasStatus = FollowedPlayerState::statusFromText(text, read.status);
        g_variant_unref(status);
    }
    if (GVariant* rate = lookUp(properties, "Rate")) {
        read.hasRate = g_variant_is_of_type(rate, G_VARIANT_TYPE_DOUBLE);
        if (read.hasRate) read.rate = g_variant_get_double(rate);
        else read.wrong.note("Rate", rate);
        g_variant_unref(rate);
    }
    if (GVariant* position = lookUp(properties, "Position")) {
        // A separate note, because read.wrong may already hold an earlier mismatch and could not
        // tell whether the position itself was readable.
        WrongTypes positionType;
        read.position = integerOf(position, "Position", positionType);
        read.hasPosition = positionType.first.empty();
        if (!read.hasPosition) read.wrong.note("Position", position);
        g_variant_unref(position);
    }
    return read;
}

/// A call on the bus thread's connection; the reply (to be unreferenced) or null with the error.
GVariant* callSync(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
                   const char* method, GVariant* parameters, const GVariantType* replyType, GError** error) {
    // Blocks the bus thread for at most the time limit. Without auto-start, asking a player that
    // has quit does not launch it again. A reply whose type differs from replyType comes back as
    // an error, so callers can unpack a reply without checking its outer type. A floating
    // parameters value is consumed by the call.
    return g_dbus_connection_call_sync(connection, destination, path, interface, method, parameters, replyType,
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, MprisFollower::kCallTimeoutInMS, nullptr,
                                       error);
}

}  // namespace

// Adapts GLib's C callbacks to the follower, which arrives as userData. They run on the bus
// thread, where the loop dispatches them one after another, so no two of them overlap. Each takes
// the mutex itself or leaves that to the method it calls.
struct MprisFollowerCallbacks {
    static gboolean poll(gpointer userData) {
        static_cast<MprisFollower*>(userData)->poll();
        return G_SOURCE_CONTINUE;
    }

    /// Whether the signal comes from the followed player (mutex held).
    static bool isFromFollowedLocked(const MprisFollower& follower, const gchar* sender) {
        // Signals carry the sender's unique name, so followedOwner and not the well-known name is
        // compared. The test for empty matters because a missing sender is taken as empty and
        // would match while no player is followed.
        return !follower.followedOwner.empty() && follower.followedOwner == (sender ? sender : "");
    }

    static void propertiesChanged(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer userData) {
        auto* follower = static_cast<MprisFollower*>(userData);
        {
            // Held only for the checks: takeProperties() below locks the same mutex, which one
            // thread cannot lock twice.
            std::lock_guard<std::mutex> lock(follower->mutex);
            if (!isFromFollowedLocked(*follower, sender)) return;
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
                follower->reportWrongTypeLocked(std::string("PropertiesChanged is a '") +
                                                g_variant_get_type_string(parameters) + "'");
                return;
            }
        }
        const gchar* interface = nullptr;
        GVariant* changed = nullptr;
        // The interface is borrowed from parameters, changed is a new reference to release, and
        // the list of invalidated names is skipped.
        g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed, nullptr);
        if (g_strcmp0(interface, kPlayerInterface) == 0) follower->takeProperties(changed);
        g_variant_unref(changed);
    }

    static void seeked(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer userData) {
        auto* follower = static_cast<MprisFollower*>(userData);
        std::lock_guard<std::mutex> lock(follower->mutex);
        if (!isFromFollowedLocked(*follower, sender)) return;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(x)"))) {
            follower->reportWrongTypeLocked(std::string("Seeked is a '") + g_variant_get_type_string(parameters) + "'");
            return;
        }
        gint64 position = 0;
        g_variant_get(parameters, "(x)", &position);
        follower->state.seeked(position);
    }

    /// From the bus itself: a player's name got another owner, or none.
    static void nameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer userData) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
        const gchar* name = nullptr;
        const gchar* newOwner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, nullptr, &newOwner);
        static_cast<MprisFollower*>(userData)->ownerChanged(name, newOwner);
    }
};

// The fetcher's delivery calls coverLoaded() on the fetcher's thread. That thread starts with the
// first fetch, so the members initialised after coverFetcher are ready by then.
MprisFollower::MprisFollower(std::string name, FollowedPlayerState::Clock clock)
    : playerName(std::move(name)),
      coverFetcher([this](const CoverSource& source, const CoverImage& cover, const std::string& releaseId,
                          const std::string& error) { coverLoaded(source, cover, releaseId, error); }),
      state(std::move(clock)) {}

MprisFollower::~MprisFollower() { stop(); }

bool MprisFollower::isFollowerName(const std::string& busName) {
    const std::string prefix = kFollowerBusName;
    // The added dot keeps the match to whole name parts: with a prefix P, both P and P.x match,
    // but Px does not.
    return busName == prefix || busName.compare(0, prefix.size() + 1, prefix + ".") == 0;
}

FollowedTrack MprisFollower::trackFromMetadata(GVariant* metadata, std::string* wrongType) {
    WrongTypes wrong;
    FollowedTrack track;
    track.trackId = lookUpString(metadata, "mpris:trackid", wrong);
    track.title = lookUpString(metadata, "xesam:title", wrong);
    // Artists may come as a list: two entries, A and B, become the text A, B. The other texts must
    // be single strings.
    track.artist = lookUpString(metadata, "xesam:artist", wrong, true);
    track.album = lookUpString(metadata, "xesam:album", wrong);
    track.artUrl = lookUpString(metadata, "mpris:artUrl", wrong);
    track.url = lookUpString(metadata, "xesam:url", wrong);
    // Bounds are FollowedPlayerState's; only the type is looked at here.
    track.lengthInMicroseconds = lookUpInteger(metadata, "mpris:length", wrong);
    const int64_t number = lookUpInteger(metadata, "xesam:trackNumber", wrong);
    // Outside 1 to 99999 the number counts as unknown, which also keeps the cast to int in range.
    track.trackNumber = number > 0 && number < 100000 ? static_cast<int>(number) : 0;
    const std::string lyrics = lookUpString(metadata, "xesam:asText", wrong);
    if (lyrics.size() <= LyricsText::kMaximumFileBytes) track.lyrics = LyricsText::normalised(lyrics);
    // A title is what the visualizer shows first; a player that has none names the file.
    if (track.title.empty() && !track.url.empty()) {
        // From a URL ending in /music/My%20Song.ogg this takes My%20Song.ogg, which unescapes to
        // My Song.ogg. A URL without a slash is used whole. A bad escape gives null and bytes that
        // are not UTF-8 are refused; the title then stays empty.
        const std::size_t slash = track.url.rfind('/');
        gchar* unescaped = g_uri_unescape_string(track.url.substr(slash == std::string::npos ? 0 : slash + 1).c_str(),
                                                 nullptr);
        if (unescaped && g_utf8_validate(unescaped, -1, nullptr)) track.title = unescaped;
        g_free(unescaped);
    }
    if (wrongType && wrongType->empty()) *wrongType = wrong.first;
    return track;
}

// Returns once the bus thread has connected and polled once, or has failed, or after 10 s without
// either.
bool MprisFollower::start(std::string& error) {
    if (running) return true;
    loopThread.start([this] { runBusThread(); });
    std::unique_lock<std::mutex> lock(mutex);
    if (!startedCondition.wait_for(lock, std::chrono::seconds(10), [this] { return startFinished; }))
        startError = "the session bus did not answer within 10 s";
    running = true;  // stop() ends the thread either way
    if (!startError.empty()) {
        error = startError;
        // stop() joins the bus thread, which may still need the mutex to finish.
        lock.unlock();
        stop();
        return false;
    }
    return true;
}

void MprisFollower::runBusThread() {
    GError* gerror = nullptr;
    GDBusConnection* busConnection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &gerror);
    if (busConnection == nullptr) {
        std::lock_guard<std::mutex> lock(mutex);
        startError = std::string("cannot connect to the session bus: ") + (gerror ? gerror->message : "unknown error");
        startFinished = true;
        startedCondition.notify_all();
    } else {
        // By default GLib ends the process when the shared session bus connection closes.
        g_dbus_connection_set_exit_on_close(busConnection, FALSE);
        {
            std::lock_guard<std::mutex> lock(mutex);
            connection = busConnection;
        }
        // Signals are delivered to the context that is this thread's default while subscribing, so
        // the subscriptions have to be made here. The sender is left open, because the followed
        // player changes; the handlers compare it instead.
        subscriptions[0] = g_dbus_connection_signal_subscribe(
            busConnection, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", kObjectPath,
            kPlayerInterface, G_DBUS_SIGNAL_FLAGS_NONE, MprisFollowerCallbacks::propertiesChanged, this, nullptr);
        subscriptions[1] = g_dbus_connection_signal_subscribe(busConnection, nullptr, kPlayerInterface, "Seeked",
                                                              kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                              MprisFollowerCallbacks::seeked, this, nullptr);
        // Only the bus's own signal, and only about the names of media players.
        subscriptions[2] = g_dbus_connection_signal_subscribe(
            busConnection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            "org.mpris.MediaPlayer2", G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
            MprisFollowerCallbacks::nameOwnerChanged, this, nullptr);
        // Attached to this thread's context by hand, as g_timeout_add() would use the global
        // default one.
        GSource* timer = g_timeout_source_new(kPollIntervalInMS);
        g_source_set_callback(timer, MprisFollowerCallbacks::poll, this, nullptr);
        g_source_attach(timer, loopThread.getContext());
        poll();  // a player that plays already is followed before start() returns
        {
            std::lock_guard<std::mutex> lock(mutex);
            startFinished = true;
            startedCondition.notify_all();
        }
        loopThread.runLoop();
        // Reached after stop() has quit the loop. Timer and subscriptions hold a bare pointer to
        // this follower, so they go before the thread ends.
        g_source_destroy(timer);
        g_source_unref(timer);
        for (const unsigned subscription : subscriptions)
            if (subscription != 0) g_dbus_connection_signal_unsubscribe(busConnection, subscription);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // From here on callPlayer() finds no connection and does nothing.
            connection = nullptr;
        }
        g_object_unref(busConnection);
    }
    if (gerror) g_error_free(gerror);
}

void MprisFollower::stop() {
    // A download in progress is cancelled: it must not hold back the end.
    coverFetcher.stop();
    if (!running) return;
    running = false;
    // Quits the loop and joins, so runBusThread() has cleaned up before this returns. A cover the
    // bus thread still asks for meanwhile is ignored, as the fetcher has stopped.
    loopThread.stop();
}

// Asks the followed player for its position, then decides whether to look for another player. Runs
// on the bus thread, the one that writes connection, so it reads that without the mutex.
void MprisFollower::poll() {
    std::string name;
    FollowedStatus status;
    {
        std::lock_guard<std::mutex> lock(mutex);
        name = followedName;
        status = state.getStatus();
    }
    if (!name.empty()) {
        GError* gerror = nullptr;
        GVariant* reply = callSync(connection, name.c_str(), kObjectPath, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", kPlayerInterface, "Position"), G_VARIANT_TYPE("(v)"), &gerror);
        if (reply != nullptr) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            WrongTypes wrong;
            const int64_t position = integerOf(value, "Position", wrong);
            std::lock_guard<std::mutex> lock(mutex);
            if (wrong.first.empty()) state.updatePosition(position);
            else reportWrongTypeLocked(wrong.first);
            g_variant_unref(value);
            g_variant_unref(reply);
        } else {
            // These errors mean that nobody owns the name. After another one, such as a timeout,
            // the player stays followed and the next poll asks again.
            const bool gone = g_error_matches(gerror, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                              g_error_matches(gerror, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
            g_error_free(gerror);
            if (gone) {
                unfollow();
                name.clear();
            }
        }
    }
    // Without a name, a player that stopped or paused gives way to another that plays.
    if (name.empty() || (playerName.empty() && status != FollowedStatus::kPlaying)) lookForPlayer();
}

// Follows the first suitable player in the bus's list. With a name given, only that name is taken,
// whatever its status; without one, a candidate must be playing. The current player stays followed
// when none qualifies.
void MprisFollower::lookForPlayer() {
    GVariant* reply = callSync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ListNames", nullptr, G_VARIANT_TYPE("(as)"), nullptr);
    if (reply == nullptr) return;
    std::vector<std::string> candidates;
    {
        GVariantIter* names = nullptr;
        const gchar* name = nullptr;
        g_variant_get(reply, "(as)", &names);
        while (g_variant_iter_loop(names, "&s", &name)) {
            const std::string busName = name;
            if (busName.compare(0, std::char_traits<char>::length(kNamePrefix), kNamePrefix) != 0) continue;
            if (!playerName.empty() && busName != kNamePrefix + playerName) continue;
            if (isFollowerName(busName)) {
                // Two followers would show each other's copy of nothing.
                if (!playerName.empty() && !followerNameReported)
                    std::fprintf(stderr, "quorvane-player: %s is another follower: it is not followed\n", name);
                followerNameReported = true;
                continue;
            }
            candidates.push_back(busName);
        }
        g_variant_iter_free(names);
        g_variant_unref(reply);
    }
    std::string current;
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = followedName;
    }
    for (const std::string& candidate : candidates) {
        if (candidate == current) continue;
        GVariant* pidReply = callSync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                      g_variant_new("(s)", candidate.c_str()), G_VARIANT_TYPE("(u)"), nullptr);
        if (pidReply == nullptr) continue;
        guint32 pid = 0;
        g_variant_get(pidReply, "(u)", &pid);
        g_variant_unref(pidReply);
        if (pid == static_cast<guint32>(::getpid())) continue;  // our own service shows what we follow
        if (playerName.empty()) {
            GVariant* statusReply =
                callSync(connection, candidate.c_str(), kObjectPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kPlayerInterface, "PlaybackStatus"), G_VARIANT_TYPE("(v)"), nullptr);
            if (statusReply == nullptr) continue;
            GVariant* value = nullptr;
            g_variant_get(statusReply, "(v)", &value);
            const bool playing = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) &&
                                 g_strcmp0(g_variant_get_string(value, nullptr), "Playing") == 0;
            g_variant_unref(value);
            g_variant_unref(statusReply);
            if (!playing) continue;
        }
        if (follow(candidate)) return;
    }
}

// Reads the owner and the whole state first and changes the follower only when both calls succeed;
// on false, what was followed stays. Signals that arrive during the calls wait for the loop on
// this thread, so they are checked against the new owner.
bool MprisFollower::follow(const std::string& busName) {
    GVariant* ownerReply = callSync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetNameOwner", g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE("(s)"),
                                    nullptr);
    if (ownerReply == nullptr) return false;
    const gchar* owner = nullptr;
    g_variant_get(ownerReply, "(&s)", &owner);
    const std::string ownerName = owner;
    g_variant_unref(ownerReply);
    GError* gerror = nullptr;
    GVariant* reply = callSync(connection, busName.c_str(), kObjectPath, "org.freedesktop.DBus.Properties", "GetAll",
                               g_variant_new("(s)", kPlayerInterface), G_VARIANT_TYPE("(a{sv})"), &gerror);
    if (reply == nullptr) {
        std::fprintf(stderr, "quorvane-player: %s does not answer as an MPRIS player: %s\n", busName.c_str(),
                     gerror ? gerror->message : "no reply");
        if (gerror) g_error_free(gerror);
        return false;
    }
    GVariant* properties = g_variant_get_child_value(reply, 0);
    PlayerProperties read = readProperties(properties);
    g_variant_unref(properties);
    g_variant_unref(reply);
    CoverSource coverToFetch;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The gone event of the earlier player comes before the track event of the new one.
        if (!followedName.empty()) state.end();
        followedName = busName;
        followedOwner = ownerName;
        wrongTypeReported = false;
        // Done before begin(), which copies the track into its event: a cover already loaded then
        // comes with it.
        giveCoverOrChooseFetchLocked(read.track, coverToFetch);
        // What the player did not say starts as stopped, at 0 and at rate 1.
        state.begin(read.track, read.hasStatus ? read.status : FollowedStatus::kStopped,
                    read.hasPosition ? read.position : 0, read.hasRate ? read.rate : 1.0);
        if (!read.wrong.first.empty()) reportWrongTypeLocked(read.wrong.first);
    }
    std::fprintf(stderr, "quorvane-player: following %s\n", busName.c_str());
    if (!coverToFetch.isEmpty()) coverFetcher.fetch(coverToFetch);
    return true;
}

void MprisFollower::unfollow() {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(mutex);
        name = followedName;
        followedName.clear();
        followedOwner.clear();
        state.end();
    }
    if (!name.empty()) std::fprintf(stderr, "quorvane-player: %s has left the session bus\n", name.c_str());
}

void MprisFollower::ownerChanged(const std::string& name, const std::string& newOwner) {
    {
        // Released at the end of the block, since unfollow() and follow() lock it themselves.
        std::lock_guard<std::mutex> lock(mutex);
        if (followedName.empty() || name != followedName) return;
    }
    if (newOwner.empty()) {
        unfollow();
        return;
    }
    // The player restarted under its name: its signals come from the new owner now, and its
    // whole state is read again.
    follow(name);
}

// Applies what a PropertiesChanged signal names and leaves the rest alone. A position in it is not
// applied; that comes from poll() and the Seeked signal.
void MprisFollower::takeProperties(GVariant* properties) {
    PlayerProperties read = readProperties(properties);
    CoverSource coverToFetch;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (read.hasTrack) {
            giveCoverOrChooseFetchLocked(read.track, coverToFetch);
            state.updateTrack(read.track);
        }
        if (read.hasRate) state.updateRate(read.rate);
        if (read.hasStatus) state.updateStatus(read.status);
        if (!read.wrong.first.empty()) reportWrongTypeLocked(read.wrong.first);
    }
    if (!coverToFetch.isEmpty()) coverFetcher.fetch(coverToFetch);
}

// Either puts the last loaded cover into the track or names a source to fetch, which the caller
// does after releasing the mutex. When the source is already requested neither happens: its result
// reaches the track through takeCover(). Consecutive tracks that share an artUrl thus load it
// once.
void MprisFollower::giveCoverOrChooseFetchLocked(FollowedTrack& track, CoverSource& coverToFetch) {
    const CoverSource source = track.coverSource();
    if (source.isEmpty()) {
        requestedCover = CoverSource();  // what is on its way belongs to an earlier track
    } else if (source == loadedCoverSource) {
        track.cover = loadedCover;
        track.releaseId = loadedReleaseId;
    } else if (source != requestedCover) {
        requestedCover = source;
        coverToFetch = source;
    }
}

void MprisFollower::coverLoaded(const CoverSource& source, const CoverImage& cover, const std::string& releaseId,
                                const std::string& error) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (source != requestedCover) return;  // an earlier track's: the newer one's is on its way
        // Remembered also when the load failed, with an empty cover, so that each new report with
        // this source does not fetch it again.
        loadedCoverSource = source;
        loadedCover = cover;
        loadedReleaseId = releaseId;
        // The track may have gone back to the previously loaded source without a new request;
        // takeCover() then refuses this cover.
        if (!cover.isEmpty() || !releaseId.empty()) state.takeCover(source, cover, releaseId);
    }
    if (!error.empty())
        std::fprintf(stderr, "quorvane-player: the cover %s is not used: %s\n", source.url.c_str(), error.c_str());
}

void MprisFollower::reportWrongTypeLocked(const std::string& what) {
    // One message for each followed player; follow() clears the flag.
    if (wrongTypeReported) return;
    wrongTypeReported = true;
    std::fprintf(stderr, "quorvane-player: %s sends values of the wrong type (%s); they are ignored\n",
                 followedName.empty() ? "the followed player" : followedName.c_str(), what.c_str());
}

void MprisFollower::callPlayer(const char* method) {
    GDBusConnection* busConnection = nullptr;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (connection == nullptr || followedName.empty()) return;
        busConnection = connection;
        // The reference keeps the connection alive after the lock is released, when the bus thread
        // may drop its own.
        g_object_ref(busConnection);
        name = followedName;
    }
    // Without a callback the call does not wait, and its outcome, an error included, is not seen.
    g_dbus_connection_call(busConnection, name.c_str(), kObjectPath, kPlayerInterface, method, nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutInMS, nullptr, nullptr, nullptr);
    g_object_unref(busConnection);
}

bool MprisFollower::takeEvent(FollowedPlayerState::Event& event) {
    std::lock_guard<std::mutex> lock(mutex);
    return state.takeEvent(event);
}

int64_t MprisFollower::positionInMicroseconds() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state.positionInMicroseconds();
}

std::string MprisFollower::getFollowedName() const {
    std::lock_guard<std::mutex> lock(mutex);
    return followedName;
}

}  // namespace QuorvaneHost
