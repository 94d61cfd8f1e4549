/*
 * Accepts encoded JPEG or PNG bytes only after a full trial decode, and finds a picture lying
 * beside an audio file. loadFile() reads a file and passes the bytes to assign(), which picks
 * checkJPEG() or checkPNG() by the leading bytes. The decoded pixels are thrown away; the encoded
 * bytes, the format and the size are what stays. Errors inside libjpeg come back through a long
 * jump, while libpng reports them by return value.
 */
#include "CoverImage.h"

#include <dirent.h>
#include <png.h>
#include <setjmp.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "WholeFile.h"

namespace QuorvaneHost {

namespace {

const uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool startsWith(const std::vector<uint8_t>& bytes, const uint8_t* prefix, std::size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), prefix, length) == 0;
}

/// libjpeg reports errors through a callback that must not return: jump back out of the decoder.
/// Warnings (a truncated stream is one) count as errors too: such an image is not shown whole.
struct JPEGErrorManager {
    // Must stay the first member: libjpeg knows only the address of this part, and jpegErrorExit()
    // casts it back to the whole struct.
    jpeg_error_mgr manager;
    jmp_buf jumpBuffer;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<JPEGErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    longjmp(errors->jumpBuffer, 1);
}

void jpegEmitMessage(j_common_ptr info, int level) {
    // libjpeg passes -1 for a warning and 0 or more for trace messages, which are ignored here.
    if (level < 0) jpegErrorExit(info);
}

std::string lowerCase(std::string text) {
    // The lambda takes unsigned char because std::tolower() is undefined for negative values,
    // which a plain char holds for bytes of UTF-8 names.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool CoverImage::checkJPEG(const std::vector<uint8_t>& data, uint32_t& imageWidth, uint32_t& imageHeight,
                           std::string& error) {
    jpeg_decompress_struct info;
    JPEGErrorManager errors;
    // The error handlers and the jump target must be in place before the first libjpeg call that
    // can fail; the default error_exit would end the process.
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.emit_message = jpegEmitMessage;
    errors.message[0] = '\0';
    // Yields 0 when it is set up; an error in a later libjpeg call arrives here again with 1.
    if (setjmp(errors.jumpBuffer)) {
        jpeg_destroy_decompress(&info);
        error = std::string("not a readable JPEG image (") + errors.message + ")";
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaximumSide ||
        info.image_height > kMaximumSide) {
        jpeg_destroy_decompress(&info);
        error = "JPEG image size out of range";
        return false;
    }
    // The header alone says nothing about the picture data, so every row is decoded to find damage
    // further on. One row buffer is overwritten each time.
    jpeg_start_decompress(&info);
    // The row comes from libjpeg's own pool: nothing of ours may change between setjmp and longjmp.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
    imageWidth = info.image_width;
    imageHeight = info.image_height;
    jpeg_destroy_decompress(&info);
    return true;
}

bool CoverImage::checkPNG(const std::vector<uint8_t>& data, uint32_t& imageWidth, uint32_t& imageHeight,
                          std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    // libpng's simplified API wants the struct zeroed and the version filled in before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
        error = std::string("not a readable PNG image (") + image.message + ")";
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaximumSide || image.height > kMaximumSide) {
        // Freed by hand on this path only, since png_image_finish_read() cleans up by itself
        // whether it succeeds or fails.
        png_image_free(&image);
        error = "PNG image size out of range";
        return false;
    }
    // Whatever the file holds is converted to four bytes per pixel: 1000 x 500 needs 2,000,000
    // bytes. The size test above bounds this buffer to 16384 x 16384 x 4 bytes, which is 1 GiB.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        error = std::string("not a readable PNG image (") + image.message + ")";
        return false;
    }
    imageWidth = image.width;
    imageHeight = image.height;
    return true;
}

bool CoverImage::assign(std::vector<uint8_t> data, std::string& error) {
    static const uint8_t kJPEGStart[3] = {0xFF, 0xD8, 0xFF};
    uint32_t imageWidth = 0, imageHeight = 0;
    OSType imageFormat;
    if (data.empty()) {
        error = "the image is empty";
        return false;
    }
    // The content decides, not a file name: a PNG saved as "cover.jpg" is stored as PNG.
    if (startsWith(data, kJPEGStart, sizeof(kJPEGStart))) {
        if (!checkJPEG(data, imageWidth, imageHeight, error)) return false;
        imageFormat = kFormatJPEG;
    } else if (startsWith(data, kPNGSignature, sizeof(kPNGSignature))) {
        if (!checkPNG(data, imageWidth, imageHeight, error)) return false;
        imageFormat = kFormatPNG;
    } else {
        error = "not a JPEG or PNG image";
        return false;
    }
    // The members change only after the check has passed, so a refused image leaves the earlier
    // one as it was.
    bytes = std::move(data);
    format = imageFormat;
    width = imageWidth;
    height = imageHeight;
    return true;
}

bool CoverImage::loadFile(const std::string& path, std::string& error) {
    std::vector<uint8_t> data;
    return WholeFile::read(path, kMaximumFileBytes, data, error) && assign(std::move(data), error);
}

// Lists the folder once and searches the names in order of preference. For "/m/Song.flac" it looks
// for "song.jpg", "song.jpeg" and "song.png", then "cover.jpg" and so on, and returns the name as
// it is spelled on disk.
std::string CoverImage::findBesideAudioFile(const std::string& audioPath) {
    const std::size_t slash = audioPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : audioPath.substr(0, slash);
    const std::string fileName = slash == std::string::npos ? audioPath : audioPath.substr(slash + 1);
    const std::size_t dot = fileName.rfind('.');
    const std::string stem = lowerCase(dot == std::string::npos ? fileName : fileName.substr(0, dot));

    const std::string preferredStems[] = {stem, "cover", "folder", "front", "albumart"};
    const char* const extensions[] = {"jpg", "jpeg", "png"};
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory)) names.emplace_back(entry->d_name);
        ::closedir(directory);
    }
    // readdir() promises no order. Sorted by bytes, "Cover.jpg" comes before "cover.jpg", so the
    // same one wins on every run.
    std::sort(names.begin(), names.end());
    for (const std::string& wantedStem : preferredStems) {
        for (const char* extension : extensions) {
            const std::string wanted = wantedStem + "." + extension;
            for (const std::string& name : names)
                if (lowerCase(name) == wanted) return folder + "/" + name;
        }
    }
    return std::string();
}

}  // namespace QuorvaneHost
