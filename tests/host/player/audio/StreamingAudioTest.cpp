// The player's streaming decode: a bounded ring filled ahead of the reader by a decoder thread,
// seeks that land on the same samples in every format, and damaged files that play what decodes.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AudioDecoder.h"
#include "MemoryAudioSource.h"
#include "PlayerTestSupport.h"
#include "StreamingAudio.h"

using PlayerTest::TemporaryFolder;
using QuorvaneHost::AudioDecoder;
using QuorvaneHost::AudioSource;
using QuorvaneHost::DecodedAudio;
using QuorvaneHost::MemoryAudioSource;
using QuorvaneHost::StreamingAudio;

namespace {

constexpr std::chrono::milliseconds kPatience{5000};

// Every frame different: left counts up, right counts down.
std::shared_ptr<const DecodedAudio> countingAudio(uint32_t sampleRate, uint64_t frames) {
    auto audio = std::make_shared<DecodedAudio>();
    audio->sampleRate = sampleRate;
    audio->samples.resize(frames * 2);
    for (uint64_t frame = 0; frame < frames; ++frame) {
        audio->samples[frame * 2] = static_cast<int16_t>(frame % 30000);
        audio->samples[frame * 2 + 1] = static_cast<int16_t>(-static_cast<int>(frame % 30000));
    }
    return audio;
}

std::unique_ptr<AudioSource> openOrFail(const std::string& path) {
    std::string error, warning;
    std::unique_ptr<AudioSource> source = AudioDecoder::openFile(path, error, warning);
    EXPECT_TRUE(source) << path << ": " << error;
    return source;
}

// A file whose second half is overwritten with noise: the decoder loses sync there.
void damageSecondHalf(const std::string& path) {
    std::string bytes = PlayerTest::readFile(path);
    for (std::size_t index = bytes.size() / 2; index < bytes.size(); ++index)
        bytes[index] = static_cast<char>((index * 7919u) >> 3);
    PlayerTest::writeFile(path, bytes);
}

}  // namespace

TEST(StreamingAudioTest, TheRingHoldsSecondsAheadOfTheReaderNotTheTrack) {
    const uint32_t rate = 8000;
    const auto whole = countingAudio(rate, rate * 20);
    StreamingAudio audio(std::make_unique<MemoryAudioSource>(whole), "counting", 1.0);
    ASSERT_EQ(audio.getCapacityInFrames(), rate);
    EXPECT_EQ(audio.getFrameCount(), whole->frameCount());

    std::vector<int16_t> piece(1000 * 2);
    // Within the first second: decoded ahead. The second second waits for a release.
    EXPECT_EQ(audio.copyFrames(0, 1000, piece.data(), kPatience), 1000u);
    EXPECT_EQ(audio.copyFrames(rate + 500, 1000, piece.data(), kPatience), 0u) << "the ring would hold two seconds";
    EXPECT_EQ(piece[0], 0) << "what is not there is silence";

    // Reading the whole track in order while releasing: every frame arrives, in order.
    for (uint64_t start = 0; start < whole->frameCount(); start += 1000) {
        audio.release(start);
        ASSERT_EQ(audio.copyFrames(start, 1000, piece.data(), kPatience), 1000u) << start;
        ASSERT_TRUE(std::equal(piece.begin(), piece.end(), whole->samples.begin() + static_cast<long>(start * 2)))
            << start;
    }
    EXPECT_EQ(audio.copyFrames(whole->frameCount() - 10, 1000, piece.data(), kPatience), 10u) << "past the end: silence";
    EXPECT_EQ(piece[10 * 2], 0);
}

TEST(StreamingAudioTest, SeeksInsideTheWindowAreThereAtOnceOthersRestartTheDecoder) {
    const uint32_t rate = 8000;
    const auto whole = countingAudio(rate, rate * 10);
    StreamingAudio audio(std::make_unique<MemoryAudioSource>(whole), "counting", 1.0);
    std::vector<int16_t> piece(100 * 2);
    const auto expectAt = [&](uint64_t frame) {
        ASSERT_EQ(audio.copyFrames(frame, 100, piece.data(), kPatience), 100u) << frame;
        EXPECT_EQ(piece[0], whole->samples[frame * 2]) << frame;
        EXPECT_EQ(piece[199], whole->samples[(frame + 100) * 2 - 1]) << frame;
    };
    expectAt(0);
    audio.seek(5 * rate);  // far ahead
    expectAt(5 * rate);
    expectAt(5 * rate + rate / 2);
    audio.seek(5 * rate + 300);  // inside the window
    expectAt(5 * rate + 300);
    EXPECT_EQ(audio.copyFrames(5 * rate, 100, piece.data()), 0u) << "released by the seek";
    audio.seek(rate / 4);  // back
    expectAt(rate / 4);

    // A reader on another thread (as the sound output) while this one seeks about: each piece it
    // gets is the track's own frames at the place it asked for.
    std::atomic<bool> done{false};
    std::atomic<int> wrongPieces{0};
    std::thread reader([&] {
        std::vector<int16_t> own(256 * 2);
        for (uint64_t frame = 0; !done.load(); frame = (frame + 977) % (whole->frameCount() - 256)) {
            const uint64_t got = audio.copyFrames(frame, 256, own.data(), std::chrono::milliseconds(2));
            if (got > 0 && (own[0] != whole->samples[frame * 2] || own[got * 2 - 1] != whole->samples[(frame + got) * 2 - 1]))
                ++wrongPieces;
        }
    });
    for (int jump = 0; jump < 200; ++jump) {
        audio.seek(static_cast<uint64_t>((jump * 7919) % (9 * rate)));
        audio.release(static_cast<uint64_t>((jump * 7919) % (9 * rate)) + 50);
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(wrongPieces.load(), 0);
}

TEST(StreamingAudioTest, EveryFormatSeeksToTheSameSamples) {
    const struct {
        const char* name;
        int format;  // 0: made by ffmpeg from a WAV
        int sampleRate;
        int channels;
    } cases[] = {
        {"mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2},
        {"sound.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2},
        {"sound.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2},
        {"sound.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
        {"sound.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2},
        {"sound.mp3", 0, 44100, 2},
    };
    TemporaryFolder folder;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string path = folder / testCase.name;
        const bool viaFFmpeg = testCase.format == 0;
        if (viaFFmpeg && !PlayerTest::programExists("ffmpeg")) {
            std::printf("ffmpeg is not installed: %s is not tested\n", testCase.name);
            continue;
        }
        const std::string written = viaFFmpeg ? path + ".wav" : path;
        // Frequencies that share no period with the sample rate: a seek a few frames off shows.
        ASSERT_TRUE(PlayerTest::writeSineFile(written, 6.0, testCase.sampleRate, 1234.5, 987.6, 0.5,
                                              viaFFmpeg ? SF_FORMAT_WAV | SF_FORMAT_PCM_16 : testCase.format,
                                              testCase.channels));
        if (viaFFmpeg) {
            const PlayerTest::RunResult encoded = PlayerTest::encodeMp3(written, path, folder.path);
            ASSERT_EQ(encoded.exitStatus, 0) << encoded.errors;
        }
        DecodedAudio reference;
        std::string error;
        ASSERT_TRUE(AudioDecoder::decodeFile(path, reference, error)) << error;
        std::unique_ptr<AudioSource> source = openOrFail(path);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->getFrameCount(), reference.frameCount()) << "the announced length is the decoded one";
        StreamingAudio audio(std::move(source), path, 0.5);

        const uint64_t rate = static_cast<uint64_t>(testCase.sampleRate);
        std::vector<int16_t> piece(1024 * 2);
        for (const uint64_t frame : {4 * rate + 123, rate + 77, rate + 77 + rate / 8, 5 * rate + 5}) {
            audio.seek(frame);
            ASSERT_EQ(audio.copyFrames(frame, 1024, piece.data(), kPatience), 1024u) << frame;
            int largestDifference = 0;
            for (std::size_t index = 0; index < piece.size(); ++index)
                largestDifference = std::max(largestDifference,
                                             std::abs(piece[index] - reference.samples[frame * 2 + index]));
            EXPECT_LE(largestDifference, 2) << "at frame " << frame;
        }
    }
}

TEST(StreamingAudioTest, ADamagedFileEndsWhereDecodingStops) {
    TemporaryFolder folder;
    const std::string path = folder / "damaged.flac";
    ASSERT_TRUE(PlayerTest::writeSineFile(path, 4.0, 44100, 441.0, 882.0, 0.5, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    damageSecondHalf(path);
    std::unique_ptr<AudioSource> source = openOrFail(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->getFrameCount(), 4u * 44100u) << "the header still announces four seconds";
    StreamingAudio audio(std::move(source), path);
    std::vector<int16_t> piece(1024 * 2);
    // Reading up to the damage finds it; the track is then as long as what decodes.
    EXPECT_EQ(audio.copyFrames(44100, 1024, piece.data(), kPatience), 1024u);
    audio.copyFrames(3 * 44100, 1024, piece.data(), kPatience);
    EXPECT_GT(audio.getFrameCount(), 44100u);
    EXPECT_LT(audio.getFrameCount(), 3u * 44100u);
    EXPECT_FALSE(audio.getDecodingError().empty());
}
