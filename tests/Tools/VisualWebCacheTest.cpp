// The cache of web answers in a cache folder of the test's own: answers stay, a "none" lasts a
// week, and damaged, planted or foreign files only make the question count as never asked.

#include "VisualWebCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "FolderInEnvironment.h"
#include "TestPictureFiles.h"

using namespace Orbel;

namespace {

class VisualWebCacheTest : public ::testing::Test {
protected:
    // Backdates both the access and the modification time to the given number of seconds before
    // now, so that an entry's age can be tested without waiting. A failed assertion in here
    // returns from this helper alone; the calling test is marked as failed but runs on.
    static void makeOlder(const std::string& path, long seconds) {
        const timeval then[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
        ASSERT_EQ(::utimes(path.c_str(), then), 0);
    }

    QuorvaneTest::CacheFolder cacheFolder;
    // Borrows the path held by cacheFolder, so it is valid just as long as that member lives.
    const std::string& folder = cacheFolder.path;
};

TEST_F(VisualWebCacheTest, AnswersStayAndANoneIsTrustedForAWeek) {
    const VisualWebCache cache("lyrics");
    const std::string question = "http://127.0.0.1/api/get?track_name=A";
    std::string answer = "untouched";
    EXPECT_EQ(cache.find(question, 1024, answer), VisualWebCache::kNotCached);
    EXPECT_EQ(answer, "untouched");

    // The length is passed by hand because the text holds a NUL byte: 7 characters of JSON, the
    // newline, the NUL and 6 letters make 15. Built from the bare literal, the string would end
    // after 8.
    ASSERT_TRUE(cache.storeAnswer(question, std::string("{\"a\":1}\n\0binary", 15)));
    EXPECT_EQ(cache.find(question, 1024, answer), VisualWebCache::kAnswered);
    EXPECT_EQ(answer, std::string("{\"a\":1}\n\0binary", 15));
    // The cap is one byte below the 15 stored.
    EXPECT_EQ(cache.find(question, 14, answer), VisualWebCache::kNotCached) << "larger than the cap";
    makeOlder(cache.entryPath(question), 400L * 24 * 3600);
    EXPECT_EQ(cache.find(question, 1024, answer), VisualWebCache::kAnswered) << "answers never expire";

    const std::string unknown = "http://127.0.0.1/api/get?track_name=B";
    ASSERT_TRUE(cache.storeNoAnswer(unknown));
    EXPECT_EQ(cache.find(unknown, 1024, answer), VisualWebCache::kNoAnswer);
    // One minute short of the lifetime still counts, and one minute past it does not, which leaves
    // room for a slow test run.
    makeOlder(cache.entryPath(unknown), VisualWebCache::kNoAnswerLifetimeInSeconds - 60);
    EXPECT_EQ(cache.find(unknown, 1024, answer), VisualWebCache::kNoAnswer);
    makeOlder(cache.entryPath(unknown), VisualWebCache::kNoAnswerLifetimeInSeconds + 60);
    EXPECT_EQ(cache.find(unknown, 1024, answer), VisualWebCache::kNotCached) << "asked again after a week";

    // Private to the user, in its own folder of the cache.
    struct stat status;
    ASSERT_EQ(::stat(cache.entryPath(question).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(cache.entryPath(question).rfind(folder + "/quorvane/lyrics/", 0), 0u);
    ASSERT_EQ(::stat((folder + "/quorvane/lyrics").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(VisualWebCacheTest, ForeignDamagedAndPlantedFilesCountAsNeverAsked) {
    const VisualWebCache cache("lyrics");
    const std::string question = "http://127.0.0.1/q";
    const std::string path = cache.entryPath(question);
    std::string answer;
    ASSERT_TRUE(cache.storeAnswer("http://127.0.0.1/another", "x"));
    // copy_file creates no folders, so an entry of another question has to be stored first. The
    // copy is a well-formed entry under the wrong name.
    std::filesystem::copy_file(cache.entryPath("http://127.0.0.1/another"), path);
    EXPECT_EQ(cache.find(question, 1024, answer), VisualWebCache::kNotCached) << "another question's entry";

    QuorvaneTest::writeFile(path, "garbage");
    EXPECT_EQ(cache.find(question, 1024, answer), VisualWebCache::kNotCached);

    // The garbage has to go first, since create_symlink throws when the path already exists.
    std::filesystem::remove(path);
    const std::string secret = folder + "/secret";
    // The text names the very question asked below, so the expected refusal is about the link and
    // not about a mismatched question.
    QuorvaneTest::writeFile(secret, "Quorvane web cache 1\nhttp://127.0.0.1/q\nanswer\nsecret");
    std::filesystem::create_symlink(secret, path);
    EXPECT_EQ(cache.find(question, 1024, answer), VisualWebCache::kNotCached) << "no symbolic link is followed";
    // Storing replaces the link itself, never writes through it.
    ASSERT_TRUE(cache.storeAnswer(question, "fresh"));
    EXPECT_EQ(QuorvaneTest::readFile(secret), "Quorvane web cache 1\nhttp://127.0.0.1/q\nanswer\nsecret");
    EXPECT_EQ(cache.find(question, 1024, answer), VisualWebCache::kAnswered);
    EXPECT_EQ(answer, "fresh");
    EXPECT_FALSE(cache.storeAnswer("two\nlines", "x")) << "a question is one line";
}

}  // namespace
