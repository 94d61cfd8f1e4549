/*
 * Checks the curves that map a position from 0 to 1 to a value, and what happens outside that
 * range. The curve points are parameters of one test, which builds an interpolation of the given
 * type for each point. Two further tests cover refused positions and a change of type on an
 * existing object.
 */
#include "VisualInterpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "LogCapture.h"

using namespace Orbel;

namespace {

struct CurvePoint {
    InterpolationType type;
    double position;
    double expected;
};

// GoogleTest finds this by argument lookup and uses it to describe a failing parameter, instead of
// dumping its bytes.
void PrintTo(const CurvePoint& point, std::ostream* out) {
    *out << convertInterpolationTypeToString(point.type) << " at " << point.position;
}

class VisualInterpolationCurveTest : public ::testing::TestWithParam<CurvePoint> {};

}  // namespace

TEST_P(VisualInterpolationCurveTest, MapsPositionToValue) {
    const CurvePoint& point = GetParam();
    EXPECT_NEAR(VisualInterpolation(point.type).getValueAtPosition(point.position), point.expected, 1e-12);
}

// The sinusoidal curve is 0.5 - 0.5 * cos(pi * position), so a quarter of the way gives about
// 0.1464, well below the linear 0.25. At 0, 0.5 and 1 both curves agree.
INSTANTIATE_TEST_SUITE_P(
    EndsAndMidpoints, VisualInterpolationCurveTest,
    ::testing::Values(CurvePoint{kLinearInterpolation, 0.0, 0.0}, CurvePoint{kLinearInterpolation, 0.5, 0.5},
                      CurvePoint{kLinearInterpolation, 1.0, 1.0}, CurvePoint{kLinearInterpolation, 0.25, 0.25},
                      CurvePoint{kSinusoidalInterpolation, 0.0, 0.0}, CurvePoint{kSinusoidalInterpolation, 0.5, 0.5},
                      CurvePoint{kSinusoidalInterpolation, 1.0, 1.0},
                      CurvePoint{kSinusoidalInterpolation, 0.25, 0.5 - 0.5 * std::cos(M_PI / 4.0)},
                      // Any other type is linear.
                      CurvePoint{static_cast<InterpolationType>(7), 0.25, 0.25}));

TEST(VisualInterpolationTest, APositionOutsideTheUnitRangeIsRefusedWithOneLogLine) {
    // NaN needs its own case because every ordered comparison with it is false, so a test for
    // below 0 or above 1 would let it through.
    for (double position : {-0.001, 1.5, std::numeric_limits<double>::quiet_NaN()}) {
        QuorvaneTest::LogCapture log;
        EXPECT_EQ(VisualInterpolation(kSinusoidalInterpolation).getValueAtPosition(position), 0.0);
        auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << position;
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix.
        EXPECT_EQ(lines[0].rfind("invalid position ", 0), 0u);
        EXPECT_NE(lines[0].find("[getValueAtPosition])"), std::string::npos);
    }
}

TEST(VisualInterpolationTest, SetTypeChangesTheCurve) {
    VisualInterpolation interpolation(kLinearInterpolation);
    interpolation.setType(kSinusoidalInterpolation);
    EXPECT_NEAR(interpolation.getValueAtPosition(0.25), 0.146446609, 1e-9);
}
