#include "VisualJPEGDecoder.h"

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <jpeglib.h>
// After jpeglib.h: which warnings exist depends on jconfig.h.
#include <jerror.h>

#include "VisualErrorHandling.h"

namespace Orbel {

namespace {

// libjpeg-turbo writes the four bytes in memory order; these orders read as 0xAARRGGBB words.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr J_COLOR_SPACE kHostOrderARGB = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE kHostOrderARGB = JCS_EXT_ARGB;
#endif

/// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
/// decode call. Everything that must survive the jump lives here, outside the jumped-over
/// frames, and what changes after setjmp is volatile.
struct DecodeSession {
    jpeg_decompress_struct info;
    jpeg_error_mgr errorManager;
    jpeg_progress_mgr progressManager;
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
    uint32_t* volatile pixels;
    volatile bool created;
    volatile uint32_t width;
    volatile uint32_t height;
};

DecodeSession* sessionOf(j_common_ptr common) {
    // The error manager is a member of the session; its address leads back to the session.
    return reinterpret_cast<DecodeSession*>(reinterpret_cast<char*>(common->err) -
                                            offsetof(DecodeSession, errorManager));
}

[[noreturn]] void escapeWithMessage(DecodeSession* session) { std::longjmp(session->escape, 1); }

[[noreturn]] void exitWithError(j_common_ptr common) {
    DecodeSession* session = sessionOf(common);
    (*common->err->format_message)(common, session->message);
    escapeWithMessage(session);
}

/// Warnings that mean the picture itself is damaged or cut short. libjpeg goes on with grey or
/// repeated blocks after them; a cover made of that is refused instead.
bool warningMeansDamagedPicture(int messageCode) {
    switch (messageCode) {
#if JPEG_LIB_VERSION >= 70 || defined(D_ARITH_CODING_SUPPORTED)
        case JWRN_ARITH_BAD_CODE:
#endif
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
            return true;
        default:
            return false;
    }
}

void emitMessage(j_common_ptr common, int messageLevel) {
    if (messageLevel >= 0) return;  // trace messages
    if (warningMeansDamagedPicture(common->err->msg_code)) {
        DecodeSession* session = sessionOf(common);
        (*common->err->format_message)(common, session->message);
        escapeWithMessage(session);
    }
    // Harmless ones (stray bytes between markers, an unknown JFIF revision) are tolerated.
    common->err->num_warnings++;
}

void discardOutputMessage(j_common_ptr) {}

void limitScans(j_common_ptr common) {
    if (!common->is_decompressor) return;
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number <= VisualJPEGDecoder::kMaximumScans) return;
    DecodeSession* session = sessionOf(common);
    std::snprintf(session->message, sizeof(session->message), "more than %d scans",
                  VisualJPEGDecoder::kMaximumScans);
    escapeWithMessage(session);
}

bool isCMYK(J_COLOR_SPACE colorSpace) { return colorSpace == JCS_CMYK || colorSpace == JCS_YCCK; }

/// Adobe writes CMYK inverted (0 = full ink); other writers store it plainly.
void convertCMYKRow(const JSAMPLE* cmyk, uint32_t* destination, uint32_t width, bool inverted) {
    for (uint32_t column = 0; column < width; ++column, cmyk += 4) {
        uint32_t inkless[4];
        for (int component = 0; component < 4; ++component) {
            inkless[component] = inverted ? cmyk[component] : 255u - cmyk[component];
        }
        const uint32_t red = inkless[0] * inkless[3] / 255u;
        const uint32_t green = inkless[1] * inkless[3] / 255u;
        const uint32_t blue = inkless[2] * inkless[3] / 255u;
        destination[column] = 0xFF000000u | (red << 16) | (green << 8) | blue;
    }
}

/// Reads header and picture into session.pixels. Anything libjpeg calls here may jump out, so
/// this frame holds no object with a destructor.
bool readPicture(DecodeSession& session, const unsigned char* data, std::size_t size,
                 const VisualImageDecoder::Limits& limits) {
    jpeg_decompress_struct& info = session.info;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    info.mem->max_memory_to_use = VisualJPEGDecoder::kMaximumDecoderMemory;
    session.progressManager.progress_monitor = limitScans;
    info.progress = &session.progressManager;

    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        std::snprintf(session.message, sizeof(session.message), "no picture in the data");
        return false;
    }
    if (!VisualImageDecoder::declaredSizeIsAcceptable(info.image_width, info.image_height, limits, "JPEG")) {
        std::snprintf(session.message, sizeof(session.message), "declared size refused");
        return false;
    }
    const bool cmyk = isCMYK(info.jpeg_color_space);
    info.out_color_space = cmyk ? JCS_CMYK : kHostOrderARGB;
    info.scale_num = 1;
    info.scale_denom = 1;
    jpeg_start_decompress(&info);

    const uint32_t width = info.output_width;
    const uint32_t height = info.output_height;
    if (width != info.image_width || height != info.image_height || info.output_components != 4) {
        std::snprintf(session.message, sizeof(session.message), "unexpected output layout");
        return false;
    }
    session.pixels = VisualImageDecoder::allocatePixels(width, height).release();
    if (!session.pixels) {
        std::snprintf(session.message, sizeof(session.message), "no memory for the pixels");
        return false;
    }
    session.width = width;
    session.height = height;

    JSAMPARRAY cmykRow = cmyk ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                          width * 4u, 1)
                              : nullptr;
    uint32_t* const pixels = session.pixels;
    while (info.output_scanline < height) {
        // libjpeg delivers the top row first; the texture wants the bottom row first.
        uint32_t* destination = pixels + static_cast<std::size_t>(height - 1u - info.output_scanline) * width;
        JSAMPROW row = cmyk ? cmykRow[0] : reinterpret_cast<JSAMPROW>(destination);
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            std::snprintf(session.message, sizeof(session.message), "no more rows after row %u",
                          info.output_scanline);
            return false;
        }
        if (cmyk) convertCMYKRow(cmykRow[0], destination, width, info.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

bool VisualJPEGDecoder::decode(const unsigned char* data, std::size_t size, const VisualImageDecoder::Limits& limits,
                               VisualImageDecoder::Picture& picture) {
    if (!data || size == 0 || size > std::numeric_limits<unsigned long>::max()) {
        QUORVANE_LOG_AT("Err: no JPEG data to decode (size: %zu)", size);
        return false;
    }
    DecodeSession session;
    std::memset(static_cast<void*>(&session), 0, sizeof(session));
    session.info.err = jpeg_std_error(&session.errorManager);
    session.errorManager.error_exit = exitWithError;
    session.errorManager.emit_message = emitMessage;
    session.errorManager.output_message = discardOutputMessage;

    volatile bool decoded = false;
    if (setjmp(session.escape) == 0) {
        jpeg_create_decompress(&session.info);
        session.created = true;
        decoded = readPicture(session, data, size, limits);
    }
    if (session.created) jpeg_destroy_decompress(&session.info);
    if (!decoded) {
        std::free(session.pixels);
        QUORVANE_LOG_AT("Err: JPEG picture refused (%zu bytes): %s", size, session.message);
        return false;
    }
    picture.pixels.reset(session.pixels);
    picture.width = session.width;
    picture.height = session.height;
    return true;
}

}  // namespace Orbel
