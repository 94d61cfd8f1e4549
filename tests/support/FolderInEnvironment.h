#ifndef FolderInEnvironment_h
#define FolderInEnvironment_h

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace QuorvaneTest {

/// A fresh folder of the test's own that an environment variable names while the object lives
/// (the variable is unset and the folder removed after it): what the code under test keeps there,
/// settings or answers from the web, never reaches the user's own folders.
struct FolderInEnvironment {
    explicit FolderInEnvironment(const char* aVariable) : variable(aVariable) {
        char pattern[] = "/tmp/quorvane-test-XXXXXX";
        path = ::mkdtemp(pattern);
        ::setenv(variable, path.c_str(), 1);
    }
    ~FolderInEnvironment() {
        ::unsetenv(variable);
        std::filesystem::remove_all(path);
    }
    FolderInEnvironment(const FolderInEnvironment&) = delete;
    FolderInEnvironment& operator=(const FolderInEnvironment&) = delete;

    const char* const variable;
    std::string path;
};

/// A preference folder of the test's own, in place before anything reads a preference (the
/// canvas reads its background colour): nothing a test stores reaches the user's settings.
struct ConfigFolder : FolderInEnvironment {
    ConfigFolder() : FolderInEnvironment("QUORVANE_CONFIG_DIR") {}
};

/// The user's cache folder ($XDG_CACHE_HOME) of a test.
struct CacheFolder : FolderInEnvironment {
    CacheFolder() : FolderInEnvironment("XDG_CACHE_HOME") {}
};

}  // namespace QuorvaneTest

#endif
