/*
 * Drives the notification queue through its two sequences: posts collect in an input sequence,
 * update() moves them to the ready sequence, and size() and pop() see only the ready one. The
 * tests check that order survives this hand-over, that a post made while draining waits for the
 * next update(), and that dispose() empties both sequences. The last test posts from several
 * threads while one consumer drains. The queue is static, so the fixture disposes it around each
 * test.
 */
#include "VisualNotificationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LogCapture.h"

using namespace Orbel;

namespace {

/// Marks a notification with who sent it and its place in that sender's sequence.
struct Stamp {
    // The stamp travels through the queue as raw bytes, so it must stay trivially copyable,
    // without pointers or owning members.
    uint32_t producer;
    uint32_t sequence;
};

void postStamped(VisualNotificationKey key, Stamp stamp) {
    VisualNotification notification;
    notification.setKey(key);
    // The address is that of a parameter that dies on return, so the notification has to copy the
    // bytes.
    notification.setData(&stamp, sizeof stamp);
    notification.post();
}

Stamp stampOf(const VisualNotification& notification) {
    uint32_t size = 0;
    const void* bytes = notification.getData(size);
    // The fallback for a missing or wrongly sized block is 0xFFFFFFFF in both fields. No real
    // producer has that number, so the consumer's range check reports it.
    Stamp stamp{~0u, ~0u};
    if (bytes && size == sizeof stamp) stamp = *static_cast<const Stamp*>(bytes);
    return stamp;
}

// Empties the ready sequence only; posts still waiting for an update() are not seen. The size is
// read again before each pop, so pop() is never called on an empty queue.
std::vector<VisualNotificationKey> drainKeys() {
    std::vector<VisualNotificationKey> keys;
    while (VisualNotificationQueue::size() != 0) keys.push_back(VisualNotificationQueue::pop().getKey());
    return keys;
}

class VisualNotificationQueueTest : public ::testing::Test {
protected:
    // Disposing first as well as last protects a test from posts left by another test in the same
    // process.
    void SetUp() override { VisualNotificationQueue::dispose(); }
    void TearDown() override { VisualNotificationQueue::dispose(); }
};

using Keys = std::vector<VisualNotificationKey>;

TEST_F(VisualNotificationQueueTest, UpdateReleasesPostsInOrder) {
    VisualNotification::post(kAudioPlayStartedEvt);
    VisualNotification::post(kAudioPlayPausedEvt);
    VisualNotification::post(kAudioPlayResumedEvt);
    EXPECT_EQ(VisualNotificationQueue::size(), 0u) << "nothing is ready before update";

    VisualNotificationQueue::update();
    EXPECT_EQ(drainKeys(), (Keys{kAudioPlayStartedEvt, kAudioPlayPausedEvt, kAudioPlayResumedEvt}));
}

TEST_F(VisualNotificationQueueTest, PostAfterUpdateWaitsForTheNextUpdate) {
    VisualNotification::post(kShowLyricsMsg);
    VisualNotificationQueue::update();
    VisualNotification::post(kNoShowLyricsMsg);
    // The first post is deliberately left unpopped, so the next update() has to append to a ready
    // sequence that is not empty, not replace it.
    EXPECT_EQ(VisualNotificationQueue::size(), 1u);

    VisualNotificationQueue::update();
    VisualNotificationQueue::update();  // an empty input sequence changes nothing
    EXPECT_EQ(drainKeys(), (Keys{kShowLyricsMsg, kNoShowLyricsMsg}));
}

TEST_F(VisualNotificationQueueTest, PostFromInsideTheDrainLoopIsHandledInTheNextFrame) {
    VisualNotification::post(kCanvasReshapeEvt);
    VisualNotificationQueue::update();

    Keys firstFrame;
    while (VisualNotificationQueue::size() != 0) {
        VisualNotification notification = VisualNotificationQueue::pop();
        firstFrame.push_back(notification.getKey());
        VisualNotification::post(kTrackInfoTextureChangedMsg);  // a handler that always answers
        // If posts reached the ready sequence at once, each pop would add another and the loop
        // would run forever; the assertion leaves the test at the tenth round.
        ASSERT_LT(firstFrame.size(), 10u) << "drain loop does not end";
    }
    EXPECT_EQ(firstFrame, (Keys{kCanvasReshapeEvt}));

    VisualNotificationQueue::update();
    EXPECT_EQ(drainKeys(), (Keys{kTrackInfoTextureChangedMsg}));
}

TEST_F(VisualNotificationQueueTest, PopOnEmptyQueueIsLoggedAndAnswersNoKey) {
    QuorvaneTest::LogCapture log;
    VisualNotification notification = VisualNotificationQueue::pop();
    EXPECT_EQ(notification.getKey(), kNoNotificationKey);
    EXPECT_TRUE(log.contains("Err: pop called on an empty notification queue"));
}

TEST_F(VisualNotificationQueueTest, DisposeDiscardsBothSequences) {
    VisualNotification::post(kShowCoverArtMsg);
    VisualNotificationQueue::update();
    // At this point one post is ready and one is still input. The update() after dispose() would
    // bring the second one to light if it had survived.
    VisualNotification::post(kNoShowCoverArtMsg);

    VisualNotificationQueue::dispose();
    VisualNotificationQueue::update();
    EXPECT_EQ(VisualNotificationQueue::size(), 0u);
}

// Producers start together on a disposed queue, so they also race to create it. The consumer
// drains while they post, as the render thread does; each producer's order must survive.
TEST_F(VisualNotificationQueueTest, ConcurrentProducersKeepTheirOwnOrder) {
    constexpr uint32_t kProducers = 4;
    constexpr uint32_t kPerProducer = 2000;
    // Holds the producers in their yield loop until all threads exist, so that their first posts
    // fall close together.
    std::atomic<bool> go{false};

    std::vector<std::thread> producers;
    for (uint32_t producer = 0; producer < kProducers; ++producer) {
        // The number is captured by value because the loop variable changes; the flag is shared by
        // reference, so it must outlive the threads.
        producers.emplace_back([producer, &go] {
            while (!go.load()) std::this_thread::yield();
            for (uint32_t sequence = 0; sequence < kPerProducer; ++sequence) {
                postStamped(kAudioDataMsg, {producer, sequence});
            }
        });
    }

    std::vector<uint32_t> nextExpected(kProducers, 0);
    uint32_t received = 0;
    bool inOrder = true;
    go.store(true);
    while (received < kProducers * kPerProducer && inOrder) {
        VisualNotificationQueue::update();
        while (VisualNotificationQueue::size() != 0) {
            // The popped temporary lives until the end of this statement, and stampOf returns a
            // copy, so no pointer into its data remains.
            Stamp stamp = stampOf(VisualNotificationQueue::pop());
            // The range check comes first because it guards the index. If producer 2 is expected
            // to send 5, then 6 means a lost post and 4 a repeated one; how different producers
            // interleave is not checked.
            if (stamp.producer >= kProducers || stamp.sequence != nextExpected[stamp.producer]) {
                ADD_FAILURE() << "producer " << stamp.producer << " sent " << stamp.sequence;
                inOrder = false;
                // Leaves only the inner loop; inOrder being false ends the outer one.
                break;
            }
            ++nextExpected[stamp.producer];
            ++received;
        }
        std::this_thread::yield();
    }
    // Joining is needed on failure too: destroying a joinable std::thread terminates the process.
    for (auto& producer : producers) producer.join();

    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, kProducers * kPerProducer);
    // With all producers finished nothing new can arrive, so one more update() shows any surplus
    // post.
    VisualNotificationQueue::update();
    EXPECT_EQ(VisualNotificationQueue::size(), 0u) << "nothing left behind, nothing duplicated";
}

}  // namespace
