/*
 * Collects bytes that arrive in pieces into one growing malloc buffer. addData() works out the new
 * total, asks capacityNeededFor() for a capacity when the buffer is too small, and appends; a size
 * declared beforehand can let the first allocation cover everything. The used size never exceeds
 * the allocated one, and both are 0 while there is no buffer.
 */
#include "VisualObjectData.h"

#include <cstdlib>
#include <cstring>

#include "VisualErrorHandling.h"

namespace Orbel {

VisualObjectData::VisualObjectData() = default;

VisualObjectData::VisualObjectData(const VisualItemIdentifier& anIdentifier) : identifier(anIdentifier) {}

VisualObjectData::VisualObjectData(const VisualObjectData& other)
    : dataSizeDeclared(other.dataSizeDeclared),
      declaredSizeHasBeenSet(other.declaredSizeHasBeenSet),
      identifier(other.identifier),
      downloading(other.downloading.load()) {
    if (other.data && other.dataSizeUsed > 0) {
        data = static_cast<unsigned char*>(std::malloc(other.dataSizeUsed));
        if (data) {
            std::memcpy(data, other.data, other.dataSizeUsed);
            dataSizeUsed = other.dataSizeUsed;
            // Spare room is not copied, so the copy's next non-empty addData() has to reallocate.
            dataSizeAllocated = other.dataSizeUsed;
        } else {
            QUORVANE_LOG_AT("Err: Realloc failed");
        }
    }
}

VisualObjectData::~VisualObjectData() { std::free(data); }

void VisualObjectData::setDataSizeDeclared(uint64_t size) {
    dataSizeDeclared = size;
    declaredSizeHasBeenSet = true;
}

// For example, 400 bytes into an empty buffer give 1000 if 1000 were declared, else 400; needing
// 500 then doubles 400 to 800. Returns 0 when doubling would overflow, which addData() treats as a
// failure.
uint64_t VisualObjectData::capacityNeededFor(uint64_t needed, std::size_t length) const {
    uint64_t capacity = dataSizeAllocated;
    while (needed > capacity) {
        if (capacity == 0) {
            // A known total size is allocated at once, so a download with a content length allocates once.
            capacity = (declaredSizeHasBeenSet && dataSizeDeclared > length) ? dataSizeDeclared : length;
        } else if (declaredSizeHasBeenSet && dataSizeDeclared >= needed && dataSizeDeclared > capacity) {
            capacity = dataSizeDeclared;
        } else {
            if (capacity > UINT64_MAX / 2) return 0;
            capacity *= 2;
        }
    }
    return capacity;
}

bool VisualObjectData::addData(const void* bytes, std::size_t length) {
    if (length == 0) return true;
    if (!bytes) return false;
    uint64_t needed = dataSizeUsed + length;
    // Unsigned addition wraps, so a sum below the old size means overflow.
    if (needed < dataSizeUsed) {
        QUORVANE_LOG_AT("Err: Realloc failed");
        return false;
    }
    if (needed > dataSizeAllocated) {
        uint64_t capacity = capacityNeededFor(needed, length);
        void* grown = (capacity == 0 || capacity > SIZE_MAX) ? nullptr : std::realloc(data, capacity);
        if (!grown) {
            QUORVANE_LOG_AT("Err: Realloc failed");
            return false;
        }
        // A failed realloc leaves the old block valid, so the members change only after success.
        data = static_cast<unsigned char*>(grown);
        dataSizeAllocated = capacity;
    }
    std::memcpy(data + dataSizeUsed, bytes, length);
    dataSizeUsed = needed;
    return true;
}

// The declared size survives, so the next addData() can allocate it at once again.
void VisualObjectData::freeData() {
    std::free(data);
    data = nullptr;
    dataSizeUsed = 0;
    dataSizeAllocated = 0;
}

}  // namespace Orbel
