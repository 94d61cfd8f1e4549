/*
 * Builds a track's file name from its position and a cleaned title. forTrack works out the bytes
 * left beside the number and extension, and fileNameSafe fills them one whole character at a time.
 */
#include "TrackVideoName.h"

#include <cstdio>
#include <cstring>

#include "UTF8Text.h"

namespace QuorvaneHost {

namespace {

constexpr char32_t kStandIn = U'_';

bool cannotBeInAFileName(char32_t character) {
    return character < 0x20 || character == 0x7F || (character >= 0x80 && character < 0xA0) ||
           (character < 0x80 && std::strchr("/\\:*?\"<>|", static_cast<char>(character)) != nullptr);
}

/// The title with what a file name cannot hold replaced, in at most maximumBytes bytes.
std::string fileNameSafe(const std::string& title, std::size_t maximumBytes) {
    std::string safe;
    std::size_t index = 0;
    while (index < title.size()) {
        char32_t character = 0;
        // The loop relies on decode moving index on, for malformed bytes too.
        if (!UTF8Text::decode(title, index, character) || cannotBeInAFileName(character)) character = kStandIn;
        std::string encoded;
        UTF8Text::append(encoded, character);
        if (safe.size() + encoded.size() > maximumBytes) break;
        safe += encoded;
    }
    // Trimmed after the cut, so a space left at the end by the byte limit goes as well.
    const std::size_t first = safe.find_first_not_of(" .");
    if (first == std::string::npos) return std::string();
    return safe.substr(first, safe.find_last_not_of(" .") - first + 1);
}

}  // namespace

std::string TrackVideoName::forTrack(int position, const std::string& title) {
    char number[16];
    std::snprintf(number, sizeof(number), "%02d - ", position);
    // Position 7 gives "07 - ", 5 bytes; with 4 for the extension, 246 remain for the title.
    const std::size_t room = kMaximumNameBytes - std::strlen(number) - std::strlen(kExtension);
    std::string safeTitle = fileNameSafe(title, room);
    if (safeTitle.empty()) safeTitle = "Track";
    return number + safeTitle + kExtension;
}

}  // namespace QuorvaneHost
