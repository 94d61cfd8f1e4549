#ifndef VisualInterpolation_h
#define VisualInterpolation_h

#include <cstdint>

namespace Orbel {

/// The curve that maps progress to value. Any value other than kSinusoidalInterpolation is linear.
enum InterpolationType : int32_t {
    kLinearInterpolation = 0,
    /// Half-cosine ease in and ease out.
    kSinusoidalInterpolation = 1
};

/// Shapes the progress of a timeline: a position in [0, 1] becomes a normalised value in [0, 1].
class VisualInterpolation {
public:
    static constexpr double startValue = 0.0;
    static constexpr double endValue = 1.0;

    explicit VisualInterpolation(InterpolationType type = kLinearInterpolation);

    void calcDistance();
    void setType(InterpolationType type);
    InterpolationType getType() const { return interpolationType; }

    /// The value at the position; a position outside [0, 1] (or not a number) is logged and
    /// answers 0.0.
    double getValueAtPosition(double position) const;

    /// A pseudo-random value in [0, 1] from the framework's one generator, which every random
    /// choice of the visualizer draws from. Its sequence is that of the Mersenne twister
    /// (std::mt19937): the same seed gives the same choices on every machine and library.
    static double getRandomValue();
    /// Starts the generator's sequence anew from the seed.
    static void setRandomSeed(uint32_t seed);

private:
    double distance;
    InterpolationType interpolationType;
};

/// Names for diagnostics; a value outside the enumeration answers "unknownInterpolationType".
const char* convertInterpolationTypeToString(InterpolationType type);

}  // namespace Orbel

#endif
