#ifndef TimedLyrics_h
#define TimedLyrics_h

#include <cstdint>
#include <string>
#include <vector>

namespace Orbel {

/// Lyrics whose every line starts with an LRC time tag ("[mm:ss]", "[mm:ss.xx]"): the sung
/// lines in the order of their times, without tags, each with the time it begins. Header tags
/// ("[ar:...]") and blank lines are skipped; a line with several time tags is sung at each time.
class TimedLyrics {
public:
    struct Line {
        uint32_t startTimeInMS;
        std::string text;  // UTF-8
    };

    /// Reads UTF-8 lyrics; false (and no lines) unless every line that is not blank or a header
    /// tag carries a time tag and there is at least one such line.
    bool parse(const std::string& lyrics);

    const std::vector<Line>& getLines() const { return lines; }
    /// The texts of the lines joined by line breaks, without tags.
    std::string joinedText() const;
    /// Index of the line being sung at the time: the last whose time has come (0 before the
    /// first). Sets passage, 0 to 1, the part of the passage from the line before
    /// that has been travelled, for a smooth move to a new line.
    std::size_t lineAtTime(uint32_t elapsedMilliseconds, float& passage) const;

    /// Time over which the view moves on to a new line, at most half the time between lines.
    static constexpr uint32_t kPassageDurationInMS = 400;

private:
    std::vector<Line> lines;
};

}  // namespace Orbel

#endif
