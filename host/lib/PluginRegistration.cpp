/*
 * Turns the plug-in's packed registration record into a structure that outlives the call, and
 * formats its version and codes as text. PluginHost::hostCallback checks the record's version and
 * size before fromRecord copies from it.
 */
#include "PluginRegistration.h"

#include <cstdio>
#include <cstring>

#include "HostText.h"

namespace QuorvaneHost {

namespace {

// Each half byte is one decimal digit: 0x12 gives 1 * 10 + 2 = 12, where a plain conversion would
// give 18.
unsigned decimalFromBCD(uint8_t value) { return (value >> 4) * 10u + (value & 0x0F); }

}  // namespace

PluginRegistration PluginRegistration::fromRecord(const PlayerMessageInfo& messageInfo) {
    PluginRegistration registration;
    // Copies the full record size, so the caller must have made sure that the record is at least
    // that long.
    std::memcpy(registration.record.data(), &messageInfo, registration.record.size());
    registration.messageMajorVersion = messageInfo.messageMajorVersion;
    registration.messageMinorVersion = messageInfo.messageMinorVersion;
    registration.messageInfoSize = messageInfo.messageInfoSize;

    const PlayerRegisterVisualPluginMessage& payload = messageInfo.u.registerVisualPluginMessage;
    const ITUniStr255 menuName = payload.name;  // aligned copy out of the packed record
    // The count comes from the plug-in and may exceed the array: 300 is read as 255, which keeps
    // both conversions below inside the name field.
    const std::size_t nameLength = menuName.length > kUniStr255Capacity ? kUniStr255Capacity : menuName.length;
    registration.nameUTF16.assign(reinterpret_cast<const char16_t*>(menuName.unicode), nameLength);
    registration.name = HostText::utf8FromUTF16(menuName.unicode, nameLength);
    registration.options = payload.options;
    registration.creator = payload.creator;
    registration.pluginVersion = payload.pluginVersion;
    registration.handler = payload.handler;
    registration.registerRefCon = payload.registerRefCon;
    registration.pulseRateInHz = payload.pulseRateInHz;
    registration.numWaveformChannels = payload.numWaveformChannels;
    registration.numSpectrumChannels = payload.numSpectrumChannels;
    registration.minWidth = payload.minWidth;
    registration.minHeight = payload.minHeight;
    registration.maxWidth = payload.maxWidth;
    registration.maxHeight = payload.maxHeight;
    return registration;
}

// Bytes 0x02 and 0x01 with revision 7 give "2.1.7". The minor byte is read as one number, so 0x10
// prints as 10.
std::string PluginRegistration::versionText() const {
    char text[32];
    std::snprintf(text, sizeof(text), "%u.%u.%u", decimalFromBCD(pluginVersion.majorRev),
                  decimalFromBCD(pluginVersion.minorAndBugRev), static_cast<unsigned>(pluginVersion.nonRelRev));
    return text;
}

std::string PluginRegistration::fourCharCodeText(OSType code) {
    char characters[4];
    for (int index = 0; index < 4; ++index) {
        // Takes the highest byte first: 0x686F6F6B yields 0x68, 0x6F, 0x6F, 0x6B, which is 'hook'.
        characters[index] = static_cast<char>((code >> (24 - 8 * index)) & 0xFF);
        // Works whether char is signed or not: a byte from 0x80 up is either negative, and so
        // below 0x20, or above 0x7E. One such byte turns the whole code into hex.
        if (characters[index] < 0x20 || characters[index] > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof(hex), "0x%08X", static_cast<unsigned>(code));
            return hex;
        }
    }
    return std::string("'") + std::string(characters, 4) + "'";
}

}  // namespace QuorvaneHost
