#include "VisualInterpolation.h"

#include <cmath>
#include <mutex>
#include <random>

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

namespace {

/// The one generator behind every random choice, seeded by the main action when a show starts.
struct RandomGenerator {
    std::mutex mutex;
    std::mt19937 engine;
};

RandomGenerator& randomGenerator() {
    static RandomGenerator generator;
    return generator;
}

}  // namespace

double VisualInterpolation::getRandomValue() {
    RandomGenerator& generator = randomGenerator();
    std::lock_guard<std::mutex> lock(generator.mutex);
    // Both ends are reachable, as with the C library's rand() / RAND_MAX it replaces.
    return static_cast<double>(generator.engine()) / static_cast<double>(std::mt19937::max());
}

void VisualInterpolation::setRandomSeed(uint32_t seed) {
    RandomGenerator& generator = randomGenerator();
    std::lock_guard<std::mutex> lock(generator.mutex);
    generator.engine.seed(seed);
}

const char* convertInterpolationTypeToString(InterpolationType type) {
    switch (type) {
        case kLinearInterpolation: return "kLinearInterpolation";
        case kSinusoidalInterpolation: return "kSinusoidalInterpolation";
    }
    return "unknownInterpolationType";
}

}  // namespace Orbel
