// libFuzzer entry for the preference file, both of its sides:
// - the plug-in's reader takes any text; what it reads and can write must read back unchanged;
// - the player's line maker takes any "NAME=VALUE" line of the input; a line it makes must be
//   read by the plug-in as exactly that one setting;
// - the player's store takes the input as the existing file and replaces or appends its lines;
//   the plug-in must then read the stored setting's value.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PreferenceFile.h"
#include "VisualPreferenceFileFormat.h"

namespace {

using Orbel::VisualPreferenceFileFormat;
using QuorvaneHost::PreferenceFile;

std::string theFolder;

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

void checkStore(const std::string& existing, const std::string& key, const std::string& line,
                const VisualPreferenceFileFormat::Setting& expected) {
    const std::string path = theFolder + "/" + PreferenceFile::kFileName;
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << existing;
    }
    std::string error;
    check(PreferenceFile::store(theFolder, {{key, line}}, error), "the player cannot store a line it made");
    std::ifstream file(path, std::ios::binary);
    std::stringstream stored;
    stored << file.rdbuf();
    const auto settings = VisualPreferenceFileFormat::parse(stored.str(), "stored file");
    bool found = false;
    for (const auto& setting : settings) {
        if (setting.key != key) continue;
        found = true;
        check(sameValue(setting.value, expected.value), "the stored file gives the key another value");
    }
    check(found, "the stored file lost the key");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    char folder[] = "/tmp/quorvane-fuzz-preferences-XXXXXX";
    if (::mkdtemp(folder) == nullptr) std::abort();
    theFolder = folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkReadBack(text);

    std::istringstream lines(text);
    std::string assignment;
    bool stored = false;
    while (std::getline(lines, assignment)) {
        std::string key, line, error;
        if (!PreferenceFile::makeLine(assignment, key, line, error)) continue;
        VisualPreferenceFileFormat::Setting setting;
        check(readOneSetting(line, key, setting), "the plug-in does not read the player's line as its one setting");
        // The store touches the disk: once per input is enough to follow its reading.
        if (!stored) checkStore(text, key, line, setting);
        stored = true;
    }
    return 0;
}
