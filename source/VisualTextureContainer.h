#ifndef VisualTextureContainer_h
#define VisualTextureContainer_h

#include <cstdint>

#include "VisualGraphicTypes.h"

namespace Orbel {

class VisualConvolutionFilter;
class VisualStyledString;

/// Owns one OpenGL texture and knows the size of the picture in it. The picture lies in the
/// texture's lower left corner, bottom row first. Pixel buffers handed in and out are 32-bit
/// words 0xAARRGGBB in host byte order, rows from the bottom; buffers the container returns are
/// malloc'ed and freed by the caller.
///
/// A value class: a copy holds a second texture with the same picture. Render thread only,
/// with the context current.
class VisualTextureContainer {
public:
    VisualTextureContainer();
    /// A second texture of the other's picture (read back and uploaded again).
    VisualTextureContainer(const VisualTextureContainer& other);
    VisualTextureContainer& operator=(const VisualTextureContainer& other);
    ~VisualTextureContainer();

    /// Makes this container a copy of the other (the same as assignment).
    void copy(const VisualTextureContainer& other);

    /// Deletes the texture, if there is one.
    void releaseTextureData();
    void clean() { releaseTextureData(); }

    /// Decodes the picture (JPEG or PNG) and uploads it. False, with a log line, when the data
    /// cannot be decoded, declares a picture larger than a texture can be or than the pixel
    /// limit allows, or cannot be uploaded; the container is then empty.
    bool initWithEncodedData(const char* data, unsigned long size);
    /// Uploads width x height pixels; the caller keeps them. Releases the previous texture.
    bool initWithARGBPixelData(const uint32_t* pixels, unsigned long width, unsigned long height);
    /// Renders the text into a bitmap of its measured size (lines wrapping at the canvas width)
    /// and uploads it. False for an empty text or when rendering fails.
    bool initWithStyledString(const VisualStyledString& styledString);

    /// The picture read back, imageWidth x imageHeight words bottom row first; null without a
    /// texture or when it cannot be read (logged). The caller frees it.
    uint32_t* createARGBImagePixels() const;

    /// Filters the picture with the kernel and uploads the result into the same texture.
    bool applyConvolutionFilter(const VisualConvolutionFilter& filter);
    /// Scales the picture to size.width x size.height and replaces the texture with the result.
    bool resampleTexturePixels(const PixelRect& size);

    uint32_t getTextureName() const { return textureName; }
    uint64_t getTextureWidth() const { return textureWidth; }
    uint64_t getTextureHeight() const { return textureHeight; }
    double getTextureLogicalWidth() const { return textureLogicalWidth; }
    double getTextureLogicalHeight() const { return textureLogicalHeight; }
    uint64_t getImageWidth() const { return imageWidth; }
    uint64_t getImageHeight() const { return imageHeight; }
    bool getUseRectExtension() const { return useRectExtension; }
    bool hasTexture() const { return textureName != 0; }

private:
    /// Takes a texture name and uploads the pixels, setting every size; false leaves no texture.
    bool uploadPixels(const uint32_t* pixels, unsigned long width, unsigned long height);
    void forgetSizes();

    uint32_t textureName = 0;
    uint64_t textureWidth = 0;
    uint64_t textureHeight = 0;
    double textureLogicalWidth = 0.0;
    double textureLogicalHeight = 0.0;
    uint64_t imageWidth = 0;
    uint64_t imageHeight = 0;
    bool useRectExtension = false;
};

}  // namespace Orbel

#endif
