/*
 * Checks that a cluster runs its members side by side and ends with the last of them. Each test
 * fills a cluster, hands it to VisualAnimationQueue directly or through an asset, and then steps a
 * test clock and the queue together. Custom members append their values to vectors, so whole
 * histories can be compared, while the asset test reads the animated fields. The queue works on
 * copies that keep the identifier of the original, which is how a test finds its cluster again.
 */
#include "VisualAnimationCluster.h"

#include <gtest/gtest.h>

#include <vector>

#include "TestAnimatedAsset.h"
#include "TestClock.h"
#include "VisualAnimation.h"
#include "VisualAnimationQueue.h"
#include "VisualTiming.h"

using namespace Orbel;
using QuorvaneTest::TestAnimatedAsset;
using QuorvaneTest::TestClock;

namespace {

void countCall(VisualAnimationComponent*, void* counter) { ++*static_cast<int*>(counter); }

void recordValue(double value, void* values) { static_cast<std::vector<double>*>(values)->push_back(value); }

// The animation keeps a pointer to the vector, so the vector must outlive the frames that are
// processed. No stop value is set: the tests rely on the default of 1.0, so 300 ms into a 400 ms
// animation gives 0.75.
VisualAnimation rising(std::vector<double>& values, uint32_t durationInMilliseconds) {
    VisualAnimation animation(kCustomAnimatedProperty);
    animation.setStartValue(0.0, false);
    animation.setDurationInMilliseconds(durationInMilliseconds);
    animation.setAnimateCallbackFunctionPtr(recordValue, &values);
    return animation;
}

}  // namespace

class VisualAnimationClusterTest : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the clock still exists while the queue
    // and the timing are disposed of.
    void TearDown() override {
        VisualAnimationQueue::dispose();
        VisualTiming::dispose();
    }
    // The clock ticks before the queue is processed, so the first frame after a push already sees
    // the time elapsed.
    void frames(int count, double milliseconds = 100) {
        for (int i = 0; i < count; ++i) {
            clock.tick(milliseconds);
            VisualAnimationQueue::processAnimations();
        }
    }

    TestClock clock{100.0};
};

TEST_F(VisualAnimationClusterTest, RunsAllMembersAtOnceAndDiesAfterTheLongest) {
    std::vector<double> shortest, middle, longest;
    int deaths = 0;
    int additionalActions = 0;
    VisualAnimationCluster cluster;
    cluster.add(rising(shortest, 100));
    cluster.add(rising(middle, 200));
    cluster.add(rising(longest, 400));
    cluster.setCallbackToNotifyBeforeDeath(countCall, &deaths);
    cluster.setCallbackToPerformAnyAdditionalAction(countCall, &additionalActions);
    VisualItemIdentifier owner;
    VisualAnimationQueue::push(cluster, owner);
    EXPECT_EQ(shortest, std::vector<double>{0.0});
    EXPECT_EQ(longest, std::vector<double>{0.0});

    frames(3);
    // An ended member keeps its end value and is applied no more.
    EXPECT_EQ(shortest, (std::vector<double>{0.0, 1.0}));
    // With 200 ms the middle member applied 0.0 at the push, then 0.5 and 1.0, hence three values.
    EXPECT_EQ(middle.back(), 1.0);
    EXPECT_EQ(middle.size(), 3u);
    EXPECT_NEAR(longest.back(), 0.75, 1e-9);
    EXPECT_EQ(deaths, 0);
    frames(1);
    EXPECT_EQ(longest.back(), 1.0);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(VisualAnimationQueue::getVisualAnimation(cluster.getIdentifier()), nullptr);
    EXPECT_EQ(additionalActions, 3);  // after every frame it was applied in
}

TEST_F(VisualAnimationClusterTest, DrivesEachPropertyOfItsAssetAndIsFoundAsTheAssetsAnimation) {
    TestAnimatedAsset asset;
    asset.opacity = 0.3;  // a running fade of the asset is replaced by the cluster's
    VisualAnimation oldFade(kOpacityAnimatedProperty);
    oldFade.setStopValue(0.0);
    asset.addAnimation(oldFade);

    VisualAnimation grow(kSizeAnimatedProperty);
    grow.setStartValue(0.0, false);
    grow.setStopValue(2.0);
    grow.setDurationInMilliseconds(1000);
    VisualAnimation fadeAway(kOpacityAnimatedProperty);
    fadeAway.setStartValue(1.0, false);
    fadeAway.setStopValue(0.0);
    fadeAway.setDurationInMilliseconds(1000);
    VisualAnimationCluster cluster;
    cluster.add(grow);
    cluster.add(fadeAway);
    asset.addAnimation(cluster);

    EXPECT_EQ(VisualAnimationQueue::getVisualAnimation(oldFade.getIdentifier()), nullptr);
    EXPECT_NE(VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(asset.identifier,
                                                                                kUndefinedAnimatedProperty),
              nullptr);
    // Half of the 1000 ms: the size is halfway from 0.0 to 2.0 and the opacity halfway from 1.0 to
    // 0.0.
    frames(5);
    EXPECT_NEAR(asset.scaleFactor, 1.0, 1e-9);
    EXPECT_NEAR(asset.opacity, 0.5, 1e-9);
    frames(5);
    EXPECT_DOUBLE_EQ(asset.scaleFactor, 2.0);
    EXPECT_DOUBLE_EQ(asset.opacity, 0.0);
    EXPECT_EQ(VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(asset.identifier,
                                                                                kUndefinedAnimatedProperty),
              nullptr);
}

TEST_F(VisualAnimationClusterTest, AWaitingMemberAppliesNothingUntilItsDelayIsOver) {
    std::vector<double> now, later;
    VisualAnimationCluster cluster;
    cluster.add(rising(now, 400));
    VisualAnimation delayed = rising(later, 100);
    delayed.setStartDelayInMilliseconds(150);
    cluster.add(delayed);
    VisualItemIdentifier owner;
    VisualAnimationQueue::push(cluster, owner);
    frames(1);
    EXPECT_TRUE(later.empty());
    // At 200 ms the delay of 150 ms is over and the member starts at 0.0. Its duration counts from
    // this frame; counted from the end of the delay, the value would be 0.5 here.
    frames(1);
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.back(), 0.0);
    frames(1);
    EXPECT_EQ(later.back(), 1.0);
    // The cluster stays queued at 300 ms because its other member runs until 400 ms.
    EXPECT_NE(VisualAnimationQueue::getVisualAnimation(cluster.getIdentifier()), nullptr);
}
