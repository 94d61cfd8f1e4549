/*
 * Wraps GoogleTest's stdout capture: the constructor starts it, and the first lines() or
 * contains() ends it and keeps the split text for later calls.
 */
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace QuorvaneTest {

LogCapture::LogCapture() : capturing_(true) { testing::internal::CaptureStdout(); }

LogCapture::~LogCapture() {
    // GoogleTest holds one stdout capture at a time, so an unread one ends here.
    if (capturing_) testing::internal::GetCapturedStdout();
}

std::vector<std::string> LogCapture::lines() {
    if (capturing_) {
        capturing_ = false;
        std::istringstream stream(testing::internal::GetCapturedStdout());
        for (std::string line; std::getline(stream, line);) lines_.push_back(line);
    }
    return lines_;
}

bool LogCapture::contains(const std::string& text) {
    for (const auto& line : lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace QuorvaneTest
