// The host's one reader of whole files named from outside (covers, lyrics, another player's
// cover file): only regular files within the cap, and a pipe at the name must not stall it.
// Its writer puts out every byte of the preference file and of the frames sent to ffmpeg.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PlayerTestSupport.h"
#include "WholeFile.h"

using QuorvaneHost::WholeFile;

TEST(WholeFileTest, ReadsRegularFilesWithinTheCapAndRefusesEverythingElse) {
    PlayerTest::TemporaryFolder folder;
    PlayerTest::writeFile(folder / "five", "12345");
    PlayerTest::writeFile(folder / "empty", "");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
        std::size_t cap;
        bool read;
        std::string contentOrReason;
    } cases[] = {
        {folder / "five", 5, true, "12345"},
        {folder / "empty", 5, true, ""},
        {folder / "five", 4, false, "larger than 4 bytes"},
        {folder.path, 5, false, "not a regular file"},
        {folder / "fifo", 5, false, "not a regular file"},  // answers at once instead of waiting for a writer
        {folder / "missing", 5, false, "cannot open: No such file or directory"},
    };
    for (const auto& testCase : cases) {
        std::vector<uint8_t> bytes{'o', 'l', 'd'};
        std::string error;
        EXPECT_EQ(WholeFile::read(testCase.path, testCase.cap, bytes, error), testCase.read) << testCase.path;
        if (testCase.read) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), testCase.contentOrReason) << testCase.path;
        } else {
            EXPECT_EQ(error, testCase.contentOrReason) << testCase.path;
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old") << "untouched when refused";
        }
    }
}

TEST(WholeFileTest, WhatIsWrittenWholeReadsBackWhole) {
    PlayerTest::TemporaryFolder folder;
    std::vector<uint8_t> written(300 * 1024 + 7);
    for (std::size_t index = 0; index < written.size(); ++index) written[index] = static_cast<uint8_t>(index * 31);
    const int descriptor = ::open((folder / "written").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    EXPECT_TRUE(WholeFile::writeAll(descriptor, written.data(), written.size()));
    ASSERT_EQ(::close(descriptor), 0);
    std::vector<uint8_t> read;
    std::string error;
    ASSERT_TRUE(WholeFile::read(folder / "written", written.size(), read, error)) << error;
    EXPECT_EQ(read, written);
}

TEST(WholeFileTest, CapsAreNamedInTheirLargestWholeUnit) {
    EXPECT_EQ(WholeFile::sizeText(32u << 20), "32 MiB");
    EXPECT_EQ(WholeFile::sizeText(256u << 10), "256 KiB");
    EXPECT_EQ(WholeFile::sizeText(1536), "1536 bytes");
    EXPECT_EQ(WholeFile::sizeText(0), "0 bytes");
}
