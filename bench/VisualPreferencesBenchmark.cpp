#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "VisualPreferences.h"

using Orbel::VisualPreferences;
namespace fs = std::filesystem;

namespace {

/// Preferences in a configuration folder of their own, with one stored value.
class PreferencesInTemporaryFolder {
public:
    PreferencesInTemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "quorvane-prefs-bench-XXXXXX").string();
        path = mkdtemp(pattern.data());
        setenv("QUORVANE_CONFIG_DIR", path.c_str(), 1);
        VisualPreferences::dispose();
        VisualPreferences::setDefaultValues();
        VisualPreferences::setValue(VisualPreferences::kTrackInfoFontSize, 40);
        VisualPreferences::storeValues();
    }
    ~PreferencesInTemporaryFolder() {
        VisualPreferences::dispose();
        unsetenv("QUORVANE_CONFIG_DIR");
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }

private:
    std::string path;
};

// A value read from or written to the file: answered from the entry list.
void BM_GetStoredValue(benchmark::State& state) {
    PreferencesInTemporaryFolder preferences;
    for (auto _ : state) benchmark::DoNotOptimize(VisualPreferences::getValue(VisualPreferences::kTrackInfoFontSize));
}
BENCHMARK(BM_GetStoredValue);

// A key the file does not hold: every read looks whether the file changed (one stat).
void BM_GetDefaultOnlyValue(benchmark::State& state) {
    PreferencesInTemporaryFolder preferences;
    for (auto _ : state) benchmark::DoNotOptimize(VisualPreferences::getValue(VisualPreferences::kHideLyricsPref));
}
BENCHMARK(BM_GetDefaultOnlyValue);

void BM_GetCharValue(benchmark::State& state) {
    PreferencesInTemporaryFolder preferences;
    char font[VisualPreferences::kPrefCharValueBufferSize];
    for (auto _ : state) {
        VisualPreferences::getValue(VisualPreferences::kTrackInfoFont, font);
        benchmark::DoNotOptimize(font);
    }
}
BENCHMARK(BM_GetCharValue);

// What the options dialog does after every change: set one value and write the file (fsync).
void BM_SetAndStoreValue(benchmark::State& state) {
    PreferencesInTemporaryFolder preferences;
    int32_t size = 10;
    for (auto _ : state) {
        VisualPreferences::setValue(VisualPreferences::kTrackInfoFontSize, ++size);
        benchmark::DoNotOptimize(VisualPreferences::storeValues());
    }
}
BENCHMARK(BM_SetAndStoreValue);

}  // namespace
