#ifndef VisualItemIdentifier_h
#define VisualItemIdentifier_h

#include <cstdint>

namespace Orbel {

/// Identity of any item: a 32-bit token plus an optional name. Two identifiers are the same
/// item exactly when their tokens are equal; identifiers made from the same name share a token,
/// so a name works as a well-known key anywhere in the process.
class VisualItemIdentifier {
public:
    static constexpr std::size_t kNameCapacity = 128;

    /// Unnamed identifier with a fresh token.
    VisualItemIdentifier();
    /// Identifier with the given name and token, not entered into the name map.
    VisualItemIdentifier(const char* name, uint32_t token);
    /// Identifier for the name: the token the name already has, or a fresh one entered under it.
    explicit VisualItemIdentifier(const char* name);

    VisualItemIdentifier(const VisualItemIdentifier& other);
    VisualItemIdentifier& operator=(const VisualItemIdentifier& other);
    ~VisualItemIdentifier() = default;

    /// Heap identifier for the name; the caller deletes it.
    static VisualItemIdentifier* createVisualItemIdentifier(const char* name);

    /// The next token of the process-wide counter (2 after a fresh start; wraps back to 2).
    static uint32_t getNextToken();

    bool operator<(const VisualItemIdentifier& other) const { return token < other.token; }
    bool operator==(const VisualItemIdentifier& other) const { return token == other.token; }
    bool operator!=(const VisualItemIdentifier& other) const { return token != other.token; }

    const char* getName() const { return name; }
    uint32_t getToken() const { return token; }

    /// Test hook: sets the counter so that wrap-around can be exercised.
    static void setTokenCounterForTesting(uint32_t counter);

private:
    void copyName(const char* source);
    static uint32_t tokenForName(const char* name);

    char name[kNameCapacity];
    uint32_t token;
};

}  // namespace Orbel

#endif
