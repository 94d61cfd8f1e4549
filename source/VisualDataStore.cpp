#include "VisualDataStore.h"

#include <cstring>

#include "VisualErrorHandling.h"

namespace Orbel {

VisualDataStore* VisualDataStore::theVisualDataStore = nullptr;

namespace {

// Creation and disposal happen on whichever thread first needs the store.
std::mutex& singletonMutex() {
    static std::mutex mutex;
    return mutex;
}

bool isAcceptableText(const char* text) {
    return text && std::strlen(text) <= VisualDataStore::kMaxTextValueLength;
}

}  // namespace

VisualDataStore* VisualDataStore::getInstance() {
    std::lock_guard<std::mutex> lock(singletonMutex());
    if (!theVisualDataStore) theVisualDataStore = new VisualDataStore();
    return theVisualDataStore;
}

void VisualDataStore::dispose() {
    std::lock_guard<std::mutex> lock(singletonMutex());
    delete theVisualDataStore;
    theVisualDataStore = nullptr;
}

void VisualDataStore::setProcessInfo(const char* name, const char* value) {
    if (!isAcceptableText(name) || !isAcceptableText(value)) {
        QUORVANE_LOG_AT("Err: Process info refused (name or value missing or longer than %zu bytes)",
                        kMaxTextValueLength);
        return;
    }
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->processInfoMutex);
    // Looked up by the C text so that replacing a value (several times per audio pulse) builds
    // no temporary key string.
    auto found = store->processInfoMap.find(name);
    if (found != store->processInfoMap.end()) {
        found->second.assign(value);
    } else {
        store->processInfoMap.emplace(name, value);
    }
}

VisualDataStore::ProcessInfoMap VisualDataStore::getProcessInfoMap() {
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->processInfoMutex);
    return store->processInfoMap;
}

bool VisualDataStore::getProcessInfo(const char* name, std::string& value) {
    if (!name) return false;
    VisualDataStore* store = getInstance();
    std::lock_guard<std::mutex> lock(store->processInfoMutex);
    auto found = store->processInfoMap.find(name);
    if (found == store->processInfoMap.end()) return false;
    value = found->second;
    return true;
}

}  // namespace Orbel
