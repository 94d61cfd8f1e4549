#ifndef QuorvaneHost_PluginRegistration_h
#define QuorvaneHost_PluginRegistration_h

#include <array>
#include <cstdint>
#include <string>

#include "iTunesVisualAPI.h"

namespace QuorvaneHost {

/// What a plug-in registered with 'regv': the record exactly as it arrived, and its fields.
struct PluginRegistration {
    std::array<uint8_t, kPlayerMessageInfoSize> record{};  // the 580 bytes as the plug-in sent them

    uint32_t messageMajorVersion = 0;
    uint32_t messageMinorVersion = 0;
    uint32_t messageInfoSize = 0;

    std::u16string nameUTF16;  // the menu name's code units (at most 255)
    std::string name;          // the same in UTF-8
    uint32_t options = 0;
    OSType creator = 0;
    NumVersion pluginVersion{};
    VisualPluginProcPtr handler = nullptr;
    void* registerRefCon = nullptr;
    uint32_t pulseRateInHz = 0;
    uint32_t numWaveformChannels = 0;
    uint32_t numSpectrumChannels = 0;
    uint32_t minWidth = 0;
    uint32_t minHeight = 0;
    uint32_t maxWidth = 0;  // 0: no limit
    uint32_t maxHeight = 0;

    /// Reads a 'regv' record. A name count above 255 is read as 255.
    static PluginRegistration fromRecord(const PlayerMessageInfo& messageInfo);

    /// "2.1.7": major and minor bytes read as BCD, then the revision.
    std::string versionText() const;
    /// "'hook'" for a four-character code of printable characters, else "0x686F6F6B".
    static std::string fourCharCodeText(OSType code);
};

}  // namespace QuorvaneHost

#endif
