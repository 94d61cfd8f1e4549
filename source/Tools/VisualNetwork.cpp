/*
 * Passes download requests on to the download queue unchanged and applies the text rules for web
 * addresses. Normalising runs in three steps: undo the percent escapes, check that the result is
 * UTF-8, then escape again what may not stand in a URL. The acceptance test is separate: it
 * changes nothing and works on the raw bytes. No state is kept here.
 */
#include "VisualNetwork.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "VisualDownloadQueue.h"
#include "VisualString.h"

namespace Orbel {

namespace {

const char* const kWebSchemes[] = {"http://", "https://"};

// Characters that may stand in a URL as they are: the unreserved and reserved sets.
bool isURLCharacter(unsigned char byte) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return true;
    // strchr also finds the terminating NUL, so byte 0 has to be excluded first. '%' is not in the
    // set, so a literal percent sign comes out as %25.
    return byte != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=", byte) != nullptr;
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// Makes a single pass, so "%2541" becomes "%41" and not "A". A '%' without two hex digits after
// it, as in "%4G", is copied as it stands. The second digit is read only after the first proved
// valid, which keeps the reads within the terminator.
std::string replacePercentEscapes(const char* text) {
    std::string bytes;
    for (std::size_t index = 0; text[index] != '\0'; ++index) {
        const int high = text[index] == '%' ? hexValue(text[index + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[index + 2]) : -1;
        if (low >= 0) {
            bytes.push_back(static_cast<char>(high * 16 + low));
            index += 2;
        } else {
            bytes.push_back(text[index]);
        }
    }
    return bytes;
}

std::string addPercentEscapes(const std::string& bytes) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    std::string escaped;
    // The byte must be unsigned: a negative char shifted right by 4 would index before the digit
    // table.
    for (unsigned char byte : bytes) {
        if (isURLCharacter(byte)) {
            escaped.push_back(static_cast<char>(byte));
        } else {
            escaped.push_back('%');
            escaped.push_back(kHexDigits[byte >> 4]);
            escaped.push_back(kHexDigits[byte & 0x0F]);
        }
    }
    return escaped;
}

/// Whether the bytes are UTF-8 as they stand: decoding and encoding them again changes nothing.
bool isUTF8(const std::string& bytes) {
    if (bytes.empty()) return true;
    VisualString decoded(bytes.data(), static_cast<int>(bytes.size()));
    const char* encoded = decoded.getUtf8Representation();
    // The comparison ends at the first NUL of the encoded text, so bytes holding an unescaped
    // "%00" never match and are refused.
    return encoded && bytes == encoded;
}

bool isControlCharacterAt(const unsigned char* text, std::size_t index) {
    const unsigned char byte = text[index];
    if (byte < 0x20 || byte == 0x7F) return true;
    // C1 controls U+0080..U+009F in UTF-8
    return byte == 0xC2 && text[index + 1] >= 0x80 && text[index + 1] <= 0x9F;
}

}  // namespace

bool VisualNetwork::addToDownloadQueue(const VisualString& url, VisualObject* target,
                                       const VisualItemIdentifier& requestIdentifier) {
    return VisualDownloadQueue::addToDownloadQueue(url, target, requestIdentifier);
}

bool VisualNetwork::removeDownload(const VisualItemIdentifier& requestIdentifier) {
    return VisualDownloadQueue::removeDownload(requestIdentifier);
}

bool VisualNetwork::removeDownloadForObject(const VisualItemIdentifier& objectIdentifier) {
    return VisualDownloadQueue::removeDownloadForObject(objectIdentifier);
}

bool VisualNetwork::startDownloadThreadIfNeeded() { return VisualDownloadQueue::startDownloadThreadIfNeeded(); }

void VisualNetwork::dispose() { VisualDownloadQueue::dispose(); }

VisualString* VisualNetwork::createNormalizedURLString(const VisualString& url) {
    const char* text = url.getUtf8Representation();
    if (!text) return nullptr;
    const std::string unescaped = replacePercentEscapes(text);
    if (!isUTF8(unescaped)) return nullptr;
    return VisualString::createWithUTF8String(addPercentEscapes(unescaped).c_str());
}

bool VisualNetwork::isAcceptableWebURL(const char* url, std::size_t maximumLength) {
    if (!url) return false;
    // Looking one byte past the limit is enough to tell that a URL is too long, without scanning
    // the rest.
    const std::size_t length = strnlen(url, maximumLength + 1);
    if (length == 0 || length > maximumLength) return false;
    std::size_t hostStart = 0;
    for (const char* scheme : kWebSchemes) {
        const std::size_t schemeLength = std::strlen(scheme);
        if (length > schemeLength && strncasecmp(url, scheme, schemeLength) == 0) hostStart = schemeLength;
    }
    if (hostStart == 0 || std::strchr("/?#", url[hostStart]) != nullptr) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(url);
    for (std::size_t index = 0; index < length; ++index)
        if (isControlCharacterAt(bytes, index)) return false;
    return true;
}

}  // namespace Orbel
