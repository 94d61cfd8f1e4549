/*
 * Ties an object to one reference-counted data block holding its identity and loaded bytes, and
 * forwards the identity and byte calls to it. Constructors create a block with a count of 1,
 * assignment swaps in a fresh copy, and the destructor gives up the object's own reference. A
 * block handed out by getVisualObjectData() can therefore outlive the object.
 */
#include "VisualObject.h"

namespace Orbel {

VisualObject::VisualObject() : visualObjectData(new VisualObjectData()) {}

VisualObject::VisualObject(const VisualItemIdentifier& identifier)
    : visualObjectData(new VisualObjectData(identifier)) {}

VisualObject::VisualObject(const VisualObject& other)
    : visualObjectData(new VisualObjectData(*other.visualObjectData)) {}

VisualObject& VisualObject::operator=(const VisualObject& other) {
    if (this != &other) {
        // The copy is built before the old block is released, so if the allocation throws, this
        // object still has its data. Another holder of the old block keeps that one.
        auto* copy = new VisualObjectData(*other.visualObjectData);
        releaseData();
        visualObjectData = copy;
    }
    return *this;
}

VisualObject::~VisualObject() { releaseData(); }

void VisualObject::releaseData() {
    // A download may still hold the data; the last holder deletes it.
    if (visualObjectData && visualObjectData->release() == 0) delete visualObjectData;
    visualObjectData = nullptr;
}

void VisualObject::dataLoadDidEnd(const VisualItemIdentifier&) {}

VisualItemIdentifier VisualObject::getIdentifier() const { return visualObjectData->getIdentifier(); }

void VisualObject::setIdentifier(const VisualItemIdentifier& identifier) {
    visualObjectData->setIdentifier(identifier);
}

bool VisualObject::addData(const void* bytes, std::size_t length) { return visualObjectData->addData(bytes, length); }
void VisualObject::freeData() { visualObjectData->freeData(); }
bool VisualObject::hasData() const { return visualObjectData->hasData(); }
// The pointer can go stale after freeData(), an assignment or an addData() that grows the buffer,
// since growing may move it.
const void* VisualObject::getData() const { return visualObjectData->getData(); }
uint64_t VisualObject::getDataSize() const { return visualObjectData->getDataSize(); }
uint64_t VisualObject::getDataSizeUsed() const { return visualObjectData->getDataSizeUsed(); }
uint64_t VisualObject::getDataSizeDeclared() const { return visualObjectData->getDataSizeDeclared(); }
void VisualObject::setDataSizeDeclared(uint64_t size) { visualObjectData->setDataSizeDeclared(size); }
bool VisualObject::dataSizeDeclaredHasBeenSet() const { return visualObjectData->dataSizeDeclaredHasBeenSet(); }

VisualObjectData* VisualObject::getVisualObjectData() {
    visualObjectData->retain();
    return visualObjectData;
}

}  // namespace Orbel

