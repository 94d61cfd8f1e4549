/*
 * Checks what a notification owns: its data block and its object are copied in and copied again
 * with the notification, while the plain pointer is only carried along. TextObject counts its live
 * instances, and the fixture expects that count to be back at 0 after each test, once the queue
 * has been disposed. Further tests cover refused input, posts that must not follow later changes
 * by the sender, and the text form of keys.
 */
#include "VisualNotification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "LogCapture.h"
#include "VisualNotificationQueue.h"

using namespace Orbel;

namespace {

/// A small object with content of its own, counting live instances so that ownership faults show.
class TextObject : public VisualObject {
public:
    explicit TextObject(std::string aText) : text(std::move(aText)) { ++alive; }
    // Written out because an implicit copy constructor would not raise the counter, and the
    // destructor would then drive it below zero.
    TextObject(const TextObject& other) : VisualObject(other), text(other.text) { ++alive; }
    ~TextObject() override { --alive; }
    // Lets code that knows only VisualObject copy the full derived object; the caller owns the
    // result.
    TextObject* clone() const override { return new TextObject(*this); }

    std::string text;
    static int alive;
};

int TextObject::alive = 0;

const TextObject* textObjectOf(const VisualNotification& notification) {
    // Gives null for a notification without an object as well as for an object of another type, so
    // tests assert on it before reading the text.
    return dynamic_cast<const TextObject*>(notification.getObject());
}

std::string dataOf(const VisualNotification& notification) {
    uint32_t size = 0;
    const void* bytes = notification.getData(size);
    // The size is needed because the block has no terminator. A missing block gives an empty
    // string.
    return bytes ? std::string(static_cast<const char*>(bytes), size) : std::string();
}

class VisualNotificationTest : public ::testing::Test {
protected:
    void SetUp() override { TextObject::alive = 0; }
    void TearDown() override {
        // Must come before the count is checked, since notifications still in the queue own
        // objects of their own.
        VisualNotificationQueue::dispose();
        EXPECT_EQ(TextObject::alive, 0) << "an owned object leaked or was deleted twice";
    }

    static VisualNotification makeFull(const char* text, void* pointer) {
        VisualNotification notification(VisualItemIdentifier("VisualNotificationTest.item"));
        notification.setKey(kCoverArtEffectMsg);
        // strlen leaves out the terminator, so "cuboid" is stored as 6 bytes.
        notification.setData(text, static_cast<uint32_t>(std::strlen(text)));
        // The temporary is destroyed at the end of this statement, so one live object per full
        // notification remains: the notification's own copy.
        notification.setObject(TextObject(text));
        notification.setPointer(pointer);
        return notification;
    }
};

TEST_F(VisualNotificationTest, FreshNotificationIsEmptyWithNewIdentity) {
    VisualNotification first;
    VisualNotification second;
    // Starts at a value other than 0 to show that getData writes the size even when there is no
    // block.
    uint32_t size = 99;
    EXPECT_EQ(first.getKey(), kNoNotificationKey);
    EXPECT_EQ(first.getData(size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(first.getObject(), nullptr);
    EXPECT_EQ(first.getPointer(), nullptr);
    EXPECT_NE(first.getIdentifier(), second.getIdentifier());

    VisualItemIdentifier identifier("VisualNotificationTest.given");
    EXPECT_EQ(VisualNotification(identifier).getIdentifier(), identifier);
}

// Every way of copying must give the copy its own block and its own object with the same content,
// share the (unowned) pointer, and leave the original whole when the copy goes away.
TEST_F(VisualNotificationTest, CopiesOwnTheirBlockAndObject) {
    int target = 0;
    const VisualNotification original = makeFull("cuboid", &target);

    using CopyMaker = std::unique_ptr<VisualNotification> (*)(const VisualNotification&);
    // The lambdas capture nothing and so convert to plain function pointers, which lets one loop
    // run the same checks on each way of copying.
    const struct {
        const char* how;
        CopyMaker make;
    } cases[] = {
        {"copy constructor", [](const VisualNotification& n) { return std::make_unique<VisualNotification>(n); }},
        {"assignment over a full notification",
         [](const VisualNotification& n) {
             auto copy = std::make_unique<VisualNotification>();
             // The target is filled first so that the assignment has something to release; an old
             // object left behind would make the live count 3, not the expected 2.
             copy->setData("old", 3);
             copy->setObject(TextObject("old"));
             *copy = n;
             return copy;
         }},
        {"clone", [](const VisualNotification& n) { return std::unique_ptr<VisualNotification>(n.clone()); }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        auto copy = c.make(original);
        EXPECT_EQ(copy->getKey(), kCoverArtEffectMsg);
        EXPECT_EQ(copy->getIdentifier(), original.getIdentifier());
        EXPECT_EQ(copy->getPointer(), &target);
        EXPECT_EQ(dataOf(*copy), "cuboid");
        uint32_t size = 0;
        // Equal content at different addresses shows a deep copy. With a shared block, both
        // notifications would release the same memory.
        EXPECT_NE(copy->getData(size), original.getData(size));
        ASSERT_NE(textObjectOf(*copy), nullptr);
        EXPECT_NE(textObjectOf(*copy), textObjectOf(original));
        EXPECT_EQ(textObjectOf(*copy)->text, "cuboid");
        // One object in the original and one in the copy; temporaries made on the way must be
        // gone.
        EXPECT_EQ(TextObject::alive, 2);

        // Destroying the copy must take its own object only: the count falls from 2 to 1, and the
        // original is read again to show it is intact.
        copy.reset();
        EXPECT_EQ(TextObject::alive, 1);
        ASSERT_NE(textObjectOf(original), nullptr);
        EXPECT_EQ(textObjectOf(original)->text, "cuboid");
        EXPECT_EQ(dataOf(original), "cuboid");
    }
    EXPECT_EQ(target, 0) << "the pointer is never followed";
}

TEST_F(VisualNotificationTest, SelfAssignmentAndResettingFromOwnContentsKeepTheContent) {
    VisualNotification notification = makeFull("plasma", nullptr);
    VisualNotification& alias = notification;
    // Source and target are the same object here, so an assignment that released its old content
    // first would have nothing left to copy.
    notification = alias;

    uint32_t size = 0;
    const void* ownBlock = notification.getData(size);
    // The bytes passed in are the very block being replaced, so the new copy must be made before
    // the old block is released. The same holds for the object on the next line.
    notification.setData(ownBlock, size);
    notification.setObject(*notification.getObject());

    EXPECT_EQ(dataOf(notification), "plasma");
    ASSERT_NE(textObjectOf(notification), nullptr);
    EXPECT_EQ(textObjectOf(notification)->text, "plasma");
    EXPECT_EQ(TextObject::alive, 1);
}

TEST_F(VisualNotificationTest, SecondSetDataAndSetObjectReplaceTheFirst) {
    VisualNotification notification;
    notification.setData("first block", 11);
    // Shorter than the first block, so a size left at 11 would show up in the comparison.
    notification.setData("2nd", 3);
    EXPECT_EQ(dataOf(notification), "2nd");

    notification.setObject(TextObject("first"));
    notification.setObject(TextObject("second"));
    EXPECT_EQ(textObjectOf(notification)->text, "second");
    EXPECT_EQ(TextObject::alive, 1);
}

TEST_F(VisualNotificationTest, SetDataWithoutBytesIsRefusedWithALogLine) {
    VisualNotification notification;
    notification.setData("kept?", 5);
    QuorvaneTest::LogCapture log;
    // Despite the text "kept?", the earlier block does not survive: a refused call leaves the
    // notification with no data and size 0.
    notification.setData(nullptr, 7);
    EXPECT_TRUE(log.contains("Err: setData called with no bytes but size 7"));
    uint32_t size = 99;
    EXPECT_EQ(notification.getData(size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(VisualNotificationTest, QueueKeepsWhatWasPostedNotWhatTheSenderDidAfterwards) {
    auto sent = std::make_unique<VisualNotification>(makeFull("flag", nullptr));
    // The queue must take its own deep copy here. The steps below change the key, replace the
    // block, edit the object in place and finally destroy the sender, all before update() runs.
    sent->post();
    sent->setKey(kNurbsFillMsg);
    sent->setData("slide", 5);
    static_cast<TextObject*>(sent->getObject())->text = "changed in place";
    sent.reset();

    // The static form posts a key alone; it must come out second, with no object and no data.
    VisualNotification::post(kBeatImpulseEvt);

    VisualNotificationQueue::update();
    ASSERT_EQ(VisualNotificationQueue::size(), 2u);
    VisualNotification received = VisualNotificationQueue::pop();
    EXPECT_EQ(received.getKey(), kCoverArtEffectMsg);
    EXPECT_EQ(dataOf(received), "flag");
    ASSERT_NE(textObjectOf(received), nullptr);
    EXPECT_EQ(textObjectOf(received)->text, "flag");

    VisualNotification keyOnly = VisualNotificationQueue::pop();
    EXPECT_EQ(keyOnly.getKey(), kBeatImpulseEvt);
    EXPECT_EQ(keyOnly.getObject(), nullptr);
    EXPECT_EQ(dataOf(keyOnly), "");
}

TEST_F(VisualNotificationTest, KeyNames) {
    // Values are plain integers so that the table can pin the number behind each name and also
    // hold numbers without one. 47 and -1 lie just outside the named range and give the fallback
    // text with the signed number appended.
    const struct {
        int32_t value;
        const char* name;
    } cases[] = {
        {0, "kNoNotificationKey"},
        {1, "kAudioPlayTrackChangedEvt"},
        {8, "kAudioDataMsg"},
        {16, "kImageWithIdentifierLoadedAndCreatedMsg"},
        {22, "kStringWithIdentifierLoadedAndCreatedMsg"},
        {27, "kToggleProcessMonitorAudioInfoMsg"},
        {38, "kCoverArtEffectMsg"},
        {44, "kNurbsPolygonMsg"},
        {45, "kBeatAccentEvt"},
        {46, "kGeneratedCoverArtMsg"},
        {47, "unknownNotificationKey47"},
        {-1, "unknownNotificationKey-1"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        VisualNotification::convertNotificationKeyToString(static_cast<VisualNotificationKey>(c.value), buffer);
        EXPECT_STREQ(buffer, c.name) << "value " << c.value;
    }

    // Seven letters and the terminator fill the eight chars, so "kNurbsPolygonMsg" becomes
    // "kNurbsP".
    char small[8];
    VisualNotification::convertNotificationKeyToString(kNurbsPolygonMsg, small);
    EXPECT_STREQ(small, "kNurbsP") << "a short buffer is cut and terminated, never overrun";
}

}  // namespace
