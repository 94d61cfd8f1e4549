#ifndef LogCapture_h
#define LogCapture_h

#include <string>
#include <vector>

namespace QuorvaneTest {

/// Captures what the plug-in logs to standard output between construction and lines().
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    /// Stops capturing and answers the captured lines.
    std::vector<std::string> lines();
    /// Stops capturing and answers whether a line contains the text.
    bool contains(const std::string& text);

private:
    bool capturing_;
    std::vector<std::string> lines_;
};

}  // namespace QuorvaneTest

#endif
