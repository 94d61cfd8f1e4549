/*
 * Checks how the static VisualStageControl draws its actors, passes notifications to observers and
 * finds actors by name, and what the base actor and the customization keys do by default.
 * Recording actors write each call into one shared journal, whose order the tests compare. The
 * stage owns the actors added to it and deletes them in dispose(), so tests add them with new and
 * never delete them. Stage, queue and player state outlive a single test unless TearDown()
 * disposes of them.
 */
#include "VisualStageControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GraphicsSanitizerSupport.h"
#include "LogCapture.h"
#include "OffscreenGraphics.h"
#include "VisualActor.h"
#include "VisualCustomization.h"
#include "VisualNotificationQueue.h"
#include "VisualPlayerState.h"

using namespace Orbel;

namespace {

// Shared by all recording actors, so that the order of calls across actors can be seen. SetUp()
// empties it for each test.
std::vector<std::string> journal;

class RecordingActor : public VisualActor {
public:
    explicit RecordingActor(const char* name) { setName(name); }
    void show(const VisualPlayerState&) override { journal.push_back(std::string("show ") + getName()); }
    void handleNotification(VisualNotification& notification) override {
        journal.push_back(std::string(getName()) + " got " + std::to_string(notification.getKey()));
    }
};

}  // namespace

class VisualStageControlTest : public ::testing::Test {
protected:
    void SetUp() override { journal.clear(); }
    void TearDown() override {
        VisualStageControl::dispose();
        VisualNotificationQueue::dispose();
        VisualPlayerState::dispose();
    }
};

// kVisActOff does not keep an actor from being shown; only kVisActNoShow does.
TEST_F(VisualStageControlTest, OnlyActorsInNoShowAreSkippedAndTheRestDrawInOrder) {
    QuorvaneTest::OffscreenGraphics canvas(16, 16);  // the stage draws with the context current
    ASSERT_TRUE(canvas.isReady());
    auto* off = new RecordingActor("OFF");
    off->setState(kVisActOff);
    auto* hidden = new RecordingActor("HIDDEN");
    hidden->setState(kVisActNoShow);
    VisualStageControl::addEnsembleMember(off);
    VisualStageControl::addEnsembleMember(hidden);
    VisualStageControl::addEnsembleMember(new RecordingActor("ON"));
    VisualStageControl::doEnsembleShow(*VisualPlayerState::getInstance());
    EXPECT_EQ(journal, (std::vector<std::string>{"show OFF", "show ON"}));
    // The canvas is destroyed when this body ends, before TearDown() runs. The second dispose()
    // there finds the stage already gone.
    VisualStageControl::dispose();  // the actors go while the context is still current
}

// The registration order is the reverse of the order on the stage, so the journal shows which of
// them counts. Dispatching calls the observers before it returns, without the queue. The 9 is the
// numeric value of kCanvasReshapeEvt and has to follow any renumbering of the keys.
TEST_F(VisualStageControlTest, ObserversOfAKeyAreCalledInRegistrationOrderAndOthersNot) {
    auto* first = new RecordingActor("FIRST");
    auto* second = new RecordingActor("SECOND");
    VisualStageControl::addEnsembleMember(first);
    VisualStageControl::addEnsembleMember(second);
    VisualNotification::registerNotification(second, kCanvasReshapeEvt);
    VisualNotification::registerNotification(first, kCanvasReshapeEvt);
    VisualNotification::registerNotification(first, kBeatImpulseEvt);

    VisualNotification reshape;
    reshape.setKey(kCanvasReshapeEvt);
    VisualStageControl::dispatchNotification(reshape);
    VisualNotification unobserved;
    unobserved.setKey(kShowLyricsMsg);
    VisualStageControl::dispatchNotification(unobserved);

    EXPECT_EQ(journal, (std::vector<std::string>{"SECOND got 9", "FIRST got 9"}));
}

TEST_F(VisualStageControlTest, LookUpByExactNameAndAFreshStageAfterDispose) {
    VisualStageControl::addEnsembleMember(new RecordingActor("RECORDER"));
    EXPECT_NE(VisualStageControl::getVisualActorByName("RECORDER"), nullptr);
    // A mere prefix of a name must not match.
    EXPECT_EQ(VisualStageControl::getVisualActorByName("RECORD"), nullptr);
    VisualStageControl::dispose();
    EXPECT_EQ(VisualStageControl::getVisualActorByName("RECORDER"), nullptr);
}

TEST_F(VisualStageControlTest, TheBaseActorLogsWhatItIsNotMadeToHandle) {
    // Never added to the stage, so it lives on the stack and the copy needs an owner of its own.
    VisualActor plain;
    VisualNotification notification;
    notification.setKey(kBeatImpulseEvt);
    QuorvaneTest::LogCapture log;
    plain.handleNotification(notification);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"VisualActor::handleNotification: UNKNOWN -- kBeatImpulseEvt"});
    std::unique_ptr<VisualActor> copy(plain.clone());
    EXPECT_STREQ(copy->getName(), "UNKNOWN");
    EXPECT_EQ(copy->getState(), kVisActOn);
}

TEST_F(VisualStageControlTest, UpdateKeysDoNothingWhileNoUpdateNoticeIsUp) {
    EXPECT_FALSE(VisualCustomization::handleKeyPressed('d'));
    EXPECT_FALSE(VisualCustomization::handleKeyPressed('i'));
}
