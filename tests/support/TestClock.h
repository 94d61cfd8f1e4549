#ifndef TestClock_h
#define TestClock_h

#include <cstdint>

namespace QuorvaneTest {

/// A settable clock for the plug-in's time source: tests move time, they never sleep.
/// While installed, every read answers the set time and then advances it by the step.
class TestClock {
public:
    explicit TestClock(double startSeconds = 1000.0);
    ~TestClock();  // restores the system clock
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void setSeconds(double seconds) { seconds_ = seconds; }
    void advanceMilliseconds(double milliseconds) { seconds_ += milliseconds / 1000.0; }
    /// Time added after every read, so code that waits in a loop sees time pass.
    void setStepPerReadMilliseconds(double milliseconds) { stepPerRead_ = milliseconds / 1000.0; }
    /// The next read fails with this code (0: reads succeed again).
    void failNextRead(int errorCode) { failure_ = errorCode; }
    double seconds() const { return seconds_; }

    /// Advances by the step and calls VisualTiming::update(), as a host message would.
    void tick(double milliseconds);

private:
    static int read(void* userData, double* seconds);

    double seconds_;
    double stepPerRead_ = 0.0;
    int failure_ = 0;
};

}  // namespace QuorvaneTest

#endif
