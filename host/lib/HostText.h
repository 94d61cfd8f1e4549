#ifndef QuorvaneHost_HostText_h
#define QuorvaneHost_HostText_h

#include <cstddef>
#include <cstdint>
#include <string>

#include "iTunesVisualAPI.h"

namespace QuorvaneHost {

/// Text conversions between the player's UTF-8 and the protocol's UTF-16 fields.
class HostText {
public:
    /// UTF-8 to UTF-16. Tags come from untrusted files: a malformed sequence becomes U+FFFD
    /// instead of costing the whole text.
    static std::u16string utf16FromUTF8(const std::string& text);
    /// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
    static std::string utf8FromUTF16(const uint16_t* codeUnits, std::size_t count);
    /// Fills a text field with the text, cut to 255 code units without splitting a surrogate pair.
    static void storeInField(ITUniStr255& field, const std::string& text);
};

}  // namespace QuorvaneHost

#endif
