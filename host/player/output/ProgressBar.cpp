/*
 * Formats a progress line and redraws it in place on a terminal. update remembers the latest
 * figures and draws at most every 100 ms; finish reuses them for the closing line. drawn ties the
 * two together: while it is false, finish writes nothing, which also covers a stream that is no
 * terminal.
 */
#include "ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace QuorvaneHost {

namespace {

// Cuts fractions off: 75.9 becomes 1:15, and a negative time becomes 0:00.
std::string clockText(double seconds) {
    const long total = static_cast<long>(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof(text), "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* aStream) : stream(aStream), enabled(::isatty(::fileno(aStream)) == 1) {}

ProgressBar::~ProgressBar() { finish(); }

std::string ProgressBar::render(double doneSeconds, double totalSeconds, unsigned long long frames,
                                const std::string& label) {
    // A total of zero or less shows as 0%, with no division.
    const double fraction = totalSeconds > 0.0 ? std::clamp(doneSeconds / totalSeconds, 0.0, 1.0) : 0.0;
    // The bar rounds while the percentage is cut off: at 0.995 all 30 cells are filled beside 99%.
    const int filled = static_cast<int>(std::lround(fraction * kBarWidth));
    std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] ";
    char numbers[96];
    std::snprintf(numbers, sizeof(numbers), "%3d%%  %s / %s  frame %llu", static_cast<int>(fraction * 100.0),
                  clockText(doneSeconds).c_str(), clockText(totalSeconds).c_str(), frames);
    line += numbers;
    if (!label.empty()) line += "  " + label.substr(0, 40);
    return line;
}

void ProgressBar::update(double doneSeconds, double totalSeconds, unsigned long long frames, const std::string& label) {
    if (!enabled) return;
    // Kept before the time check, so finish can show figures from updates that were not drawn.
    lastTotalSeconds = totalSeconds;
    lastFrames = frames;
    lastLabel = label;
    const auto now = std::chrono::steady_clock::now();
    if (drawn && now - lastDraw < std::chrono::milliseconds(100)) return;
    lastDraw = now;
    drawn = true;
    // \033[K clears what a longer earlier line left behind.
    std::fprintf(stream, "\r%s\033[K", render(doneSeconds, totalSeconds, frames, label).c_str());
    std::fflush(stream);
}

void ProgressBar::finish(bool reachedTheEnd) {
    if (!drawn) return;
    if (reachedTheEnd)
        std::fprintf(stream, "\r%s\033[K", render(lastTotalSeconds, lastTotalSeconds, lastFrames, lastLabel).c_str());
    std::fputc('\n', stream);
    std::fflush(stream);
    // Lets the destructor's call do nothing after an explicit finish.
    drawn = false;
}

}  // namespace QuorvaneHost
