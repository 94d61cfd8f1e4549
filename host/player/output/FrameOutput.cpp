/*
 * Chooses the kind of output from the ending of a path alone, without looking at the file system.
 */
#include "FrameOutput.h"

#include <cctype>

#include "PngFrameOutput.h"
#include "VideoFrameOutput.h"

namespace QuorvaneHost {

namespace {

// The ending must be given in lower case, since only the text is lowered: "clip.MP4" matches
// ".mp4".
bool endsWithIgnoringCase(const std::string& text, const std::string& ending) {
    // A shorter text would make the unsigned subtraction below wrap around.
    if (text.size() < ending.size()) return false;
    for (std::size_t index = 0; index < ending.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - ending.size() + index])) != ending[index])
            return false;
    return true;
}

}  // namespace

std::unique_ptr<FrameOutput> FrameOutput::forPath(const std::string& path) {
    if (isVideoPath(path)) return std::make_unique<VideoFrameOutput>(path);
    return std::make_unique<PngFrameOutput>(path);
}

bool FrameOutput::isVideoPath(const std::string& path) {
    return endsWithIgnoringCase(path, ".mp4") || endsWithIgnoringCase(path, ".webm");
}

}  // namespace QuorvaneHost
