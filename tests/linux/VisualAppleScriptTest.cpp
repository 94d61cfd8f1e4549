// The lyrics script runner with real child processes: what a script writes, how it ends, what it
// says on its error output, and what happens to a script that hangs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "LogCapture.h"
#include "VisualAppleScript.h"
#include "VisualFile.h"
#include "VisualString.h"

using namespace Orbel;
namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

int countLinesContaining(const std::vector<std::string>& lines, const std::string& text) {
    int count = 0;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

/// Whether the process still runs (a zombie that waits to be reaped does not count).
bool processIsRunning(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

class VisualAppleScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-script-XXXXXX";
        folder = mkdtemp(pattern);
        VisualFile::setResourcesDirectoryOverride(folder.c_str());
    }
    void TearDown() override {
        VisualAppleScript::setTimeLimitInMilliseconds(0);
        VisualFile::setResourcesDirectoryOverride(nullptr);
        fs::remove_all(folder);
    }

    /// Writes the script body and runs it with the output file; answers the runner's verdict.
    bool run(const std::string& body) {
        std::ofstream(folder + "/getLyrics.applescript") << body;
        VisualFile script, output;
        EXPECT_TRUE(script.initWithResourcesDirectory());
        EXPECT_TRUE(script.appendFileName(VisualString("getLyrics.applescript")));
        EXPECT_TRUE(output.initWithResourcesDirectory());
        EXPECT_TRUE(output.appendFileName(VisualString("OrbelLyrics.tmp.txt")));
        return VisualAppleScript::executeScriptFile(script, output);
    }
    std::string outputText() const { return readFile(folder + "/OrbelLyrics.tmp.txt"); }

    std::string folder;
};

TEST_F(VisualAppleScriptTest, AScriptThatWritesTheFileAndExitsZeroSucceeds) {
    // The arguments arrive as given, spaces and quotes included: no shell string is built.
    ASSERT_TRUE(run("printf '%s|%s|%s' \"$#\" \"$2\" \"$(basename \"$1\")\" > \"$1\"\n"));
    EXPECT_EQ(outputText(), "2|" + std::to_string(getpid()) + "|OrbelLyrics.tmp.txt");
}

TEST_F(VisualAppleScriptTest, FailuresGiveNoLyricsAndOneLogLine) {
    const struct {
        const char* label;
        const char* body;
        const char* logged;
    } cases[] = {
        {"non-zero exit", "printf 'words' > \"$1\"; exit 3\n", "Err: The lyrics script failed (status 3)"},
        {"empty file", "exit 0\n", "Err: The lyrics script wrote nothing"},
        {"killed by a signal", "kill -9 $$\n", "Err: The lyrics script failed (status -1)"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        QuorvaneTest::LogCapture log;
        EXPECT_FALSE(run(testCase.body));
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_EQ(countLinesContaining(lines, testCase.logged), 1);
    }
}

TEST_F(VisualAppleScriptTest, LyricsLeftFromAnEarlierRunDoNotPassForAnAnswer) {
    ASSERT_TRUE(run("printf 'old words' > \"$1\"\n"));
    EXPECT_FALSE(run("exit 0\n"));
    EXPECT_EQ(outputText(), "");
}

TEST_F(VisualAppleScriptTest, ErrorOutputGoesToTheLogLineByLine) {
    QuorvaneTest::LogCapture log;
    ASSERT_TRUE(run("echo 'first complaint' >&2; printf 'second' >&2; printf 'words' > \"$1\"\n"));
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(countLinesContaining(lines, "Warn: getLyrics.applescript: first complaint"), 1);
    EXPECT_EQ(countLinesContaining(lines, "Warn: getLyrics.applescript: second"), 1);
}

TEST_F(VisualAppleScriptTest, AHangingScriptIsKilledAtItsLimitWithWhatItStarted) {
    VisualAppleScript::setTimeLimitInMilliseconds(300);
    QuorvaneTest::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run("sleep 60 &\necho $! > \"$1.child\"\nwait\n"));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(countLinesContaining(log.lines(), "Err: The lyrics script was killed after 300 ms"), 1);

    const pid_t child = static_cast<pid_t>(std::atoi(readFile(folder + "/OrbelLyrics.tmp.txt.child").c_str()));
    ASSERT_GT(child, 0);
    // The sleep the script started went with it (its parent, init, may take a moment to reap it).
    bool gone = false;
    for (int attempt = 0; attempt < 100 && !gone; ++attempt) {
        gone = !processIsRunning(child);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}

// A process the script leaves behind in a session of its own escapes the kill of the script's
// group and keeps the error output open: the runner must end all the same, with what was said.
TEST_F(VisualAppleScriptTest, AProcessLeftHoldingTheErrorOutputDoesNotHoldTheRunner) {
    QuorvaneTest::LogCapture log;
    std::atomic<bool> ended{false};
    std::atomic<bool> succeeded{false};
    std::thread runner([&] {
        // The script ends only once the process it leaves has a session of its own.
        succeeded = run("setsid sh -c 'echo $$ > \"$0.left\"; exec sleep 600' \"$1\" &\n"
                        "while [ ! -s \"$1.left\" ]; do sleep 0.01; done\n"
                        "echo 'last words' >&2; printf 'words' > \"$1\"\n");
        ended = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    const bool endedInTime = ended;
    // Whatever happened, the process left behind goes now (which also frees a runner still held).
    pid_t left = 0;
    const auto pidDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (left <= 0 && std::chrono::steady_clock::now() < pidDeadline) {
        left = static_cast<pid_t>(std::atoi(readFile(folder + "/OrbelLyrics.tmp.txt.left").c_str()));
        if (left <= 0) std::this_thread::yield();
    }
    if (left > 0) ::kill(left, SIGKILL);
    runner.join();
    EXPECT_TRUE(endedInTime) << "the runner waited for the process left behind";
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(countLinesContaining(log.lines(), "Warn: getLyrics.applescript: last words"), 1);
}
