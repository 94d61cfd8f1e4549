// The player on a session bus of its own: another process reads the playing track's title and
// lyrics over MPRIS, as the plug-in's lyrics script does, and makes it quit; and the rules of
// MPRIS for its methods and properties, each a case, in a window with sound and in a render.

#include <gtest/gtest.h>
#include <gio/gio.h>

#include <functional>

#include "PlayerSoundServer.h"
#include "PlayerTestSupport.h"
#include "PngEncoder.h"
#include "PrivateSessionBus.h"
#include "XvfbServer.h"

using PlayerTest::TemporaryFolder;
using PlayerTest::waitFor;

namespace {

// Runs inside dbus-run-session: the player in the background, then dbus-send as the other process.
const char kScript[] = R"SCRIPT(
player="$1"; plugin="$2"; dir="$3"
"$player" --plugin "$plugin" --headless --realtime --output "$dir/frames" --size 64x64 --fps 5 \
    --title "Bus Title" --lyrics "$dir/lyrics.txt" --cover "$dir/cover.png" "$dir/sine.wav" &
pid=$!
get() {
    dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.quorvane /org/mpris/MediaPlayer2 \
        org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "string:$1"
}
tries=0
until get Metadata > "$dir/metadata.txt" 2>/dev/null && grep -q xesam:title "$dir/metadata.txt"; do
    tries=$((tries + 1)); [ $tries -gt 100 ] && break; sleep 0.1
done
get PlaybackStatus > "$dir/status.txt"
art=$(grep -A1 mpris:artUrl "$dir/metadata.txt" | sed -n 's/.*string "file:\/\/\(.*\)"/\1/p')
[ -n "$art" ] && cmp -s "$art" "$dir/cover.png" && echo same > "$dir/art.txt"
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.quorvane /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Quit > /dev/null
wait $pid
echo $? > "$dir/exit.txt"
)SCRIPT";

/// Runs a script in a session bus of its own, in the folder, with the player, the recording
/// plug-in and the folder as its arguments; the folder gets the 20-s track "sine.wav" first.
PlayerTest::RunResult runOnPrivateBus(const char* script, const TemporaryFolder& folder,
                                      std::vector<std::string> environment = {}) {
    if (!PlayerTest::writeSineFile(folder / "sine.wav", 20.0, 22050, 441.0, 441.0)) return {-1, "", "no sine.wav"};
    environment.insert(environment.end(), {"DISPLAY=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS="});
    return PlayerTest::runProgram({"dbus-run-session", "--", "sh", "-c", script, "sh", QUORVANE_PLAYER_PROGRAM,
                                   QUORVANE_RECORDING_PLUGIN_DIR, folder.path},
                                  environment, folder.path, 60.0);
}

}  // namespace

TEST(PlayerMprisTest, AnotherProcessReadsTitleAndLyricsOfThePlayingTrack) {
    if (!PlayerTest::programExists("dbus-run-session") || !PlayerTest::programExists("dbus-send"))
        GTEST_SKIP() << "dbus-run-session or dbus-send is not installed (package dbus): MPRIS not tested";
    TemporaryFolder folder;
    PlayerTest::writeFile(folder / "lyrics.txt", "Lyrics over the bus\nsecond line\n");
    std::vector<uint8_t> rgb(16 * 16 * 3, 0x20), png;
    std::string error;
    ASSERT_TRUE(QuorvaneHost::PngEncoder::encode(rgb.data(), 16, 16, 6, png, error));
    PlayerTest::writeFile(folder / "cover.png", std::string(png.begin(), png.end()));

    const PlayerTest::RunResult result =
        runOnPrivateBus(kScript, folder, {"QUORVANE_RECORDING_PLUGIN_LOG=" + (folder / "log.txt")});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;

    const std::string metadata = PlayerTest::readFile(folder / "metadata.txt");
    // dbus-send prints each entry as the key's line, then the value's line.
    const auto valueOf = [&metadata](const std::string& key) {
        const std::size_t keyAt = metadata.find("string \"" + key + "\"");
        if (keyAt == std::string::npos) return std::string();
        const std::size_t valueAt = metadata.find("string \"", metadata.find('\n', keyAt));
        const std::size_t end = metadata.find("\"\n", valueAt + 8);
        return valueAt == std::string::npos || end == std::string::npos ? std::string()
                                                                        : metadata.substr(valueAt + 8, end - valueAt - 8);
    };
    EXPECT_EQ(valueOf("xesam:title"), "Bus Title") << metadata;
    EXPECT_EQ(valueOf("xesam:asText"), "Lyrics over the bus\nsecond line") << metadata;
    EXPECT_NE(metadata.find("string \"mpris:artUrl\""), std::string::npos) << metadata;
    EXPECT_EQ(PlayerTest::readFile(folder / "art.txt"), "same\n") << "the artUrl file holds the cover";
    EXPECT_NE(PlayerTest::readFile(folder / "status.txt").find("string \"Playing\""), std::string::npos);
    EXPECT_EQ(PlayerTest::readFile(folder / "exit.txt"), "0\n") << "Quit ends the player normally";
    const std::vector<std::string> messages = PlayerTest::readLines(folder / "log.txt");
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[messages.size() - 3], "Vdct");
}

namespace {

// Two players on one bus: the first has the usual name, the second the name of an instance.
const char kTwoPlayersScript[] = R"SCRIPT(
player="$1"; plugin="$2"; dir="$3"
owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}
waitForName() {
    tries=0
    until owned "$1"; do tries=$((tries + 1)); [ $tries -gt 100 ] && return 1; sleep 0.1; done
}
quit() {
    dbus-send --session --print-reply --dest="$1" /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit > /dev/null
}
"$player" --plugin "$plugin" --headless --realtime --output "$dir/first" --size 64x64 --fps 5 "$dir/sine.wav" \
    2> "$dir/first.txt" &
first=$!
waitForName org.mpris.MediaPlayer2.quorvane
"$player" --plugin "$plugin" --headless --realtime --output "$dir/second" --size 64x64 --fps 5 "$dir/sine.wav" \
    2> "$dir/second.txt" &
second=$!
waitForName "org.mpris.MediaPlayer2.quorvane.instance$second" && echo instance > "$dir/names.txt"
quit "org.mpris.MediaPlayer2.quorvane.instance$second"
quit org.mpris.MediaPlayer2.quorvane
wait $second; echo $? >> "$dir/exits.txt"
wait $first; echo $? >> "$dir/exits.txt"
)SCRIPT";

}  // namespace

TEST(PlayerMprisTest, ASecondPlayerTakesTheNameOfAnInstanceWithoutAWarning) {
    if (!PlayerTest::programExists("dbus-run-session") || !PlayerTest::programExists("dbus-send"))
        GTEST_SKIP() << "dbus-run-session or dbus-send is not installed (package dbus): MPRIS not tested";
    TemporaryFolder folder;
    const PlayerTest::RunResult result = runOnPrivateBus(kTwoPlayersScript, folder);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_EQ(PlayerTest::readFile(folder / "names.txt"), "instance\n");
    EXPECT_EQ(PlayerTest::readFile(folder / "exits.txt"), "0\n0\n") << "Quit ends each player by its own name";
    const std::string secondErrors = PlayerTest::readFile(folder / "second.txt");
    EXPECT_EQ(secondErrors.find("WARNING"), std::string::npos) << secondErrors;
}

namespace {

const char kPlayer[] = "org.mpris.MediaPlayer2.Player";
const char kRoot[] = "org.mpris.MediaPlayer2";

/// A client of the player's MPRIS service on the test's private bus.
class MprisClient {
public:
    explicit MprisClient(const std::string& address) {
        GError* error = nullptr;
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (error != nullptr) g_error_free(error);
    }
    ~MprisClient() {
        if (connection != nullptr) g_object_unref(connection);
    }
    bool isConnected() const { return connection != nullptr; }

    /// Calls a method; "" or the error's message.
    std::string call(const char* interfaceName, const char* method, GVariant* parameters = nullptr) {
        return finish(g_dbus_connection_call_sync(connection, "org.mpris.MediaPlayer2.quorvane",
                                                  "/org/mpris/MediaPlayer2", interfaceName, method, parameters,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &lastError));
    }
    std::string play(const char* method, GVariant* parameters = nullptr) { return call(kPlayer, method, parameters); }
    /// A property's value printed by GLib ("" when it cannot be read).
    std::string get(const char* property, const char* interfaceName = kPlayer) {
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.mpris.MediaPlayer2.quorvane", "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
            "Get", g_variant_new("(ss)", interfaceName, property), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, &lastError);
        if (reply == nullptr) {
            finish(nullptr);
            return "";
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        gchar* text = g_variant_print(value, FALSE);
        std::string result = text;
        g_free(text);
        g_variant_unref(value);
        g_variant_unref(reply);
        return result;
    }
    int64_t positionInMS() {
        const std::string text = get("Position");
        return text.empty() ? -1 : std::stoll(text) / 1000;
    }
    std::string setVolume(double volume) {
        return call("org.freedesktop.DBus.Properties", "Set",
                    g_variant_new("(ssv)", kPlayer, "Volume", g_variant_new_double(volume)));
    }
    std::string trackId() {
        const std::string metadata = get("Metadata");
        const std::size_t at = metadata.find("objectpath '");
        return at == std::string::npos ? "" : metadata.substr(at + 12, metadata.find('\'', at + 12) - at - 12);
    }

private:
    std::string finish(GVariant* reply) {
        if (reply != nullptr) {
            g_variant_unref(reply);
            return "";
        }
        std::string message = lastError != nullptr ? lastError->message : "no reply";
        if (lastError != nullptr) g_clear_error(&lastError);
        return message.empty() ? "error" : message;
    }

    GDBusConnection* connection = nullptr;
    GError* lastError = nullptr;
};

GVariant* setPositionArguments(const std::string& trackId, int64_t positionInMS) {
    return g_variant_new("(ox)", trackId.c_str(), static_cast<gint64>(positionInMS * 1000));
}

}  // namespace

TEST(PlayerMprisTest, EveryRuleOfTheMethodsAndPropertiesHolds) {
    const std::string xvfb = QuorvaneTest::XvfbServer::findProgram();
    if (xvfb.empty() || !PlayerTest::programExists("dbus-daemon") || !PlayerTest::programExists("pulseaudio"))
        GTEST_SKIP() << "Xvfb, dbus-daemon or pulseaudio is not installed: the MPRIS rules are not tested";
    TemporaryFolder folder;
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "sine.wav", 30.0, 22050, 441.0, 441.0));
    PlayerTest::writeFile(folder / "client.conf", "autospawn = no\n");
    QuorvaneHost::PrivateSessionBus bus;
    std::string error;
    ASSERT_TRUE(bus.start(error)) << error;
    QuorvaneTest::XvfbServer display;
    ASSERT_EQ(display.start(xvfb, "320x240x24"), "");
    PlayerTest::SoundServer sound(folder / "pulse");
    ASSERT_TRUE(sound.start());
    MprisClient client(bus.getAddress());
    ASSERT_TRUE(client.isConnected());

    enum class Player { kWindowWithSound, kRender };
    struct Rule {
        const char* name;
        Player player;
        std::function<void()> check;
    };
    int64_t before = 0;
    const Rule rules[] = {
        {"DesktopEntry names the desktop file", Player::kWindowWithSound,
         [&] { EXPECT_EQ(client.get("DesktopEntry", kRoot), "'quorvane-player'"); }},
        {"SetPosition with a stale track id is ignored", Player::kWindowWithSound,
         [&] {
             EXPECT_EQ(client.play("SetPosition", setPositionArguments("/org/quorvane/player/track/9", 20000)), "");
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             EXPECT_LT(client.positionInMS(), 10000);
         }},
        {"SetPosition past the end of the track is ignored", Player::kWindowWithSound,
         [&] {
             EXPECT_EQ(client.play("SetPosition", setPositionArguments(client.trackId(), 30500)), "");
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             EXPECT_LT(client.positionInMS(), 10000);
         }},
        {"SetPosition before the start of the track is ignored", Player::kWindowWithSound,
         [&] {
             before = client.positionInMS();
             ASSERT_GT(before, 500);
             EXPECT_EQ(client.play("SetPosition", setPositionArguments(client.trackId(), -1)), "");
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             EXPECT_GE(client.positionInMS(), before);
         }},
        {"SetPosition with the current track id goes there", Player::kWindowWithSound,
         [&] {
             EXPECT_EQ(client.play("SetPosition", setPositionArguments(client.trackId(), 20000)), "");
             EXPECT_TRUE(waitFor([&] { return client.positionInMS() >= 20000; }, 3.0)) << client.positionInMS();
             EXPECT_LT(client.positionInMS(), 23000);
         }},
        {"Stop stops and goes back to the start", Player::kWindowWithSound,
         [&] {
             EXPECT_EQ(client.play("Stop"), "");
             EXPECT_TRUE(waitFor([&] { return client.get("PlaybackStatus") == "'Stopped'"; }, 3.0));
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             EXPECT_EQ(client.positionInMS(), 0);
         }},
        {"Play after Stop starts the track from its beginning", Player::kWindowWithSound,
         [&] {
             EXPECT_EQ(client.play("Play"), "");
             EXPECT_TRUE(waitFor([&] { return client.get("PlaybackStatus") == "'Playing'"; }, 3.0));
             EXPECT_TRUE(waitFor([&] { return client.positionInMS() > 0; }, 5.0));
             EXPECT_LT(client.positionInMS(), 5000);
         }},
        {"Volume is settable where there is sound output", Player::kWindowWithSound,
         [&] {
             EXPECT_EQ(client.setVolume(0.25), "");
             EXPECT_EQ(client.get("Volume"), "0.25");
             EXPECT_EQ(client.setVolume(-0.5), "");
             EXPECT_EQ(client.get("Volume"), "0.0") << "below 0 counts as 0";
         }},
        {"A render says it cannot play, pause, seek or skip", Player::kRender,
         [&] {
             for (const char* property : {"CanPlay", "CanPause", "CanSeek", "CanGoNext", "CanGoPrevious"})
                 EXPECT_EQ(client.get(property), "false") << property;
             EXPECT_EQ(client.get("CanControl"), "true") << "it follows Stop";
         }},
        {"Pause in a render has no effect", Player::kRender,
         [&] {
             EXPECT_EQ(client.play("Pause"), "");
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             EXPECT_EQ(client.get("PlaybackStatus"), "'Playing'");
         }},
        {"Volume is not settable without sound output", Player::kRender,
         [&] {
             EXPECT_NE(client.setVolume(0.5), "");
             EXPECT_EQ(client.get("Volume"), "1.0");
         }},
    };

    const std::vector<std::string> environment = {
        "DISPLAY=" + display.getDisplayName(), "PULSE_SERVER=" + sound.address(),
        "PULSE_CLIENTCONFIG=" + (folder / "client.conf"), "XDG_RUNTIME_DIR=",
        "QUORVANE_RECORDING_PLUGIN_LOG=" + (folder / "log.txt")};
    for (const Player kind : {Player::kWindowWithSound, Player::kRender}) {
        std::vector<std::string> arguments = {QUORVANE_PLAYER_PROGRAM, "--plugin", QUORVANE_RECORDING_PLUGIN_DIR,
                                              "--size", "160x120"};
        if (kind == Player::kRender)
            arguments.insert(arguments.end(), {"--headless", "--realtime", "--fps", "5", "--output", folder / "frames"});
        arguments.push_back(folder / "sine.wav");
        PlayerTest::Program player(arguments, environment, folder.path);
        ASSERT_TRUE(waitFor([&] { return client.positionInMS() > 600; }, 20.0)) << "the player plays on the bus";
        for (const Rule& rule : rules) {
            if (rule.player != kind) continue;
            SCOPED_TRACE(rule.name);
            rule.check();
        }
        // Stop ends a render with its output complete; a window goes on until it is told to quit.
        if (kind == Player::kRender) {
            EXPECT_EQ(client.play("Stop"), "");
        } else {
            EXPECT_EQ(client.call(kRoot, "Quit"), "");
        }
        const PlayerTest::RunResult result = player.wait(20.0);
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        if (kind == Player::kRender) {
            EXPECT_EQ(::access((folder / "frames/frame-000001.png").c_str(), F_OK), 0);
        }
    }
}
