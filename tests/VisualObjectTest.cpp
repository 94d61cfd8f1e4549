/*
 * Checks how object data grows in its buffer and who owns it when objects are copied, assigned or
 * deleted. The first tests feed pieces to a bare data buffer and compare allocated with used size.
 * The later ones wrap the data in an object and take a counted reference to it, as a running
 * download would. Each reference taken has to be released, and whoever brings the count to 0
 * deletes the data.
 */
#include "VisualObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class PlainObject : public Orbel::VisualObject {
public:
    using VisualObject::VisualObject;
    // The caller owns the returned object.
    PlainObject* clone() const override { return new PlainObject(*this); }
};

std::vector<unsigned char> bytes(size_t count, unsigned char value) { return std::vector<unsigned char>(count, value); }

}  // namespace

TEST(VisualObjectData, GrowsByDoublingFromTheFirstPieceWithoutADeclaredSize) {
    Orbel::VisualObjectData data;
    // The source vector dies with this statement, so the buffer must copy the bytes.
    ASSERT_TRUE(data.addData(bytes(10, 1).data(), 10));
    EXPECT_EQ(data.getDataSizeAllocated(), 10u);
    // 30 bytes are needed: 10 doubles to 20, which is too small, and again to 40.
    ASSERT_TRUE(data.addData(bytes(20, 2).data(), 20));
    EXPECT_EQ(data.getDataSizeAllocated(), 40u);
    EXPECT_EQ(data.getDataSizeUsed(), 30u);
    const auto* stored = static_cast<const unsigned char*>(data.getData());
    EXPECT_EQ(stored[9], 1);
    EXPECT_EQ(stored[10], 2);
    EXPECT_EQ(stored[29], 2);
}

TEST(VisualObjectData, ADeclaredSizeIsAllocatedOnceAndRespected) {
    Orbel::VisualObjectData data;
    data.setDataSizeDeclared(100);
    ASSERT_TRUE(data.addData(bytes(10, 1).data(), 10));
    EXPECT_EQ(data.getDataSizeAllocated(), 100u);
    const void* buffer = data.getData();
    // Nine more pieces bring the total to exactly 100, so the buffer must not move.
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(data.addData(bytes(10, 3).data(), 10));
    EXPECT_EQ(data.getData(), buffer);
    EXPECT_EQ(data.getDataSizeAllocated(), 100u);
    // Past the declared size it doubles like any other buffer.
    ASSERT_TRUE(data.addData(bytes(1, 4).data(), 1));
    EXPECT_EQ(data.getDataSizeAllocated(), 200u);
}

TEST(VisualObjectData, FreeDataEmptiesTheBuffer) {
    Orbel::VisualObjectData data;
    ASSERT_TRUE(data.addData("abc", 3));
    data.freeData();
    EXPECT_FALSE(data.hasData());
    EXPECT_EQ(data.getDataSizeUsed(), 0u);
    EXPECT_EQ(data.getDataSizeAllocated(), 0u);
}

TEST(VisualObject, ACopyMadeWhileADownloadHoldsTheDataOwnsItsOwnData) {
    PlainObject original(Orbel::VisualItemIdentifier("cover"));
    ASSERT_TRUE(original.addData("abcd", 4));
    Orbel::VisualObjectData* heldByDownload = original.getVisualObjectData();
    heldByDownload->setIsDownloading(true);
    // One reference belongs to the object and one was added by getVisualObjectData.
    EXPECT_EQ(heldByDownload->getRefCount(), 2);
    {
        PlainObject copy(original);
        Orbel::VisualObjectData* copyData = copy.getVisualObjectData();
        EXPECT_NE(copyData, heldByDownload);
        EXPECT_EQ(copyData->getRefCount(), 2);  // the copy's own reference plus ours
        // Given back before the copy is destroyed, so that the copy holds the last reference.
        copyData->release();
        EXPECT_EQ(copy.getIdentifier(), original.getIdentifier());
        EXPECT_EQ(std::memcmp(copy.getData(), "abcd", 4), 0);
    }
    // The original object goes away while the download still holds its data: the download frees it.
    auto* owner = new PlainObject(original);
    Orbel::VisualObjectData* downloadData = owner->getVisualObjectData();
    delete owner;
    // Deleting the owner left one reference; release reports 0 but does not delete, so the next
    // line does.
    EXPECT_EQ(downloadData->release(), 0);
    delete downloadData;
    // The original still holds its own reference, so nothing is deleted here.
    heldByDownload->release();
}

TEST(VisualObject, AssignmentReplacesTheOwnDataWithACopy) {
    PlainObject first;
    PlainObject second;
    ASSERT_TRUE(first.addData("one", 3));
    ASSERT_TRUE(second.addData("second", 6));
    first = second;
    EXPECT_EQ(first.getDataSize(), 6u);
    EXPECT_NE(first.getData(), second.getData());
    EXPECT_EQ(first.getIdentifier(), second.getIdentifier());
    // Self-assignment must not free the data it is about to copy.
    first = first;
    EXPECT_EQ(first.getDataSize(), 6u);
}
