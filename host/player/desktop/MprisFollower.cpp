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

std::string stringOf(GVariant* value) {
    if (value == nullptr) return std::string();
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return g_variant_get_string(value, nullptr);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
        std::string joined;
        gsize count = 0;
        const gchar** strings = g_variant_get_strv(value, &count);
        for (gsize index = 0; index < count; ++index) joined += (index > 0 ? ", " : "") + std::string(strings[index]);
        g_free(strings);
        return joined;
    }
    return std::string();
}

/// Players differ in the integer type of lengths and numbers.
int64_t integerOf(GVariant* value) {
    if (value == nullptr) return 0;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) return g_variant_get_int64(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64))
        return static_cast<int64_t>(std::min<guint64>(g_variant_get_uint64(value), INT64_MAX));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
        const double number = g_variant_get_double(value);
        return number > -9e18 && number < 9e18 ? static_cast<int64_t>(number) : 0;
    }
    return 0;
}

double doubleOf(GVariant* value, double fallback) {
    if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) return fallback;
    return g_variant_get_double(value);
}

/// The value of a key in an a{sv} dictionary, or null; to be unreferenced.
GVariant* lookUp(GVariant* dictionary, const char* key) {
    if (dictionary == nullptr || !g_variant_is_of_type(dictionary, G_VARIANT_TYPE_VARDICT)) return nullptr;
    return g_variant_lookup_value(dictionary, key, nullptr);
}

std::string lookUpString(GVariant* dictionary, const char* key) {
    GVariant* value = lookUp(dictionary, key);
    std::string text = stringOf(value);
    if (value) g_variant_unref(value);
    return text;
}

int64_t lookUpInteger(GVariant* dictionary, const char* key) {
    GVariant* value = lookUp(dictionary, key);
    const int64_t number = integerOf(value);
    if (value) g_variant_unref(value);
    return number;
}

/// A call on the bus thread's connection; the reply (to be unreferenced) or null with the error.
GVariant* callSync(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
                   const char* method, GVariant* parameters, const GVariantType* replyType, GError** error) {
    return g_dbus_connection_call_sync(connection, destination, path, interface, method, parameters, replyType,
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, MprisFollower::kCallTimeoutInMS, nullptr,
                                       error);
}

}  // namespace

struct MprisFollowerCallbacks {
    static gboolean poll(gpointer userData) {
        static_cast<MprisFollower*>(userData)->poll();
        return G_SOURCE_CONTINUE;
    }

    static void propertiesChanged(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer userData) {
        auto* follower = static_cast<MprisFollower*>(userData);
        {
            std::lock_guard<std::mutex> lock(follower->mutex);
            if (follower->followedOwner.empty() || follower->followedOwner != (sender ? sender : "")) return;
        }
        const gchar* interface = nullptr;
        GVariant* changed = nullptr;
        g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed, nullptr);
        if (g_strcmp0(interface, kPlayerInterface) == 0) follower->takeProperties(changed, false);
        g_variant_unref(changed);
    }

    static void seeked(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer userData) {
        auto* follower = static_cast<MprisFollower*>(userData);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(x)"))) return;
        gint64 position = 0;
        g_variant_get(parameters, "(x)", &position);
        std::lock_guard<std::mutex> lock(follower->mutex);
        if (follower->followedOwner.empty() || follower->followedOwner != (sender ? sender : "")) return;
        follower->state.seeked(position);
    }
};

MprisFollower::MprisFollower(std::string name, FollowedPlayerState::Clock clock)
    : playerName(std::move(name)), state(std::move(clock)) {}

MprisFollower::~MprisFollower() { stop(); }

FollowedTrack MprisFollower::trackFromMetadata(GVariant* metadata) {
    FollowedTrack track;
    track.trackId = lookUpString(metadata, "mpris:trackid");
    track.title = lookUpString(metadata, "xesam:title");
    track.artist = lookUpString(metadata, "xesam:artist");
    track.album = lookUpString(metadata, "xesam:album");
    track.artUrl = lookUpString(metadata, "mpris:artUrl");
    track.url = lookUpString(metadata, "xesam:url");
    track.lengthInMicroseconds = std::max<int64_t>(0, lookUpInteger(metadata, "mpris:length"));
    const int64_t number = lookUpInteger(metadata, "xesam:trackNumber");
    track.trackNumber = number > 0 && number < 100000 ? static_cast<int>(number) : 0;
    const std::string lyrics = lookUpString(metadata, "xesam:asText");
    if (lyrics.size() <= LyricsText::kMaximumFileBytes) track.lyrics = LyricsText::normalised(lyrics);
    // A title is what the visualizer shows first; a player that has none names the file.
    if (track.title.empty() && !track.url.empty()) {
        const std::size_t slash = track.url.rfind('/');
        gchar* unescaped = g_uri_unescape_string(track.url.substr(slash == std::string::npos ? 0 : slash + 1).c_str(),
                                                 nullptr);
        if (unescaped && g_utf8_validate(unescaped, -1, nullptr)) track.title = unescaped;
        g_free(unescaped);
    }
    return track;
}

bool MprisFollower::start(std::string& error) {
    if (running) return true;
    loopThread.start([this] { runBusThread(); });
    std::unique_lock<std::mutex> lock(mutex);
    if (!startedCondition.wait_for(lock, std::chrono::seconds(10), [this] { return startFinished; }))
        startError = "the session bus did not answer within 10 s";
    running = true;  // stop() ends the thread either way
    if (!startError.empty()) {
        error = startError;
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
        g_dbus_connection_set_exit_on_close(busConnection, FALSE);
        {
            std::lock_guard<std::mutex> lock(mutex);
            connection = busConnection;
        }
        subscriptions[0] = g_dbus_connection_signal_subscribe(
            busConnection, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", kObjectPath,
            kPlayerInterface, G_DBUS_SIGNAL_FLAGS_NONE, MprisFollowerCallbacks::propertiesChanged, this, nullptr);
        subscriptions[1] = g_dbus_connection_signal_subscribe(busConnection, nullptr, kPlayerInterface, "Seeked",
                                                              kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                              MprisFollowerCallbacks::seeked, this, nullptr);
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
        g_source_destroy(timer);
        g_source_unref(timer);
        for (const unsigned subscription : subscriptions)
            if (subscription != 0) g_dbus_connection_signal_unsubscribe(busConnection, subscription);
        {
            std::lock_guard<std::mutex> lock(mutex);
            connection = nullptr;
        }
        g_object_unref(busConnection);
    }
    if (gerror) g_error_free(gerror);
}

void MprisFollower::stop() {
    if (!running) return;
    running = false;
    loopThread.stop();
}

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
            std::lock_guard<std::mutex> lock(mutex);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) state.updatePosition(g_variant_get_int64(value));
            g_variant_unref(value);
            g_variant_unref(reply);
        } else {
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
            const bool playing = stringOf(value) == "Playing";
            g_variant_unref(value);
            g_variant_unref(statusReply);
            if (!playing) continue;
        }
        if (follow(candidate)) return;
    }
}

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
    GVariant* metadata = lookUp(properties, "Metadata");
    FollowedTrack track = trackFromMetadata(metadata);
    if (metadata) g_variant_unref(metadata);
    loadCover(track);
    const FollowedStatus status = FollowedPlayerState::statusFromText(lookUpString(properties, "PlaybackStatus"));
    const int64_t position = lookUpInteger(properties, "Position");
    GVariant* rateValue = lookUp(properties, "Rate");
    const double rate = doubleOf(rateValue, 1.0);
    if (rateValue) g_variant_unref(rateValue);
    g_variant_unref(properties);
    g_variant_unref(reply);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!followedName.empty()) state.end();
        followedName = busName;
        followedOwner = ownerName;
        state.begin(track, status, position, rate);
    }
    std::fprintf(stderr, "quorvane-player: following %s\n", busName.c_str());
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

void MprisFollower::takeProperties(GVariant* properties, bool) {
    GVariant* metadata = lookUp(properties, "Metadata");
    bool hasTrack = false;
    FollowedTrack track;
    if (metadata != nullptr) {
        track = trackFromMetadata(metadata);
        g_variant_unref(metadata);
        loadCover(track);
        hasTrack = true;
    }
    GVariant* statusValue = lookUp(properties, "PlaybackStatus");
    GVariant* rateValue = lookUp(properties, "Rate");
    std::lock_guard<std::mutex> lock(mutex);
    if (hasTrack) state.updateTrack(track);
    if (rateValue) state.updateRate(doubleOf(rateValue, 1.0));
    if (statusValue) state.updateStatus(FollowedPlayerState::statusFromText(stringOf(statusValue)));
    if (statusValue) g_variant_unref(statusValue);
    if (rateValue) g_variant_unref(rateValue);
}

void MprisFollower::loadCover(FollowedTrack& track) {
    if (track.artUrl != loadedArtUrl) {
        loadedArtUrl = track.artUrl;
        loadedCover = CoverImage();
        std::string error;
        if (!track.artUrl.empty() && !ArtworkLoader::load(track.artUrl, loadedCover, error))
            std::fprintf(stderr, "quorvane-player: the cover %s is not used: %s\n", track.artUrl.c_str(), error.c_str());
    }
    track.cover = loadedCover;
}

void MprisFollower::callPlayer(const char* method) {
    GDBusConnection* busConnection = nullptr;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (connection == nullptr || followedName.empty()) return;
        busConnection = connection;
        g_object_ref(busConnection);
        name = followedName;
    }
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
