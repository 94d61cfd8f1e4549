/*
 * Moves pictures between main memory and one OpenGL texture. Encoded images, raw pixels and
 * rendered text all end in uploadPixels, which takes a new texture name and derives the stored
 * sizes from the picture's width and height. Copying, filtering and resampling go the other way
 * first: createARGBImagePixels reads the texture back, the CPU works on the words, and the result
 * is uploaded. Because uploadPixels overwrites textureName without deleting the old texture, its
 * callers call releaseTextureData beforehand.
 */
#include "VisualTextureContainer.h"

#include <cstdlib>
#include <limits>
#include <memory>

#include "VisualConvolutionFilter.h"
#include "VisualErrorHandling.h"
#include "VisualGraphics.h"
#include "VisualImageDecoder.h"
#include "VisualStringStyle.h"
#include "VisualStyledString.h"

namespace Orbel {

namespace {

// Pixel buffers here come from malloc or calloc, so they must go back through free; the default
// deleter of unique_ptr would call delete[] on them.
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
typedef std::unique_ptr<uint32_t[], FreeDeleter> OwnedPixels;

/// The longest side a texture of this kind can have on the current renderer; 0 while no
/// renderer has answered. 2D textures are rounded up to powers of two, so their picture may
/// be no longer than the largest power of two that fits.
uint32_t largestPictureSide(VisualGraphics& graphics, bool useRectExtension) {
    // The two kinds of texture have separate size limits, so the flag must match the kind that
    // will be uploaded.
    const int largest = useRectExtension ? graphics.getMaxRectangleTextureSize() : graphics.getMaxTextureSize();
    if (largest <= 0) return 0;
    if (useRectExtension) return static_cast<uint32_t>(largest);
    // Doubles while the next power still fits. A limit of 5000 gives 4096: 2048 is not above 2500
    // and is doubled, 4096 is and ends the loop. Comparing with half the limit also keeps the
    // shift from overflowing.
    uint32_t power = 1;
    while (power <= static_cast<uint32_t>(largest) / 2) power <<= 1;
    return power;
}

/// Limits for outside pictures: the renderer's texture size where it is known, and the pixel
/// count limit of the decoder.
VisualImageDecoder::Limits pictureLimits(VisualGraphics& graphics) {
    VisualImageDecoder::Limits limits = VisualImageDecoder::getDefaultLimits();
    const uint32_t largest = largestPictureSide(graphics, graphics.canUseTextureRectExtension());
    // With no answer from the renderer the decoder's default side stays in force; storing the 0
    // would refuse every picture.
    if (largest > 0) limits.maximumSide = largest;
    return limits;
}

/// A zeroed buffer of width x height words, or null (logged) when the size is not one a
/// texture can have or the memory cannot be had.
OwnedPixels allocateZeroedPixels(uint64_t width, uint64_t height, const VisualImageDecoder::Limits& limits) {
    // The sides are checked while still 64 bits wide, before they are multiplied or narrowed by a
    // caller.
    if (width == 0 || height == 0 || width > limits.maximumSide || height > limits.maximumSide) {
        QUORVANE_LOG_AT("Err: no texture of %llu x %llu pixels can be made", static_cast<unsigned long long>(width),
                        static_cast<unsigned long long>(height));
        return nullptr;
    }
    // Zeroed words have alpha 0, so pixels that nothing draws on stay fully transparent.
    OwnedPixels pixels(static_cast<uint32_t*>(std::calloc(width * height, sizeof(uint32_t))));
    if (!pixels) {
        QUORVANE_LOG_AT("Err: no memory for %llu x %llu pixels", static_cast<unsigned long long>(width),
                        static_cast<unsigned long long>(height));
    }
    return pixels;
}

}  // namespace

VisualTextureContainer::VisualTextureContainer() = default;

// The member initializers have already set textureName to 0, so the release inside copy finds
// nothing to delete.
VisualTextureContainer::VisualTextureContainer(const VisualTextureContainer& other) { copy(other); }

VisualTextureContainer& VisualTextureContainer::operator=(const VisualTextureContainer& other) {
    copy(other);
    return *this;
}

VisualTextureContainer::~VisualTextureContainer() { releaseTextureData(); }

void VisualTextureContainer::copy(const VisualTextureContainer& other) {
    // Without this check, self-assignment would delete the texture before it could be read back.
    if (this == &other) return;
    releaseTextureData();
    // Copying an empty container succeeds without a log line and leaves this one empty, with its
    // sizes reset.
    if (!other.hasTexture()) {
        forgetSizes();
        return;
    }
    OwnedPixels pixels(other.createARGBImagePixels());
    // The sizes of the picture are passed, not those of the texture, because the buffer read back
    // is already cut to the picture.
    if (!pixels || !uploadPixels(pixels.get(), other.imageWidth, other.imageHeight)) {
        QUORVANE_LOG_AT("Err: Unable to copy image");
    }
}

// Touches the renderer only when a texture exists, and zeroes the name so that a second call does
// nothing. The size fields keep their old values; forgetSizes or the next uploadPixels replaces
// them.
void VisualTextureContainer::releaseTextureData() {
    if (textureName != 0) {
        VisualGraphics::getInstance()->deleteTextures(1, &textureName);
        textureName = 0;
    }
}

void VisualTextureContainer::forgetSizes() {
    textureWidth = textureHeight = 0;
    textureLogicalWidth = textureLogicalHeight = 0.0;
    imageWidth = imageHeight = 0;
    useRectExtension = false;
}

bool VisualTextureContainer::initWithEncodedData(const char* data, unsigned long size) {
    releaseTextureData();
    forgetSizes();
    VisualImageDecoder::Picture picture;
    // The limits go into the decoder, so a picture too large for a texture is turned down there
    // and not at the upload.
    if (!VisualImageDecoder::decode(data, size, pictureLimits(*VisualGraphics::getInstance()), picture)) {
        QUORVANE_LOG_AT("err: anImageRef == NULL (size: %ld)", static_cast<long>(size));
        return false;
    }
    return uploadPixels(picture.pixels.get(), picture.width, picture.height);
}

bool VisualTextureContainer::initWithARGBPixelData(const uint32_t* pixels, unsigned long width, unsigned long height) {
    releaseTextureData();
    return uploadPixels(pixels, width, height);
}

// Sets the name, the kind and all sizes together on success, and clears them together on failure.
bool VisualTextureContainer::uploadPixels(const uint32_t* pixels, unsigned long width, unsigned long height) {
    VisualGraphics& graphics = *VisualGraphics::getInstance();
    const bool rectangle = graphics.canUseTextureRectExtension();
    const uint32_t name = graphics.getNextFreeTextureName();
    if (name == 0 || !graphics.copyARGBBitmapDataToTexture(name, width, height, rectangle, &pixels)) {
        // The name is not yet stored in the container, so it has to be given back here or nothing
        // would ever delete it.
        if (name != 0) graphics.deleteTextures(1, &name);
        textureName = 0;
        forgetSizes();
        QUORVANE_LOG_AT("Err: Failure on copyARGBBitmapDataToTexture");
        return false;
    }
    textureName = name;
    // The kind is kept with the texture: reading back and filtering must address it as it was
    // created, without asking the renderer again.
    useRectExtension = rectangle;
    imageWidth = width;
    imageHeight = height;
    // A rectangle texture is as large as its picture; a 2D texture is padded, so a picture 300
    // wide gets a texture 512 wide.
    textureWidth = rectangle ? width : VisualGraphics::power2Ceiling(static_cast<unsigned>(width));
    textureHeight = rectangle ? height : VisualGraphics::power2Ceiling(static_cast<unsigned>(height));
    // The logical size is the texture coordinate at the picture's far edge. Rectangle textures
    // count in texels, so 300 stays 300.0; 2D textures count in fractions, so 300 of 512 gives
    // 0.5859375 and the padding is never shown.
    textureLogicalWidth = rectangle ? static_cast<double>(textureWidth)
                                    : static_cast<double>(imageWidth) / static_cast<double>(textureWidth);
    textureLogicalHeight = rectangle ? static_cast<double>(textureHeight)
                                     : static_cast<double>(imageHeight) / static_cast<double>(textureHeight);
    return true;
}

bool VisualTextureContainer::initWithStyledString(const VisualStyledString& styledString) {
    releaseTextureData();
    forgetSizes();
    if (styledString.isEmpty()) return false;

    VisualGraphics& graphics = *VisualGraphics::getInstance();
    // The bitmap takes the measured size of the text, and that same size is used for allocation,
    // rendering and upload, so the three agree.
    const PixelRect size = styledString.bitmapPixelRect(graphics.getCanvasPixelWidth(), 0);
    OwnedPixels pixels = allocateZeroedPixels(size.width, size.height, pictureLimits(graphics));
    if (!pixels) return false;

    const VisualStringStyle& style = styledString.getStyle();
    uint32_t* buffer = pixels.get();
    if (!graphics.getStringBitmapData(styledString, static_cast<unsigned>(size.width),
                                      static_cast<unsigned>(size.height), style.fontNameStr, style.fontSize,
                                      style.fontColor.r, style.fontColor.g, style.fontColor.b,
                                      VisualStringStyle::convertHorizontalAlignmentToText(style.horizontalAlignment),
                                      &buffer)) {
        QUORVANE_LOG_AT("Err: Failure on getStringBitmapData");
        return false;
    }
    return uploadPixels(pixels.get(), size.width, size.height);
}

uint32_t* VisualTextureContainer::createARGBImagePixels() const {
    // Past this point textureName is nonzero, and the sizes are those uploadPixels stored with it.
    if (!hasTexture()) return nullptr;
    VisualGraphics& graphics = *VisualGraphics::getInstance();
    // The texture holds textureWidth x textureHeight texels; the picture is its first rows.
    OwnedPixels texels(static_cast<uint32_t*>(std::malloc(textureWidth * textureHeight * sizeof(uint32_t))));
    if (!texels) {
        QUORVANE_LOG_AT("Err: no memory to read back %llu x %llu texels",
                        static_cast<unsigned long long>(textureWidth), static_cast<unsigned long long>(textureHeight));
        return nullptr;
    }
    graphics.enableTexturing(useRectExtension);
    graphics.bindTexture(textureName, useRectExtension);
    graphics.setPixelStorageParams();
    uint32_t* buffer = texels.get();
    // BGRA in 8_8_8_8_REV reads the texels as 0xAARRGGBB words on any byte order.
    const bool read =
        graphics.getPixelsOfCurrentTexture(useRectExtension, kGL_BGRA, kGL_UNSIGNED_INT_8_8_8_8_REV, &buffer);
    // Runs before the result is checked, so that a failed read does not leave texturing enabled.
    graphics.disableTexturing(useRectExtension);
    if (!read) {
        QUORVANE_LOG_AT("Err: unable to read back texture %u", textureName);
        return nullptr;
    }
    // Without padding the buffer already is the picture, and release hands it to the caller
    // uncopied. Otherwise, as with a 300 x 200 picture in a 512 x 256 texture, the padding is
    // clipped off and the full buffer is freed on return.
    if (textureWidth == imageWidth && textureHeight == imageHeight) return texels.release();
    const TopLeftPositionedPixelRect picture = {{imageWidth, imageHeight}, {0, 0}};
    return VisualGraphics::clipPixelData(texels.get(), {textureWidth, textureHeight}, picture);
}

// A failure before the upload leaves the texture as it was. The size of the picture does not
// change, so name and size fields stay valid.
bool VisualTextureContainer::applyConvolutionFilter(const VisualConvolutionFilter& filter) {
    // Filtered on the CPU and uploaded again: the same words go out as came in, so no channel
    // can be swapped on the way, and a picture larger than the canvas is filtered whole.
    OwnedPixels pixels(createARGBImagePixels());
    if (!pixels) {
        QUORVANE_LOG_AT("pixels == NULL");
        return false;
    }
    uint32_t* filtered = nullptr;
    if (!filter.applyToPixelData(pixels.get(), static_cast<unsigned>(imageWidth), static_cast<unsigned>(imageHeight),
                                 kGL_BGRA, kGL_UNSIGNED_INT_8_8_8_8_REV, &filtered, 1)) {
        QUORVANE_LOG_AT("Err: convolution of %llu x %llu pixels failed", static_cast<unsigned long long>(imageWidth),
                        static_cast<unsigned long long>(imageHeight));
        return false;
    }
    OwnedPixels result(filtered);
    const uint32_t* upload = result.get();
    // Writes into the existing texture name instead of going through uploadPixels, so whoever
    // holds the name from getTextureName sees the filtered picture.
    if (!VisualGraphics::getInstance()->copyARGBBitmapDataToTexture(textureName, imageWidth, imageHeight,
                                                                    useRectExtension, &upload)) {
        QUORVANE_LOG_AT("Err: Failure on copyARGBBitmapDataToTexture");
        return false;
    }
    return true;
}

bool VisualTextureContainer::resampleTexturePixels(const PixelRect& size) {
    if (!hasTexture()) return false;
    VisualGraphics& graphics = *VisualGraphics::getInstance();
    // The target is allocated first, so a zero or oversized request is refused before the costly
    // read-back.
    OwnedPixels scaled = allocateZeroedPixels(size.width, size.height, pictureLimits(graphics));
    if (!scaled) return false;
    OwnedPixels pixels(createARGBImagePixels());
    if (!pixels) return false;
    uint32_t* out = scaled.get();
    // Each byte is scaled on its own, so RGBA stands for any order of the four channels.
    if (!graphics.resample(kGL_RGBA, imageWidth, imageHeight, kGL_UNSIGNED_BYTE, pixels.get(), size.width,
                           size.height, kGL_UNSIGNED_BYTE, &out)) {
        return false;
    }
    // The old texture is given up only once the scaled pixels are ready; until here a failure
    // leaves the picture intact. If the upload then fails, the container is empty.
    releaseTextureData();
    return uploadPixels(scaled.get(), size.width, size.height);
}

}  // namespace Orbel
