#ifndef VisualFontManager_h
#define VisualFontManager_h

#include <cstddef>
#include <cstdint>

namespace Orbel {

/// Makes sure a font can be drawn before a style names it: the display font that ships in the
/// bundle's Resources/ is registered for the process on first request, and a family the font
/// system does not list exactly gives way to the fallback font, itself always an installed one.
/// Stateless; the singleton exists from the first style request to the close of the store.
class VisualFontManager {
public:
    /// Results of activateFont.
    enum FontActivation : int32_t {
        kFontIsUsable = 1,
        kFontIsNotUsable = 3
    };
    /// Results of activateCocoaFont.
    enum FontRegistrationStatus : int32_t {
        kFontRegistered = 0,
        kFontRegistrationFailed = 1001,
        kFontFileNotFound = 1002
    };

    /// Family name of the font in the bundle's resources, and its file there.
    static constexpr const char* kDisplayFontFamily = "Velmont";
    static constexpr const char* kDisplayFontFileName = "VELMONT_.otf";
    /// Longest family name handled, terminating NUL included.
    static constexpr std::size_t kFontNameCapacity = 512;

    static VisualFontManager* getInstance();
    static void dispose();

    /// True exactly for "Velmont" (case counts).
    static bool fontIsAvailableAsVisualizerResource(const char* fontName);
    /// Whether the font system lists a family of exactly this name.
    static bool fontIsAvailable(const char* fontName);
    /// Registers the bundle's display font file for the process, whatever name is asked for (the
    /// framework's name is kept; on Linux fontconfig does the registration). kFontFileNotFound
    /// when the bundle holds no such file, kFontRegistrationFailed when it is no usable font.
    static int32_t activateCocoaFont(const char* fontName);
    /// kFontIsUsable when the family is listed, at once or after registering the display font;
    /// kFontIsNotUsable otherwise: registering the one shipped file makes no other family usable.
    static int32_t activateFont(const char* fontName);

    /// The family to draw instead of one that cannot be had: the preference kFallbackSystemFont
    /// when the font system lists it, else the installed family fontconfig draws for
    /// "sans-serif". Written NUL-terminated into the buffer (kFontNameCapacity bytes suffice).
    static void getFallbackFontName(char* buffer, std::size_t bufferSize);
    /// The preferred family if activateFont makes it usable, else the fallback above.
    static void getUsableFontName(const char* preferredFontName, char* buffer, std::size_t bufferSize);

private:
    VisualFontManager() = default;
    ~VisualFontManager() = default;
    VisualFontManager(const VisualFontManager&) = delete;
    VisualFontManager& operator=(const VisualFontManager&) = delete;

    static VisualFontManager* theVisualFontManager;
};

}  // namespace Orbel

#endif
