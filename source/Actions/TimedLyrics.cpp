/*
 * Turns lyrics with time tags into a list of sung lines sorted by start time, and finds the line
 * that belongs to a playback position. Parsing empties the stored list first, then collects the
 * tags and text of each line in a local list, which is stored only when the whole input qualifies.
 * The lookup and the joined text work on that stored list, and the lookup relies on its order.
 */
#include "TimedLyrics.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace Orbel {

namespace {

/// Reads "[mm:ss]", "[mm:ss.x]", "[mm:ss.xx]" or "[mm:ss.xxx]" at the position; answers the tag's
/// length, 0 when there is no time tag there.
std::size_t readTimeTag(const std::string& line, std::size_t position, uint32_t& milliseconds) {
    if (position >= line.size() || line[position] != '[') return 0;
    std::size_t index = position + 1;
    auto readNumber = [&](std::size_t maxDigits, uint32_t& value) {
        std::size_t digits = 0;
        value = 0;
        while (index < line.size() && digits < maxDigits && std::isdigit(static_cast<unsigned char>(line[index]))) {
            value = value * 10 + static_cast<uint32_t>(line[index] - '0');
            ++index;
            ++digits;
        }
        return digits;
    };
    uint32_t minutes = 0, seconds = 0, fraction = 0;
    // At most four digits of minutes keep the sum below within 32 bits: [9999:59.999] comes to
    // 599,999,999 milliseconds.
    if (readNumber(4, minutes) == 0 || index >= line.size() || line[index] != ':') return 0;
    ++index;
    if (readNumber(2, seconds) != 2 || seconds > 59) return 0;
    std::size_t fractionDigits = 0;
    if (index < line.size() && (line[index] == '.' || line[index] == ':')) {
        ++index;
        fractionDigits = readNumber(3, fraction);
        if (fractionDigits == 0) return 0;
    }
    if (index >= line.size() || line[index] != ']') return 0;
    // Scales the fraction to thousandths by the number of digits written: in [01:02.5] the 5
    // becomes 50, then 500, giving 62500 ms, while .05 becomes 50.
    while (fractionDigits < 3) {
        fraction *= 10;
        ++fractionDigits;
    }
    milliseconds = (minutes * 60 + seconds) * 1000 + fraction;
    return index + 1 - position;
}

bool isBlank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

/// "[ar:Artist]" and alike: a letter after the bracket, a colon, a closing bracket, nothing after.
bool isHeaderTagLine(const std::string& line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] != '[' || start + 1 >= line.size() ||
        !std::isalpha(static_cast<unsigned char>(line[start + 1])))
        return false;
    const std::size_t close = line.find(']', start);
    // A missing colon gives npos, which is never below close, so [Chorus] is no header and makes
    // parse reject the lyrics as timed.
    return close != std::string::npos && line.find(':', start) < close && isBlank(line.substr(close + 1));
}

}  // namespace

bool TimedLyrics::parse(const std::string& lyrics) {
    lines.clear();
    std::vector<Line> found;
    std::istringstream input(lyrics);
    std::string line;
    while (std::getline(input, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (isBlank(line) || isHeaderTagLine(line)) continue;
        std::vector<uint32_t> times;
        std::size_t position = 0;
        uint32_t milliseconds = 0;
        while (const std::size_t length = readTimeTag(line, position, milliseconds)) {
            times.push_back(milliseconds);
            position += length;
        }
        if (times.empty()) return false;  // a line without time: plain lyrics
        // Tags with nothing after them keep an empty text, which still takes a place in the list
        // and so ends the line before it.
        const std::string text = line.substr(position);
        for (uint32_t time : times) found.push_back({time, text});
    }
    if (found.empty()) return false;
    // Repeated lines are appended out of order: [00:10][00:40] adds 10000 and 40000 before the
    // next input line is read. Equal times keep their input order.
    std::stable_sort(found.begin(), found.end(),
                     [](const Line& a, const Line& b) { return a.startTimeInMS < b.startTimeInMS; });
    lines = std::move(found);
    return true;
}

std::string TimedLyrics::joinedText() const {
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (index > 0) text += '\n';
        text += lines[index].text;
    }
    return text;
}

std::size_t TimedLyrics::lineAtTime(uint32_t elapsedMilliseconds, float& passage) const {
    passage = 1.0f;
    if (lines.empty()) return 0;
    std::size_t current = 0;
    while (current + 1 < lines.size() && lines[current + 1].startTimeInMS <= elapsedMilliseconds) ++current;
    if (current == 0 || elapsedMilliseconds < lines[current].startTimeInMS) return current;
    const uint32_t gap = lines[current].startTimeInMS - lines[current - 1].startTimeInMS;
    // With lines at 1000 and 1600 ms the gap is 600 and the passage lasts 300, so at 1700 ms
    // passage is 100 / 300. Lines with equal times give a duration of 0, which the next check
    // keeps out of the division.
    const uint32_t duration = std::min(kPassageDurationInMS, gap / 2);
    const uint32_t sinceStart = elapsedMilliseconds - lines[current].startTimeInMS;
    if (duration > 0 && sinceStart < duration) passage = static_cast<float>(sinceStart) / static_cast<float>(duration);
    return current;
}

}  // namespace Orbel
