// quorvane-player --follow against a media player that sends what no honest one would: positions
// far past the end and before the start, lengths of zero and below, absurd rates, and values of
// the wrong type, on a session bus of the test's own. Its cover comes from a loopback server that
// answers after 4 s, and a pause during that download still reaches the plug-in at once. Run in
// the sanitizer build, where undefined behaviour ends the follower.

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "LoopbackHTTPServer.h"
#include "PlayerTestSupport.h"
#include "PngEncoder.h"
#include "PrivateSessionBus.h"

using PlayerTest::TemporaryFolder;

namespace {

// MPRIS gives lengths and positions in microseconds, while the plug-in's log is compared in
// milliseconds: this 30 s track is 30000000 here and 30000 in the range checks on the log.
constexpr int64_t kTrackLengthInMicroseconds = 30000000;
constexpr uint32_t kSlowCoverDelayInMS = 4000;

// Reads the monotonic clock, which setting the system's time does not move. The test subtracts a
// reading of it from the "wall" number in the plug-in's log, so the two must count from the same
// start.
long long monotonicMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Polls every 10 ms and tests once more after the deadline, so a condition that came true during
// the last sleep still counts. The condition runs on the calling thread and may be evaluated many
// times, so it should only look, not change anything.
bool waitFor(const std::function<bool()>& condition, double seconds = 30.0) {
    const long long deadline = monotonicMilliseconds() + static_cast<long long>(seconds * 1000);
    while (monotonicMilliseconds() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

/// A media player on the bus that answers and announces exactly the values the test gives it,
/// of any type: its replies are made by hand, past GDBus's own checks.
class HostileMprisPlayer {
public:
    // The last part, "hostile", is what the test hands to --follow; the two must stay the same.
    static constexpr const char* kName = "org.mpris.MediaPlayer2.hostile";
    static constexpr const char* kPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

    // Takes the filter off before closing the connection, because the filter was given a bare
    // pointer to this object. Each stored value then gives back the one reference that set() took.
    // Without a connection there is nothing to undo.
    ~HostileMprisPlayer() {
        if (connection == nullptr) return;
        g_dbus_connection_remove_filter(connection, filter);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        for (auto& entry : properties) g_variant_unref(entry.second);
    }

    // Opens a connection of its own to the given address instead of GLib's shared session bus, so
    // the desktop's real bus is never touched. On failure it returns false with the reason in
    // error.
    bool start(const std::string& address, std::string& error) {
        GError* gerror = nullptr;
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &gerror);
        if (connection == nullptr) {
            error = gerror ? gerror->message : "no connection";
            if (gerror) g_error_free(gerror);
            return false;
        }
        // With exit-on-close set, GLib would end the whole test process when the bus goes away.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        // The filter goes in before the name is requested: once the name is on the bus a call may
        // come at any moment, and answer() has to be there to meet it.
        filter = g_dbus_connection_add_filter(connection, answer, this, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &gerror);
        if (reply == nullptr) {
            error = gerror ? gerror->message : "no name";
            if (gerror) g_error_free(gerror);
            return false;
        }
        g_variant_unref(reply);
        return true;
    }

    /// What Get and GetAll answer from now on.
    void set(const std::string& property, GVariant* value) {
        // answer() reads the same map on GDBus's worker thread while the test changes it here.
        std::lock_guard<std::mutex> lock(mutex);
        GVariant*& slot = properties[property];
        if (slot) g_variant_unref(slot);
        // A fresh GVariant is floating; sinking it makes the map its owner, so callers pass
        // g_variant_new_...() directly and free nothing.
        slot = g_variant_ref_sink(value);
    }

    /// Sets the value and announces it with PropertiesChanged, as a player does.
    void announce(const std::string& property, GVariant* value) {
        set(property, value);
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
        {
            // The lock ends with this block, before emit(). emit() waits for GDBus's worker thread
            // to write everything out, and that thread may itself be waiting for this mutex in
            // answer(): holding it across the call could deadlock.
            std::lock_guard<std::mutex> lock(mutex);
            g_variant_builder_add(&changed, "{sv}", property.c_str(), properties[property]);
        }
        // The null stands for an empty "as" array: no property is listed as invalidated, the new
        // value travels in the signal itself.
        emit("org.freedesktop.DBus.Properties", "PropertiesChanged",
             g_variant_new("(sa{sv}as)", kPlayer, &changed, nullptr));
    }

    /// Any signal with any body.
    void emit(const char* interface, const char* member, GVariant* body) {
        // No destination makes it a broadcast. The flush returns once the signal is written out,
        // so signals leave in the order of the test's lines. A floating body is consumed here.
        g_dbus_connection_emit_signal(connection, nullptr, kPath, interface, member, body, nullptr);
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    }

private:
    // Sees each message of the connection on GDBus's worker thread, before GDBus handles it.
    // Returning the message passes it on; returning null means it was dealt with here, and then
    // the filter must release it.
    static GDBusMessage* answer(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
            g_strcmp0(g_dbus_message_get_path(message), kPath) != 0)
            return message;
        auto* player = static_cast<HostileMprisPlayer*>(data);
        // Any method call on the path gets a reply, even one that is neither Get nor GetAll, or a
        // Get for an unknown property: that reply just has no body.
        GDBusMessage* reply = g_dbus_message_new_method_reply(message);
        const gchar* member = g_dbus_message_get_member(message);
        GVariant* body = g_dbus_message_get_body(message);
        std::lock_guard<std::mutex> lock(player->mutex);
        if (g_strcmp0(member, "GetAll") == 0) {
            GVariantBuilder all;
            g_variant_builder_init(&all, G_VARIANT_TYPE_VARDICT);
            for (const auto& entry : player->properties)
                g_variant_builder_add(&all, "{sv}", entry.first.c_str(), entry.second);
            g_dbus_message_set_body(reply, g_variant_new("(a{sv})", &all));
        } else if (g_strcmp0(member, "Get") == 0 && body && g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
            const gchar* name = nullptr;
            // "&s" borrows the text from the body, so name is valid only until the message is
            // released below.
            g_variant_get(body, "(&s&s)", nullptr, &name);
            const auto found = player->properties.find(name);
            // The value goes out in a "v" whatever its type, which is how a string can arrive as
            // the Position.
            if (found != player->properties.end()) g_dbus_message_set_body(reply, g_variant_new("(v)", found->second));
        }
        g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* connection = nullptr;
    guint filter = 0;
    // Guards properties between the test's thread and GDBus's worker thread.
    std::mutex mutex;
    std::map<std::string, GVariant*> properties;
};

// The length comes as a ready GVariant so that a test can choose any value or type; the builder
// consumes it if it is floating. The track id is the same for every call, so only the title tells
// one track from the next. An empty artUrl leaves the entry out.
GVariant* metadata(const std::string& title, GVariant* length, const std::string& artUrl) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path("/hostile/track/1"));
    g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(title.c_str()));
    g_variant_builder_add(&builder, "{sv}", "mpris:length", length);
    if (!artUrl.empty()) g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(artUrl.c_str()));
    return g_variant_builder_end(&builder);
}

/// The number after "name=" in a line of the recording plug-in, -1 without one.
long long numberAfter(const std::string& line, const std::string& name) {
    // The space in front keeps a longer name with the same ending from matching. For "position"
    // the number starts 8 + 2 characters after that space: the space, the name and the equals sign
    // are skipped.
    const std::size_t at = line.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + name.size() + 2);
}

class PlayerFollowHostileTest : public ::testing::Test {
protected:
    // The order matters: the bus must run before the player can connect to it, and the cover's
    // answer is in place before any follower can ask for it.
    void SetUp() override {
        if (!PlayerTest::programExists("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed: no bus";
        std::string error;
        ASSERT_TRUE(bus.start(error)) << error;
        std::vector<uint8_t> rgb(8 * 8 * 3, 0x60), png;
        ASSERT_TRUE(QuorvaneHost::PngEncoder::encode(rgb.data(), 8, 8, 6, png, error)) << error;
        LoopbackHTTPServerResponse slow;
        slow.kind = QuorvaneTest::LoopbackHTTPServer::Kind::kLateBody;
        slow.headers = "Content-Type: image/png\r\n";
        slow.body.assign(png.begin(), png.end());
        slow.delayInMS = kSlowCoverDelayInMS;
        art.answer("/slow.png", slow);
        ASSERT_TRUE(player.start(bus.getAddress(), error)) << error;
    }

    std::vector<std::string> log() const { return PlayerTest::readLines(folder / "log.txt"); }

    // Reads the log afresh on each call, as the follower is still writing it, and keeps its order:
    // front() is the earliest record.
    std::vector<std::string> linesStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : log())
            if (PlayerTest::startsWith(line, prefix)) found.push_back(line);
        return found;
    }

    /// A Seeked the follower passes on as 'setp': everything the player sent before it is taken.
    void waitForMarker(int64_t milliseconds) {
        // The bus keeps the order of one sender's messages, so a marker that shows up in the log
        // was received after all signals sent before it. Old records stay in the log, so a marker
        // needs a value not used before: a repeated 2000 would match the earlier line at once.
        player.emit(HostileMprisPlayer::kPlayer, "Seeked", g_variant_new("(x)", static_cast<gint64>(milliseconds * 1000)));
        ASSERT_TRUE(waitFor([&] {
            for (const std::string& line : linesStartingWith("setp "))
                if (numberAfter(line, "position") == milliseconds) return true;
            return false;
        })) << "the follower took no Seeked to " << milliseconds << " ms";
    }

    using LoopbackHTTPServerResponse = QuorvaneTest::LoopbackHTTPServer::Response;

    // Members are destroyed in reverse order, so the player closes its connection while the bus is
    // still there.
    TemporaryFolder folder;
    QuorvaneHost::PrivateSessionBus bus;
    QuorvaneTest::LoopbackHTTPServer art;
    HostileMprisPlayer player;
};

}  // namespace

TEST_F(PlayerFollowHostileTest, EveryValueIsCheckedAndAPauseOvertakesASlowCover) {
    // The player's state is complete before the follower starts, so its first reading finds a
    // playing track at 1 s of 30 s.
    player.set("Metadata", metadata("Hostile One", g_variant_new_int64(kTrackLengthInMicroseconds), art.url("/slow.png")));
    player.set("PlaybackStatus", g_variant_new_string("Playing"));
    player.set("Rate", g_variant_new_double(1.0));
    player.set("Position", g_variant_new_int64(1000000));
    PlayerTest::Program follower({QUORVANE_PLAYER_PROGRAM, "--follow", "hostile", "--plugin",
                                  QUORVANE_RECORDING_PLUGIN_DIR, "--headless", "--output", folder / "frames", "--size",
                                  "64x64", "--fps", "5", "--audio-source", "none"},
                                 {"DBUS_SESSION_BUS_ADDRESS=" + bus.getAddress(), "DISPLAY=", "XDG_RUNTIME_DIR=",
                                  "QUORVANE_CONFIG_DIR=" + (folder / "config"),
                                  "QUORVANE_RECORDING_PLUGIN_LOG=" + (folder / "log.txt"),
                                  "QUORVANE_RECORDING_PLUGIN_CLOCK=1"},
                                 folder.path);
    ASSERT_TRUE(waitFor([&] { return !linesStartingWith("Vply ").empty(); })) << "the follower never played";

    // The pause, while the cover is still on its way.
    ASSERT_TRUE(waitFor([&] { return art.numberOfRequests() >= 1; })) << "the cover was never asked for";
    // Taken before the signal is sent, so the difference includes its delivery. A pause logged 120
    // ms later gives 120; one held back until the cover arrived would come near 4000 and fail the
    // limit of 500.
    const long long askedAt = monotonicMilliseconds();
    player.announce("PlaybackStatus", g_variant_new_string("Paused"));
    ASSERT_TRUE(waitFor([&] { return !linesStartingWith("vstp").empty(); }));
    const long long pausedAt = numberAfter(linesStartingWith("vstp").front(), "wall");
    EXPECT_LT(pausedAt - askedAt, 500) << "the pause waited for the cover";
    EXPECT_LT(pausedAt - askedAt, static_cast<long long>(kSlowCoverDelayInMS));
    player.announce("PlaybackStatus", g_variant_new_string("Playing"));
    // The first "Vply " is the start of play seen above; only a second one shows that play
    // resumed.
    ASSERT_TRUE(waitFor([&] { return linesStartingWith("Vply ").size() >= 2; }));
    ASSERT_TRUE(waitFor([&] {
        // 89504E47 is how every PNG file begins, so this record carries the picture itself and not
        // an empty one.
        for (const std::string& line : linesStartingWith("Vart "))
            if (line.find("head=89504E47") != std::string::npos) return true;
        return false;
    })) << "the slow cover never reached the plug-in";

    // Positions far past the end and before the start, by signal and by reading.
    player.emit(HostileMprisPlayer::kPlayer, "Seeked", g_variant_new("(x)", static_cast<gint64>(INT64_MAX)));
    player.emit(HostileMprisPlayer::kPlayer, "Seeked", g_variant_new("(x)", static_cast<gint64>(INT64_MIN)));
    // Set without an announcement: a follower meets this value only when it reads Position,
    // whereas the two Seeked signals push theirs.
    player.set("Position", g_variant_new_int64(INT64_MAX));
    waitForMarker(2000);
    player.set("Position", g_variant_new_int64(-5000000));
    waitForMarker(3000);
    // Absurd rates are ignored: the position runs on at the last good one.
    for (const double rate : {1e308, -1.0, 0.0, std::nan("")}) player.announce("Rate", g_variant_new_double(rate));
    player.set("Position", g_variant_new_int64(3000000));
    waitForMarker(4000);
    // Values of the wrong type are ignored, with one line for this player.
    player.announce("PlaybackStatus", g_variant_new_int32(42));
    // announce() also stores the value, so Get and GetAll answer with the wrong type from here on
    // too.
    player.announce("Metadata", g_variant_new_string("nonsense"));
    player.announce("Rate", g_variant_new_string("fast"));
    player.set("Position", g_variant_new_string("soon"));
    // A Seeked should carry "(x)" and a PropertiesChanged "(sa{sv}as)"; here the whole body has
    // the wrong shape, not just a value within it.
    player.emit(HostileMprisPlayer::kPlayer, "Seeked", g_variant_new("(s)", "later"));
    player.emit("org.freedesktop.DBus.Properties", "PropertiesChanged", g_variant_new("(i)", 7));
    waitForMarker(5000);
    player.set("Position", g_variant_new_int64(5000000));
    // The bounds are 0 and 30000 ms. numberAfter() gives -1 where there is no position, so a
    // record without one fails the lower bound.
    for (const std::string& line : linesStartingWith("setp ")) {
        EXPECT_GE(numberAfter(line, "position"), 0) << line;
        EXPECT_LE(numberAfter(line, "position"), kTrackLengthInMicroseconds / 1000) << line;
    }
    for (const std::string& line : linesStartingWith("Vpls ")) {
        EXPECT_GE(numberAfter(line, "position"), 0) << line;
        EXPECT_LE(numberAfter(line, "position"), kTrackLengthInMicroseconds / 1000) << line;
    }
    // Lengths of zero and below are unknown: the track goes on with no length.
    for (GVariant* length : {g_variant_new_int64(0), g_variant_new_int64(-1), g_variant_new_int64(INT64_MIN)}) {
        // Each length in the list is still floating and is consumed by metadata(), so the loop
        // frees nothing.
        player.announce("Metadata", metadata("Hostile Two", length, ""));
        const std::size_t changes = linesStartingWith("Ctrk ").size();
        waitForMarker(6000 + static_cast<int64_t>(changes));
    }
    // A missing total would read as -1, so 0 has to be written out. The whole log is checked: a
    // "Ctrk " record with the first track's 30 s would fail as well.
    for (const std::string& line : linesStartingWith("Ctrk ")) EXPECT_EQ(numberAfter(line, "total"), 0) << line;
    // Without any such record the loop above would pass having checked nothing.
    ASSERT_FALSE(linesStartingWith("Ctrk ").empty());

    ::kill(follower.getProcess(), SIGTERM);
    const PlayerTest::RunResult result = follower.wait(60.0);
    // For SIGTERM, 15 on Linux, this is 143.
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM) << result.errors;
    // "runtime error" is the wording of the undefined behaviour sanitizer's reports; in a build
    // without it this check has nothing to find.
    EXPECT_EQ(result.errors.find("runtime error"), std::string::npos) << result.errors;
    int wrongTypeLines = 0;
    for (std::size_t at = result.errors.find("sends values of the wrong type"); at != std::string::npos;
         at = result.errors.find("sends values of the wrong type", at + 1))
        ++wrongTypeLines;
    // Six wrong-typed values and bodies were sent above, yet the complaint must appear exactly
    // once.
    EXPECT_EQ(wrongTypeLines, 1) << result.errors;
}
