/*
 * Hands out 32-bit tokens from one process-wide counter and remembers which token each name
 * received. The unnamed constructor draws a fresh token, the name constructor goes through the
 * name map, and copies take over the token they find. Counter and map are shared by all threads,
 * so both are touched under the same critical region.
 */
#include "VisualItemIdentifier.h"

#include <cstring>
#include <map>
#include <string>

#include "VisualCriticalSection.h"
#include "VisualErrorHandling.h"

namespace Orbel {

namespace {

// The token issued last, not the next one: it is incremented before use, so the first token is 2.
uint32_t theToken = 1;

// Lives for the whole process and only grows, so a name keeps its token forever.
std::map<std::string, uint32_t>& visualItemIdentifierNameTokenMap() {
    static auto* map = new std::map<std::string, uint32_t>();
    return *map;
}

// The caller must already hold the critical region.
uint32_t nextTokenLocked() {
    if (theToken == 0xFFFFFFFFu) {
        writeLog("ERR: getNextToken: MAX exceeded");
        theToken = 1;
    }
    return ++theToken;
}

}  // namespace

VisualItemIdentifier::VisualItemIdentifier() : token(getNextToken()) { name[0] = '\0'; }

VisualItemIdentifier::VisualItemIdentifier(const char* aName, uint32_t aToken) : token(aToken) {
    copyName(aName);
}

VisualItemIdentifier::VisualItemIdentifier(const char* aName) : token(tokenForName(aName)) {
    copyName(aName);
}

VisualItemIdentifier::VisualItemIdentifier(const VisualItemIdentifier& other) : token(other.token) {
    std::memcpy(name, other.name, sizeof(name));
}

VisualItemIdentifier& VisualItemIdentifier::operator=(const VisualItemIdentifier& other) {
    // memcpy must not get overlapping ranges, so self-assignment is skipped.
    if (this != &other) {
        std::memcpy(name, other.name, sizeof(name));
        token = other.token;
    }
    return *this;
}

VisualItemIdentifier* VisualItemIdentifier::createVisualItemIdentifier(const char* aName) {
    return new VisualItemIdentifier(aName);
}

uint32_t VisualItemIdentifier::getNextToken() {
    VisualCriticalSection section(VisualThreadingManager::visualItemIdentifierAccessCriticalRegion);
    return nextTokenLocked();
}

// Setting 0xFFFFFFFE makes the next tokens 0xFFFFFFFF and then 2.
void VisualItemIdentifier::setTokenCounterForTesting(uint32_t counter) {
    VisualCriticalSection section(VisualThreadingManager::visualItemIdentifierAccessCriticalRegion);
    theToken = counter;
}

uint32_t VisualItemIdentifier::tokenForName(const char* aName) {
    // The map key is the name as stored (cut to the capacity), so equal stored names share a token.
    std::string key(aName ? aName : "");
    if (key.size() >= kNameCapacity) key.resize(kNameCapacity - 1);
    // Search and insertion share one hold of the region; otherwise two threads could draw
    // different tokens for the same new name.
    VisualCriticalSection section(VisualThreadingManager::visualItemIdentifierAccessCriticalRegion);
    auto& map = visualItemIdentifierNameTokenMap();
    auto found = map.find(key);
    if (found != map.end()) return found->second;
    uint32_t fresh = nextTokenLocked();
    map.emplace(key, fresh);
    return fresh;
}

void VisualItemIdentifier::copyName(const char* source) {
    if (!source) source = "";
    std::strncpy(name, source, kNameCapacity - 1);
    // strncpy writes no terminator when the source has 127 bytes or more.
    name[kNameCapacity - 1] = '\0';
}

}  // namespace Orbel
