#ifndef VisualJPEGDecoder_h
#define VisualJPEGDecoder_h

#include <cstddef>

#include "VisualImageDecoder.h"

namespace Orbel {

/// JPEG through libjpeg-turbo: baseline and progressive, greyscale, YCbCr, RGB and (Adobe) CMYK
/// into opaque 0xAARRGGBB words, bottom row first.
///
/// A file is refused, with a log line, when its declared size is beyond the limits (checked
/// after the header and before anything of picture size is allocated), when libjpeg reports an
/// error, when it finds the entropy-coded data damaged or cut short (libjpeg would only warn
/// and pad the picture with grey), or when it has more scans than a real picture needs.
class VisualJPEGDecoder {
public:
    /// More scans than any encoder writes; a file with thousands of empty scans only costs time.
    static constexpr int kMaximumScans = 256;
    /// Ceiling of libjpeg's own working memory (coefficient buffers of progressive files).
    static constexpr long kMaximumDecoderMemory = 512L * 1024L * 1024L;

    VisualJPEGDecoder() = delete;

    static bool decode(const unsigned char* data, std::size_t size, const VisualImageDecoder::Limits& limits,
                       VisualImageDecoder::Picture& picture);
};

}  // namespace Orbel

#endif
