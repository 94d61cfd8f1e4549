/*
 * Checks that a sequence runs its members one after another, starting each in the frame in which
 * the one before it ends, and that it dies once after the last. Tests build sequences from custom
 * steps, whose values land in a Track, or from opacity fades on an asset, then advance the clock
 * and the queue in frames of 100 ms. Further cases cover delays, empty members, stopping, lookup
 * of members and nesting with clusters. The queue and the timing are global and are disposed of
 * after each test.
 */
#include "VisualAnimationSequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestAnimatedAsset.h"
#include "TestClock.h"
#include "VisualAnimation.h"
#include "VisualAnimationCluster.h"
#include "VisualAnimationQueue.h"
#include "VisualTiming.h"

using namespace Orbel;
using QuorvaneTest::TestAnimatedAsset;
using QuorvaneTest::TestClock;

namespace {

void countDeath(VisualAnimationComponent*, void* counter) { ++*static_cast<int*>(counter); }

/// Values one custom animation applied, in order.
struct Track {
    std::vector<double> values;
};

void recordValue(double value, void* track) { static_cast<Track*>(track)->values.push_back(value); }

// The track is kept by address and must outlive the frames. An empty track means that the member
// has not started, since starting alone already applies 0.0.
VisualAnimation step(Track& track, uint32_t durationInMilliseconds, uint32_t delayInMilliseconds = 0) {
    VisualAnimation animation(kCustomAnimatedProperty);
    animation.setStartValue(0.0, false);
    animation.setStopValue(1.0);
    animation.setDurationInMilliseconds(durationInMilliseconds);
    animation.setStartDelayInMilliseconds(delayInMilliseconds);
    animation.setAnimateCallbackFunctionPtr(recordValue, &track);
    return animation;
}

// Both ends are set, so the result does not depend on the asset's opacity at the time the fade
// starts.
VisualAnimation fade(double from, double to, uint32_t durationInMilliseconds) {
    VisualAnimation animation(kOpacityAnimatedProperty);
    animation.setStartValue(from, false);
    animation.setStopValue(to);
    animation.setDurationInMilliseconds(durationInMilliseconds);
    return animation;
}

}  // namespace

class VisualAnimationSequenceTest : public ::testing::Test {
protected:
    // Disposing of the global queue here keeps an unfinished sequence from running on into the
    // next test.
    void TearDown() override {
        VisualAnimationQueue::dispose();
        VisualTiming::dispose();
    }
    void frames(int count, double milliseconds = 100) {
        for (int i = 0; i < count; ++i) {
            clock.tick(milliseconds);
            VisualAnimationQueue::processAnimations();
        }
    }
    // A sequence of several members reports the undefined property, so it is looked up by that and
    // not by the property of the member now running.
    static bool isQueued(const VisualItemIdentifier& owner) {
        return VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(owner, kUndefinedAnimatedProperty) !=
               nullptr;
    }

    TestClock clock{100.0};
};

TEST_F(VisualAnimationSequenceTest, FadesInThenOutAndDiesOnceAfterTheLastMember) {
    TestAnimatedAsset asset;
    asset.opacity = 0.0;
    int deaths = 0;
    VisualAnimationSequence sequence;
    sequence.add(fade(0.0, 1.0, 1000));
    sequence.add(fade(1.0, 0.0, 1000));
    sequence.setCallbackToNotifyBeforeDeath(countDeath, &deaths);
    EXPECT_EQ(sequence.getAnimatedProperty(), kUndefinedAnimatedProperty);
    asset.addAnimation(sequence);
    // Asks the caller's own object, not the queued copy: addAnimation() binds that one to the
    // asset too.
    EXPECT_EQ(sequence.getEnclosingAsset(), &asset);

    frames(5);
    EXPECT_NEAR(asset.opacity, 0.5, 1e-9);
    frames(5);  // the fade-in ends; the fade-out starts in the same frame at its start value
    EXPECT_DOUBLE_EQ(asset.opacity, 1.0);
    frames(5);
    EXPECT_NEAR(asset.opacity, 0.5, 1e-9);
    EXPECT_TRUE(isQueued(asset.identifier));
    EXPECT_EQ(deaths, 0);
    frames(5);
    EXPECT_DOUBLE_EQ(asset.opacity, 0.0);
    EXPECT_FALSE(isQueued(asset.identifier));
    EXPECT_EQ(deaths, 1);
    // More frames after the end show that the notification is not repeated.
    frames(5);
    EXPECT_EQ(deaths, 1);
}

// Copies of one sequence share its identifier. A member that looked its sequence up by that
// identifier would move the first copy on twice and leave the second stuck for ever.
TEST_F(VisualAnimationSequenceTest, TwoQueuedCopiesOfOneSequenceEachRunThrough) {
    TestAnimatedAsset first;
    TestAnimatedAsset second;
    int deaths = 0;
    VisualAnimationSequence sequence;
    sequence.add(fade(0.0, 1.0, 300));
    sequence.add(fade(1.0, 0.2, 300));
    sequence.setCallbackToNotifyBeforeDeath(countDeath, &deaths);
    first.addAnimation(sequence);
    second.addAnimation(sequence);

    // 300 ms end the first member of both copies. Each copy has to move itself on to the second
    // fade, which starts at 1.0.
    frames(3);
    EXPECT_DOUBLE_EQ(first.opacity, 1.0);
    EXPECT_DOUBLE_EQ(second.opacity, 1.0);
    frames(3);
    EXPECT_DOUBLE_EQ(first.opacity, 0.2);
    EXPECT_DOUBLE_EQ(second.opacity, 0.2);
    EXPECT_FALSE(isQueued(first.identifier));
    EXPECT_FALSE(isQueued(second.identifier));
    // Both copies carry the same callback and counter, so one death each adds up to two.
    EXPECT_EQ(deaths, 2);
}

TEST_F(VisualAnimationSequenceTest, AMemberWithAStartDelayWaitsAfterThePreviousOneEnded) {
    Track first;
    Track delayed;
    VisualAnimationSequence sequence;
    sequence.add(step(first, 200));
    sequence.add(step(delayed, 200, 500));
    VisualItemIdentifier owner;
    VisualAnimationQueue::push(sequence, owner);

    frames(2);  // the first member ends at 200 ms
    EXPECT_EQ(first.values.back(), 1.0);
    frames(5);  // 500 ms of waiting: nothing applied yet
    EXPECT_TRUE(delayed.values.empty());
    frames(1);  // strictly more than the delay: it starts at its start value
    ASSERT_FALSE(delayed.values.empty());
    EXPECT_EQ(delayed.values.back(), 0.0);
    // The delayed member started at 800 ms, one frame after its delay ran out at 700 ms. Its 200
    // ms count from that start, so 900 ms is the halfway point.
    frames(1);
    EXPECT_NEAR(delayed.values.back(), 0.5, 1e-9);
    frames(1);
    EXPECT_FALSE(isQueued(owner));
}

TEST_F(VisualAnimationSequenceTest, EmptyMembersAndEmptySequencesEndAtOnce) {
    VisualItemIdentifier owner;
    int deaths = 0;
    VisualAnimationSequence empty;
    empty.setCallbackToNotifyBeforeDeath(countDeath, &deaths);
    // With nothing to run, the sequence still goes through the queue: the next frame removes it
    // and notifies as usual.
    VisualAnimationQueue::push(empty, owner);
    frames(1);
    EXPECT_FALSE(isQueued(owner));
    EXPECT_EQ(deaths, 1);

    // An empty member is passed over instead of holding the sequence up.
    Track track;
    VisualAnimationSequence withEmptyMember;
    withEmptyMember.add(VisualAnimationCluster());
    withEmptyMember.add(step(track, 100));
    VisualAnimationQueue::push(withEmptyMember, owner);
    // The empty cluster is passed within the push itself, so the step has applied its start value
    // before any frame ran.
    ASSERT_EQ(track.values.size(), 1u);
    frames(1);
    EXPECT_FALSE(isQueued(owner));
}

TEST_F(VisualAnimationSequenceTest, StoppingEndsItWithoutStartingTheMembersThatWait) {
    Track first;
    Track later;
    int deaths = 0;
    VisualAnimationSequence sequence;
    sequence.add(step(first, 1000));
    sequence.add(step(later, 1000));
    sequence.setCallbackToNotifyBeforeDeath(countDeath, &deaths);
    VisualItemIdentifier owner;
    VisualAnimationQueue::push(sequence, owner);
    frames(2);
    // The copy in the queue must be stopped, not the local sequence, which was never started. Both
    // share one identifier, so the lookup finds the copy.
    VisualAnimationComponent* queued = VisualAnimationQueue::getVisualAnimation(sequence.getIdentifier());
    ASSERT_NE(queued, nullptr);
    queued->stop();
    // Stopping marks the sequence at once, but the removal and the death notification wait for the
    // next frame.
    EXPECT_TRUE(queued->isReadyToDie());
    frames(1);
    EXPECT_TRUE(later.values.empty());
    EXPECT_EQ(deaths, 1);
}

TEST_F(VisualAnimationSequenceTest, FindsItsMembersAndReportsTheOnlyMembersProperty) {
    VisualAnimationSequence single;
    VisualAnimation opacity = fade(0.0, 1.0, 100);
    single.add(opacity);
    EXPECT_EQ(single.getAnimatedProperty(), kOpacityAnimatedProperty);
    // With a second member the sequence gives up the property, although both members fade the
    // opacity.
    single.add(fade(1.0, 0.0, 100));
    EXPECT_EQ(single.getAnimatedProperty(), kUndefinedAnimatedProperty);

    VisualAnimationSequence outer;
    outer.add(single);
    VisualItemIdentifier owner;
    VisualAnimationQueue::push(outer, owner);
    // The lookup goes down two levels, from outer through single to the fade. The fade is running
    // already because the first member of each sequence starts with the push.
    VisualAnimationComponent* member = VisualAnimationQueue::getVisualAnimation(opacity.getIdentifier());
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->getAnimatedProperty(), kOpacityAnimatedProperty);
    EXPECT_TRUE(member->isRunning());
    EXPECT_NE(member, &opacity);  // the queue's own copy, not the caller's
    // A collection is found by its own identifier as well, not just by those of its members.
    EXPECT_EQ(VisualAnimationQueue::getVisualAnimation(outer.getIdentifier())->getIdentifier(), outer.getIdentifier());
}

// A sequence inside a cluster and a cluster inside a sequence pass their ends up exactly once.
TEST_F(VisualAnimationSequenceTest, NestedCollectionsEndWithTheirLastMember) {
    Track a, b, c, d;
    // The inner sequence takes 200 ms and its neighbour in the cluster 300 ms, so the cluster ends
    // at 300 ms and the last step runs from there to 400 ms.
    VisualAnimationSequence inner;
    inner.add(step(a, 100));
    inner.add(step(b, 100));
    VisualAnimationCluster cluster;
    cluster.add(inner);
    cluster.add(step(c, 300));
    VisualAnimationSequence outer;
    outer.add(cluster);
    outer.add(step(d, 100));
    VisualItemIdentifier owner;
    VisualAnimationQueue::push(outer, owner);

    frames(2);
    EXPECT_EQ(b.values.back(), 1.0);
    EXPECT_TRUE(d.values.empty());  // the cluster still waits for its longest member
    frames(1);
    ASSERT_FALSE(d.values.empty());  // started in the frame the cluster ended
    EXPECT_EQ(d.values.back(), 0.0);
    // The last step ends at 400 ms and takes the outer sequence with it in the same frame.
    frames(1);
    EXPECT_FALSE(isQueued(owner));
    EXPECT_EQ(d.values.back(), 1.0);
}
