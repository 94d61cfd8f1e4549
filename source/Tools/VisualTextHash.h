#ifndef VisualTextHash_h
#define VisualTextHash_h

#include <cstdint>
#include <string>

namespace Orbel {

/// A stable 64-bit hash of a text (FNV-1a): the same in every run and on every machine, for
/// names of files and seeds of choices that must repeat. Not for anything an attacker chooses to
/// collide: its users check what they find.
class VisualTextHash {
public:
    VisualTextHash() = delete;

    static uint64_t of(const std::string& text);
};

}  // namespace Orbel

#endif
