/*
 * Feeds VisualTiming from a settable number of seconds, through a static callback that receives
 * the clock as its user data.
 */
#include "TestClock.h"

#include "VisualTiming.h"

namespace QuorvaneTest {

TestClock::TestClock(double startSeconds) : seconds_(startSeconds) {
    Orbel::VisualTiming::setTimeSource(&TestClock::read, this);
    Orbel::VisualTiming::update();
}

TestClock::~TestClock() { Orbel::VisualTiming::setTimeSource(nullptr, nullptr); }

void TestClock::tick(double milliseconds) {
    advanceMilliseconds(milliseconds);
    Orbel::VisualTiming::update();
}

int TestClock::read(void* userData, double* seconds) {
    auto* clock = static_cast<TestClock*>(userData);
    if (clock->failure_ != 0) {
        int code = clock->failure_;
        // Cleared before returning, so one code fails one read; the time is neither written nor
        // advanced.
        clock->failure_ = 0;
        return code;
    }
    *seconds = clock->seconds_;
    clock->seconds_ += clock->stepPerRead_;
    return 0;
}

}  // namespace QuorvaneTest
