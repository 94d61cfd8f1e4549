#include "VisualFontManager.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>

#include "VisualErrorHandling.h"
#include "VisualFile.h"
#include "VisualPreferences.h"
#include "VisualString.h"
#include "VisualTextRenderer.h"

namespace Orbel {

VisualFontManager* VisualFontManager::theVisualFontManager = nullptr;

namespace {

/// Styles are asked for on the host's thread (a new track) and on the render thread (a change of
/// typography): the first use may come from either.
std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

/// The generic family fontconfig always resolves to an installed face.
constexpr const char* kGenericSansFamily = "sans-serif";

void copyName(const char* name, char* buffer, std::size_t bufferSize) {
    if (!buffer || bufferSize == 0) return;
    const std::size_t length = name ? strnlen(name, bufferSize - 1) : 0;
    if (length > 0) std::memcpy(buffer, name, length);
    buffer[length] = '\0';
}

/// The display font's path in the bundle's resources, if the file is there.
bool findDisplayFontFile(std::string& path) {
    VisualFile resources;
    VisualString folder;
    if (!resources.initWithResourcesDirectory() || !resources.getFilePath(folder)) return false;
    path = std::string(folder.getUtf8Representation()) + "/" + VisualFontManager::kDisplayFontFileName;
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

VisualFontManager* VisualFontManager::getInstance() {
    std::lock_guard<std::mutex> guard(instanceMutex());
    if (!theVisualFontManager) theVisualFontManager = new VisualFontManager();
    return theVisualFontManager;
}

void VisualFontManager::dispose() {
    std::lock_guard<std::mutex> guard(instanceMutex());
    delete theVisualFontManager;
    theVisualFontManager = nullptr;
}

bool VisualFontManager::fontIsAvailableAsVisualizerResource(const char* fontName) {
    return fontName && std::strcmp(fontName, kDisplayFontFamily) == 0;
}

bool VisualFontManager::fontIsAvailable(const char* fontName) {
    VisualTextRenderer* renderer = VisualTextRenderer::getInstance();
    return renderer && renderer->isFontFamilyAvailable(fontName);
}

int32_t VisualFontManager::activateCocoaFont(const char*) {
    std::string path;
    if (!findDisplayFontFile(path)) {
        QUORVANE_LOG_AT("Err: the display font %s is missing from the plug-in's resources", kDisplayFontFileName);
        return kFontFileNotFound;
    }
    VisualTextRenderer* renderer = VisualTextRenderer::getInstance();
    if (!renderer || !renderer->registerFontFile(path.c_str())) return kFontRegistrationFailed;
    return kFontRegistered;
}

int32_t VisualFontManager::activateFont(const char* fontName) {
    getInstance();
    if (fontIsAvailable(fontName)) return kFontIsUsable;
    // Registered once: a second registration of the same file would list the face twice.
    if (!fontIsAvailable(kDisplayFontFamily)) activateCocoaFont(fontName);
    // Registering the one shipped file makes no other family usable: the name itself decides.
    return fontIsAvailable(fontName) ? kFontIsUsable : kFontIsNotUsable;
}

void VisualFontManager::getFallbackFontName(char* buffer, std::size_t bufferSize) {
    char fallback[VisualPreferences::kPrefCharValueBufferSize] = {0};
    VisualPreferences::getValue(VisualPreferences::kFallbackSystemFont, fallback);
    if (fontIsAvailable(fallback)) {
        copyName(fallback, buffer, bufferSize);
        return;
    }
    // The stored fallback names a face of another system ("Lucida Grande"): the installed sans
    // face stands in, by its real name, so that every later lookup finds it exactly.
    VisualTextRenderer* renderer = VisualTextRenderer::getInstance();
    char installed[kFontNameCapacity] = {0};
    if (renderer && renderer->resolveFontFamily(kGenericSansFamily, installed, sizeof(installed))) {
        copyName(installed, buffer, bufferSize);
        return;
    }
    copyName(kGenericSansFamily, buffer, bufferSize);
}

void VisualFontManager::getUsableFontName(const char* preferredFontName, char* buffer, std::size_t bufferSize) {
    if (activateFont(preferredFontName) == kFontIsUsable) {
        copyName(preferredFontName, buffer, bufferSize);
        return;
    }
    getFallbackFontName(buffer, bufferSize);
}

}  // namespace Orbel
