/*
 * Drives the making of one video file: open() sets up the converter, the encoder and the worker,
 * frames then reach the encoder through the two functions given to the worker, and sound goes to
 * it directly from appendAudio(). The encoder pointer doubles as the state: it is null before
 * open() and after discard(), and the other methods test it before use. A sound failure is kept in
 * soundError and only reported by finish(). That method stops the worker first, then completes the
 * encoder, and renames the partial file last.
 */
#include "VideoFrameOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace QuorvaneHost {

namespace {

// Lowers only the letters of text, so ending must be given in lower case: "Clip.WEBM" ends with
// ".webm". The size test comes first because the subtraction in the loop would wrap around for a
// shorter text.
bool endsWith(const std::string& text, const std::string& ending) {
    if (text.size() < ending.size()) return false;
    for (std::size_t index = 0; index < ending.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - ending.size() + index])) != ending[index])
            return false;
    return true;
}

/// Makes a new empty file beside the output, named after it, for this run alone (an earlier
/// file of the name is never taken over); its path, or empty with a reason.
std::string makePartialFile(const std::string& outputPath, std::string& error) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        // The mask keeps 24 bits, at most six hex digits: 0x1A2B gives ".001a2b.part", 12
        // characters that fit the buffer with their terminating null.
        std::snprintf(suffix, sizeof(suffix), ".%06x.part", static_cast<unsigned>(random()) & 0xFFFFFFu);
        const std::string path = outputPath + suffix;
        // O_EXCL makes the call fail with EEXIST when the name is taken, the one error worth
        // another random name; any other ends the loop at once.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            ::close(descriptor);
            return path;
        }
        if (errno != EEXIST) break;
    }
    error = "cannot write " + outputPath + ": " + std::strerror(errno);
    return {};
}

}  // namespace

VideoFrameOutput::VideoFrameOutput(std::string anOutputPath) : outputPath(std::move(anOutputPath)) {}

VideoFrameOutput::~VideoFrameOutput() {
    // Frames still queued are dropped; the one being encoded completes.
    worker.abandon();
    if (!finished) discard();
}

// The encoder goes before its file is unlinked. Clearing the path makes a second call harmless.
void VideoFrameOutput::discard() {
    encoder.reset();
    if (!partialPath.empty()) ::unlink(partialPath.c_str());
    partialPath.clear();
}

bool VideoFrameOutput::isWebM() const { return endsWith(outputPath, ".webm"); }

bool VideoFrameOutput::open(uint32_t aWidth, uint32_t aHeight, int framesPerSecond, std::string& error) {
    width = aWidth;
    height = aHeight;
    converter = std::make_unique<Yuv420Converter>(width, height);
    // The video grows in a file of its own beside the output and takes the output's name once it
    // is whole: a run that fails leaves no broken video, and an earlier file of the name stays
    // until then.
    partialPath = makePartialFile(outputPath, error);
    if (partialPath.empty()) return false;
    encoder = std::make_unique<VideoEncoder>(isWebM());
    // The encoder gets the converter's size, rounded up to even numbers: a 1279 x 719 canvas makes
    // a 1280 x 720 picture.
    if (!encoder->open(partialPath, converter->pictureWidth(), converter->pictureHeight(), framesPerSecond, error)) {
        discard();
        return false;
    }
    // The worker's functions hold plain pointers, so both objects must outlive its use of them;
    // the destructor and finish() therefore stop the worker before they discard the encoder.
    Yuv420Converter* const pictureMaker = converter.get();
    VideoEncoder* const pictureEncoder = encoder.get();
    worker.start([pictureMaker](const uint32_t* pixels, uint32_t firstRow, uint32_t rowCount,
                                std::vector<uint8_t>& picture) {
                     // Bands of one frame must come in ascending row order, since the converter
                     // keeps the last row of a band for a chroma block shared with the next.
                     pictureMaker->convertRows(pixels, firstRow, rowCount, picture);
                 },
                 [pictureEncoder](const std::vector<uint8_t>& picture, uint64_t, std::string& encodeError) {
                     return pictureEncoder->addPicture(picture.data(), encodeError);
                 });
    return true;
}

void VideoFrameOutput::appendAudio(const int16_t* samples, uint64_t frameCount, uint32_t sampleRate) {
    // After the first refused piece all later sound is skipped, so soundError keeps the original
    // reason.
    if (!encoder || frameCount == 0 || sampleRate == 0 || !soundError.empty()) return;
    if (audioSampleRate == 0) audioSampleRate = sampleRate;
    if (sampleRate != audioSampleRate) {
        convertRate(samples, frameCount, sampleRate);
        samples = convertedAudio.data();
        frameCount = convertedAudio.size() / 2;
    }
    encoder->addSound(samples, frameCount, audioSampleRate, soundError);
}

void VideoFrameOutput::convertRate(const int16_t* samples, uint64_t frameCount, uint32_t sampleRate) {
    // Another rate than the first track's: linear interpolation is plenty for a preview video.
    const double step = static_cast<double>(sampleRate) / audioSampleRate;
    // Rounding down keeps every source position inside the input. From 24000 to 48000 the step is
    // 0.5, so 100 frames become 200; output frame 3 reads position 1.5, halfway between input
    // frames 1 and 2.
    const uint64_t outputFrames = static_cast<uint64_t>(static_cast<double>(frameCount) / step);
    std::vector<int16_t>& converted = convertedAudio;
    converted.resize(static_cast<std::size_t>(outputFrames) * 2);
    for (uint64_t frame = 0; frame < outputFrames; ++frame) {
        const double source = frame * step;
        const uint64_t before = static_cast<uint64_t>(source);
        // The last input frame has no successor and is blended with itself.
        const uint64_t after = before + 1 < frameCount ? before + 1 : before;
        const double weight = source - static_cast<double>(before);
        for (int channel = 0; channel < 2; ++channel)
            converted[frame * 2 + channel] = static_cast<int16_t>(std::lround(
                samples[before * 2 + channel] * (1.0 - weight) + samples[after * 2 + channel] * weight));
    }
}

bool VideoFrameOutput::finish(std::string& error) {
    if (!encoder) {
        error = "the video was not opened";
        return false;
    }
    // The worker must be done before encoder->finish(), which flushes the encoder and would
    // otherwise miss pictures still queued.
    if (!worker.finish(error)) {
        discard();
        return false;
    }
    if (!soundError.empty()) error = soundError;
    finished = soundError.empty() && encoder->finish(error);
    // The partial file lies in the output's own directory, so the rename stays within one file
    // system and replaces an earlier video in one step.
    if (finished && std::rename(partialPath.c_str(), outputPath.c_str()) != 0) {
        error = "cannot write " + outputPath + ": " + std::strerror(errno);
        finished = false;
    }
    if (!finished) discard();
    return finished;
}

std::string VideoFrameOutput::describe() const {
    std::string sound;
    if (encoder && encoder->hasSound()) sound = " (with sound)";
    if (encoder && encoder->lateSound()) sound = " (without the sound, which came after " +
                                                 std::to_string(VideoEncoder::kSecondsWaitingForSound) +
                                                 " s of pictures)";
    return std::to_string(worker.framesWritten()) + " frames in the video " + outputPath + sound;
}

std::string VideoFrameOutput::describeTiming() const {
    const uint64_t frames = worker.framesWritten();
    if (frames == 0) return {};
    // Turns total seconds into milliseconds a frame: 2.5 s over 500 frames is 5 ms. The processor
    // time is printed as a total instead.
    const double perFrame = 1000.0 / static_cast<double>(frames);
    char text[200];
    std::snprintf(text, sizeof(text),
                  "conversion %.2f ms a frame, waiting for the encoder %.2f ms; encoder thread %.2f ms a frame in "
                  "%s (processor time %.2f s)",
                  worker.secondsFilling() * perFrame, worker.secondsWaitingForBuffers() * perFrame,
                  worker.secondsWriting() * perFrame, encoder ? encoder->describeCodecs().c_str() : "the encoder",
                  worker.processorSecondsWriting());
    return text;
}

}  // namespace QuorvaneHost
