#ifndef QuorvaneHost_ProgressBar_h
#define QuorvaneHost_ProgressBar_h

#include <chrono>
#include <cstdio>
#include <string>

namespace QuorvaneHost {

/// One line on standard error that redraws itself: "[#####-----]  50%  0:12 / 0:24  frame 360  title".
/// Drawn only when standard error is a terminal, and at most ten times a second.
class ProgressBar {
public:
    static constexpr int kBarWidth = 30;

    explicit ProgressBar(std::FILE* stream = stderr);
    ~ProgressBar();

    bool isEnabled() const { return enabled; }
    void update(double doneSeconds, double totalSeconds, unsigned long long frames, const std::string& label);
    /// Ends the line (the next output starts on a fresh line); with reachedTheEnd the line is
    /// drawn once more as complete.
    void finish(bool reachedTheEnd = false);
    /// The text of the line, without the carriage return.
    static std::string render(double doneSeconds, double totalSeconds, unsigned long long frames,
                              const std::string& label);

private:
    std::FILE* stream;
    bool enabled;
    bool drawn = false;
    std::chrono::steady_clock::time_point lastDraw;
    double lastTotalSeconds = 0.0;
    unsigned long long lastFrames = 0;
    std::string lastLabel;
};

}  // namespace QuorvaneHost

#endif
