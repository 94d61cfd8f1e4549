#ifndef VisualPreferenceFileFormat_h
#define VisualPreferenceFileFormat_h

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Orbel {

/// The text of the preference file: one typed setting per line, readable and editable by a
/// person, for example
///
///     kTrackInfoFontSize = int 32
///     kCanvasBackgroundColorRed = float 0.047058824
///     kTrackInfoFont = string "Velmont"
///     kCheckForUpdate = bool true
///
/// Empty lines and lines beginning with '#' are ignored. Strings are UTF-8 between double quotes,
/// with the escapes \" \\ \n \r \t and \xHH (any byte but NUL). A line that cannot be read is
/// skipped with a log line, so its setting keeps its default; nothing in the text can make the
/// reader fail as a whole.
class VisualPreferenceFileFormat {
public:
    /// The alternatives' order is the order of ValueType.
    using StoredValue = std::variant<int32_t, float, std::string, bool>;
    enum ValueType : int32_t { kStoredInt = 0, kStoredFloat = 1, kStoredString = 2, kStoredBool = 3 };

    struct Setting {
        std::string key;
        StoredValue value;
    };

    /// Longest string value, in bytes: a longer one is unreadable, as in the rest of the system.
    static constexpr std::size_t kMaxTextLength = 255;
    /// Longest key name.
    static constexpr std::size_t kMaxKeyLength = 128;
    /// Unreadable lines logged one by one; the rest are counted in one more line.
    static constexpr std::size_t kMaxReportedLines = 5;

    /// The settings of the text in file order; a repeated key keeps its first place and its last
    /// value. sourceName names the text in log lines. unreadableLines (may be null) receives the
    /// number of lines that were skipped.
    static std::vector<Setting> parse(const std::string& text, const std::string& sourceName,
                                      std::size_t* unreadableLines = nullptr);
    /// The text of the settings with a short explanatory header. Every setting must be writable.
    static std::string format(const std::vector<Setting>& settings);

    /// Whether the setting can be written so that parse reads it back unchanged.
    static bool isWritable(const Setting& setting);
    /// "int", "float", "string" or "bool".
    static const char* typeName(ValueType type);
    static ValueType typeOf(const StoredValue& value);
};

}  // namespace Orbel

#endif
