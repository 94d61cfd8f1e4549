#ifndef VisualImage_h
#define VisualImage_h

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "VisualGraphicTypes.h"
#include "VisualHistogram.h"
#include "VisualImageDecoder.h"
#include "VisualObject.h"
#include "VisualTextureContainer.h"
#include "VisualVertex.h"

namespace Orbel {

class VisualConvolutionFilter;
class VisualNotification;
class VisualStyledString;

/// The framework's picture: one texture (in a VisualTextureContainer), the blend mode it is
/// drawn with, and the colour histogram of the picture once it has been computed. It receives
/// encoded bytes (the host's cover art) through its object data and is decoded on the render
/// thread; the histogram is computed on a worker.
///
/// A copy keeps the identifier (it is the same picture) and holds a texture of its own.
class VisualImage : public VisualObject {
public:
    typedef VisualHistogram::PixelColorHistogramValue PixelColorHistogramValue;
    /// The shorter side of the picture the histogram is computed from.
    static constexpr uint32_t kHistogramInputShorterSide = 32;
    /// Its longer side at most, so that an extreme aspect ratio cannot make the worker's input
    /// (and its time) grow without bound.
    static constexpr uint32_t kHistogramInputLongerSideLimit = 256;

    VisualImage();
    VisualImage(const VisualImage& other);
    VisualImage& operator=(const VisualImage& other);
    ~VisualImage() override;

    VisualImage* clone() const override;

    /// The object's data is complete: posts kLoadingEncodedImageDataCompletedMsg with the
    /// identifier and this image as pointer; the render step decodes it from there.
    void dataLoadDidEnd(const VisualItemIdentifier& identifier) override;

    /// Render thread, after kLoadingEncodedImageDataCompletedMsg: decodes the collected bytes
    /// into the texture and frees them (or makes the picture of setPictureMaker). True when a
    /// texture was made.
    bool initWithLoadedEncodedData();
    /// Makes a picture in memory (premultiplied words, bottom row first) instead of decoding bytes.
    typedef std::function<bool(VisualImageDecoder::Picture&)> PictureMaker;
    /// A picture made in memory (a generated cover) takes the road of the host's cover: the maker
    /// waits here and runs in initWithLoadedEncodedData on the render thread, so that neither the
    /// host's thread waits for it nor does it come out of order with the host's covers. Copies
    /// of the image do not take it along.
    void setPictureMaker(PictureMaker maker);
    bool initWithEncodedData(const char* data, unsigned long size);
    bool initWithARGBPixelData(const uint32_t* pixels, unsigned long width, unsigned long height);
    bool initWithStyledString(const VisualStyledString& styledString);
    /// A new image of the text (the caller deletes it), or null when it cannot be made.
    static VisualImage* createWithStyledString(const VisualStyledString& styledString);

    bool applyConvolutionFilter(const VisualConvolutionFilter& filter);
    bool resample(const PixelRect& size);

    uint64_t getWidth() const { return textureContainer->getImageWidth(); }
    uint64_t getHeight() const { return textureContainer->getImageHeight(); }
    /// The picture's extent in texture coordinates (texels or the used fraction).
    double getLogicalWidth() const { return textureContainer->getTextureLogicalWidth(); }
    double getLogicalHeight() const { return textureContainer->getTextureLogicalHeight(); }

    /// Draws the texture on one polygon of the vertices, with the image's blend mode.
    void draw(const VertexChain& vertices) const;
    /// One polygon per chain, all in one drawing state.
    void draw(const std::vector<const VertexChain*>& chains) const;

    bool isEmpty() const { return !imageIsSet; }
    BlendMode getBlendMode() const { return blendMode; }
    void setBlendMode(BlendMode mode) { blendMode = mode; }
    const VisualTextureContainer* getTextureContainer() const { return textureContainer.get(); }

    /// Starts the histogram of the picture on a worker. The worker gets a copy of the prepared
    /// pixels and the image's identifier, never the image: its result comes back by value in
    /// kImageHistogramCompletedMsg, keyed by the identifier (see takeHistogramFromNotification).
    /// Forgets the previous histogram. False (logged) when there is no picture or no worker.
    bool createHistogram();
    /// The histogram taken in last, or null.
    const std::vector<PixelColorHistogramValue>* getHistogram() const { return histogram.get(); }
    /// Render thread: when the notification is a histogram result for this image's identifier,
    /// takes its values as the image's histogram and answers true.
    bool takeHistogramFromNotification(const VisualNotification& notification);
    /// The values a kImageHistogramCompletedMsg carries; false for another key or a damaged block.
    static bool getHistogramOfNotification(const VisualNotification& notification,
                                           std::vector<PixelColorHistogramValue>& values);

    /// The pixel words the histogram is computed from: the picture scaled to a shorter side of
    /// kHistogramInputShorterSide, each pixel made opaque against black, red, green and blue cut
    /// to their six high bits. Empty without a picture.
    std::vector<uint32_t> getRGBHistogramInputPixels() const;
    /// Width and height of that scaled picture for a picture of the given size.
    static PixelRect histogramInputSize(uint64_t width, uint64_t height);

private:
    void copyFrom(const VisualImage& other);

    std::unique_ptr<VisualTextureContainer> textureContainer;
    bool imageIsSet = false;
    BlendMode blendMode = kBlend;
    std::unique_ptr<std::vector<PixelColorHistogramValue>> histogram;
    PictureMaker pictureMaker;
};

}  // namespace Orbel

#endif
