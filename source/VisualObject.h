#ifndef VisualObject_h
#define VisualObject_h

#include <cstddef>
#include <cstdint>

#include "VisualItemIdentifier.h"
#include "VisualObjectData.h"

namespace Orbel {

/// Base of everything that can be identified, copied polymorphically and filled with loaded bytes.
class VisualObject {
public:
    VisualObject();
    explicit VisualObject(const VisualItemIdentifier& identifier);
    /// A copy gets its own data (same identity, a copy of the bytes), never a share of the other's.
    VisualObject(const VisualObject& other);
    VisualObject& operator=(const VisualObject& other);
    virtual ~VisualObject();

    virtual VisualObject* clone() const = 0;
    /// Called when the bytes collected in the object are complete.
    virtual void dataLoadDidEnd(const VisualItemIdentifier& identifier);

    VisualItemIdentifier getIdentifier() const;
    void setIdentifier(const VisualItemIdentifier& identifier);

    bool addData(const void* bytes, std::size_t length);
    void freeData();
    bool hasData() const;
    const void* getData() const;
    uint64_t getDataSize() const;
    uint64_t getDataSizeUsed() const;
    uint64_t getDataSizeDeclared() const;
    void setDataSizeDeclared(uint64_t size);
    bool dataSizeDeclaredHasBeenSet() const;

    /// The data object with its reference count incremented; the caller must release() it.
    VisualObjectData* getVisualObjectData();

private:
    void releaseData();

    VisualObjectData* visualObjectData;
};

}  // namespace Orbel

#endif
