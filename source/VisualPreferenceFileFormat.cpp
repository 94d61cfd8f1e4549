/*
 * Converts between the text of a preference file and a list of typed settings. Reading goes from
 * parse, which cuts the text into lines, through readSettingLine, which splits key, type and
 * value, to the ValueReader function for that type. A reader answers null or a literal naming the
 * fault, which parse hands to a reporter before it goes on with the next line. Writing goes from
 * format through appendValue, in the same grammar. Settings should pass isWritable before they
 * reach format, which checks nothing itself.
 */
#include "VisualPreferenceFileFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "VisualErrorHandling.h"
#include "VisualString.h"

namespace Orbel {

namespace {

// Each line must begin with '#', or parse would take it for a setting and report it. The grammar
// told here has to change together with the readers below.
const char kHeader[] =
    "# Quorvane preferences. One setting per line: <key> = <type> <value>\n"
    "# Types: int (32-bit), float, bool (true or false), string (\"UTF-8 text\", at most 255 bytes,\n"
    "# escapes \\\" \\\\ \\n \\r \\t \\xHH). A line that cannot be read is ignored: its setting\n"
    "# keeps its default. The plug-in rewrites this file when a setting changes.\n";

const char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks, '=' and '#' must stay out of this set: the first '=' ends a key, blanks around the key
// are trimmed, and a line that starts with '#' is a comment. isWritable applies the same test, so
// both directions agree on keys.
bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// Length of the well-formed UTF-8 sequence at text[position] (1 to 4), or 0 when there is none.
std::size_t utf8SequenceLength(const std::string& text, std::size_t position) {
    uint32_t codePoint = 0;
    const int length = VisualString::decodeUTF8Sequence(reinterpret_cast<const unsigned char*>(text.data()) + position,
                                                        text.size() - position, codePoint);
    // Folds zero and negative lengths into 0, so callers have a single failure value to test.
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

// Text made of blanks alone gives "": begin reaches end and the second loop stops at once. '\r' is
// not a blank here, so parse takes it off first.
std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

/// Reads a value text into value or answers why it cannot.
class ValueReader {
public:
    static const char* readInt(const std::string& text, VisualPreferenceFileFormat::StoredValue& value) {
        int32_t number = 0;
        const char* first = text.data();
        if (!text.empty() && text[0] == '+') ++first;  // from_chars takes no plus sign
        const char* last = text.data() + text.size();
        const auto result = std::from_chars(first, last, number);
        // "2147483648", one above the largest int32_t, ends here.
        if (result.ec == std::errc::result_out_of_range) return "integer out of 32-bit range";
        // from_chars succeeds on a leading number and stops there: "12px" gives 12 with ptr at
        // 'p', so ptr must also have reached last. An empty text and a lone "+" fail as well.
        if (result.ec != std::errc() || result.ptr != last || first == last) return "not an integer";
        value = number;
        return nullptr;
    }

    static const char* readFloat(const std::string& text, VisualPreferenceFileFormat::StoredValue& value) {
        // from_chars, unlike strtof, ignores the locale: a host that set a decimal comma reads
        // the same file.
        float number = 0.0f;
        const char* first = text.data();
        if (!text.empty() && text[0] == '+') ++first;
        const char* last = text.data() + text.size();
        const auto result = std::from_chars(first, last, number, std::chars_format::general);
        if (result.ec == std::errc::result_out_of_range) return "number out of float range";
        if (result.ec != std::errc() || result.ptr != last || first == last) return "not a number";
        // from_chars accepts "inf" and "nan", so they need a test of their own; isWritable refuses
        // the same values.
        if (!std::isfinite(number)) return "not a finite number";
        value = number;
        return nullptr;
    }

    static const char* readBool(const std::string& text, VisualPreferenceFileFormat::StoredValue& value) {
        if (text == "true") {
            value = true;
        } else if (text == "false") {
            value = false;
        } else {
            return "bool is neither true nor false";
        }
        return nullptr;
    }

    // Decodes into result and moves it into value after the last check, so a failed read leaves
    // value as it was. position is the index of the next undecoded character and starts past the
    // opening quote.
    static const char* readString(const std::string& text, VisualPreferenceFileFormat::StoredValue& value) {
        if (text.empty() || text.front() != '"') return "string without opening quote";
        std::string result;
        std::size_t position = 1;
        // An escaped quote does not end the loop, because readEscape steps over the backslash and
        // the quote together.
        while (position < text.size() && text[position] != '"') {
            const char c = text[position];
            if (c == '\\') {
                const char* error = readEscape(text, position, result);
                if (error) return error;
                continue;
            }
            // A raw tab is accepted although appendEscapedString writes \t; other bytes below 0x20
            // must be escaped.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return "control character in string";
            const std::size_t length = utf8SequenceLength(text, position);
            if (length == 0) return "string is not UTF-8 (write other bytes as \\xHH)";
            result.append(text, position, length);
            position += length;
        }
        if (position >= text.size()) return "string without closing quote";
        // The text arrives trimmed, so whatever follows the quote is more than blanks: "a" # note
        // is refused.
        if (position + 1 != text.size()) return "text after the closing quote";
        // Counts decoded bytes, as isWritable does: \x41 takes four characters in the file but one
        // here.
        if (result.size() > VisualPreferenceFileFormat::kMaxTextLength) return "string longer than 255 bytes";
        value = std::move(result);
        return nullptr;
    }

private:
    // Enters with position on the backslash and, on success, leaves it on the first character
    // after the escape. The decoded byte goes into result without the UTF-8 check, which lets \xHH
    // carry bytes that are not valid UTF-8.
    static const char* readEscape(const std::string& text, std::size_t& position, std::string& result) {
        if (position + 1 >= text.size()) return "string ends in an escape";
        const char code = text[position + 1];
        switch (code) {
            case '"': result += '"'; break;
            case '\\': result += '\\'; break;
            case 'n': result += '\n'; break;
            case 'r': result += '\r'; break;
            case 't': result += '\t'; break;
            case 'x': {
                if (position + 3 >= text.size()) return "incomplete \\x escape";
                const int high = hexDigitValue(text[position + 2]);
                const int low = hexDigitValue(text[position + 3]);
                if (high < 0 || low < 0) return "incomplete \\x escape";
                if (high == 0 && low == 0) return "NUL byte in string";
                // For \x41 high is 4 and low is 1, so 4 * 16 + 1 = 65, 'A'. This escape is four
                // characters long and returns here, past the shared step of 2 below.
                result += static_cast<char>(high * 16 + low);
                position += 4;
                return nullptr;
            }
            default: return "unknown escape in string";
        }
        position += 2;
        return nullptr;
    }
};

/// Reads one non-empty, non-comment line into setting or answers why it cannot.
const char* readSettingLine(const std::string& line, VisualPreferenceFileFormat::Setting& setting) {
    if (std::memchr(line.data(), '\0', line.size())) return "binary data";
    // The first '=' splits the line, so a string value may itself contain '='.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return "no '='";
    const std::string key = trimmed(line.substr(0, equals));
    if (key.empty() || key.size() > VisualPreferenceFileFormat::kMaxKeyLength) return "bad key name";
    for (char c : key)
        if (!isKeyCharacter(c)) return "bad key name";
    const std::string rest = trimmed(line.substr(equals + 1));
    std::size_t typeEnd = 0;
    while (typeEnd < rest.size() && !isBlank(rest[typeEnd])) ++typeEnd;
    const std::string type = rest.substr(0, typeEnd);
    // A comment at the end of a line is not split off: in "size = int 32 # big" the value text is
    // "32 # big", which readInt refuses.
    const std::string valueText = trimmed(rest.substr(typeEnd));
    const char* error;
    if (type == "int") {
        error = ValueReader::readInt(valueText, setting.value);
    } else if (type == "float") {
        error = ValueReader::readFloat(valueText, setting.value);
    } else if (type == "string") {
        error = ValueReader::readString(valueText, setting.value);
    } else if (type == "bool") {
        error = ValueReader::readBool(valueText, setting.value);
    } else {
        error = "unknown type (int, float, string or bool)";
    }
    if (!error) setting.key = key;
    return error;
}

// The counterpart of readString. Line breaks must go out as escapes, since a raw one would cut the
// setting in two when parse splits the text.
void appendEscapedString(const std::string& text, std::string& out) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    out += '"';
    std::size_t position = 0;
    while (position < text.size()) {
        const char c = text[position];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            // Byte 0x1F gives '1' and 'F', so \x1F. readEscape takes exactly two digits, so a
            // digit that follows in the text is not drawn into the escape.
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0xF];
        } else {
            const std::size_t length = utf8SequenceLength(text, position);
            if (length == 0) {  // keep the file valid UTF-8 whatever bytes the value holds
                out += "\\x";
                // Escapes this one byte and tries again at the next, so a valid sequence after a
                // stray byte is still copied as it is.
                out += kHexDigits[byte >> 4];
                out += kHexDigits[byte & 0xF];
            } else {
                out.append(text, position, length);
                // Already past the whole sequence, so the continue has to skip the ++position
                // below.
                position += length;
                continue;
            }
        }
        ++position;
    }
    out += '"';
}

void appendValue(const VisualPreferenceFileFormat::StoredValue& value, std::string& out) {
    // Ample for both number types: the longest int32_t, -2147483648, takes 11 characters. The
    // error codes of to_chars are therefore not looked at.
    char buffer[64];
    if (const auto* number = std::get_if<int32_t>(&value)) {
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), *number);
        out.append(buffer, result.ptr);
    } else if (const auto* real = std::get_if<float>(&value)) {
        // The shortest text that reads back as the same float.
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), *real);
        // 2.0f comes out as "2"; the type word that format writes in front makes it a float again.
        out.append(buffer, result.ptr);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        appendEscapedString(*text, out);
    } else {
        out += std::get<bool>(value) ? "true" : "false";
    }
}

// Bounds the log output for a badly damaged text. With 7 unreadable lines, report logs the first 5
// and the destructor, which runs when parse returns, logs that there are 2 more.
class UnreadableLineReporter {
public:
    explicit UnreadableLineReporter(const std::string& sourceName) : source(sourceName) {}
    ~UnreadableLineReporter() {
        if (count > VisualPreferenceFileFormat::kMaxReportedLines)
            writeLogFormat("Warn: preference file %s has %zu more lines that cannot be read", source.c_str(),
                           count - VisualPreferenceFileFormat::kMaxReportedLines);
    }
    void report(std::size_t lineNumber, const char* reason) {
        if (++count <= VisualPreferenceFileFormat::kMaxReportedLines)
            writeLogFormat("Warn: preference file %s line %zu cannot be read (%s); the default applies",
                           source.c_str(), lineNumber, reason);
    }

private:
    // A reference, so the string must outlive the reporter, as the parameter of parse does.
    const std::string& source;
    std::size_t count = 0;
};

}  // namespace

std::vector<VisualPreferenceFileFormat::Setting> VisualPreferenceFileFormat::parse(const std::string& text,
                                                                                   const std::string& sourceName,
                                                                                   std::size_t* unreadableLines) {
    std::vector<Setting> settings;
    // Index of each key in settings. Entries are appended and not removed, so the indexes stay
    // right.
    std::unordered_map<std::string, std::size_t> positionOfKey;
    UnreadableLineReporter reporter(sourceName);
    if (unreadableLines) *unreadableLines = 0;
    // compare cuts its range to the length of the text, so a text under three bytes simply does
    // not match.
    std::size_t lineStart = text.compare(0, 3, kUtf8ByteOrderMark) == 0 ? 3 : 0;
    std::size_t lineNumber = 0;
    while (lineStart < text.size()) {
        ++lineNumber;
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        // A last line without '\n' puts lineStart at text.size() + 1, which ends the loop after
        // that line is handled.
        lineStart = lineEnd + 1;
        // Lets a file with CRLF line ends read the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        Setting setting;
        if (const char* error = readSettingLine(line, setting)) {
            reporter.report(lineNumber, error);
            if (unreadableLines) ++*unreadableLines;
            continue;
        }
        const auto known = positionOfKey.find(setting.key);
        // For a = int 1, b = int 2, a = float 3 the result is a (float 3), then b. An unreadable
        // repeat does not get this far, so the earlier value stays.
        if (known != positionOfKey.end()) {
            settings[known->second].value = std::move(setting.value);
        } else {
            // Must come before the push_back: the key is still in setting, and size() is the index
            // about to be filled.
            positionOfKey.emplace(setting.key, settings.size());
            settings.push_back(std::move(setting));
        }
    }
    return settings;
}

std::string VisualPreferenceFileFormat::format(const std::vector<Setting>& settings) {
    std::string text = kHeader;
    for (const auto& setting : settings) {
        text += setting.key;
        text += " = ";
        text += typeName(typeOf(setting.value));
        text += ' ';
        appendValue(setting.value, text);
        text += '\n';
    }
    return text;
}

// Mirrors the limits of the readers. Strings need not be UTF-8, because appendEscapedString
// escapes the other bytes; NUL has no escape that readEscape accepts.
bool VisualPreferenceFileFormat::isWritable(const Setting& setting) {
    if (setting.key.empty() || setting.key.size() > kMaxKeyLength) return false;
    for (char c : setting.key)
        if (!isKeyCharacter(c)) return false;
    if (const auto* real = std::get_if<float>(&setting.value)) return std::isfinite(*real);
    if (const auto* text = std::get_if<std::string>(&setting.value))
        return text->size() <= kMaxTextLength && text->find('\0') == std::string::npos;
    return true;
}

const char* VisualPreferenceFileFormat::typeName(ValueType type) {
    switch (type) {
        case kStoredInt: return "int";
        case kStoredFloat: return "float";
        case kStoredString: return "string";
        case kStoredBool: return "bool";
    }
    return "unknown";
}

VisualPreferenceFileFormat::ValueType VisualPreferenceFileFormat::typeOf(const StoredValue& value) {
    // Relies on the variant alternatives and ValueType having the same order: a std::string has
    // index 2, which is kStoredString. Reordering one alone would mislabel values.
    return static_cast<ValueType>(value.index());
}

}  // namespace Orbel
