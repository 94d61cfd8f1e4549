#ifndef PlayerTestSupport_h
#define PlayerTestSupport_h

// Helpers of the player's tests: a private folder, generated audio, running the player program
// and reading what it wrote. Header only: the shared test library does not link the player.

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace PlayerTest {

/// A fresh folder under /tmp, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        char pattern[] = "/tmp/quorvane-player-test-XXXXXX";
        path = ::mkdtemp(pattern) ? pattern : "";
    }
    ~TemporaryFolder() { removeTree(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    static void removeTree(const std::string& folder) {
        if (folder.empty()) return;
        if (DIR* directory = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(directory)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..") continue;
                const std::string child = folder + "/" + name;
                struct stat status;
                if (::lstat(child.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                    removeTree(child);
                else
                    ::unlink(child.c_str());
            }
            ::closedir(directory);
        }
        ::rmdir(folder.c_str());
    }
    std::string path;
};

/// A stereo sine file in any format libsndfile writes (format: SF_FORMAT_WAV | SF_FORMAT_PCM_16, ...).
inline bool writeSineFile(const std::string& path, double seconds, int sampleRate, double leftFrequency,
                          double rightFrequency, double amplitude = 0.5, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                          int channels = 2) {
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    const long frames = std::lround(seconds * sampleRate);
    std::vector<short> samples(static_cast<std::size_t>(frames * channels));
    for (long frame = 0; frame < frames; ++frame) {
        const double t = static_cast<double>(frame) / sampleRate;
        for (int channel = 0; channel < channels; ++channel) {
            const double frequency = channel == 0 ? leftFrequency : rightFrequency;
            samples[static_cast<std::size_t>(frame * channels + channel)] =
                static_cast<short>(std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * frequency * t)));
        }
    }
    const bool written = sf_writef_short(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

/// Opaque frame pixels of which every one depends on the frame's number and its place.
inline std::vector<uint32_t> numberedFrame(uint32_t frameNumber, std::size_t pixelCount) {
    std::vector<uint32_t> pixels(pixelCount);
    for (std::size_t index = 0; index < pixelCount; ++index)
        pixels[index] = 0xFF000000u | ((frameNumber * 2654435761u + static_cast<uint32_t>(index) * 40503u) & 0xFFFFFFu);
    return pixels;
}

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
}

inline std::vector<std::string> readLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
}

inline bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

/// A decoded PNG as 8-bit RGBA rows from the top.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* pixel(uint32_t x, uint32_t y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

inline bool readPng(const std::string& path, Picture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
}

/// Pixels whose colour differs by more than a little (the sum of the red, green and blue
/// differences above 24) between two frames of one size.
inline int differingPixels(const Picture& a, const Picture& b) {
    int count = 0;
    for (std::size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4) {
        if (std::abs(a.rgba[i] - b.rgba[i]) + std::abs(a.rgba[i + 1] - b.rgba[i + 1]) +
                std::abs(a.rgba[i + 2] - b.rgba[i + 2]) > 24)
            ++count;
    }
    return count;
}

/// The share of a frame's pixels brighter than near black: how much of the stage is lit.
inline double litShare(const Picture& frame) {
    std::size_t lit = 0;
    for (std::size_t i = 0; i + 3 < frame.rgba.size(); i += 4)
        lit += std::max({frame.rgba[i], frame.rgba[i + 1], frame.rgba[i + 2]}) > 40;
    return frame.rgba.empty() ? 0.0 : static_cast<double>(lit) * 4.0 / static_cast<double>(frame.rgba.size());
}

/// What a program run left behind.
struct RunResult {
    int exitStatus = -1;  // -1: it did not end by itself in time, or could not start
    std::string output;
    std::string errors;
};

/// A program started with extra environment settings ("NAME=value"; "NAME=" removes NAME), its
/// output and errors going to files in the folder.
class Program {
public:
    Program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& folder)
        : outputPath(folder + "/program-output.txt"), errorsPath(folder + "/program-errors.txt") {
        const auto nameOf = [](const std::string& setting) { return setting.substr(0, setting.find('=')); };
        std::vector<std::string> variables;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            bool replaced = false;
            for (const std::string& setting : environment) replaced = replaced || nameOf(setting) == nameOf(*variable);
            if (!replaced) variables.push_back(*variable);
        }
        for (const std::string& setting : environment)
            if (setting.size() > nameOf(setting).size() + 1) variables.push_back(setting);
        std::vector<char*> argv, envp;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawnp(&process, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) process = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (process > 0 && !ended) {
            ::kill(process, SIGKILL);
            ::waitpid(process, nullptr, 0);
        }
    }
    /// Waits for the end; -1 (and the program is killed) when it takes longer than the limit.
    RunResult wait(double limitInSeconds = 120.0) {
        RunResult result;
        if (process <= 0) return result;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitInSeconds);
        int status = 0;
        while (::waitpid(process, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(process, SIGKILL);
                ::waitpid(process, &status, 0);
                ended = true;
                result.output = readFile(outputPath);
                result.errors = readFile(errorsPath);
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ended = true;
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.output = readFile(outputPath);
        result.errors = readFile(errorsPath);
        return result;
    }
    pid_t getProcess() const { return process; }

private:
    std::string outputPath, errorsPath;
    pid_t process = -1;
    bool ended = false;
};

/// Whether LeakSanitizer's own thread-stopping tracer crashed at exit. That happens, rarely, when a
/// library thread (GLib's thread pool) ends at the moment of the leak check; it is no report about
/// the program, so such a run is made once more rather than counted as the program's failure.
inline bool leakCheckerCrashed(const RunResult& run) {
    return run.exitStatus == -1 && run.errors.find("Tracer caught signal") != std::string::npos &&
           run.errors.find("LeakSanitizer has encountered a fatal error") != std::string::npos;
}

inline RunResult runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                            const std::string& folder, double limitInSeconds = 120.0) {
    RunResult run = Program(arguments, environment, folder).wait(limitInSeconds);
    if (leakCheckerCrashed(run)) run = Program(arguments, environment, folder).wait(limitInSeconds);
    return run;
}

/// Encodes a sound file into an MP3 with ffmpeg (libmp3lame at the bit rate).
inline RunResult encodeMp3(const std::string& sound, const std::string& mp3, const std::string& folder,
                           const std::string& bitRate = "192k") {
    return runProgram({"ffmpeg", "-v", "error", "-y", "-i", sound, "-c:a", "libmp3lame", "-b:a", bitRate, mp3}, {},
                      folder);
}

/// A shell function for the scripts run under dbus-run-session: waits (up to 15 s) until our
/// player's MPRIS service on that bus says it is playing.
inline const char kWaitUntilPlayingShell[] = R"SH(
waitUntilPlaying() {
    tries=0
    until dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.quorvane /org/mpris/MediaPlayer2 \
            org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:PlaybackStatus \
            2>/dev/null | grep -q Playing; do
        tries=$((tries + 1)); [ $tries -gt 150 ] && break; sleep 0.1
    done
}
)SH";

/// Whether a program is on the PATH.
inline bool programExists(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace PlayerTest

#endif
