// The frame rate a user sees in a window: quorvane-player plays 11 s of a track with a cover and
// a title in a 1920 x 1080 window on Xvfb, once per cover art effect, and the swaps of the
// window are counted (SwapCounter, loaded with LD_PRELOAD) from 2 s into play to the end.
// Prints one line per effect: "EFFECT fps". The display paces the window at 60 frames a second.
// Needs Xvfb and ffmpeg (for the track and the cover it makes).
// Run: build/bench/WindowFrameRate [WIDTHxHEIGHT [EFFECT...]]
// QUORVANE_BENCH_PLAYER=/path/to/quorvane-player measures another build of the player.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "XvfbServer.h"

extern char** environ;

namespace {

constexpr double kSecondsOfPlay = 11.0;

int run(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t process = -1;
    const int result = posix_spawnp(&process, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) return -1;
    int status = 0;
    ::waitpid(process, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string size = argc > 1 ? argv[1] : "1920x1080";
    std::vector<std::string> effects;
    for (int index = 2; index < argc; ++index) effects.emplace_back(argv[index]);
    if (effects.empty()) effects = {"None", "Flag", "Cuboid", "Kaleidoscope", "Vertigo", "Plasma", "Slide"};

    const std::string xvfb = QuorvaneTest::XvfbServer::findProgram();
    if (xvfb.empty()) {
        std::fprintf(stderr, "WindowFrameRate: Xvfb is not installed\n");
        return 2;
    }
    char pattern[] = "/tmp/quorvane-window-rate-XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    const std::string folder = pattern, track = folder + "/track.wav", cover = folder + "/cover.png";
    if (run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "sine=frequency=220:beep_factor=4:duration=" + std::to_string(kSecondsOfPlay + 2), "-ac", "2", "-ar",
             "44100", track},
            {}) != 0 ||
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=600x600", "-frames:v", "1", cover},
            {}) != 0) {
        std::fprintf(stderr, "WindowFrameRate: ffmpeg could not make the track and the cover\n");
        return 2;
    }
    QuorvaneTest::XvfbServer server;
    const std::string failure = server.start(xvfb, size + "x24");
    if (!failure.empty()) {
        std::fprintf(stderr, "WindowFrameRate: %s\n", failure.c_str());
        return 2;
    }
    const char* otherPlayer = std::getenv("QUORVANE_BENCH_PLAYER");
    const std::string player = otherPlayer && *otherPlayer ? otherPlayer : QUORVANE_PLAYER_PROGRAM;
    int result = 0;
    for (const std::string& effect : effects) {
        const std::string countFile = folder + "/swaps-" + effect;
        const int status = run({player, "--size", size, "--duration", std::to_string(kSecondsOfPlay),
                                "--pref", "kCoverArtEffectPref=" + effect, "--cover", cover, "--title", "A Title",
                                "--artist", "An Artist", "--config-dir", folder + "/config", track},
                               {"DISPLAY=" + server.getDisplayName(), "LD_PRELOAD=" QUORVANE_SWAP_COUNTER,
                                "QUORVANE_SWAP_COUNT_FILE=" + countFile, "QUORVANE_UPDATE_SERVER="});
        std::ifstream counted(countFile);
        long swaps = 0;
        double first = 0.0, last = 0.0;
        if (status != 0 || !(counted >> swaps >> first >> last) || swaps < 2 || !(last > first)) {
            std::printf("%s failed (player exit %d)\n", effect.c_str(), status);
            result = 1;
            continue;
        }
        std::printf("%s %.1f\n", effect.c_str(), static_cast<double>(swaps - 1) / (last - first));
        std::fflush(stdout);
    }
    std::string command = "rm -rf '" + folder + "'";
    (void)!std::system(command.c_str());
    return result;
}
