/*
 * Turns a lyrics file into clean UTF-8 text and finds such a file beside an audio file. loadFile()
 * reads the bytes, refuses what is not text, and chooses by extension between
 * withoutLRCHeaderTags() and normalised(); the first ends in the second, so both give the same
 * line ends.
 */
#include "LyricsText.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <sstream>

#include "UTF8Text.h"
#include "WholeFile.h"

namespace QuorvaneHost {

namespace {

// The extension must be passed in lower case, since only the letters from the path are lowered.
bool hasExtension(const std::string& path, const char* extension) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string found = path.substr(dot + 1);
    if (found.size() != std::strlen(extension)) return false;
    for (std::size_t index = 0; index < found.size(); ++index)
        if (std::tolower(static_cast<unsigned char>(found[index])) != extension[index]) return false;
    return true;
}

// stat() follows symbolic links, so a link to a file counts, while a folder named "song.txt" does
// not.
bool isRegularFile(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

/// "[mm:ss]", "[mm:ss.xx]" and header tags like "[ar:Artist]" at the start of a line.
std::size_t lengthOfLeadingTag(const std::string& line, std::size_t position) {
    // Gives the length of the tag, or 0 to end the caller's loop: "[01:02.50]" gives 10, while
    // "[Chorus]" has no colon and counts as text.
    if (position >= line.size() || line[position] != '[') return 0;
    const std::size_t close = line.find(']', position);
    if (close == std::string::npos) return 0;
    const std::string inside = line.substr(position + 1, close - position - 1);
    const std::size_t colon = inside.find(':');
    if (colon == std::string::npos || colon == 0) return 0;
    return close - position + 1;
}

}  // namespace

std::string LyricsText::normalised(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    std::size_t position = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (; position < text.size(); ++position) {
        const char c = text[position];
        if (c == '\r') {
            result += '\n';
            // "\r\n" becomes one line end, and so does a "\r" on its own.
            if (position + 1 < text.size() && text[position + 1] == '\n') ++position;
        } else {
            result += c;
        }
    }
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ' || result.back() == '\t'))
        result.pop_back();
    return result;
}

std::string LyricsText::withoutLRCHeaderTags(const std::string& text) {
    std::istringstream lines(text);
    std::string line, result;
    while (std::getline(lines, line)) {
        // Several tags can stand in a row; position ends behind the last. Above 0, it proves that
        // the line starts with '[' and has a character before the colon, so line[1] below exists.
        std::size_t position = 0;
        while (const std::size_t tagLength = lengthOfLeadingTag(line, position)) position += tagLength;
        // Header tags ([ar:...], [ti:...]) begin with a letter, time tags with a digit. A line of
        // header tags only is not part of the song; the time tags stay, so that the plug-in can
        // keep the line being sung in view.
        const bool isHeaderOnly = position > 0 && !std::isdigit(static_cast<unsigned char>(line[1])) &&
                                  line.find_first_not_of(" \t\r", position) == std::string::npos;
        // "[ar:Name]" alone is dropped, "[00:12.00]" alone is kept as a timed pause.
        if (!isHeaderOnly) result += line + "\n";
    }
    return normalised(result);
}

bool LyricsText::loadFile(const std::string& path, std::string& lyrics, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!WholeFile::read(path, kMaximumFileBytes, bytes, error)) return false;
    const std::string text(bytes.begin(), bytes.end());
    // A zero byte is valid UTF-8, so it needs a test of its own.
    if (text.find('\0') != std::string::npos) {
        error = "a binary file, not text";
        return false;
    }
    if (!UTF8Text::isValid(text)) {
        error = "not UTF-8 text";
        return false;
    }
    lyrics = hasExtension(path, "lrc") ? withoutLRCHeaderTags(text) : normalised(text);
    return true;
}

std::string LyricsText::findBesideAudioFile(const std::string& audioPath) {
    const std::size_t slash = audioPath.rfind('/');
    const std::size_t dot = audioPath.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/song" has no extension and is used
    // whole.
    const std::string stem =
        (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? audioPath : audioPath.substr(0, dot);
    for (const char* extension : {".lrc", ".LRC", ".txt", ".TXT"}) {
        const std::string candidate = stem + extension;
        // The first test keeps a path that already ends in ".txt" from being found as its own
        // lyrics.
        if (candidate != audioPath && isRegularFile(candidate)) return candidate;
    }
    return std::string();
}

}  // namespace QuorvaneHost
