// The player on a session bus of its own (dbus-run-session): another process reads the playing
// track's title and lyrics over MPRIS, as the plug-in's lyrics script does, and makes it quit.

#include <gtest/gtest.h>

#include "PlayerTestSupport.h"
#include "PngEncoder.h"

using PlayerTest::TemporaryFolder;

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

}  // namespace

TEST(PlayerMprisTest, AnotherProcessReadsTitleAndLyricsOfThePlayingTrack) {
    // Both programs come from outside the project, so a machine without them skips the test
    // instead of failing it.
    if (!PlayerTest::programExists("dbus-run-session") || !PlayerTest::programExists("dbus-send"))
        GTEST_SKIP() << "dbus-run-session or dbus-send is not installed (package dbus): MPRIS not tested";
    TemporaryFolder folder;
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "sine.wav", 20.0, 22050, 441.0, 441.0));
    PlayerTest::writeFile(folder / "lyrics.txt", "Lyrics over the bus\nsecond line\n");
    // A plain grey cover of 16 x 16 pixels with three bytes each, 768 bytes in all. The second
    // vector starts empty and receives the encoded PNG.
    std::vector<uint8_t> rgb(16 * 16 * 3, 0x20), png;
    std::string error;
    ASSERT_TRUE(QuorvaneHost::PngEncoder::encode(rgb.data(), 16, 16, 6, png, error));
    PlayerTest::writeFile(folder / "cover.png", std::string(png.begin(), png.end()));

    // The "sh" after the script becomes its $0, so the three values behind it arrive as $1 to $3:
    // the player, the plug-in folder and the output folder. The empty variables keep the player
    // away from the desktop and session bus of whoever runs the tests; dbus-run-session sets a new
    // bus address for the script.
    const PlayerTest::RunResult result = PlayerTest::runProgram(
        {"dbus-run-session", "--", "sh", "-c", kScript, "sh", QUORVANE_PLAYER_PROGRAM, QUORVANE_RECORDING_PLUGIN_DIR,
         folder.path},
        {"DISPLAY=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS=", "QUORVANE_RECORDING_PLUGIN_LOG=" + (folder / "log.txt")},
        folder.path, 60.0);
    // This is the status of the script, whose last command is an echo. The player's own status is
    // in exit.txt and is checked further down.
    ASSERT_EQ(result.exitStatus, 0) << result.errors;

    const std::string metadata = PlayerTest::readFile(folder / "metadata.txt");
    // dbus-send prints each entry as the key's line, then the value's line.
    const auto valueOf = [&metadata](const std::string& key) {
        const std::size_t keyAt = metadata.find("string \"" + key + "\"");
        if (keyAt == std::string::npos) return std::string();
        const std::size_t valueAt = metadata.find("string \"", metadata.find('\n', keyAt));
        // The 8 is the length of the opening text up to and including the quote. The value ends at
        // a quote followed by a newline, not at the first newline, because lyrics span several
        // lines. If no value was found, the sum wraps round to a small index, which is harmless as
        // the next line checks valueAt.
        const std::size_t end = metadata.find("\"\n", valueAt + 8);
        return valueAt == std::string::npos || end == std::string::npos ? std::string()
                                                                        : metadata.substr(valueAt + 8, end - valueAt - 8);
    };
    EXPECT_EQ(valueOf("xesam:title"), "Bus Title") << metadata;
    // The newline that ends lyrics.txt is not part of the value, while the one between the two
    // lines is kept.
    EXPECT_EQ(valueOf("xesam:asText"), "Lyrics over the bus\nsecond line") << metadata;
    EXPECT_NE(metadata.find("string \"mpris:artUrl\""), std::string::npos) << metadata;
    // The script writes this word only when the file behind the artUrl equals cover.png byte for
    // byte.
    EXPECT_EQ(PlayerTest::readFile(folder / "art.txt"), "same\n") << "the artUrl file holds the cover";
    EXPECT_NE(PlayerTest::readFile(folder / "status.txt").find("string \"Playing\""), std::string::npos);
    EXPECT_EQ(PlayerTest::readFile(folder / "exit.txt"), "0\n") << "Quit ends the player normally";
    const std::vector<std::string> messages = PlayerTest::readLines(folder / "log.txt");
    // Must be fatal: with fewer than three messages the unsigned subtraction below would wrap
    // round to a huge index.
    ASSERT_GE(messages.size(), 3u);
    // The message is looked for at a fixed place from the end, third from last, so the number of
    // messages during playback does not matter.
    EXPECT_EQ(messages[messages.size() - 3], "Vdct");
}
