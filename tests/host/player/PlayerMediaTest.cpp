// What the player reads from files: audio of every format, tags, embedded and neighbouring cover
// art and lyrics, and the preference file it writes for the plug-in.

#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <jpeglib.h>

#include "AudioDecoder.h"
#include "CoverImage.h"
#include "LyricsText.h"
#include "PlayerTestSupport.h"
#include "PlayerOptions.h"
#include "PngEncoder.h"
#include "PulseAnalyzer.h"
#include "RunSettings.h"
#include "TrackLoader.h"
#include "TrackTags.h"
#include "VisualPreferenceFileFormat.h"

using PlayerTest::TemporaryFolder;
using QuorvaneHost::CoverImage;
using QuorvaneHost::DecodedAudio;

namespace {

std::vector<uint8_t> pngBytes(uint32_t side) {
    std::vector<uint8_t> rgb(side * side * 3, 0x40), png;
    std::string error;
    QuorvaneHost::PngEncoder::encode(rgb.data(), side, side, 6, png, error);
    return png;
}

std::vector<uint8_t> jpegBytes(uint32_t side) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = side;
    info.image_height = side;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(side * 3, 0x90);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines(&info, &rowPointer, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

int peakEntry(const DecodedAudio& audio, int channel) {
    QuorvaneHost::PulseAnalyzer analyzer;
    VisualPluginAudioData data;
    analyzer.analyze(audio, audio.frameCount() / 2, data);
    int peak = 0;
    for (int entry = 1; entry < 512; ++entry)
        if (data.spectrumData[channel][entry] > data.spectrumData[channel][peak]) peak = entry;
    return peak;
}

}  // namespace

TEST(PlayerMediaTest, EveryFormatDecodesToTheSameSound) {
    const struct {
        const char* name;
        int format;
        int sampleRate;
        int channels;
    } cases[] = {
        {"mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2},
        {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100, 2},
        {"stereo.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
        {"stereo.mp3", 0, 44100, 2},  // made by ffmpeg from a WAV: libsndfile's own MP3 writer drops audio
    };
    TemporaryFolder folder;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string path = folder / testCase.name;
        // Sines in the middle of spectrum entries 10 (left) and 100 (right), so that a lossy coder
        // cannot tip a peak into the neighbour; a mono file has the left one only.
        const int expectedLeft = 10, expectedRight = 100;
        const double entryWidth = testCase.sampleRate / 1024.0;
        const bool viaFFmpeg = testCase.format == 0;
        if (viaFFmpeg && !PlayerTest::programExists("ffmpeg")) {
            std::printf("ffmpeg is not installed: %s is not tested\n", testCase.name);
            continue;
        }
        const std::string written = viaFFmpeg ? path + ".wav" : path;
        ASSERT_TRUE(PlayerTest::writeSineFile(written, 1.0, testCase.sampleRate, expectedLeft * entryWidth,
                                              expectedRight * entryWidth, 0.5,
                                              viaFFmpeg ? SF_FORMAT_WAV | SF_FORMAT_PCM_16 : testCase.format,
                                              testCase.channels));
        if (viaFFmpeg) {
            const PlayerTest::RunResult encoded = PlayerTest::encodeMp3(written, path, folder.path);
            ASSERT_EQ(encoded.exitStatus, 0) << encoded.errors;
        }
        DecodedAudio audio;
        std::string error;
        ASSERT_TRUE(QuorvaneHost::AudioDecoder::decodeFile(path, audio, error)) << error;
        EXPECT_EQ(audio.sampleRate, static_cast<uint32_t>(testCase.sampleRate));
        EXPECT_NEAR(audio.durationInSeconds(), 1.0, 0.06);  // lossy coders pad a little
        EXPECT_EQ(peakEntry(audio, 0), expectedLeft);
        EXPECT_EQ(peakEntry(audio, 1), testCase.channels == 1 ? expectedLeft : expectedRight);
    }
}

TEST(PlayerMediaTest, TagsCoverAndLyricsComeFromTheFile) {
    TemporaryFolder folder;
    const std::vector<uint8_t> cover = pngBytes(24);
    const TagLib::ByteVector coverData(reinterpret_cast<const char*>(cover.data()), static_cast<unsigned>(cover.size()));
    const std::string lyrics = "First line\nSecond line with \xC3\xBC";

    const std::string flacPath = folder / "tagged.flac";
    ASSERT_TRUE(PlayerTest::writeSineFile(flacPath, 0.2, 44100, 441, 441, 0.5, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    {
        TagLib::FLAC::File file(flacPath.c_str());
        TagLib::Ogg::XiphComment* comment = file.xiphComment(true);
        comment->setTitle("Flac Title");
        comment->setArtist("Flac Artist");
        comment->setAlbum("Flac Album");
        comment->setYear(1999);
        comment->addField("COMPOSER", "Flac Composer");
        comment->addField("LYRICS", TagLib::String(lyrics, TagLib::String::UTF8));
        auto* picture = new TagLib::FLAC::Picture;
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setMimeType("image/png");
        picture->setData(coverData);
        file.addPicture(picture);
        ASSERT_TRUE(file.save());
    }
    const std::string wavePath = folder / "tagged.wav";
    ASSERT_TRUE(PlayerTest::writeSineFile(wavePath, 0.2, 44100, 441, 441));
    {
        TagLib::RIFF::WAV::File file(wavePath.c_str());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
        tag->setTitle("Wave Title");
        tag->setArtist("Wave Artist");
        tag->setAlbum("Wave Album");
        tag->setYear(2001);
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setMimeType("image/png");
        picture->setPicture(coverData);
        tag->addFrame(picture);
        auto* lyricsFrame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        lyricsFrame->setText(TagLib::String(lyrics, TagLib::String::UTF8));
        tag->addFrame(lyricsFrame);
        ASSERT_TRUE(file.save());
    }
    const struct {
        std::string path, prefix;
        uint16_t year;
        const char* composer;
    } cases[] = {{flacPath, "Flac", 1999, "Flac Composer"}, {wavePath, "Wave", 2001, ""}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        QuorvaneHost::LoadedTrack track;
        std::string error, warnings;
        ASSERT_TRUE(QuorvaneHost::TrackLoader::loadFile(testCase.path, {}, track, error, warnings)) << error;
        EXPECT_EQ(warnings, "");
        EXPECT_EQ(track.description.name, testCase.prefix + " Title");
        EXPECT_EQ(track.description.artist, testCase.prefix + " Artist");
        EXPECT_EQ(track.description.album, testCase.prefix + " Album");
        EXPECT_EQ(track.description.composer, testCase.composer);
        EXPECT_EQ(track.description.year, testCase.year);
        EXPECT_EQ(track.description.totalTimeInMS, 200u);
        EXPECT_EQ(track.cover.getBytes(), cover);
        EXPECT_EQ(track.cover.getFormat(), CoverImage::kFormatPNG);
        EXPECT_EQ(track.lyrics, lyrics);
    }
}

TEST(PlayerMediaTest, PicturesAndLyricsBesideTheFileAreTheFallback) {
    TemporaryFolder folder;
    ASSERT_TRUE(PlayerTest::writeSineFile(folder / "song.wav", 0.2, 44100, 441, 441));
    const std::vector<uint8_t> jpeg = jpegBytes(16);
    PlayerTest::writeFile(folder / "Folder.JPG", std::string(jpeg.begin(), jpeg.end()));
    PlayerTest::writeFile(folder / "song.lrc", "[ar:Someone]\n[ti:Song]\n[00:01.00]Hello\n[00:02.50][00:09.00]World\n[00:04.00]\n[00:05.00]Again\n");
    QuorvaneHost::LoadedTrack track;
    std::string error, warnings;
    ASSERT_TRUE(QuorvaneHost::TrackLoader::loadFile(folder / "song.wav", {}, track, error, warnings)) << error;
    EXPECT_EQ(track.cover.getBytes(), jpeg);
    EXPECT_EQ(track.cover.getFormat(), CoverImage::kFormatJPEG);
    EXPECT_EQ(track.lyrics, "[00:01.00]Hello\n[00:02.50][00:09.00]World\n[00:04.00]\n[00:05.00]Again");
    EXPECT_EQ(warnings, "");

    // A bad picture or lyrics file costs only that part; the same-named picture comes first.
    const std::vector<uint8_t> png = pngBytes(20);
    PlayerTest::writeFile(folder / "song.png", std::string(png.begin(), png.begin() + png.size() / 2));
    PlayerTest::writeFile(folder / "song.lrc", std::string("\x01\x00\xFF binary", 10));
    ASSERT_TRUE(QuorvaneHost::TrackLoader::loadFile(folder / "song.wav", {}, track, error, warnings)) << error;
    EXPECT_TRUE(track.cover.isEmpty());
    EXPECT_EQ(track.lyrics, "");
    EXPECT_NE(warnings.find("song.png is skipped: not a readable PNG image"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("song.lrc is skipped: a binary file"), std::string::npos) << warnings;

    // What the command line gives wins over the files.
    QuorvaneHost::TrackOverrides overrides;
    ASSERT_TRUE(overrides.cover.assign(jpeg, error)) << error;
    overrides.hasLyrics = true;
    overrides.lyrics = "Given";
    overrides.hasTitle = true;
    overrides.title = "Named";
    ASSERT_TRUE(QuorvaneHost::TrackLoader::loadFile(folder / "song.wav", overrides, track, error, warnings));
    EXPECT_EQ(track.cover.getBytes(), jpeg);
    EXPECT_EQ(track.lyrics, "Given");
    EXPECT_EQ(track.description.name, "Named");
}

TEST(PlayerMediaTest, OnlyWholeJPEGAndPNGImagesAreCovers) {
    const std::vector<uint8_t> png = pngBytes(40), jpeg = jpegBytes(40);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
        const char* reason;
    } cases[] = {
        {"png", png, true, ""},
        {"jpeg", jpeg, true, ""},
        {"truncated png", std::vector<uint8_t>(png.begin(), png.end() - 20), false, "not a readable PNG image"},
        {"truncated jpeg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size()) / 2),
         false, "not a readable JPEG image"},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, false, "not a JPEG or PNG image"},
        {"empty", {}, false, "the image is empty"},
    };
    for (const auto& testCase : cases) {
        CoverImage cover;
        std::string error;
        EXPECT_EQ(cover.assign(testCase.bytes, error), testCase.accepted) << testCase.name << ": " << error;
        EXPECT_EQ(cover.isEmpty(), !testCase.accepted) << testCase.name;
        if (!testCase.accepted) {
            EXPECT_NE(error.find(testCase.reason), std::string::npos) << error;
        }
    }
    CoverImage cover;
    std::string error;
    EXPECT_FALSE(cover.loadFile("/nonexistent/cover.png", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(PlayerMediaTest, TheLyricsFileMustBeUTF8Text) {
    TemporaryFolder folder;
    const struct {
        const char* name;
        std::string bytes;
        bool accepted;
        const char* lyrics;
    } cases[] = {
        {"plain.txt", "\xEF\xBB\xBFOne\r\nTwo\r\n\r\n", true, "One\nTwo"},
        {"latin1.txt", "caf\xE9\n", false, ""},
        {"binary.txt", std::string("a\0b", 3), false, ""},
        {"song.LRC", "[length:03:00]\n[00:01.00]One\n", true, "[00:01.00]One"},  // time tags stay for the plug-in
    };
    for (const auto& testCase : cases) {
        PlayerTest::writeFile(folder / testCase.name, testCase.bytes);
        std::string lyrics, error;
        EXPECT_EQ(QuorvaneHost::LyricsText::loadFile(folder / testCase.name, lyrics, error), testCase.accepted)
            << testCase.name << ": " << error;
        if (testCase.accepted) {
            EXPECT_EQ(lyrics, testCase.lyrics) << testCase.name;
        }
    }
}

TEST(PlayerMediaTest, TheRunsSettingsReadBackThroughThePluginsOwnReader) {
    const struct {
        const char* assignment;
        Orbel::VisualPreferenceFileFormat::StoredValue value;
    } cases[] = {
        {"kTrackInfoFontSize=40", int32_t{40}},
        {"kFadeInTimeOnPlayInMS=-3", int32_t{-3}},
        {"kCanvasBackgroundColorRed=0.1", 0.1f},
        {"kHideLyricsPref=true", true},
        {"kCheckForUpdate=0", false},
        {"kCoverArtEffectPref=Kaleidoscope", std::string("Kaleidoscope")},
        {"kTrackInfoDisplayItemsDelimiterCharacters= \"a\\b\"\n\t\x01 \xE2\x80\x94 ",
         std::string(" \"a\\b\"\n\t\x01 \xE2\x80\x94 ")},
    };
    QuorvaneHost::PlayerOptions options;
    std::string error;
    for (const auto& testCase : cases) ASSERT_TRUE(options.setForThisRun(testCase.assignment, error)) << error;
    std::string runFile;
    {
        QuorvaneHost::RunSettings runSettings;
        ASSERT_TRUE(runSettings.write(options.preferenceLines, error)) << error;
        runFile = runSettings.getPath();
        ASSERT_NE(std::getenv(QuorvaneHost::RunSettings::kVariable), nullptr);
        EXPECT_EQ(runFile, std::getenv(QuorvaneHost::RunSettings::kVariable));
        std::size_t unreadable = 99;
        const auto settings = Orbel::VisualPreferenceFileFormat::parse(PlayerTest::readFile(runFile), "test", &unreadable);
        EXPECT_EQ(unreadable, 0u);
        ASSERT_EQ(settings.size(), std::size(cases));
        for (std::size_t index = 0; index < settings.size(); ++index)
            EXPECT_EQ(settings[index].value, cases[index].value) << cases[index].assignment;

        struct stat status;
        ASSERT_EQ(::stat(runFile.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(runFile.substr(0, runFile.rfind('/')).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << "a private folder of the player's own";
    }
    EXPECT_NE(::access(runFile.c_str(), F_OK), 0) << "the run's file goes with the run";
    EXPECT_EQ(std::getenv(QuorvaneHost::RunSettings::kVariable), nullptr);

    const std::string refused[] = {"kTrackInfoFontSize=4000000000", "kCanvasBackgroundColorRed=inf",
                                   "kCoverArtEffectPref=\xFF", "noEquals", "=1", "kTrackInfoFontSize=",
                                   "kTrackInfoFont=" + std::string(256, 'x')};
    for (const std::string& assignment : refused) EXPECT_FALSE(options.setForThisRun(assignment, error)) << assignment;
}

TEST(PlayerMediaTest, LyricsTagsOfEveryKindAreRead) {
    TemporaryFolder folder;
    const std::string lyrics = "Sung \xC3\xBC line\nSecond";
    const std::string flacPath = folder / "unsynced.flac";
    ASSERT_TRUE(PlayerTest::writeSineFile(flacPath, 0.2, 44100, 441, 441, 0.5, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    {
        TagLib::FLAC::File file(flacPath.c_str());
        file.xiphComment(true)->addField("UNSYNCEDLYRICS", TagLib::String(lyrics, TagLib::String::UTF8));
        ASSERT_TRUE(file.save());
    }
    std::vector<std::string> paths = {flacPath};
    const std::string mp4Path = folder / "tagged.m4a";
    const PlayerTest::RunResult encoded =
        PlayerTest::runProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=0.2", "-c:a", "aac",
                                mp4Path},
                               {}, folder.path);
    if (encoded.exitStatus == 0) {
        TagLib::MP4::File file(mp4Path.c_str());
        ASSERT_TRUE(file.isValid());
        file.tag()->setItem("\251lyr", TagLib::StringList(TagLib::String(lyrics, TagLib::String::UTF8)));
        ASSERT_TRUE(file.save());
        paths.push_back(mp4Path);
    } else {
        std::printf("ffmpeg cannot make an MP4: the MP4 lyrics atom is not tested\n");
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(QuorvaneHost::TrackTags::readFromFile(path).lyrics, lyrics);
    }
}
