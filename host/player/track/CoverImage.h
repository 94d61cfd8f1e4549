#ifndef QuorvaneHost_CoverImage_h
#define QuorvaneHost_CoverImage_h

#include <cstdint>
#include <string>
#include <vector>

#include "iTunesVisualAPI.h"

namespace QuorvaneHost {

/// Encoded cover art as the player hands it to the plug-in with 'Vart': JPEG or PNG bytes, checked
/// by decoding them once so that a truncated or mislabelled image is refused here, with a reason,
/// instead of reaching the plug-in.
class CoverImage {
public:
    /// The format codes sent with 'Vart' (the plug-in passes them on without reading them).
    static constexpr OSType kFormatJPEG = fourCharCode('J', 'P', 'E', 'G');
    static constexpr OSType kFormatPNG = fourCharCode('P', 'N', 'G', 'f');
    static constexpr std::size_t kMaximumFileBytes = 32u * 1024u * 1024u;
    static constexpr uint32_t kMaximumSide = 16384;

    CoverImage() = default;

    /// Takes the bytes if they are a whole JPEG or PNG image; false with a reason otherwise.
    bool assign(std::vector<uint8_t> bytes, std::string& error);
    /// Reads and checks an image file.
    bool loadFile(const std::string& path, std::string& error);

    bool isEmpty() const { return bytes.empty(); }
    const std::vector<uint8_t>& getBytes() const { return bytes; }
    OSType getFormat() const { return format; }
    uint32_t getWidth() const { return width; }
    uint32_t getHeight() const { return height; }
    /// "jpg" or "png", for files written from it.
    const char* fileExtension() const { return format == kFormatPNG ? "png" : "jpg"; }

    /// A picture file beside the audio file: same name with .jpg/.jpeg/.png, then cover, folder,
    /// front or albumart (any letter case). Empty when there is none.
    static std::string findBesideAudioFile(const std::string& audioPath);

private:
    static bool checkJPEG(const std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height, std::string& error);
    static bool checkPNG(const std::vector<uint8_t>& bytes, uint32_t& width, uint32_t& height, std::string& error);

    std::vector<uint8_t> bytes;
    OSType format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

}  // namespace QuorvaneHost

#endif
