#include "VisualInterpolation.h"

#include <cmath>
#include <cstdlib>

#include "VisualErrorHandling.h"

namespace Orbel {

VisualInterpolation::VisualInterpolation(InterpolationType type)
    : distance(endValue - startValue), interpolationType(type) {}

void VisualInterpolation::calcDistance() { distance = endValue - startValue; }

void VisualInterpolation::setType(InterpolationType type) { interpolationType = type; }

double VisualInterpolation::getValueAtPosition(double position) const {
    // Written so that a NaN position is refused as well.
    if (!(position >= 0.0 && position <= 1.0)) {
        QUORVANE_LOG_AT("invalid position %f", position);
        return 0.0;
    }
    if (interpolationType == kSinusoidalInterpolation) {
        position = 0.5 - 0.5 * std::cos(position * M_PI);
    }
    return startValue + position * distance;
}

double VisualInterpolation::getRandomValue() { return static_cast<double>(std::rand()) / 2147483647.0; }

const char* convertInterpolationTypeToString(InterpolationType type) {
    switch (type) {
        case kLinearInterpolation: return "kLinearInterpolation";
        case kSinusoidalInterpolation: return "kSinusoidalInterpolation";
    }
    return "unknownInterpolationType";
}

}  // namespace Orbel
