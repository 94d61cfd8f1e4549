#ifndef VisualObjectData_h
#define VisualObjectData_h

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "VisualItemIdentifier.h"

namespace Orbel {

/// The identity and byte buffer of a VisualObject, reference counted so that a download can keep
/// filling the buffer of an object the rest of the system also holds.
class VisualObjectData {
public:
    VisualObjectData();
    explicit VisualObjectData(const VisualItemIdentifier& identifier);
    /// A separate copy: same identity, a copy of the bytes, same sizes and flags, reference count 1.
    VisualObjectData(const VisualObjectData& other);
    VisualObjectData& operator=(const VisualObjectData&) = delete;
    ~VisualObjectData();

    /// Appends length bytes; false (and nothing appended) when the buffer cannot grow.
    bool addData(const void* bytes, std::size_t length);
    void freeData();
    bool hasData() const { return data != nullptr; }
    const void* getData() const { return data; }
    void* getData() { return data; }
    uint64_t getDataSize() const { return dataSizeUsed; }
    uint64_t getDataSizeUsed() const { return dataSizeUsed; }
    uint64_t getDataSizeAllocated() const { return dataSizeAllocated; }
    uint64_t getDataSizeDeclared() const { return dataSizeDeclared; }
    void setDataSizeDeclared(uint64_t size);
    bool dataSizeDeclaredHasBeenSet() const { return declaredSizeHasBeenSet; }

    const VisualItemIdentifier& getIdentifier() const { return identifier; }
    void setIdentifier(const VisualItemIdentifier& anIdentifier) { identifier = anIdentifier; }

    void retain() { ++refCount; }
    /// Decrements the reference count; the holder that brings it to 0 deletes the data.
    int64_t release() { return --refCount; }
    int64_t getRefCount() const { return refCount; }
    bool isDownloading() const { return downloading; }
    void setIsDownloading(bool isDownloading) { downloading = isDownloading; }

private:
    uint64_t capacityNeededFor(uint64_t needed, std::size_t length) const;

    unsigned char* data = nullptr;
    uint64_t dataSizeUsed = 0;
    uint64_t dataSizeDeclared = 0;
    bool declaredSizeHasBeenSet = false;
    VisualItemIdentifier identifier;
    uint64_t dataSizeAllocated = 0;
    std::atomic<int64_t> refCount{1};
    std::atomic<bool> downloading{false};
};

}  // namespace Orbel

#endif
