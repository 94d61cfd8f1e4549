#ifndef VisualDataStore_h
#define VisualDataStore_h

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace Orbel {

/// The shared facts of the running plug-in that are not preferences. For now it holds the
/// process information: diagnostic name-value texts that the host thread and the render
/// thread publish about the running system. All operations are static and work on the
/// singleton, which is created on first use.
class VisualDataStore {
public:
    /// Process information, ordered by name.
    typedef std::map<std::string, std::string, std::less<>> ProcessInfoMap;

    /// Longest name or value of a stored text, in bytes.
    static constexpr std::size_t kMaxTextValueLength = 255;

    static VisualDataStore* getInstance();
    /// Deletes the singleton with everything it holds; the next use creates a fresh one.
    static void dispose();

    /// Inserts or replaces the entry. A null or overlong name or value is refused with a log line.
    static void setProcessInfo(const char* name, const char* value);
    /// A copy of the process information, for diagnostic display.
    static ProcessInfoMap getProcessInfoMap();
    /// The value stored under the name; false (and value untouched) when there is none.
    static bool getProcessInfo(const char* name, std::string& value);

private:
    VisualDataStore() = default;
    ~VisualDataStore() = default;
    VisualDataStore(const VisualDataStore&) = delete;
    VisualDataStore& operator=(const VisualDataStore&) = delete;

    static VisualDataStore* theVisualDataStore;

    // Process information is written from the host's thread and the render thread.
    std::mutex processInfoMutex;
    ProcessInfoMap processInfoMap;
};

}  // namespace Orbel

#endif
