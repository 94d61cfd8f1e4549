// Where the sound thread's next write comes from, decided from one reading of the track
// lengths: a decoder that meets damage shortens its track at any moment, also between the
// thread's wake-up and its next look, and the hand-over to the queued track must hold then.

#include <gtest/gtest.h>

#include "AudioPlayback.h"

using QuorvaneHost::AudioPlayback;

namespace {

struct PlanCase {
    const char* name;
    uint64_t writeFrame, currentEnd;
    bool nextFollows;
    uint64_t nextEnd;
    bool writes;
    bool fromNext;
    uint64_t sourceStart, sourceEnd;
    bool streamEnds;
};

const PlanCase kPlanCases[] = {
    {"InsideTheCurrentTrackWithNoNext", 1000, 5000, false, 0, true, false, 1000, 5000, true},
    {"InsideTheCurrentTrackWithANextThatFollows", 1000, 5000, true, 3000, true, false, 1000, 5000, false},
    {"AtTheEndTheNextGoesOnFromItsStart", 5000, 5000, true, 3000, true, true, 0, 3000, true},
    {"IntoTheNextCountedOnFromTheEnd", 6500, 5000, true, 3000, true, true, 1500, 3000, true},
    {"AtTheEndWithNoNextNothingIsLeft", 5000, 5000, false, 0, false, false, 0, 0, false},
    {"TheCurrentTrackShrankBelowTheWriterWithNoNext", 5000, 4200, false, 0, false, false, 0, 0, false},
    {"TheCurrentTrackShrankBelowTheWriterTheNextGoesOn", 5000, 4200, true, 3000, true, true, 800, 3000, true},
    {"TheNextShrankBelowTheWriter", 7900, 5000, true, 2100, false, false, 0, 0, false},
};

void PrintTo(const PlanCase& planCase, std::ostream* stream) { *stream << planCase.name; }

class AudioPlaybackPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(AudioPlaybackPlanTest, WritesOnlyWhatATrackStillHas) {
    const PlanCase& expected = GetParam();
    AudioPlayback::WritePlan plan;
    ASSERT_EQ(AudioPlayback::planWrite(expected.writeFrame, expected.currentEnd, expected.nextFollows,
                                       expected.nextEnd, plan),
              expected.writes);
    if (!expected.writes) return;
    EXPECT_EQ(plan.fromNext, expected.fromNext);
    EXPECT_EQ(plan.sourceStart, expected.sourceStart);
    EXPECT_EQ(plan.sourceEnd, expected.sourceEnd);
    EXPECT_EQ(plan.streamEnds, expected.streamEnds);
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioPlaybackPlanTest, ::testing::ValuesIn(kPlanCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
