// The soak: quorvane-player through many short tagged tracks with covers and lyrics, driven
// from outside over MPRIS on a session bus of the soak's own. At every track change the soak
// samples the player process: resident memory, threads and open descriptors. It prints the
// figures and fails when any of them grows after the first tenth of the tracks.
//
//   PlayerSoak [--tracks N] [--seconds S] [--realtime | --window] [--player PATH] [--keep]
//
// By default the player renders headless as fast as it can (--realtime: at the pace of the
// music). --window plays in the player's window on an Xvfb server of the soak's own, in real
// time, where the player follows pauses and seeks, and the soak also hides and shows the window.
//
// Growth is the largest value over the last tenth of the tracks against the largest value over
// the second tenth (the first tenth is warm-up: caches, fonts, pools). Tolerance: memory may grow
// by 8 MiB plus 5 %, threads by 2 and descriptors by 2, as samples can catch a short-lived
// worker or file. Every tenth track the soak asks for a pause, a resume and a seek when the
// player says it can (CanPause, CanSeek), and with --window unmaps and maps the window; what the
// player followed is counted and printed.
// Exit status: 0 flat, 1 growth or a failed player, 2 the soak could not run.
#include <dirent.h>
#include <fcntl.h>
#include <X11/Xlib.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PrivateSessionBus.h"
#include "TaggedTrackFiles.h"
#include "TestPictureFiles.h"
#include "XvfbServer.h"

// posix_spawn hands this environment to the player, so whatever main sets or unsets before
// startPlayer, such as the bus address and the display, reaches the child.
extern char** environ;

namespace {

using QuorvaneBench::TaggedTrack;
using QuorvaneBench::TrackKind;

constexpr const char* kBusName = "org.mpris.MediaPlayer2.quorvane";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// Counted in KiB like VmRSS in /proc. With the share below, a reference of 102400 KiB (100 MiB)
// may grow by 8192 + 5120 = 13312 KiB.
constexpr long kMemoryToleranceKiB = 8 * 1024;
constexpr double kMemoryToleranceShare = 0.05;
constexpr long kThreadTolerance = 2;
constexpr long kDescriptorTolerance = 2;

// The defaults pass the checks of parseArguments, so a run without arguments is valid. realtime
// and window exclude each other.
struct Settings {
    int tracks = 1000;
    double seconds = 0.5;
    bool realtime = false;
    bool window = false;
    bool keep = false;
    std::string player = QUORVANE_PLAYER_PROGRAM;
};

// One look at the player, taken when the track number changes. A figure that could not be read is
// -1, and main drops the whole sample when that figure is the memory.
struct Sample {
    int track = 0;  // from 0
    long rssKiB = 0;
    long threads = 0;
    long descriptors = 0;
};

// Returns false for an unknown word, an option without its value or a value out of range. atoi and
// atof turn text that is no number into 0, so "--tracks abc" is refused by the range check at the
// end.
bool parseArguments(int argc, char** argv, Settings& settings) {
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        const bool hasValue = index + 1 < argc;
        if (argument == "--tracks" && hasValue) {
            settings.tracks = std::atoi(argv[++index]);
        } else if (argument == "--seconds" && hasValue) {
            settings.seconds = std::atof(argv[++index]);
        } else if (argument == "--player" && hasValue) {
            settings.player = argv[++index];
        } else if (argument == "--realtime") {
            settings.realtime = true;
        } else if (argument == "--window") {
            settings.window = true;
        } else if (argument == "--keep") {
            settings.keep = true;
        } else {
            return false;
        }
    }
    // From 20 tracks on, a tenth holds at least two tracks and the compared tenths lie apart: with
    // 20 tracks, numbers 2 and 3 against 18 and 19.
    return settings.tracks >= 20 && settings.seconds >= 0.1 && settings.seconds <= 10.0 &&
           !(settings.realtime && settings.window);
}

// The order matters: JPEG at even places, PNG at odd ones. writePlaylist derives the MIME type
// from whether the track number is even, so a cover added or moved here must keep that alternation
// and an even count.
std::vector<std::vector<uint8_t>> makeCovers() {
    using namespace QuorvaneTest;
    const std::string pictures[] = {
        encodeJPEG(makeQuadrantPicture(64, 48, false), JPEGKind::kBaseline, 85),
        encodePNG(makeQuadrantPicture(96, 96, true), PNGKind::kTrueColourWithAlpha),
        encodeJPEG(makeCheckerPicture(), JPEGKind::kProgressive, 80),
        encodePNG(makeTwoColourPicture(), PNGKind::kPalette),
    };
    std::vector<std::vector<uint8_t>> covers;
    for (const std::string& picture : pictures) covers.emplace_back(picture.begin(), picture.end());
    return covers;
}

// Cycles through no lyrics, plain text with an empty line in it, and lines with time stamps. The
// last stamp is 0.30 s, inside a track of the default 0.5 s.
std::string lyricsOf(int track) {
    if (track % 3 == 0) return "";
    if (track % 3 == 1) return "A line of track " + std::to_string(track) + "\nAnd another\n\nThe last\n";
    return "[00:00.00]Timed line one\n[00:00.20]Timed line two\n[00:00.30]Three\n";
}

// Appends the paths in track order, which is the order startPlayer passes them on the command
// line. Stops at the first track that cannot be written and prints the reason.
bool writePlaylist(const std::string& folder, const Settings& settings, std::vector<std::string>& paths) {
    const std::vector<std::vector<uint8_t>> covers = makeCovers();
    const TrackKind kinds[] = {TrackKind::kWave, TrackKind::kFlac, TrackKind::kAiff, TrackKind::kWave};
    for (int track = 0; track < settings.tracks; ++track) {
        char name[32];
        // The title is how the soak later recognises the track: currentTrack reads the number
        // after "Soak ", so this format and that parser must change together. The same text names
        // the file.
        std::snprintf(name, sizeof(name), "Soak %05d", track);
        TaggedTrack tagged;
        tagged.title = name;
        tagged.artist = "Soak Artist " + std::to_string(track % 7);
        tagged.album = "Soak Album " + std::to_string(track % 11);
        tagged.composer = "Soak Composer";
        tagged.year = 2000 + static_cast<unsigned>(track % 25);
        tagged.lyrics = lyricsOf(track);
        // Four kinds and four covers advance in step, so a kind keeps meeting the same cover
        // (track 1 and track 5: FLAC with the palette-less PNG at place 1). The lyrics cycle of
        // three shifts against them, and the combinations repeat after 12 tracks.
        tagged.cover = covers[static_cast<std::size_t>(track) % covers.size()];
        tagged.coverMimeType = (track % 2 == 0) ? "image/jpeg" : "image/png";
        tagged.seconds = settings.seconds;
        // Runs from 220 to 800 Hz, well under half of the default sample rate of 22050.
        tagged.frequency = 220.0 + 20.0 * (track % 30);
        const TrackKind kind = kinds[track % 4];
        const std::string path = folder + "/" + name + "." + QuorvaneBench::extensionOf(kind);
        std::string error;
        if (!QuorvaneBench::writeTaggedTrack(path, kind, tagged, error)) {
            std::fprintf(stderr, "soak: %s\n", error.c_str());
            return false;
        }
        paths.push_back(path);
    }
    return true;
}

// Reads one number from /proc/PID/status, or -1 when the file or the field is absent. An exited
// process that is not yet reaped has no VmRSS line, so it too gives -1.
long statusField(pid_t process, const char* field) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    // The colon makes the whole field name match, not just its beginning. atol then skips the
    // blanks before the number and stops at a unit such as " kB".
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
    return -1;
}

// The fd folder has one entry per open descriptor. The handle opened here belongs to the soak and
// so does not add to the player's count. Gives -1 when the folder cannot be opened.
long descriptorCount(pid_t process) {
    DIR* folder = ::opendir(("/proc/" + std::to_string(process) + "/fd").c_str());
    if (folder == nullptr) return -1;
    long count = 0;
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(folder);
    return count;
}

/// The player over MPRIS: which track plays, what it can do, and the calls of the soak.
class PlayerOnBus {
public:
    // Call it only after DBUS_SESSION_BUS_ADDRESS names the private bus: GLib looks the session
    // bus up from the environment. The connection is GLib's shared one, of which this object holds
    // a reference.
    bool connect() {
        GError* error = nullptr;
        connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (error) g_error_free(error);
        return connection != nullptr;
    }
    ~PlayerOnBus() {
        if (connection) g_object_unref(connection);
    }

    /// The number in the title of the track that plays; -1 while the player is not on the bus.
    int currentTrack() {
        GVariant* metadata = property("Metadata");
        if (metadata == nullptr) return -1;
        int track = -1;
        const char* title = nullptr;
        // "&s" lends a pointer into metadata instead of copying, so the number must be parsed
        // before the unref below. atoi reads decimal, so "Soak 00042" gives 42 despite the zeros.
        // A title with another beginning leaves -1.
        if (g_variant_lookup(metadata, "xesam:title", "&s", &title) && title && std::strncmp(title, "Soak ", 5) == 0)
            track = std::atoi(title + 5);
        g_variant_unref(metadata);
        return track;
    }
    // A missing property, a failed call or a value that is not a boolean counts as no, so the soak
    // does not ask for what the player has not offered.
    bool can(const char* name) {
        GVariant* value = property(name);
        if (value == nullptr) return false;
        const bool answer = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
        return answer;
    }
    // Empty when the player does not answer, which exerciseControls then treats as not paused.
    std::string status() {
        GVariant* value = property("PlaybackStatus");
        if (value == nullptr) return "";
        std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
        g_variant_unref(value);
        return text;
    }
    // True means the player replied without an error, not that it acted on the request; Pause is
    // therefore checked through status(). A floating parameters value is consumed by the call, so
    // the caller must not unref it.
    bool call(const char* method, GVariant* parameters = nullptr) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(connection, kBusName, kObjectPath, kPlayerInterface, method,
                                                      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        if (error) g_error_free(error);
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }

private:
    // Returns a new reference that the caller must unref, or nullptr on an error, a reply of
    // another type or no reply within 2 seconds. The call blocks, so a slow player delays the
    // sampling loop.
    GVariant* property(const char* name) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection, kBusName, kObjectPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", kPlayerInterface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
            &error);
        if (error) g_error_free(error);
        if (reply == nullptr) return nullptr;
        GVariant* value = nullptr;
        // Unpacking "v" gives the inner value with a reference of its own, so it outlives the
        // reply released next.
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    GDBusConnection* connection = nullptr;
};

// The offered flags stay true once the player has offered a control, so the final report can tell
// "not offered" from "offered but not followed".
struct ControlCounts {
    int pausesAsked = 0, pausesFollowed = 0, seeksAsked = 0, seeksFollowed = 0, hides = 0;
    bool offeredPause = false, offeredSeek = false;
};

/// Unmaps and maps again every window on the screen: on the soak's own X server they are the
/// player's.
int hideAndShowWindows(Display* display) {
    // Without --window there is no display, and the round counts as no hide.
    if (display == nullptr) return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    // Remembers the windows that were visible, so that windows the player keeps unmapped are not
    // mapped by the second loop.
    std::vector<Window> shown;
    for (unsigned int index = 0; index < count; ++index) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[index], &attributes) && attributes.map_state == IsViewable)
            shown.push_back(children[index]);
    }
    if (children) XFree(children);
    for (Window window : shown) XUnmapWindow(display, window);
    // Xlib buffers requests. Without this sync the unmap could stay in the buffer during the sleep
    // and reach the server together with the map, and the window would hardly be hidden.
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (Window window : shown) XMapWindow(display, window);
    XSync(display, False);
    // Counts the round, not the windows: two windows hidden together still add 1.
    return shown.empty() ? 0 : 1;
}

/// Pause, check, resume, seek: only what the player offers.
void exerciseControls(PlayerOnBus& bus, Display* display, ControlCounts& counts) {
    counts.hides += hideAndShowWindows(display);
    counts.offeredPause = counts.offeredPause || bus.can("CanPause");
    counts.offeredSeek = counts.offeredSeek || bus.can("CanSeek");
    if (bus.can("CanPause")) {
        ++counts.pausesAsked;
        bus.call("Pause");
        // Gives the player time to act, as the reply to Pause may come before the state changes.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (bus.status() == "Paused") ++counts.pausesFollowed;
        // Sent whether or not the pause was seen, so that a player that paused late does not stay
        // paused and hold up the playlist.
        bus.call("Play");
    }
    if (bus.can("CanSeek")) {
        ++counts.seeksAsked;
        // MPRIS takes the offset in microseconds relative to the current position: 50000 is 50 ms
        // forward, half of the shortest track allowed. Only the reply is checked, not the new
        // position.
        if (bus.call("Seek", g_variant_new("(x)", static_cast<gint64>(50000)))) ++counts.seeksFollowed;
    }
}

// Returns the child's process id, or -1 when the spawn fails. The environment must be complete
// before this call, and the caller has to reap the child.
pid_t startPlayer(const Settings& settings, const std::string& folder, const std::vector<std::string>& tracks) {
    std::vector<std::string> arguments = {settings.player, "--size", "320x180", "--config-dir", folder + "/config"};
    const std::vector<std::string> headless = {"--headless", "--output", folder + "/frames", "--fps", "15"};
    // A window closes at the end of the playlist only when the run has a duration.
    const std::vector<std::string> window = {"--duration", "86400"};
    // Both choices test the same flag, so begin and end come from the same vector.
    arguments.insert(arguments.end(), settings.window ? window.begin() : headless.begin(),
                     settings.window ? window.end() : headless.end());
    if (settings.realtime) arguments.push_back("--realtime");
    arguments.insert(arguments.end(), tracks.begin(), tracks.end());
    std::vector<char*> argv;
    // The pointers refer into the strings of arguments, so that vector must not change between
    // here and the spawn.
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = folder + "/player.log";
    // Descriptor 1 must be opened before descriptor 2 is made its copy. Sharing one open file also
    // keeps output and errors from overwriting each other in the log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    // posix_spawn does not search PATH, so --player needs a path to the program and not a bare
    // name.
    const int status = posix_spawn(&child, settings.player.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0 ? child : -1;
}

// Takes the tracks from firstTrack up to but not including endTrack. Each figure is its own
// maximum, so the three may come from different samples.
Sample largestOver(const std::vector<Sample>& samples, int firstTrack, int endTrack) {
    Sample largest;
    // Stays -1 when no sample falls in the range, which callers test before using the figures.
    largest.track = -1;
    for (const Sample& sample : samples) {
        if (sample.track < firstTrack || sample.track >= endTrack) continue;
        largest.track = sample.track;
        largest.rssKiB = std::max(largest.rssKiB, sample.rssKiB);
        largest.threads = std::max(largest.threads, sample.threads);
        largest.descriptors = std::max(largest.descriptors, sample.descriptors);
    }
    return largest;
}

// Single quotes suffice because main passes the name mkdtemp made from a fixed template, which
// contains no quote.
void removeFolder(const std::string& folder) {
    const std::string command = "rm -rf '" + folder + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "soak: cannot remove %s\n", folder.c_str());
}

}  // namespace

// The order of the setup counts: the files, then the bus and the display, then the environment,
// and only then the soak's own connection and the player, which both depend on that environment.
int main(int argc, char** argv) {
    Settings settings;
    if (!parseArguments(argc, argv, settings)) {
        std::fprintf(stderr,
                     "usage: %s [--tracks N (>= 20)] [--seconds S (0.1 to 10)] [--realtime | --window] [--player PATH] "
                     "[--keep]\n",
                     argv[0]);
        return 2;
    }
    char folderName[] = "/tmp/quorvane-soak-XXXXXX";
    if (::mkdtemp(folderName) == nullptr) return 2;
    const std::string folder = folderName;
    std::vector<std::string> tracks;
    const auto writeStart = std::chrono::steady_clock::now();
    if (!writePlaylist(folder, settings, tracks)) return 2;
    std::printf("soak: %d tracks of %.2f s written to %s in %.1f s\n", settings.tracks, settings.seconds, folder.c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - writeStart).count());

    // A bus of the soak's own: the player publishes itself there, and nothing else is on it.
    QuorvaneHost::PrivateSessionBus bus;
    std::string error;
    if (!bus.start(error)) {
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        return 2;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.getAddress().c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    QuorvaneTest::XvfbServer xServer;
    Display* display = nullptr;
    if (settings.window) {
        const std::string xvfb = QuorvaneTest::XvfbServer::findProgram();
        // An empty text means that the server started; otherwise it is the reason printed below.
        const std::string failure = xvfb.empty() ? "Xvfb is not installed (package xvfb)" : xServer.start(xvfb);
        if (!failure.empty()) {
            std::fprintf(stderr, "soak: %s\n", failure.c_str());
            return 2;
        }
        ::setenv("DISPLAY", xServer.getDisplayName().c_str(), 1);
        display = XOpenDisplay(xServer.getDisplayName().c_str());
    }
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("QUORVANE_UPDATE_SERVER", "", 1);
    // Declared after bus, so it is destroyed first and gives up its connection while the bus
    // object still exists.
    PlayerOnBus player;
    if (!player.connect()) {
        std::fprintf(stderr, "soak: cannot connect to the private bus\n");
        return 2;
    }

    const auto playStart = std::chrono::steady_clock::now();
    const pid_t child = startPlayer(settings, folder, tracks);
    if (child <= 0) {
        std::fprintf(stderr, "soak: cannot start %s\n", settings.player.c_str());
        return 2;
    }
    std::vector<Sample> samples;
    ControlCounts controls;
    int lastTrack = -1;
    int exitStatus = -1;
    while (true) {
        int status = 0;
        // Until waitpid reaps the child its process id cannot be given to another process, so the
        // /proc readings below concern the player. The check does not block, and the loop ends
        // only here.
        if (::waitpid(child, &status, WNOHANG) == child) {
            // Follows the shell's convention: a player killed by signal 11 is reported as 139. Any
            // value but 0 fails the soak.
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        const int track = player.currentTrack();
        // Samples once per change of track. The number is -1 before the player appears on the bus,
        // and a track that passes between two polls is missed, hence the count of sampled tracks
        // in the report.
        if (track >= 0 && track != lastTrack) {
            lastTrack = track;
            Sample sample{track, statusField(child, "VmRSS"), statusField(child, "Threads"), descriptorCount(child)};
            // The player may exit between the title query and the readings; such a sample has no
            // memory figure and is left out.
            if (sample.rssKiB > 0) samples.push_back(sample);
            // Comes after the sample, so the figures are read before this round's pause, seek or
            // hiding. Tracks 5, 15, 25 and so on are chosen.
            if (track % 10 == 5) exerciseControls(player, display, controls);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double playSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - playStart).count();

    std::printf("soak: player exited with %d after %.1f s; %zu of %d tracks sampled\n", exitStatus, playSeconds,
                samples.size(), settings.tracks);
    std::printf("soak: pauses asked %d, followed %d%s; seeks asked %d, answered %d%s\n", controls.pausesAsked,
                controls.pausesFollowed, controls.offeredPause ? "" : " (the player offers no pause)",
                controls.seeksAsked, controls.seeksFollowed, controls.offeredSeek ? "" : " (the player offers no seek)");
    if (settings.window) std::printf("soak: window hidden and shown %d times\n", controls.hides);
    if (display) XCloseDisplay(display);
    std::printf("%8s %10s %8s %12s\n", "track", "RSS MiB", "threads", "descriptors");
    // Rounds down: 1000 tracks give 100, 25 tracks give 2.
    const int tenth = std::max(1, settings.tracks / 10);
    for (int decile = 0; decile < 10; ++decile) {
        // Rows are labelled with the track number at which they end, so with 1000 tracks the row
        // 100 covers tracks 0 to 99. A tenth without samples has no row.
        const Sample largest = largestOver(samples, decile * tenth, (decile + 1) * tenth);
        if (largest.track < 0) continue;
        std::printf("%8d %10.1f %8ld %12ld\n", (decile + 1) * tenth, static_cast<double>(largest.rssKiB) / 1024.0,
                    largest.threads, largest.descriptors);
    }

    bool flat = exitStatus == 0;
    if (!flat) std::printf("soak: FAILED: the player failed (see %s/player.log)\n", folder.c_str());
    // With 1000 tracks the reference covers 100 to 199 and the last tenth 900 to 999. The last one
    // is counted back from the end, so it includes the final track even when the number does not
    // divide by ten.
    const Sample reference = largestOver(samples, tenth, 2 * tenth);
    const Sample last = largestOver(samples, settings.tracks - tenth, settings.tracks);
    if (reference.track < 0 || last.track < 0) {
        std::printf("soak: FAILED: too few samples to compare\n");
        flat = false;
    } else {
        const long memoryAllowance =
            kMemoryToleranceKiB + static_cast<long>(kMemoryToleranceShare * static_cast<double>(reference.rssKiB));
        const struct {
            const char* name;
            long reference, last, allowance;
        } figures[] = {{"RSS (KiB)", reference.rssKiB, last.rssKiB, memoryAllowance},
                       {"threads", reference.threads, last.threads, kThreadTolerance},
                       {"descriptors", reference.descriptors, last.descriptors, kDescriptorTolerance}};
        for (const auto& figure : figures) {
            // Negative when the player shrank, which passes. Growth equal to the allowance passes
            // too.
            const long growth = figure.last - figure.reference;
            const bool grew = growth > figure.allowance;
            std::printf("soak: %-12s second tenth %ld, last tenth %ld, growth %ld (allowed %ld)%s\n", figure.name,
                        figure.reference, figure.last, growth, figure.allowance, grew ? "  GROWS" : "");
            if (grew) flat = false;
        }
    }
    // A failed run keeps its folder even without --keep, as the player's log and the tracks are
    // needed to find the cause.
    if (settings.keep || !flat)
        std::printf("soak: files kept in %s\n", folder.c_str());
    else
        removeFolder(folder);
    std::printf("soak: %s\n", flat ? "flat" : "FAILED");
    return flat ? 0 : 1;
}
