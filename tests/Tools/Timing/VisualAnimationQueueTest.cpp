/*
 * Checks how the animation queue copies, finds, advances, replaces and removes animations, above
 * all when a callback changes the queue while it is being walked. Tests push animations for an
 * owner identifier, or add them through an asset, then advance the clock and process one frame at
 * a time. A Probe handed to the callbacks as user data logs values and deaths in a journal, whose
 * order shows the order of the calls. The queue and the timing are global state, so the fixture
 * disposes of both after each test.
 */
#include "VisualAnimationQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TestAnimatedAsset.h"
#include "TestClock.h"
#include "VisualAnimation.h"
#include "VisualTiming.h"

using namespace Orbel;
using QuorvaneTest::TestAnimatedAsset;
using QuorvaneTest::TestClock;

namespace {

/// What the callbacks of one animation do and what they saw; the test keeps it alive.
struct Probe {
    // The journal may be null; the callbacks then skip the logging, and only the death count and
    // the armed action remain.
    explicit Probe(std::string name, std::vector<std::string>* journal = nullptr)
        : name(std::move(name)), journal(journal) {}
    std::string name;
    std::vector<std::string>* journal;
    // Needs both a function and the armed flag, so a test can install the action first and choose
    // later when it may fire.
    std::function<void()> onValue;  // runs once, on the first value after arming
    bool armed = false;
    int deaths = 0;
};

// Ignores the value itself: the tests care about who was called and in which order. It also serves
// as the body of the additional action in the removal tests.
void recordValue(double, void* userData) {
    auto* probe = static_cast<Probe*>(userData);
    if (probe->journal) probe->journal->push_back(probe->name);
    if (probe->armed && probe->onValue) {
        // Disarmed before the call, because the action may itself cause values to be applied to
        // the same probe and would otherwise run again from inside itself.
        probe->armed = false;
        probe->onValue();
    }
}

void recordDeath(VisualAnimationComponent*, void* userData) {
    auto* probe = static_cast<Probe*>(userData);
    ++probe->deaths;
    // The suffix tells a death from a value in the same journal, so one comparison covers the
    // order of both.
    if (probe->journal) probe->journal->push_back(probe->name + " died");
}

// Both callbacks keep the address of the probe, so it must outlive the frames in which the
// animation is queued. The copies that the queue makes report to this same probe.
VisualAnimation customAnimation(Probe& probe, uint32_t durationInMilliseconds) {
    VisualAnimation animation(kCustomAnimatedProperty);
    animation.setStartValue(0.0, false);
    animation.setDurationInMilliseconds(durationInMilliseconds);
    animation.setAnimateCallbackFunctionPtr(recordValue, &probe);
    animation.setCallbackToNotifyBeforeDeath(recordDeath, &probe);
    return animation;
}

}  // namespace

class VisualAnimationQueueTest : public ::testing::Test {
protected:
    void TearDown() override {
        VisualAnimationQueue::dispose();
        VisualTiming::dispose();
    }
    // The default of 10 ms is small against the durations used here, so a test can stop in the
    // middle of an animation; 20 ms, for example, last two frames.
    void frame(double milliseconds = 10) {
        clock.tick(milliseconds);
        VisualAnimationQueue::processAnimations();
    }

    TestClock clock{50.0};
};

TEST_F(VisualAnimationQueueTest, PushingTheSameAnimationTwiceQueuesTwoStartedCopies) {
    Probe probe("a");
    VisualAnimation animation = customAnimation(probe, 100);
    VisualItemIdentifier owner;
    std::vector<std::string> journal;
    // Setting the journal after the animation was built still works, since the callbacks read it
    // through the probe at the time of the call.
    probe.journal = &journal;
    VisualAnimationQueue::push(animation, owner);
    VisualAnimationQueue::push(animation, owner);
    EXPECT_EQ(journal.size(), 2u);  // each copy applied its start value when it was started
    VisualAnimationComponent* first = VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(owner, kCustomAnimatedProperty);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isRunning());
    // Stopping the first copy leaves the second running: two copies, not one shared.
    first->stop();
    frame();
    // One death for two copies: only the stopped copy is notified and dropped, and the lookup by
    // owner now finds the other one.
    EXPECT_EQ(probe.deaths, 1);
    VisualAnimationComponent* second = VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(owner, kCustomAnimatedProperty);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isRunning());
    EXPECT_FALSE(animation.isRunning());  // the owner's own animation was never started
}

TEST_F(VisualAnimationQueueTest, LookupsFindTheFirstPushedAndTheIdentifier) {
    VisualItemIdentifier owner;
    VisualAnimation older(kOpacityAnimatedProperty);
    VisualAnimation newer(kOpacityAnimatedProperty);
    VisualAnimation size(kSizeAnimatedProperty);
    VisualAnimationQueue::push(older, owner);
    VisualAnimationQueue::push(size, owner);
    VisualAnimationQueue::push(newer, owner);
    // Two opacity animations share the owner, and the one pushed first wins.
    EXPECT_EQ(VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(owner, kOpacityAnimatedProperty)->getIdentifier(),
              older.getIdentifier());
    EXPECT_EQ(VisualAnimationQueue::getVisualAnimation(newer.getIdentifier())->getIdentifier(), newer.getIdentifier());
    // A newly made identifier equals none of those in the queue, so both kinds of lookup return
    // null instead of some other entry.
    EXPECT_EQ(VisualAnimationQueue::getVisualAnimation(VisualItemIdentifier()), nullptr);
    EXPECT_EQ(VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(VisualItemIdentifier(), kOpacityAnimatedProperty),
              nullptr);

    // A property the owner has no animation of changes nothing.
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(owner, kRotationAnimatedProperty);
    EXPECT_NE(VisualAnimationQueue::getVisualAnimation(older.getIdentifier()), nullptr);
    // Takes out both opacity animations, not just the first that a lookup would find, and leaves
    // the size animation of the same owner.
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(owner, kOpacityAnimatedProperty);
    EXPECT_EQ(VisualAnimationQueue::getVisualAnimation(older.getIdentifier()), nullptr);
    EXPECT_EQ(VisualAnimationQueue::getVisualAnimation(newer.getIdentifier()), nullptr);
    EXPECT_NE(VisualAnimationQueue::getVisualAnimation(size.getIdentifier()), nullptr);
    // Without a property the removal covers whatever the owner still has queued.
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(owner);
    EXPECT_EQ(VisualAnimationQueue::getVisualAnimation(size.getIdentifier()), nullptr);
}

TEST_F(VisualAnimationQueueTest, DeathCallbacksRunAfterEveryComponentOfTheFrameWasApplied) {
    std::vector<std::string> journal;
    Probe shortOne("short", &journal);
    Probe longOne("long", &journal);
    VisualItemIdentifier firstOwner;
    VisualItemIdentifier secondOwner;  // ordered after the first
    VisualAnimationQueue::push(customAnimation(shortOne, 20), firstOwner);
    VisualAnimationQueue::push(customAnimation(longOne, 1000), secondOwner);
    frame();
    // Drops the start values from the two pushes and the values of the first frame, so the journal
    // holds the second frame alone.
    journal.clear();
    frame();  // the short one ends here
    // Notifying during the walk would give "short", "short died", "long" instead. Holding the
    // notifications back lets a death callback change the queue without disturbing the walk.
    EXPECT_EQ(journal, (std::vector<std::string>{"short", "long", "short died"}));
    EXPECT_EQ(VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(firstOwner, kCustomAnimatedProperty), nullptr);
}

TEST_F(VisualAnimationQueueTest, ADeathCallbackMayPushTheNextAnimationOfTheSameOwner) {
    TestAnimatedAsset asset;
    asset.opacity = 0.0;
    // Carries the state through the user data pointer, because the callback is a lambda without
    // captures.
    struct Chain {
        TestAnimatedAsset* asset;
        int deaths = 0;
    } chain{&asset};
    VisualAnimation fadeIn(kOpacityAnimatedProperty);
    fadeIn.setDurationInMilliseconds(50);
    fadeIn.setCallbackToNotifyBeforeDeath(
        [](VisualAnimationComponent*, void* userData) {
            auto* c = static_cast<Chain*>(userData);
            ++c->deaths;
            // This local is gone when the callback returns; the queue runs its own copy. No start
            // value is given, so the fade begins at the opacity the asset has now, which is 1.0.
            VisualAnimation fadeOut(kOpacityAnimatedProperty);
            fadeOut.setStopValue(0.0);
            fadeOut.setDurationInMilliseconds(50);
            c->asset->addAnimation(fadeOut);
        },
        &chain);
    asset.addAnimation(fadeIn);
    // Five frames of 10 ms are exactly the 50 ms of the fade-in, so its death callback runs in the
    // last of them.
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(chain.deaths, 1);
    // The fade-out is queued but has not moved the opacity yet; its time starts with the push.
    EXPECT_EQ(asset.opacity, 1.0);
    VisualAnimationComponent* queued =
        VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(asset.identifier, kOpacityAnimatedProperty);
    ASSERT_NE(queued, nullptr);
    EXPECT_NE(queued->getIdentifier(), fadeIn.getIdentifier());
    // 20 of 50 ms take the opacity from 1.0 down by 0.4.
    frame(20);
    EXPECT_NEAR(asset.opacity, 0.6, 1e-9);
}

TEST_F(VisualAnimationQueueTest, DisposeDropsEverythingWithoutNotifying) {
    Probe probe("p");
    VisualItemIdentifier owner;
    VisualAnimationQueue::push(customAnimation(probe, 100), owner);
    VisualAnimationQueue::dispose();
    EXPECT_EQ(VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(owner, kCustomAnimatedProperty), nullptr);
    // Well past the 100 ms duration: an animation that had survived would end here and count a
    // death.
    frame(200);
    EXPECT_EQ(probe.deaths, 0);
}

// Callbacks that remove animations while the queue is walked: nothing may be deleted under a
// running call (AddressSanitizer watches), removed components never get a death notification,
// and the queue is consistent afterwards.
namespace {

// One way to change the queue from inside a callback, with the state expected after two frames.
struct RemovalCase {
    const char* name;
    // Runs inside the first value callback of "a" in the frame; the assets a and b own the
    // animations "a" (opacity) and "b" (opacity, pushed later under a later owner).
    std::function<void(TestAnimatedAsset& a, TestAnimatedAsset& b)> action;
    // Tells whether the owner has an opacity animation at the end, not whether it is the one it
    // began with: a replacement counts too.
    bool aRemains;
    bool bRemains;
    size_t valuesOfB;  // values "b" applied in the two frames (a copy of b applies one when started)
};

// GoogleTest finds this by argument-dependent lookup and prints the name of a failing case instead
// of its raw bytes, so it must stay in the namespace of RemovalCase.
void PrintTo(const RemovalCase& removal, std::ostream* out) { *out << removal.name; }

class VisualAnimationQueueRemovalTest : public VisualAnimationQueueTest,
                                        public ::testing::WithParamInterface<RemovalCase> {};

}  // namespace

TEST_P(VisualAnimationQueueRemovalTest, IsSafeFromInsideACallback) {
    const RemovalCase& removal = GetParam();
    TestAnimatedAsset a;
    TestAnimatedAsset b;
    std::vector<std::string> journal;
    Probe probeA("a", &journal);
    Probe probeB("b", &journal);
    // The probes are attached after addAnimation(), so the start values are missing from the
    // journal and an undisturbed "b" logs two values, one for each frame.
    for (auto [asset, probe] : {std::pair{&a, &probeA}, std::pair{&b, &probeB}}) {
        VisualAnimation animation(kOpacityAnimatedProperty);
        animation.setStartValue(0.0, false);
        animation.setDurationInMilliseconds(1000);
        asset->addAnimation(animation);
        // The queue's copy reports to the probe too: the asset bound its own value callback, so
        // the probe listens through the additional action that follows every value.
        VisualAnimationComponent* queued =
            VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(asset->identifier, kOpacityAnimatedProperty);
        queued->setCallbackToPerformAnyAdditionalAction(
            [](VisualAnimationComponent*, void* userData) { recordValue(0.0, userData); }, probe);
        queued->setCallbackToNotifyBeforeDeath(recordDeath, probe);
    }
    probeA.onValue = [&] { removal.action(a, b); };
    // Armed once both animations are queued, so the action runs in the first frame, while the
    // queue is calling into "a" and has not yet reached "b".
    probeA.armed = true;

    // The first frame runs the removal; the second walks the queue again to show that it was left
    // in order.
    frame();
    frame();
    EXPECT_EQ(VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(a.identifier, kOpacityAnimatedProperty) != nullptr,
              removal.aRemains);
    EXPECT_EQ(VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(b.identifier, kOpacityAnimatedProperty) != nullptr,
              removal.bRemains);
    // Only 20 of the 1000 ms have passed, so no animation can have ended by itself; a death
    // counted here would come from a removal.
    EXPECT_EQ(probeA.deaths + probeB.deaths, 0);
    // A removed "b" was not applied any more in the frame it was removed.
    EXPECT_EQ(static_cast<size_t>(std::count(journal.begin(), journal.end(), "b")), removal.valuesOfB);
}

// The last argument builds the test names from the case names, which therefore must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Removals, VisualAnimationQueueRemovalTest,
    ::testing::Values(
        RemovalCase{"itself", [](TestAnimatedAsset& a, TestAnimatedAsset&) {
                        // Removes the very animation whose callback is running. A lookup must miss
                        // it at once, even though the object has to outlive the call.
                        VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(a.identifier);
                        EXPECT_EQ(VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(
                                      a.identifier, kOpacityAnimatedProperty),
                                  nullptr);
                    }, false, true, 2},
        RemovalCase{"aLaterOne", [](TestAnimatedAsset&, TestAnimatedAsset& b) {
                        // The walk has not come to "b" yet, so it must be skipped in this same
                        // frame and logs nothing.
                        VisualAnimationQueue::removeVisualAnimationsOfAsset(&b);
                    }, true, false, 0},
        RemovalCase{"itselfByANewFadeOfTheSameProperty", [](TestAnimatedAsset& a, TestAnimatedAsset&) {
                        VisualAnimation replacement(kOpacityAnimatedProperty);
                        replacement.setStopValue(0.0);
                        a.addAnimation(replacement);
                        // Found at once, not the one it replaced.
                        VisualAnimationComponent* found = VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(
                            a.identifier, kOpacityAnimatedProperty);
                        // A fatal assertion leaves only this lambda; the body of the test goes on
                        // and checks its own expectations.
                        ASSERT_NE(found, nullptr);
                        EXPECT_EQ(found->getIdentifier(), replacement.getIdentifier());
                    }, true, true, 2},
        RemovalCase{"everything", [](TestAnimatedAsset&, TestAnimatedAsset&) { VisualAnimationQueue::dispose(); },
                    false, false, 0},
        RemovalCase{"byDestroyingTheOtherAssetsCopy", [](TestAnimatedAsset&, TestAnimatedAsset& b) {
                        // The copy's fade reports to the same probe and logs one value when it
                        // starts, which with the two frames of "b" makes three. The closing brace
                        // destroys the copy, and its fade goes with it while the callback of "a"
                        // is still running.
                        TestAnimatedAsset copy(b);  // a new owner with its own copy of b's fade
                    }, true, true, 3}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

TEST_F(VisualAnimationQueueTest, AnAssetCopyIsADistinctOwnerOfItsAnimations) {
    TestAnimatedAsset original;
    original.opacity = 0.0;
    VisualAnimation fadeIn(kOpacityAnimatedProperty);
    fadeIn.setDurationInMilliseconds(1000);
    original.addAnimation(fadeIn);
    frame(200);

    TestAnimatedAsset copy(original);
    EXPECT_NE(copy.identifier, original.identifier);
    VisualAnimationComponent* originalFade =
        VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(original.identifier, kOpacityAnimatedProperty);
    VisualAnimationComponent* copyFade =
        VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(copy.identifier, kOpacityAnimatedProperty);
    ASSERT_NE(originalFade, nullptr);
    ASSERT_NE(copyFade, nullptr);
    // The copied fade must be bound to the new asset, or it would go on driving the original.
    EXPECT_EQ(copyFade->getEnclosingAsset(), &copy);
    frame(100);
    // The original went from 0.2 after 200 ms to 0.3 after 300 ms, as if it had not been copied.
    EXPECT_NEAR(original.opacity, 0.3, 1e-9);
    EXPECT_NEAR(copy.opacity, 0.3, 1e-9);  // continues from the copied opacity

    // Fading the copy out leaves the original's fade-in alone.
    VisualAnimation fadeOut(kOpacityAnimatedProperty);
    fadeOut.setStopValue(0.0);
    fadeOut.setDurationInMilliseconds(300);
    // Replaces the copied fade-in and starts from the current 0.3, so 100 of 300 ms bring it to
    // 0.2.
    copy.addAnimation(fadeOut);
    frame(100);
    EXPECT_NEAR(original.opacity, 0.4, 1e-9);
    EXPECT_NEAR(copy.opacity, 0.2, 1e-9);

    // So does removing, and destroying, the copy.
    { TestAnimatedAsset doomed(original); }
    VisualAnimationQueue::removeVisualAnimationsWithOwnerIdentifier(copy.identifier);
    frame(100);
    EXPECT_NEAR(original.opacity, 0.5, 1e-9);
    // Removing an animation leaves the property where it stood; it does not jump to the stop
    // value.
    EXPECT_NEAR(copy.opacity, 0.2, 1e-9);
}

TEST_F(VisualAnimationQueueTest, AFinishedAnimationIsNotCopiedToANewAsset) {
    TestAnimatedAsset original;
    Probe probe("p");
    VisualAnimation animation(kOpacityAnimatedProperty);
    animation.setCallbackToNotifyBeforeDeath(recordDeath, &probe);
    original.addAnimation(animation);
    // A stopped animation stays in the queue until the next frame, so the asset is copied while
    // the finished one is still there.
    VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(original.identifier, kOpacityAnimatedProperty)->stop();
    TestAnimatedAsset copy(original);
    frame();
    // Had the finished animation been copied along, its copy would have reported to the same probe
    // and made this two.
    EXPECT_EQ(probe.deaths, 1);
    EXPECT_EQ(VisualAnimationQueue::getFirstVisualAnimationWithOwnerIdentifier(copy.identifier, kOpacityAnimatedProperty), nullptr);
}
