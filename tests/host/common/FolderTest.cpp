// The host's one folder maker: the preferences folder (0700, as the plug-in makes it) and a
// folder of frames (0755) come with every missing parent; what stands in the way is refused.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "Folder.h"
#include "PlayerTestSupport.h"

using QuorvaneHost::Folder;

TEST(FolderTest, MakesTheFolderWithItsParentsInTheMode) {
    PlayerTest::TemporaryFolder root;
    // The process's mask can only be read by setting it, so it is set to 0 for a moment and put
    // back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const mode_t mode : {mode_t{0700}, mode_t{0755}}) {
        // The number is written in decimal, so the folders are called mode448 and mode493. Each
        // mode gets a tree of its own, as an existing folder would not show which mode it is
        // created with.
        const std::string top = root / ("mode" + std::to_string(mode));
        const std::string deepest = top + "/b/c";
        std::string error;
        ASSERT_TRUE(Folder::makeWithParents(deepest, mode, error)) << error;
        for (const std::string& made : {top, top + "/b", deepest}) {
            struct stat status;
            // lstat does not follow symbolic links, so each level has to be a real folder.
            ASSERT_EQ(::lstat(made.c_str(), &status), 0) << made;
            EXPECT_TRUE(S_ISDIR(status.st_mode)) << made;
            // The system takes the mask's bits away from the requested mode: 0755 under a mask of
            // 027 becomes 0750.
            EXPECT_EQ(status.st_mode & 0777, mode & ~mask) << made;
        }
        EXPECT_TRUE(Folder::makeWithParents(deepest + "/", mode, error)) << "an existing folder: " << error;
    }
}

TEST(FolderTest, WhatStandsInTheWayIsRefusedWithAReason) {
    PlayerTest::TemporaryFolder root;
    PlayerTest::writeFile(root / "file", "x");
    // The slash operator joins the root and the text behind it, so each expected reason holds the
    // full path followed by the words.
    const struct {
        std::string folder;
        std::string reason;
    } cases[] = {
        {root / "file", root / "file is not a folder"},
        {root / "file/below", "cannot create the folder " + root / "file/below: Not a directory"},
    };
    for (const auto& testCase : cases) {
        std::string error;
        EXPECT_FALSE(Folder::makeWithParents(testCase.folder, 0700, error)) << testCase.folder;
        EXPECT_EQ(error, testCase.reason);
    }
}

TEST(FolderTest, TrailingSlashesAreDropped) {
    // A path of slashes only keeps one, because dropping it would turn the root into an empty
    // path.
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {{"/a/b//", "/a/b"}, {"/a/b", "/a/b"}, {"relative/", "relative"}, {"/", "/"}, {"//", "/"}, {"", ""}};
    for (const auto& testCase : cases) EXPECT_EQ(Folder::withoutTrailingSlashes(testCase.path), testCase.expected);
}
