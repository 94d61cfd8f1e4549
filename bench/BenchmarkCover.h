#ifndef BenchmarkCover_h
#define BenchmarkCover_h

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "VisualPreferences.h"

namespace QuorvaneBench {

/// Preferences in a folder of their own, so a benchmark never touches the user's.
class ConfigFolder {
public:
    ConfigFolder() {
        char pattern[] = "/tmp/quorvane-bench-XXXXXX";
        path = mkdtemp(pattern);
        setenv("QUORVANE_CONFIG_DIR", path.c_str(), 1);
    }
    ~ConfigFolder() {
        Orbel::VisualPreferences::dispose();
        unsetenv("QUORVANE_CONFIG_DIR");
        std::filesystem::remove_all(path);
    }
    ConfigFolder(const ConfigFolder&) = delete;
    ConfigFolder& operator=(const ConfigFolder&) = delete;

private:
    std::string path;
};

/// A square cover of four opaque quadrants (red, green, blue, yellow), premultiplied
/// 0xAARRGGBB, rows from the bottom.
inline std::vector<uint32_t> quadrantPixels(uint32_t side) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(side) * side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const bool top = y >= side / 2;
            const bool right = x >= side / 2;
            pixels[static_cast<std::size_t>(y) * side + x] =
                top ? (right ? 0xFF00C000u : 0xFFE00000u) : (right ? 0xFFF0F000u : 0xFF0000E0u);
        }
    return pixels;
}

}  // namespace QuorvaneBench

#endif
