#include "VideoFrameOutput.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "WholeFile.h"

extern char** environ;

namespace QuorvaneHost {

namespace {

bool endsWith(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) return false;
    for (std::size_t index = 0; index < ending.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - ending.size() + index])) != ending[index])
            return false;
    return true;
}

/// Starts a program with the arguments, no shell; its standard input is inputDescriptor (or
/// /dev/null for -1).
bool spawn(const std::vector<std::string>& arguments, int inputDescriptor, int closeInChild, pid_t& process,
           std::string& error) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputDescriptor >= 0) {
        posix_spawn_file_actions_adddup2(&actions, inputDescriptor, STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, inputDescriptor);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, closeInChild);
    const int result = posix_spawnp(&process, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        error = result == ENOENT ? "ffmpeg is not installed (it makes the videos; install the package ffmpeg)"
                                 : std::string("cannot start ffmpeg: ") + std::strerror(result);
        return false;
    }
    return true;
}

}  // namespace

VideoFrameOutput::VideoFrameOutput(std::string anOutputPath)
    : outputPath(std::move(anOutputPath)), temporaryFolder(PrivateFolder::largeFileParents(outputPath)) {}

VideoFrameOutput::~VideoFrameOutput() {
    // Frames still queued are dropped; the one being written completes, as ffmpeg reads on.
    worker.abandon();
    if (encoder > 0) {
        std::string ignored;
        endEncoder(ignored);
        ::unlink(picturesOnlyPath().c_str());
    }
    closeAudio();
}

bool VideoFrameOutput::isWebM() const { return endsWith(outputPath, ".webm"); }

std::string VideoFrameOutput::picturesOnlyPath() const {
    return outputPath + (isWebM() ? ".pictures.webm" : ".pictures.mp4");
}

bool VideoFrameOutput::open(uint32_t aWidth, uint32_t aHeight, int aFramesPerSecond, std::string& error) {
    width = aWidth;
    height = aHeight;
    framesPerSecond = aFramesPerSecond;
    // A closed pipe (ffmpeg gave up) must be an error we can report, not the end of the player.
    struct sigaction current;
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
    return startEncoder(error);
}

std::vector<std::string> VideoFrameOutput::encoderArguments(uint32_t pictureWidth, uint32_t pictureHeight,
                                                           int framesPerSecond, bool webM) {
    std::vector<std::string> arguments = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                          "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                          "-video_size", std::to_string(pictureWidth) + "x" + std::to_string(pictureHeight),
                                          "-framerate", std::to_string(framesPerSecond), "-i", "pipe:0", "-an"};
    if (webM) {
        arguments.insert(arguments.end(), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                                           "-row-mt", "1", "-b:v", "0", "-crf", "32"});
    } else {
        // x264 at CRF 20 (quality unchanged in kind), bounded for an export that renders at the
        // same time on a machine of few cores:
        // - threads 1: the render step keeps the other core busy; x264's default on 2 cores is
        //   3 frame threads, each holding frames of its own.
        // - rc-lookahead 4, bframes 2, b-pyramid none instead of the preset's 10, 3 and normal:
        //   every frame x264 holds costs about 12 MB at 1920x1080.
        // - force-cfr: our frames come at a constant rate; x264 otherwise holds one frame more
        //   for timestamps that might vary (the same file, 7 MB less at 1920x1080).
        // Measured with 300 frames of a cover and a title at 1920x1080 fed from a file (2 cores,
        // busy machine): ffmpeg's peak memory 294 MB -> 149 MB (143 MB with force-cfr),
        // processor time 6.2 s -> 4.5 s, file size -8%, PSNR against the frames 52.9 dB -> 51.6 dB.
        arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-threads", "1",
                                           "-x264-params", "rc-lookahead=4:bframes=2:b-pyramid=none:force-cfr=1"});
    }
    arguments.insert(arguments.end(), {"-pix_fmt", "yuv420p"});
    return arguments;
}

bool VideoFrameOutput::startEncoder(std::string& error) {
    int pipeDescriptors[2];
    if (::pipe2(pipeDescriptors, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
        return false;
    }
    // A pipe as large as the system allows: fewer wake-ups of the two sides per frame.
    ::fcntl(pipeDescriptors[1], F_SETPIPE_SZ, 1 << 20);
    converter = std::make_unique<Yuv420Converter>(width, height);
    std::vector<std::string> arguments =
        encoderArguments(converter->pictureWidth(), converter->pictureHeight(), framesPerSecond, isWebM());
    arguments.push_back(picturesOnlyPath());
    if (!spawn(arguments, pipeDescriptors[0], pipeDescriptors[1], encoder, error)) {
        ::close(pipeDescriptors[0]);
        ::close(pipeDescriptors[1]);
        encoder = -1;
        return false;
    }
    ::close(pipeDescriptors[0]);
    encoderInput = pipeDescriptors[1];
    Yuv420Converter* const pictureMaker = converter.get();
    worker.start([pictureMaker](const uint32_t* pixels, uint32_t firstRow, uint32_t rowCount,
                                std::vector<uint8_t>& picture) {
                     pictureMaker->convertRows(pixels, firstRow, rowCount, picture);
                 },
                 [this](const std::vector<uint8_t>& picture, uint64_t, std::string& writeError) {
                     return sendPicture(picture, writeError);
                 });
    return true;
}

bool VideoFrameOutput::sendPicture(const std::vector<uint8_t>& picture, std::string& error) {
    if (!WholeFile::writeAll(encoderInput, picture.data(), picture.size())) {
        error = "ffmpeg stopped taking frames (see its messages above)";
        return false;
    }
    return true;
}

void VideoFrameOutput::appendAudio(const int16_t* samples, uint64_t frameCount, uint32_t sampleRate) {
    if (frameCount == 0 || sampleRate == 0) return;
    if (audioFile == nullptr) {
        if (audioSampleRate != 0) return;  // the sound file could not be made: the video stays silent
        audioSampleRate = sampleRate;
        const std::string path = temporaryFolder.pathOf("sound.wav");
        if (path.empty()) return;
        SF_INFO info;
        std::memset(&info, 0, sizeof(info));
        info.samplerate = static_cast<int>(sampleRate);
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        audioFile = sf_open(path.c_str(), SFM_WRITE, &info);
        if (audioFile == nullptr) return;
    }
    if (sampleRate == audioSampleRate) {
        audioFramesWritten += static_cast<uint64_t>(sf_writef_short(audioFile, samples, static_cast<sf_count_t>(frameCount)));
        return;
    }
    // Another rate than the first track's: linear interpolation is plenty for a preview video.
    const double step = static_cast<double>(sampleRate) / audioSampleRate;
    const uint64_t outputFrames = static_cast<uint64_t>(static_cast<double>(frameCount) / step);
    std::vector<int16_t> converted(static_cast<std::size_t>(outputFrames) * 2);
    for (uint64_t frame = 0; frame < outputFrames; ++frame) {
        const double source = frame * step;
        const uint64_t before = static_cast<uint64_t>(source);
        const uint64_t after = before + 1 < frameCount ? before + 1 : before;
        const double weight = source - static_cast<double>(before);
        for (int channel = 0; channel < 2; ++channel)
            converted[frame * 2 + channel] = static_cast<int16_t>(std::lround(
                samples[before * 2 + channel] * (1.0 - weight) + samples[after * 2 + channel] * weight));
    }
    audioFramesWritten +=
        static_cast<uint64_t>(sf_writef_short(audioFile, converted.data(), static_cast<sf_count_t>(outputFrames)));
}

void VideoFrameOutput::closeAudio() {
    if (audioFile != nullptr) {
        sf_close(audioFile);
        audioFile = nullptr;
    }
}

bool VideoFrameOutput::waitForProcess(pid_t process, std::string& error) {
    int status = 0;
    while (::waitpid(process, &status, 0) < 0) {
        if (errno != EINTR) {
            error = std::string("lost ffmpeg: ") + std::strerror(errno);
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error = WIFEXITED(status) ? "ffmpeg failed with exit status " + std::to_string(WEXITSTATUS(status))
                              : "ffmpeg was ended by a signal";
    return false;
}

bool VideoFrameOutput::runToEnd(const std::vector<std::string>& arguments, std::string& error) {
    pid_t process = -1;
    if (!spawn(arguments, -1, -1, process, error)) return false;
    return waitForProcess(process, error);
}

bool VideoFrameOutput::endEncoder(std::string& error) {
    if (encoderInput >= 0) {
        ::close(encoderInput);
        encoderInput = -1;
    }
    if (encoder <= 0) {
        error = "the video encoder is not running";
        return false;
    }
    const pid_t finished = encoder;
    encoder = -1;
    return waitForProcess(finished, error);
}

bool VideoFrameOutput::finish(std::string& error) {
    std::string frameError;
    const bool framesWritten = worker.finish(frameError);
    // ffmpeg's own status says more than a refused write: it is the reason when both failed.
    if (!endEncoder(error) || !framesWritten) {
        if (error.empty()) error = frameError;
        ::unlink(picturesOnlyPath().c_str());
        return false;
    }
    closeAudio();
    const std::string soundPath = temporaryFolder.pathOf("sound.wav");
    if (audioFramesWritten == 0 || soundPath.empty()) {
        if (std::rename(picturesOnlyPath().c_str(), outputPath.c_str()) != 0) {
            error = "cannot write " + outputPath + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    const std::vector<std::string> arguments = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", picturesOnlyPath(), "-i", soundPath,
        "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", isWebM() ? "libopus" : "aac", "-b:a", "160k",
        outputPath};
    const bool muxed = runToEnd(arguments, error);
    ::unlink(picturesOnlyPath().c_str());
    return muxed;
}

std::string VideoFrameOutput::describe() const {
    return std::to_string(worker.framesWritten()) + " frames in the video " + outputPath +
           (audioFramesWritten > 0 ? " (with sound)" : "");
}

std::string VideoFrameOutput::describeTiming() const {
    const uint64_t frames = worker.framesWritten();
    if (frames == 0) return {};
    const double perFrame = 1000.0 / static_cast<double>(frames);
    char text[200];
    std::snprintf(text, sizeof(text),
                  "conversion %.2f ms a frame, waiting for the encoder %.2f ms; encoder thread %.2f ms a frame in "
                  "the pipe to ffmpeg",
                  worker.secondsFilling() * perFrame, worker.secondsWaitingForBuffers() * perFrame,
                  worker.secondsWriting() * perFrame);
    return text;
}

}  // namespace QuorvaneHost

