#include "VisualThreadingManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "TestClock.h"
#include "VisualThreading.h"
#include "VisualTiming.h"

using Orbel::VisualThreading;
using Orbel::VisualThreadingManager;

namespace {

// A gate that workers wait on until the test opens it, so the test decides when each one ends.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> entered{false};

    void wait() {
        entered = true;
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
};

int32_t waitAtGate(void* payload) {
    static_cast<Gate*>(payload)->wait();
    return 0;
}

std::vector<int> finished;
void firstFinished() { finished.push_back(1); }
void secondFinished() { finished.push_back(2); }
void thirdFinished() { finished.push_back(3); }

std::atomic<bool> releaseStubbornWorker{false};
int32_t ignoreStopUntilReleased(void*) {
    while (!releaseStubbornWorker) std::this_thread::yield();
    return 0;
}

std::atomic<bool> politeWorkerSawStop{false};
int32_t stopWhenAsked(void*) {
    while (!VisualThreadingManager::currentWorkerShouldStop()) std::this_thread::yield();
    politeWorkerSawStop = true;
    return 0;
}

void reapUntilCount(size_t count) {
    // Reaping is what the render step does every frame; loop until the ended worker has reported.
    while (VisualThreadingManager::getNumberOfCurrentlyRunningThreads() > count) {
        VisualThreadingManager::update();
        std::this_thread::yield();
    }
}

}  // namespace

class VisualThreadingManagerTest : public ::testing::Test {
protected:
    void SetUp() override { finished.clear(); }
    void TearDown() override {
        VisualThreadingManager::dispose();
        Orbel::VisualTiming::dispose();
    }
    QuorvaneTest::TestClock clock;
};

TEST_F(VisualThreadingManagerTest, AWorkerThatEndsWhileOthersRunGetsItsOwnCallback) {
    Gate first, second, third;
    ASSERT_TRUE(VisualThreading::createThread(waitAtGate, &first, firstFinished));
    ASSERT_TRUE(VisualThreading::createThread(waitAtGate, &second, secondFinished));
    ASSERT_TRUE(VisualThreading::createThread(waitAtGate, &third, thirdFinished));
    second.release();
    reapUntilCount(2);
    EXPECT_EQ(finished, std::vector<int>{2});
    first.release();
    third.release();
    reapUntilCount(0);
    EXPECT_EQ(finished.size(), 3u);
}

TEST_F(VisualThreadingManagerTest, DisposeWithoutWorkersReturnsAtOnceAndTheNextManagerStartsThreads) {
    VisualThreadingManager::dispose();
    Gate gate;
    gate.release();
    EXPECT_TRUE(VisualThreading::createThread(waitAtGate, &gate, nullptr));
    reapUntilCount(0);
}

TEST_F(VisualThreadingManagerTest, DisposeAsksWorkersToStopAndJoinsThem) {
    ASSERT_TRUE(VisualThreading::createThread(stopWhenAsked, nullptr, firstFinished));
    VisualThreadingManager::dispose();
    EXPECT_TRUE(politeWorkerSawStop);
    EXPECT_TRUE(finished.empty());  // callbacks belong to the render cycle that ended
}

TEST_F(VisualThreadingManagerTest, AWorkerThatDoesNotStopIsGivenUpAfterTwoSecondsOfClockTime) {
    clock.setStepPerReadMilliseconds(100);  // every clock read is 100 ms later
    ASSERT_TRUE(VisualThreading::createThread(ignoreStopUntilReleased, nullptr, firstFinished));
    double startSeconds = clock.seconds();
    QuorvaneTest::LogCapture log;
    VisualThreadingManager::dispose();
    double waitedMS = (clock.seconds() - startSeconds) * 1000.0;
    EXPECT_GE(waitedMS, 2000.0);
    EXPECT_LE(waitedMS, 2400.0);
    EXPECT_TRUE(log.contains("did not stop within 2000 ms"));
    EXPECT_TRUE(finished.empty());
    // The abandoned worker may still finish on its own without touching the disposed manager.
    releaseStubbornWorker = true;
    Gate gate;
    gate.release();
    EXPECT_TRUE(VisualThreading::createThread(waitAtGate, &gate, secondFinished));
    reapUntilCount(0);
    EXPECT_EQ(finished, std::vector<int>{2});
}

TEST_F(VisualThreadingManagerTest, CreateThreadWhileDisposeWaitsIsRefused) {
    Gate gate;
    ASSERT_TRUE(VisualThreading::createThread(waitAtGate, &gate, nullptr));
    while (!gate.entered) std::this_thread::yield();
    std::atomic<bool> refused{false};
    std::thread disposer([] { VisualThreadingManager::dispose(); });
    // dispose() is now waiting for the gate worker; a new worker must not start.
    while (!refused) {
        VisualThreadingManager* manager = VisualThreadingManager::getInstance();
        (void)manager;
        refused = !VisualThreading::createThread(waitAtGate, &gate, nullptr);
        if (!refused) {
            // The disposer had not started yet: that worker ends with the gate too.
            std::this_thread::yield();
        }
    }
    gate.release();
    disposer.join();
    EXPECT_TRUE(refused);
}

// A frame on the host's clock waits for exactly the workers whose results it shows, and for
// each no longer than its own limit.
TEST_F(VisualThreadingManagerTest, FramesAwaitOnlyTheWorkersTheyDependOnWithinTheirLimits) {
    Gate unawaited, awaited, overdue;
    ASSERT_TRUE(VisualThreading::createThread(waitAtGate, &unawaited, nullptr));
    EXPECT_TRUE(VisualThreadingManager::awaitResultsFramesDependOn(0)) << "no frame depends on it";

    ASSERT_TRUE(VisualThreading::createThread(waitAtGate, &awaited, nullptr, 60000));
    EXPECT_FALSE(VisualThreadingManager::awaitResultsFramesDependOn(0));
    std::thread opener([&] { awaited.release(); });
    EXPECT_TRUE(VisualThreadingManager::awaitResultsFramesDependOn(60000)) << "ends as the worker ends";
    opener.join();

    ASSERT_TRUE(VisualThreading::createThread(waitAtGate, &overdue, nullptr, 1));
    EXPECT_TRUE(VisualThreadingManager::awaitResultsFramesDependOn(60000)) << "past its limit it is not waited for";
    unawaited.release();
    overdue.release();
    reapUntilCount(0);
}

TEST_F(VisualThreadingManagerTest, AWaitForResultsEndsAtOnceWhenTheWorkersAreStopped) {
    Gate gate;
    ASSERT_TRUE(VisualThreading::createThread(waitAtGate, &gate, nullptr, 60000));
    std::atomic<bool> waitEnded{false};
    std::thread frame([&] {
        VisualThreadingManager::awaitResultsFramesDependOn(60000);
        waitEnded = true;
    });
    std::thread disposer([] { VisualThreadingManager::dispose(); });
    // The worker stays at its gate: only the stop request can end the frame's wait.
    while (!waitEnded) std::this_thread::yield();
    gate.release();
    frame.join();
    disposer.join();
}

TEST_F(VisualThreadingManagerTest, AnUnknownRegionHasNoHandleAndEnteringItLogs) {
    auto outside = static_cast<VisualThreadingManager::VisualCriticalRegion>(19);
    EXPECT_EQ(VisualThreadingManager::getCriticalRegionID(outside), nullptr);
    EXPECT_NE(VisualThreadingManager::getCriticalRegionID(VisualThreadingManager::visualItemIdentifierAccessCriticalRegion), nullptr);
    QuorvaneTest::LogCapture log;
    VisualThreadingManager::enterCriticalSection(outside);
    EXPECT_TRUE(log.contains("Err: Failure ("));
}

namespace {

std::atomic<int> reapedWorkers{0};
int32_t endAtOnce(void*) { return 0; }
void countReaped() { ++reapedWorkers; }

}  // namespace

// A host that cleans up ('clr ') while frames still run: the host's thread disposes of the
// manager while the render thread reaps workers and starts new ones through it. Neither may
// meet a deleted manager (run under AddressSanitizer and ThreadSanitizer).
TEST_F(VisualThreadingManagerTest, DisposeWhileTheRenderThreadUsesTheManagerIsSafe) {
    std::atomic<bool> hostDone{false};
    std::atomic<int> rounds{0};
    std::thread renderThread([&] {
        while (!hostDone) {
            VisualThreadingManager::update();
            VisualThreading::createThread(endAtOnce, nullptr, countReaped);
            VisualThreadingManager::getNumberOfCurrentlyRunningThreads();
            ++rounds;
        }
    });
    for (int disposal = 0; disposal < 100; ++disposal) {
        const int roundsBefore = rounds;
        while (rounds < roundsBefore + 3) std::this_thread::yield();
        VisualThreadingManager::dispose();
    }
    hostDone = true;
    renderThread.join();
    VisualThreadingManager::dispose();
    EXPECT_EQ(VisualThreadingManager::getNumberOfCurrentlyRunningThreads(), 0u);
}
