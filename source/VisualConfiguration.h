#ifndef VisualConfiguration_h
#define VisualConfiguration_h

#include <cstdint>
#include <memory>

namespace Orbel {

/// Who the plug-in is: its domain identifier, its name, the name in the host's visualizer menu,
/// its version and where the update information lives.
class VisualConfiguration {
public:
    static VisualConfiguration* getInstance();
    static void dispose();

    /// Reverse-domain identifier: the key of the preferences and of the plug-in's files.
    static const char* visualPluginDomainIdentifier();
    static const char* visualizerPluginIdentifierName();

    static uint8_t majorReleaseNumber();
    static uint8_t minorReleaseNumber();
    static uint8_t releaseRevisionNumber();
    static uint8_t getMajorReleaseNumberAsBCD();
    static uint8_t getMinorReleaseNumberAsBCD();
    /// The revision as a plain number, not BCD.
    static uint8_t getReleaseRevisionNumber();

    /// HTTP address of the text that names the newest version: the server of the environment
    /// variable QUORVANE_UPDATE_SERVER when it is set, else the build setting of that name,
    /// followed by the file's path. Empty when the variable is set but empty (no check). Valid
    /// until the next call on the same thread.
    static const char* currentVersionInformationURL();

    /// The menu name as UTF-16 code units (owned by the configuration) and their count in length;
    /// null with length 0 when there is no name.
    static const uint16_t* getVisualizerShowName(long& length);

    /// Two decimal digits packed into one byte: 42 gives 0x42; values above 99 give 0x99.
    static uint8_t getBCD(unsigned char value);

private:
    VisualConfiguration();
    ~VisualConfiguration();
    VisualConfiguration(const VisualConfiguration&) = delete;
    VisualConfiguration& operator=(const VisualConfiguration&) = delete;

    void prepareVisualizerShowNameUnicode();

    static VisualConfiguration* theVisualConfiguration;

    std::unique_ptr<uint16_t[]> showNameUnicode;
    int64_t showNameLength = 0;
};

}  // namespace Orbel

#endif
