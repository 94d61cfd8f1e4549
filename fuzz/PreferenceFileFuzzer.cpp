// libFuzzer entry for the preference file, both of its sides:
// - the plug-in's reader takes any text; what it reads and can write must read back unchanged;
// - the player's line maker takes any "NAME=VALUE" line of the input; a line it makes must be
//   read by the plug-in as exactly that one setting;
// - the player writes every line it made into the run's settings file; the plug-in must read
//   each key's last value from it.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PreferenceFile.h"
#include "RunSettings.h"
#include "VisualPreferenceStore.h"
#include "VisualPreferenceFileFormat.h"

namespace {

using Orbel::VisualPreferenceFileFormat;
using QuorvaneHost::PreferenceFile;

bool sameValue(const VisualPreferenceFileFormat::StoredValue& left,
               const VisualPreferenceFileFormat::StoredValue& right) {
    if (left.index() != right.index()) return false;
    if (const auto* real = std::get_if<float>(&left)) return std::memcmp(real, &std::get<float>(right), sizeof(float)) == 0;
    return left == right;
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "preference file: %s\n", what);
    std::abort();
}

void checkReadBack(const std::string& text) {
    std::size_t unreadable = 0;
    const auto settings = VisualPreferenceFileFormat::parse(text, "fuzz input", &unreadable);
    std::vector<VisualPreferenceFileFormat::Setting> writable;
    for (const auto& setting : settings)
        if (VisualPreferenceFileFormat::isWritable(setting)) writable.push_back(setting);
    const std::string written = VisualPreferenceFileFormat::format(writable);
    std::size_t unreadableWritten = 0;
    const auto readBack = VisualPreferenceFileFormat::parse(written, "written", &unreadableWritten);
    check(unreadableWritten == 0, "the written text has unreadable lines");
    check(readBack.size() == writable.size(), "the written text reads back another number of settings");
    for (std::size_t index = 0; index < readBack.size(); ++index) {
        check(readBack[index].key == writable[index].key, "a key reads back changed");
        check(sameValue(readBack[index].value, writable[index].value), "a value reads back changed");
    }
}

/// The plug-in's one setting of a line the player made; false when it reads none or several.
bool readOneSetting(const std::string& line, const std::string& key, VisualPreferenceFileFormat::Setting& setting) {
    std::size_t unreadable = 0;
    const auto settings = VisualPreferenceFileFormat::parse(line, "player's line", &unreadable);
    if (unreadable != 0 || settings.size() != 1 || settings[0].key != key) return false;
    setting = settings[0];
    return true;
}

/// The run's settings file the player writes from the lines it made, read as the plug-in reads
/// it: every key must end with the value of its last line, as a later --pref wins.
void checkRunFile(const std::vector<std::pair<std::string, std::string>>& keyLines,
                  const std::map<std::string, VisualPreferenceFileFormat::Setting>& expected) {
    QuorvaneHost::RunSettings runSettings;
    std::string error;
    check(runSettings.write(keyLines, error), "the player cannot write the run's lines it made");
    const std::string& path = runSettings.getPath();
    const std::size_t slash = path.rfind('/');
    Orbel::VisualPreferenceStore runFile(path.substr(0, slash), path.substr(slash + 1));
    std::map<std::string, VisualPreferenceFileFormat::Setting> read;
    for (auto& setting : runFile.copySettings()) read[setting.key] = setting;
    check(read.size() == expected.size(), "the run's file reads back another number of keys");
    for (const auto& [key, setting] : expected) {
        const auto found = read.find(key);
        check(found != read.end(), "the run's file lost a key");
        check(sameValue(found->second.value, setting.value), "the run's file gives a key another value");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkReadBack(text);

    std::istringstream lines(text);
    std::string assignment;
    std::vector<std::pair<std::string, std::string>> keyLines;
    std::map<std::string, VisualPreferenceFileFormat::Setting> expected;
    while (std::getline(lines, assignment)) {
        std::string key, line, error;
        if (!PreferenceFile::makeLine(assignment, key, line, error)) continue;
        VisualPreferenceFileFormat::Setting setting;
        check(readOneSetting(line, key, setting), "the plug-in does not read the player's line as its one setting");
        keyLines.emplace_back(key, line);
        expected[key] = setting;
    }
    if (!keyLines.empty()) checkRunFile(keyLines, expected);
    return 0;
}
