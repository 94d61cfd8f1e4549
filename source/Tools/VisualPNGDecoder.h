#ifndef VisualPNGDecoder_h
#define VisualPNGDecoder_h

#include <cstddef>

#include "VisualImageDecoder.h"

namespace Orbel {

/// PNG through libpng's simplified reader: greyscale, palette, truecolour, with or without
/// alpha (including a tRNS chunk), 1 to 16 bits, interlaced or not, into 0xAARRGGBB words with
/// premultiplied colours, bottom row first.
///
/// The declared size is checked right after the header, before the pixel buffer exists; a
/// corrupt file (bad CRC of a critical chunk, broken compressed data) or a truncated one is
/// refused with libpng's reason in the log line.
class VisualPNGDecoder {
public:
    VisualPNGDecoder() = delete;

    static bool decode(const unsigned char* data, std::size_t size, const VisualImageDecoder::Limits& limits,
                       VisualImageDecoder::Picture& picture);
};

}  // namespace Orbel

#endif
