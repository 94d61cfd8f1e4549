// The headless export as a user runs it: quorvane-player renders 10 s of a track with a cover
// and a title into an .mp4 (x264 and AAC, encoded in its own process), at 1280x720 and at
// 1920x1080, with each cover art effect (--pref kCoverArtEffectPref=NAME; effect 0 is the plain
// cover). Reported per run:
// - realTimeFactor: seconds of music per second of wall time (the figure a user feels);
// - cpuSeconds: processor time of the whole export, every process it started included (steadier
//   than wall time on a busy machine), split into encoderCpuSeconds (the encoder thread's, as the
//   player reports it, or that of the ffmpeg an older player starts, read every few milliseconds
//   while it runs) and playerCpuSeconds (the rest): the encoder works harder on a picture that
//   moves;
// - the split of a frame as the player accounts it: renderMs in 'Vdrw' until the frame's first
//   band reaches the player (the render, and the wait for it to finish), readBackMs from there to
//   the last band (the plug-in's reading back, the player's own time taken out), handOffMs in
//   the hand-off to the encoder thread, of which convertMs turns the frame into a 4:2:0 picture
//   and waitMs waits for a free buffer; encodeMs on the encoder thread; BM_ReadBack times a clear
//   and read-back of the canvas alone, for comparison with readBackMs;
// - playerMB, encoderMB, totalMB: the peak resident memory of the player, of the ffmpeg an older
//   player encodes through (0 for one that encodes in its own process), and the two together.
// Needs ffmpeg to make its input. Run: build/bench/HeadlessExportBenchmark --benchmark_repetitions=3
//     --benchmark_enable_random_interleaving=true   (the effects' runs in turn, so a busy moment
//     falls on all of them alike; scripts/measure-effects.sh sets both)
// QUORVANE_BENCH_PLAYER=/path/to/quorvane-player times another build of the player (one without
// the timing line gives -1 for its split, one that does not split render and read-back -1 for
// readBackMs and both in renderMs). The split is the line --verbose adds at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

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

#include "BenchmarkOffscreenCanvas.h"

extern char** environ;

namespace {

constexpr double kSecondsOfMusic = 10.0;
const char* const kEffectNames[] = {"None", "Flag", "Cuboid", "Kaleidoscope", "Vertigo", "Plasma", "Slide"};

/// Starts a program without a shell, its errors into a file; -1 when it cannot start.
pid_t start(const std::vector<std::string>& arguments, const std::string& errorPath) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t process = -1;
    const int result = posix_spawnp(&process, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? process : -1;
}

int runToEnd(const std::vector<std::string>& arguments, const std::string& errorPath) {
    const pid_t process = start(arguments, errorPath);
    int status = -1;
    if (process > 0) ::waitpid(process, &status, 0);
    return process > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

/// The peak resident memory of a running process in kB (VmHWM), 0 once it is gone.
long peakKilobytes(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

/// Processor seconds a running process has used so far (user and system), 0 once it is gone.
double cpuSecondsOf(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string text;
    std::getline(file, text);
    // The fields after the command name in parentheses; utime and stime are the 14th and 15th.
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0.0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14) ticks += std::strtod(field.c_str(), nullptr);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> childrenOf(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/task/" + std::to_string(process) + "/children");
    std::vector<pid_t> children;
    long child = 0;
    while (file >> child) children.push_back(static_cast<pid_t>(child));
    return children;
}

/// The number before "unit" after the label in the player's closing timing line, or -1.
double figureAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    return at == std::string::npos ? -1.0 : std::strtod(text.c_str() + at + label.size(), nullptr);
}

/// A track (a tone with a beat) and a cover, made once by ffmpeg in a private folder.
class ExportInputs {
public:
    static const ExportInputs& get() {
        static ExportInputs inputs;
        return inputs;
    }
    std::string folder, track, cover;
    bool ready = false;

private:
    ExportInputs() {
        ::setenv("QUORVANE_UPDATE_SERVER", "", 1);  // no update check from the plug-in while timed
        char pattern[] = "/tmp/quorvane-export-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        folder = pattern;
        track = folder + "/track.wav";
        cover = folder + "/cover.png";
        const std::string log = folder + "/inputs.log";
        ready = runToEnd({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=220:beep_factor=4:duration=" + std::to_string(kSecondsOfMusic + 1),
                          "-ac", "2", "-ar", "44100", track},
                         log) == 0 &&
                runToEnd({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=600x600", "-frames:v",
                          "1", cover},
                         log) == 0;
    }
};

void BM_Export(benchmark::State& state) {
    const ExportInputs& inputs = ExportInputs::get();
    if (!inputs.ready) {
        state.SkipWithError("ffmpeg could not make the track and the cover (is it installed?)");
        return;
    }
    const std::string size = std::to_string(state.range(0)) + "x" + std::to_string(state.range(1));
    const std::string effect = kEffectNames[state.range(2)];
    const std::string errorPath = inputs.folder + "/player-" + size + "-" + effect + ".log";
    std::map<std::string, double> figures;
    for (auto _ : state) {
        struct rusage before;
        ::getrusage(RUSAGE_CHILDREN, &before);
        const auto wallStart = std::chrono::steady_clock::now();
        const std::string video = inputs.folder + "/export.mp4";
        std::remove(video.c_str());  // the player never writes over a file: each run starts afresh
        const char* otherPlayer = std::getenv("QUORVANE_BENCH_PLAYER");
        const pid_t player = start({otherPlayer && *otherPlayer ? otherPlayer : QUORVANE_PLAYER_PROGRAM, "--headless", "--verbose", "--output", video,
                                    "--size", size, "--duration", std::to_string(kSecondsOfMusic),
                                    "--pref", "kCoverArtEffectPref=" + effect, "--cover",
                                    inputs.cover, "--title", "A Title", "--artist", "An Artist", "--config-dir",
                                    inputs.folder + "/config", inputs.track},
                                   errorPath);
        if (player < 0) {
            state.SkipWithError("cannot start quorvane-player");
            return;
        }
        long playerPeak = 0;
        long encoderPeak = 0;
        std::map<pid_t, double> encoderSeconds;  // the last reading of each ffmpeg the player started
        int status = 0;
        // VmHWM only grows: reading it every few milliseconds until the end sees the peak.
        while (::waitpid(player, &status, WNOHANG) == 0) {
            playerPeak = std::max(playerPeak, peakKilobytes(player));
            for (const pid_t child : childrenOf(player)) {
                if (readText("/proc/" + std::to_string(child) + "/comm").rfind("ffmpeg", 0) != 0) continue;
                encoderPeak = std::max(encoderPeak, peakKilobytes(child));
                encoderSeconds[child] = std::max(encoderSeconds[child], cpuSecondsOf(child));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        struct rusage after;
        ::getrusage(RUSAGE_CHILDREN, &after);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError(("the export failed: " + readText(errorPath)).c_str());
            return;
        }
        state.SetIterationTime(wall);
        const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
        const std::string timing = readText(errorPath);
        figures["realTimeFactor"] = kSecondsOfMusic / wall;
        figures["cpuSeconds"] = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                                seconds(before.ru_stime);
        // The player's own encoder thread, and any ffmpeg it starts.
        double encoderCpu = std::max(0.0, figureAfter(timing, "(processor time "));
        for (const auto& entry : encoderSeconds) encoderCpu += entry.second;
        figures["encoderCpuSeconds"] = encoderCpu;
        figures["playerCpuSeconds"] = figures["cpuSeconds"] - encoderCpu;
        const bool split = timing.find("render and read-back ") == std::string::npos;
        figures["renderMs"] = figureAfter(timing, split ? "render " : "render and read-back ");
        figures["readBackMs"] = split ? figureAfter(timing, "read-back ") : -1.0;
        figures["handOffMs"] = figureAfter(timing, "hand-off ");
        figures["convertMs"] = figureAfter(timing, "conversion ");
        figures["waitMs"] = figureAfter(timing, "waiting for the encoder ");
        figures["encodeMs"] = figureAfter(timing, "encoder thread ");
        figures["playerMB"] = playerPeak / 1024.0;
        figures["encoderMB"] = encoderPeak / 1024.0;
        figures["totalMB"] = (playerPeak + encoderPeak) / 1024.0;
    }
    for (const auto& [name, value] : figures) state.counters[name] = value;
    state.SetLabel(effect + " " + size);
}
BENCHMARK(BM_Export)
    ->ArgsProduct({{1280}, {720}, benchmark::CreateDenseRange(0, 6, 1)})
    ->ArgsProduct({{1920}, {1080}, benchmark::CreateDenseRange(0, 6, 1)})
    ->ArgNames({"width", "height", "effect"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

/// One read-back of the whole canvas as the offscreen view does it after every frame (after a
/// clear, so that the renderer has a frame to finish first).
void BM_ReadBack(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    QuorvaneBench::OffscreenCanvas canvas(width, height);
    if (!canvas.ready) {
        state.SkipWithError("no offscreen canvas");
        return;
    }
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (auto _ : state) {
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_ReadBack)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

/// The same read-back through a pixel buffer object: glReadPixels into the buffer, then the
/// frame taken from it a frame later (frames:2, which lets the renderer copy frame N while the
/// caller draws frame N + 1) or at once (frames:1). Whether that pays on this renderer decides
/// whether the offscreen view reads back that way.
void BM_ReadBackThroughBuffer(benchmark::State& state) {
    const int32_t width = static_cast<int32_t>(state.range(0));
    const int32_t height = static_cast<int32_t>(state.range(1));
    const int buffers = static_cast<int>(state.range(2));
    QuorvaneBench::OffscreenCanvas canvas(width, height);
    if (!canvas.ready) {
        state.SkipWithError("no offscreen canvas");
        return;
    }
    const auto bytes = static_cast<GLsizeiptr>(width) * height * 4;
    GLuint names[2] = {0, 0};
    glGenBuffers(buffers, names);
    for (int index = 0; index < buffers; ++index) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, names[index]);
        glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
    }
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    int frame = 0;
    for (auto _ : state) {
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, names[frame % buffers]);
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        // The frame before (or this one), copied out as the sink would take it.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, names[(frame + 1) % buffers]);
        if (const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, bytes, GL_MAP_READ_BIT)) {
            std::memcpy(pixels.data(), mapped, static_cast<std::size_t>(bytes));
            glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
        benchmark::DoNotOptimize(pixels.data());
        ++frame;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(buffers, names);
}
BENCHMARK(BM_ReadBackThroughBuffer)
    ->ArgsProduct({{1280}, {720}, {1, 2}})
    ->ArgsProduct({{1920}, {1080}, {1, 2}})
    ->ArgNames({"width", "height", "frames"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
