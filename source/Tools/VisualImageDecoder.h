#ifndef VisualImageDecoder_h
#define VisualImageDecoder_h

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace Orbel {

/// Turns encoded picture files (JPEG, PNG) into 32-bit pixel words 0xAARRGGBB in host byte
/// order, colours premultiplied by alpha, bottom row first, as textures take them.
///
/// The bytes come from outside (the host's cover art), so every picture is treated as hostile:
/// its declared size is checked against the limits before any pixel buffer is allocated, and a
/// corrupt or truncated file is refused with a log line instead of yielding a partial picture.
/// No OpenGL here; the caller passes the largest texture side it can upload.
class VisualImageDecoder {
public:
    enum ImageFormat : int32_t {
        kUnknownImageFormat = 0,
        kJPEGImageFormat = 1,
        kPNGImageFormat = 2
    };

    /// Sides above this are refused even where no renderer says otherwise (the largest texture
    /// of the renderers we run on).
    static constexpr uint32_t kDefaultMaximumSide = 16384;
    /// 6000 x 6000: more than any cover art a player sends, and 144 MB of pixels at most.
    static constexpr uint64_t kMaximumPixelCount = 36000000;

    struct Limits {
        /// Longest accepted width or height.
        uint32_t maximumSide;
        /// Largest accepted width x height.
        uint64_t maximumPixelCount;
    };

    struct FreeDeleter {
        void operator()(void* memory) const { std::free(memory); }
    };
    /// malloc'ed, so that the texture code can hand it on to callers that free() it.
    typedef std::unique_ptr<uint32_t[], FreeDeleter> PixelBuffer;

    struct Picture {
        PixelBuffer pixels;
        uint32_t width = 0;
        uint32_t height = 0;
    };

    VisualImageDecoder() = delete;

    /// kDefaultMaximumSide and kMaximumPixelCount.
    static Limits getDefaultLimits();

    /// Which decoder the leading bytes (the file signature) call for.
    static ImageFormat detectFormat(const void* data, std::size_t size);

    /// Decodes the picture into picture (replacing what it held). False, with a log line naming
    /// the reason, for an unknown format, a size beyond the limits, or a corrupt or truncated
    /// file; picture is then empty.
    static bool decode(const void* data, std::size_t size, const Limits& limits, Picture& picture);

    /// Whether a picture of the declared size may be decoded: both sides at least 1 and at most
    /// the longest side, and at most the pixel count. Logs the refusal with the format's name.
    static bool declaredSizeIsAcceptable(uint64_t width, uint64_t height, const Limits& limits,
                                         const char* formatName);

    /// A buffer of width x height words (not initialised), or null (logged) when the memory
    /// cannot be had. Only for sizes declaredSizeIsAcceptable let through.
    static PixelBuffer allocatePixels(uint32_t width, uint32_t height);

    /// Multiplies red, green and blue of every word by its alpha (rounded), as blending with
    /// GL_ONE, GL_ONE_MINUS_SRC_ALPHA expects them.
    static void premultiplyAlpha(uint32_t* pixels, std::size_t count);

    /// Name for diagnostics; a value outside the enumeration answers "unknownImageFormat".
    static const char* convertImageFormatToString(ImageFormat format);
};

}  // namespace Orbel

#endif
