/*
 * Xors each byte into a running 64-bit value, then multiplies, wrapping on overflow.
 */
#include "VisualTextHash.h"

namespace Orbel {

uint64_t VisualTextHash::of(const std::string& text) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 0x100000001B3ull;
    }
    return hash;
}

}  // namespace Orbel
