#include "VisualDelayedTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LogCapture.h"
#include "TestClock.h"
#include "VisualTiming.h"

using Orbel::VisualDelayedTask;

namespace {

constexpr uint32_t kDelayInMS = 2000;
constexpr uint32_t kPollIntervalInMS = 1;

/// Loops until the condition holds, a bounded number of rounds; answers the condition.
template <typename Condition>
bool waitUntil(Condition condition) {
    constexpr long kMaximumRounds = 50'000'000;
    for (long round = 0; round < kMaximumRounds; ++round) {
        if (condition()) return true;
        std::this_thread::yield();
    }
    return condition();
}

void countRun(void* userData) { ++*static_cast<std::atomic<int>*>(userData); }

class VisualDelayedTaskTest : public ::testing::Test {
protected:
    void TearDown() override { Orbel::VisualTiming::dispose(); }

    /// Returns once the waiting thread has looked at the clock after the caller's last tick.
    void waitForAFreshCheck(const VisualDelayedTask& task) {
        // A check under way may have read the clock before the tick; the one after it has not.
        const uint32_t checks = task.getNumberOfChecks();
        ASSERT_TRUE(waitUntil([&] { return task.getNumberOfChecks() >= checks + 2; }));
    }

    QuorvaneTest::TestClock clock;
    std::atomic<int> runs{0};
};

TEST_F(VisualDelayedTaskTest, RunsOnceTheDelayHasPassedOnThePlugInClock) {
    VisualDelayedTask task(countRun, &runs, kDelayInMS, kPollIntervalInMS);
    ASSERT_TRUE(task.start());

    clock.tick(1999);
    waitForAFreshCheck(task);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(task.isWaiting());
    EXPECT_FALSE(task.delayHasPassed());

    clock.tick(1);
    EXPECT_TRUE(task.delayHasPassed());
    ASSERT_TRUE(waitUntil([&] { return runs == 1; }));
    EXPECT_TRUE(task.hasRun());
    EXPECT_FALSE(task.cancel()) << "a task that ran cannot be called back";
    clock.tick(5000);
    EXPECT_EQ(runs, 1);
}

TEST_F(VisualDelayedTaskTest, CancelledTaskNeverRuns) {
    VisualDelayedTask task(countRun, &runs, kDelayInMS, kPollIntervalInMS);
    ASSERT_TRUE(task.start());
    clock.tick(1500);
    EXPECT_TRUE(task.cancel());
    // cancel() has joined the waiting thread: nothing is left that could run the task.
    clock.tick(5000);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(task.hasRun());
    EXPECT_FALSE(task.isWaiting());
    EXPECT_FALSE(task.cancel()) << "a second cancel has nothing left to stop";
    EXPECT_FALSE(task.start()) << "a task is one-shot";
}

TEST_F(VisualDelayedTaskTest, DestroyingAWaitingTaskCancelsIt) {
    {
        VisualDelayedTask task(countRun, &runs, kDelayInMS, kPollIntervalInMS);
        ASSERT_TRUE(task.start());
        clock.tick(1000);
    }
    clock.tick(5000);
    EXPECT_EQ(runs, 0);
}

TEST_F(VisualDelayedTaskTest, AClockThatGoesBackRestartsTheWaitInsteadOfStallingIt) {
    VisualDelayedTask task(countRun, &runs, kDelayInMS, kPollIntervalInMS);
    ASSERT_TRUE(task.start());
    clock.setSeconds(clock.seconds() - 600.0);  // a new time source far behind the old one
    clock.tick(0);
    waitForAFreshCheck(task);
    clock.tick(1999);
    waitForAFreshCheck(task);
    EXPECT_EQ(runs, 0);
    clock.tick(1);
    EXPECT_TRUE(waitUntil([&] { return runs == 1; }));
}

struct SelfCancelling {
    VisualDelayedTask* task = nullptr;
    std::atomic<bool> cancelAnswer{true};
    std::atomic<bool> returned{false};
};

void cancelItself(void* userData) {
    auto* self = static_cast<SelfCancelling*>(userData);
    self->cancelAnswer = self->task->cancel();
    self->returned = true;
}

TEST_F(VisualDelayedTaskTest, ATaskThatCancelsItselfNeitherDeadlocksNorClaimsToHaveStopped) {
    SelfCancelling self;
    VisualDelayedTask task(cancelItself, &self, 0, kPollIntervalInMS);
    self.task = &task;
    ASSERT_TRUE(task.start());
    ASSERT_TRUE(waitUntil([&] { return self.returned.load(); }));
    EXPECT_FALSE(self.cancelAnswer);
    EXPECT_TRUE(task.hasRun());
}

// The host's thread cancels on hide while the delay may be passing: either the cancel stops the
// task or the task runs, never both and never neither.
TEST_F(VisualDelayedTaskTest, CancelRacingTheDeadlineAgreesWithWhetherTheTaskRan) {
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        runs = 0;
        VisualDelayedTask task(countRun, &runs, kDelayInMS, kPollIntervalInMS);
        ASSERT_TRUE(task.start());
        std::thread host([this] { clock.tick(kDelayInMS); });
        if (round % 2) std::this_thread::yield();
        const bool stopped = task.cancel();
        host.join();
        EXPECT_EQ(runs, stopped ? 0 : 1);
        EXPECT_EQ(task.hasRun(), !stopped);
    }
}

// On the host's clock the task must run at the same point of the host's time in every render:
// in the first frame at or after its delay, on the frame's thread, never between frames.
TEST_F(VisualDelayedTaskTest, OnTheHostsClockTheFramesRunTheTaskWhenItIsDue) {
    Orbel::VisualTiming::setTimeSteppedByHost(true);
    VisualDelayedTask task(countRun, &runs, kDelayInMS, kPollIntervalInMS);
    VisualDelayedTask cancelled(countRun, &runs, kDelayInMS, kPollIntervalInMS);
    ASSERT_TRUE(task.start());
    ASSERT_TRUE(cancelled.start());
    EXPECT_TRUE(cancelled.cancel());
    Orbel::VisualTiming::setTimeSteppedByHost(false);

    clock.tick(1999);
    VisualDelayedTask::runDueTasks();
    EXPECT_EQ(runs, 0);
    clock.tick(1);
    EXPECT_EQ(task.getNumberOfChecks(), 0u) << "no thread of its own looks at the clock";
    EXPECT_EQ(runs, 0) << "not before a frame asks";
    VisualDelayedTask::runDueTasks();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(task.hasRun());
    VisualDelayedTask::runDueTasks();
    EXPECT_EQ(runs, 1) << "once";
}

TEST_F(VisualDelayedTaskTest, TaskWithoutFunctionDoesNotStart) {
    QuorvaneTest::LogCapture log;
    VisualDelayedTask task(nullptr, nullptr, kDelayInMS);
    EXPECT_FALSE(task.start());
    EXPECT_FALSE(task.isWaiting());
    EXPECT_TRUE(log.contains("Err: delayed task without a function not started"));
}

}  // namespace
