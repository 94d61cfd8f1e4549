/*
 * Checks the value behaviour of VisualStagePosition: comparison, default values, reset and clone,
 * and the names of its enumerations. The comparison test changes a fresh position one member at a
 * time and expects both operators to notice. This matters to the stage box, which compares
 * positions to decide whether its coordinates are still valid.
 */
#include "VisualStagePosition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Orbel;

namespace {

// The list is written by hand, so a new member needs its own line here or its absence from the
// comparison goes unnoticed. Each value must differ from the default: 1 works for minWidth because
// that starts at 5, and kPercent works for the units because they start as pixels.
TEST(VisualStagePosition, EveryMemberTakesPartInEquality) {
    // One mutation per member: a member left out of the comparison would let a changed
    // position pass as unchanged, and the box would not recalculate.
    void (*const mutations[])(VisualStagePosition&) = {
        [](VisualStagePosition& p) { p.horizontalAlignment = kLeftAligned; },
        [](VisualStagePosition& p) { p.verticalAlignment = kTopAligned; },
        [](VisualStagePosition& p) { p.depthAlignment = kBackAligned; },
        [](VisualStagePosition& p) { p.marginTop = 1; },
        [](VisualStagePosition& p) { p.marginLeft = 1; },
        [](VisualStagePosition& p) { p.marginBottom = 1; },
        [](VisualStagePosition& p) { p.marginRight = 1; },
        [](VisualStagePosition& p) { p.minMarginTop = 1; },
        [](VisualStagePosition& p) { p.minMarginLeft = 1; },
        [](VisualStagePosition& p) { p.minMarginBottom = 1; },
        [](VisualStagePosition& p) { p.minMarginRight = 1; },
        [](VisualStagePosition& p) { p.minWidth = 1; },
        [](VisualStagePosition& p) { p.maxWidth = 1; },
        [](VisualStagePosition& p) { p.minHeight = 1; },
        [](VisualStagePosition& p) { p.maxHeight = 1; },
        [](VisualStagePosition& p) { p.marginTopUnit = kPercent; },
        [](VisualStagePosition& p) { p.marginLeftUnit = kPercent; },
        [](VisualStagePosition& p) { p.marginRightUnit = kPercent; },
        [](VisualStagePosition& p) { p.marginBottomUnit = kPercent; },
        [](VisualStagePosition& p) { p.minMarginTopUnit = kPercent; },
        [](VisualStagePosition& p) { p.minMarginLeftUnit = kPercent; },
        [](VisualStagePosition& p) { p.minMarginRightUnit = kPercent; },
        [](VisualStagePosition& p) { p.minMarginBottomUnit = kPercent; },
        [](VisualStagePosition& p) { p.minWidthUnit = kPercent; },
        [](VisualStagePosition& p) { p.maxWidthUnit = kPercent; },
        [](VisualStagePosition& p) { p.minHeightUnit = kPercent; },
        [](VisualStagePosition& p) { p.maxHeightUnit = kPercent; },
        [](VisualStagePosition& p) { p.horizontalCoordOffset = 0.5; },
        [](VisualStagePosition& p) { p.verticalCoordOffset = 0.5; },
    };
    // Counts from 0 in list order and identifies the failing lambda; "mutation 11", for example,
    // is minWidth.
    int index = 0;
    for (auto mutate : mutations) {
        // Starts afresh in each round. A position reused between rounds would stay different from
        // the default after the first mutation and hide a member that is not compared.
        VisualStagePosition changed;
        mutate(changed);
        // Both operators are asked, since one could be wrong while the other is right.
        EXPECT_TRUE(changed != VisualStagePosition()) << "mutation " << index;
        EXPECT_FALSE(changed == VisualStagePosition()) << "mutation " << index;
        ++index;
    }
}

TEST(VisualStagePosition, ResetRestoresTheDefaultsAndCloneCopies) {
    VisualStagePosition position;
    EXPECT_EQ(position.minWidth, 5.0);
    EXPECT_EQ(position.minHeight, 5.0);
    EXPECT_EQ(position.maxWidth, 0.0);
    EXPECT_EQ(position.horizontalAlignment, kCenteredHorizontally);
    EXPECT_EQ(position.depthAlignment, kFrontAligned);
    position.marginLeft = 12;
    position.maxHeightUnit = kPercent;
    // The clone is allocated for the caller, who has to delete it. It is independent too: after
    // the original is reset, it still holds the margin of 12.
    std::unique_ptr<VisualStagePosition> clone(position.clone());
    EXPECT_TRUE(*clone == position);
    position.reset();
    EXPECT_TRUE(position == VisualStagePosition());
    EXPECT_EQ(clone->marginLeft, 12.0);
}

TEST(VisualStagePosition, EnumerationNames) {
    EXPECT_STREQ(convertVerticalAlignmentToString(kBottomAligned), "kBottomAligned");
    EXPECT_STREQ(convertStagePositionUnitToString(kPercent), "kPercent");
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // "unknown" and leaves the rest open. Values outside the enumeration must still give a
    // readable string.
    EXPECT_EQ(std::string(convertHorizontalAlignmentToString(static_cast<HorizontalAlignment>(3))).rfind("unknown", 0),
              0u);
    EXPECT_EQ(std::string(convertDepthAlignmentToString(static_cast<DepthAlignment>(-1))).rfind("unknown", 0), 0u);
}

}  // namespace
