/*
 * Converts NAME=VALUE settings into typed preference lines and reads saved lines back. makeLine()
 * splits an assignment, finds the key's type in the kKeys table and lets valueText() check and
 * normalise the value, with quoted() escaping strings. Callers gather the results as (key, line)
 * pairs, and the two add functions append defaults to that list only for keys it does not hold
 * yet, so they must run after the user's own assignments are in it. In the other direction
 * keyOfLine() and boolOfLine() parse one line each for boolValue(). The files are opened for
 * reading only, and a missing one counts as having no lines.
 */
#include "PreferenceFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Folder.h"
#include "UTF8Text.h"
#include "UserFolders.h"

namespace QuorvaneHost {

namespace {

// One row of kKeys. Names are compared exactly, case included, and the type decides which branch
// of valueText() checks the value.
struct KeyEntry {
    const char* name;
    PreferenceFile::ValueType type;
};

using Type = PreferenceFile::ValueType;

// The plug-in's key names with their types, as its preference file stores them.
const KeyEntry kKeys[] = {
    {"kFadeInTimeOnPlayInMS", Type::kInt},
    {"kFadeInTimeOnResumeInMS", Type::kInt},
    {"kFadeOutTimeBeforeEndOfTrackInMS", Type::kInt},
    {"kFadeOutTimeOnPauseInMS", Type::kInt},
    {"kFadeInOutTimeOnShowInMS", Type::kInt},
    {"kTrackInfoFontSize", Type::kInt},
    {"kTrackLyricsFontSize", Type::kInt},
    {"kPreferencePane", Type::kInt},
    {"kTrackInfoFontColorRedFloat", Type::kFloat},
    {"kTrackInfoFontColorGreenFloat", Type::kFloat},
    {"kTrackInfoFontColorBlueFloat", Type::kFloat},
    {"kTrackInfoFontColorAlphaFloat", Type::kFloat},
    {"kTrackInfoTextureColorTopLeftRed", Type::kFloat},
    {"kTrackInfoTextureColorTopLeftGreen", Type::kFloat},
    {"kTrackInfoTextureColorTopLeftBlue", Type::kFloat},
    {"kTrackInfoTextureColorTopLeftAlpha", Type::kFloat},
    {"kTrackInfoTextureColorBottomLeftRed", Type::kFloat},
    {"kTrackInfoTextureColorBottomLeftGreen", Type::kFloat},
    {"kTrackInfoTextureColorBottomLeftBlue", Type::kFloat},
    {"kTrackInfoTextureColorBottomLeftAlpha", Type::kFloat},
    {"kTrackInfoTextureColorBottomRightRed", Type::kFloat},
    {"kTrackInfoTextureColorBottomRightGreen", Type::kFloat},
    {"kTrackInfoTextureColorBottomRightBlue", Type::kFloat},
    {"kTrackInfoTextureColorBottomRightAlpha", Type::kFloat},
    {"kTrackInfoTextureColorTopRightRed", Type::kFloat},
    {"kTrackInfoTextureColorTopRightGreen", Type::kFloat},
    {"kTrackInfoTextureColorTopRightBlue", Type::kFloat},
    {"kTrackInfoTextureColorTopRightAlpha", Type::kFloat},
    {"kTrackLyricsFontColorRedFloat", Type::kFloat},
    {"kTrackLyricsFontColorGreenFloat", Type::kFloat},
    {"kTrackLyricsFontColorBlueFloat", Type::kFloat},
    {"kTrackLyricsFontColorAlphaFloat", Type::kFloat},
    {"kCanvasBackgroundColorRed", Type::kFloat},
    {"kCanvasBackgroundColorGreen", Type::kFloat},
    {"kCanvasBackgroundColorBlue", Type::kFloat},
    {"kCanvasBackgroundColorAlpha", Type::kFloat},
    {"kSurfaceBackgroundColorRed", Type::kFloat},
    {"kSurfaceBackgroundColorGreen", Type::kFloat},
    {"kSurfaceBackgroundColorBlue", Type::kFloat},
    {"kSurfaceBackgroundColorAlpha", Type::kFloat},
    {"kTrackInfoDisplayItemsDelimiterCharacters", Type::kString},
    {"kTrackInfoFont", Type::kString},
    {"kTrackLyricsFont", Type::kString},
    {"kFallbackSystemFont", Type::kString},
    {"kTrackLyricsAlignment", Type::kString},
    {"kCoverArtEffectPref", Type::kString},
    {"kCheckForUpdate", Type::kBool},
    {"kShowReflectionCoverArtPref", Type::kBool},
    {"kHideTrackInfoPref", Type::kBool},
    {"kHideCoverArtPref", Type::kBool},
    {"kHideLyricsPref", Type::kBool},
    {"kBeatAccentPref", Type::kBool},
    {"kGeneratedCoverArtPref", Type::kBool},
    {"kOnlineLyricsPref", Type::kBool},
    {"kOnlineCoverArtPref", Type::kBool},
};


// Gives the "<type> <value>" half of a line, or an empty string with the reason in error. Success
// is never empty, as even an empty string value yields the type word and two quotes, so makeLine()
// can take an empty result as failure.
std::string valueText(Type type, const std::string& value, std::string& error) {
    switch (type) {
        case Type::kInt: {
            int32_t number = 0;
            // std::from_chars accepts a minus but no leading plus, so a plus is stepped over here:
            // "+250" is read as 250 and becomes "int 250". A lone "+" leaves first equal to last
            // and is refused below.
            const char* first = value.data() + (!value.empty() && value[0] == '+' ? 1 : 0);
            const char* last = value.data() + value.size();
            const auto result = std::from_chars(first, last, number);
            // Each test catches another failure: nothing to read, a number from_chars rejects or
            // that overflows ("2147483648"), and text left after the digits ("12ms" stops at the
            // m).
            if (first == last || result.ec != std::errc() || result.ptr != last) {
                error = "'" + value + "' is not a 32-bit integer";
                return std::string();
            }
            return "int " + std::to_string(number);
        }
        case Type::kFloat: {
            float number = 0.0f;
            const char* first = value.data() + (!value.empty() && value[0] == '+' ? 1 : 0);
            const char* last = value.data() + value.size();
            const auto result = std::from_chars(first, last, number, std::chars_format::general);
            // from_chars also reads "inf" and "nan" without an error, so finiteness needs a test
            // of its own.
            if (first == last || result.ec != std::errc() || result.ptr != last || !std::isfinite(number)) {
                error = "'" + value + "' is not a number";
                return std::string();
            }
            char text[32];
            // Nine significant digits are enough to bring back the same 32-bit float. "0.1" is
            // therefore written as "float 0.100000001", the nearest float and not the text that
            // was typed.
            std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(number));
            return std::string("float ") + text;
        }
        case Type::kBool:
            // The spellings are matched in lower case only, and all of them end up as the two
            // words that boolOfLine() reads back.
            if (value == "true" || value == "1" || value == "yes" || value == "on") return "bool true";
            if (value == "false" || value == "0" || value == "no" || value == "off") return "bool false";
            error = "'" + value + "' is not true or false";
            return std::string();
        case Type::kString:
            // The limit counts the raw bytes before quoting, so the escaped text in the line may
            // be longer than 255 bytes.
            if (value.size() > PreferenceFile::kMaxTextLength) {
                error = "the text is longer than 255 bytes";
                return std::string();
            }
            // A zero byte is valid UTF-8, so it has to be looked for separately.
            if (!UTF8Text::isValid(value) || value.find('\0') != std::string::npos) {
                error = "the text is not UTF-8";
                return std::string();
            }
            return "string " + PreferenceFile::quoted(value);
    }
    // Every case above returns, so only a value outside the enumeration gets here, and makeLine()
    // treats the empty result as a failure.
    return std::string();
}

/// The key a line of the file sets, or "" for comments, blank and unreadable lines.
std::string keyOfLine(const std::string& line) {
    std::size_t begin = 0;
    while (begin < line.size() && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
    // Blanks before the # are already skipped, so an indented comment counts as a comment too.
    if (begin >= line.size() || line[begin] == '#') return std::string();
    std::size_t end = begin;
    while (end < line.size() && line[end] != '=' && line[end] != ' ' && line[end] != '\t') ++end;
    // The key ends at the first blank or equals sign. For a line that starts with two spaces and
    // then "kBeatAccentPref = bool true", begin is 2 and end is 17, which leaves the 15 letters of
    // the name.
    return line.substr(begin, end - begin);
}

/// The value of a bool line, "<key> = bool true" or "... false"; false when it is neither.
bool boolOfLine(const std::string& line, bool& value) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    std::istringstream words(line.substr(equals + 1));
    std::string type, text, more;
    // Exactly two words must follow the equals sign. A third one, as in "bool true now", makes the
    // read into more succeed and the line is refused.
    if (!(words >> type >> text) || (words >> more) || type != "bool") return false;
    if (text != "true" && text != "false") return false;
    // The only write to value: after a refused line the caller still has what it held before,
    // which boolValue() relies on.
    value = text == "true";
    return true;
}

// Looks at the key half of the pairs only; what the line assigns does not matter.
bool setsKey(const std::vector<std::pair<std::string, std::string>>& keyLines, const char* key) {
    for (const auto& keyLine : keyLines)
        if (keyLine.first == key) return true;
    return false;
}

// Appends the line for a built-in assignment. The error text is dropped, so an assignment that
// makeLine() refuses, for example after its key left kKeys, adds nothing and is not reported.
void addLine(const std::string& assignment, std::vector<std::pair<std::string, std::string>>& keyLines) {
    std::string key, line, error;
    if (PreferenceFile::makeLine(assignment, key, line, error)) keyLines.emplace_back(key, line);
}

}  // namespace

bool PreferenceFile::boolValue(const std::string& folder,
                               const std::vector<std::pair<std::string, std::string>>& runLines, const std::string& key,
                               bool defaultValue) {
    bool value = defaultValue;
    // Searched from the back so that the last setting of the run wins. A line for the key that is
    // not a readable bool is passed over and the search goes on to earlier ones.
    for (auto line = runLines.rbegin(); line != runLines.rend(); ++line)
        if (line->first == key && boolOfLine(line->second, value)) return value;
    if (folder.empty()) return defaultValue;
    std::ifstream file(folder + "/" + kFileName, std::ios::binary);
    std::string line;
    // Read to the end because a later line overrides an earlier one. With "bool false", then "bool
    // true", then "bool maybe" for the same key the result is true, as the third line leaves value
    // alone.
    while (std::getline(file, line))
        if (keyOfLine(line) == key) boolOfLine(line, value);
    return value;
}

// Scans the table from the top; type is left untouched when the name is not found.
bool PreferenceFile::typeOfKey(const std::string& key, ValueType& type) {
    for (const KeyEntry& entry : kKeys) {
        if (key == entry.name) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

std::vector<std::string> PreferenceFile::keyNames() {
    std::vector<std::string> names;
    for (const KeyEntry& entry : kKeys) names.emplace_back(entry.name);
    return names;
}

// Escapes byte by byte, so the result holds no raw line break and a string value always stays on
// one line of the file.
std::string PreferenceFile::quoted(const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': result += "\\\""; break;
            case '\\': result += "\\\\"; break;
            case '\n': result += "\\n"; break;
            case '\r': result += "\\r"; break;
            case '\t': result += "\\t"; break;
            default:
                // The cast matters where char is signed: bytes of multi-byte UTF-8 characters
                // would be negative there, fall below 0x20 and be escaped instead of copied.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char escape[8];
                    // Four characters and the terminating zero, so 8 bytes suffice; byte 0x01
                    // becomes \x01.
                    std::snprintf(escape, sizeof(escape), "\\x%02X", static_cast<unsigned char>(c));
                    result += escape;
                } else {
                    result += c;
                }
        }
    }
    return result + "\"";
}

// The key is filled in as soon as the assignment splits, even if the call then fails, while line
// is written only on success.
bool PreferenceFile::makeLine(const std::string& assignment, std::string& key, std::string& line, std::string& error) {
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = "'" + assignment + "' is not NAME=VALUE";
        return false;
    }
    key = assignment.substr(0, equals);
    ValueType type;
    if (!typeOfKey(key, type)) {
        error = "'" + key + "' is not a preference of the plug-in (see --help for the names)";
        return false;
    }
    // Only the first equals sign separates, so a value may contain more of them:
    // "kTrackInfoFont=A=B" gives the line kTrackInfoFont = string "A=B".
    const std::string text = valueText(type, assignment.substr(equals + 1), error);
    if (text.empty()) {
        error = key + ": " + error;
        return false;
    }
    line = key + " = " + text;
    return true;
}

std::string PreferenceFile::folderPath(const std::string& domainIdentifier) {
    const char* configFolder = std::getenv("QUORVANE_CONFIG_DIR");
    // A variable that is set but empty counts as unset. The folder it names is used as it stands,
    // without the domain appended.
    if (configFolder && *configFolder) return Folder::withoutTrailingSlashes(configFolder);
    const std::string configHome = UserFolders::xdgFolder("XDG_CONFIG_HOME", ".config");
    return configHome.empty() ? std::string() : configHome + "/" + domainIdentifier;
}

void PreferenceFile::addDemoPreferences(const std::string& folder,
                                        std::vector<std::pair<std::string, std::string>>& keyLines) {
    // A moving effect that answers the beat: what the visualizer can do, at a glance.
    static const char* const kDemoAssignments[][2] = {{"kCoverArtEffectPref", "Flag"}, {"kBeatAccentPref", "true"}};
    // Comments and blank lines put empty strings in here, which match no demo key.
    std::vector<std::string> savedKeys;
    if (!folder.empty()) {
        std::ifstream existing(folder + "/" + kFileName, std::ios::binary);
        std::string line;
        while (std::getline(existing, line)) savedKeys.push_back(keyOfLine(line));
    }
    for (const auto& assignment : kDemoAssignments) {
        // Each key is judged by itself: if the run sets only kBeatAccentPref and the file sets
        // neither, just the "Flag" effect is added.
        const bool chosen = setsKey(keyLines, assignment[0]) ||
                            std::find(savedKeys.begin(), savedKeys.end(), assignment[0]) != savedKeys.end();
        if (!chosen) addLine(std::string(assignment[0]) + "=" + assignment[1], keyLines);
    }
}

// Looks at the run's lines alone and not at the saved file, so a saved "true" does not keep the
// "bool false" line from being added.
void PreferenceFile::addHeadlessPreferences(std::vector<std::pair<std::string, std::string>>& keyLines) {
    static const char* const kCheckForUpdate = "kCheckForUpdate";
    if (!setsKey(keyLines, kCheckForUpdate)) addLine(std::string(kCheckForUpdate) + "=false", keyLines);
}

}  // namespace QuorvaneHost
