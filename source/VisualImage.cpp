/*
 * Holds a picture in a texture container, together with its blend mode and an optional colour
 * histogram, and draws it through VisualGraphics. The picture comes from encoded data, raw pixels,
 * a styled string or a picture maker, and imageIsSet follows the result of the call that filled
 * the container. The histogram takes a longer way: createHistogram shrinks the pixels on the
 * calling thread and hands them to a worker, the worker posts its result as a notification, and
 * takeHistogramFromNotification stores it in the image whose identifier it carries.
 */
#include "VisualImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "VisualErrorHandling.h"
#include "VisualGraphics.h"
#include "VisualNotification.h"
#include "VisualStyledString.h"
#include "VisualThreading.h"

namespace Orbel {

namespace {

/// What the histogram worker gets: its own pixels and the identifier to answer under. It never
/// sees the image, which the render thread may replace or delete while the worker runs.
struct HistogramRequest {
    // Copied when the request is made; the result finds its image only while that image still has
    // this identifier.
    VisualItemIdentifier imageIdentifier;
    std::vector<uint32_t> pixels;
};

constexpr int32_t kHistogramWorkerSucceeded = 0;
constexpr int32_t kHistogramWorkerFailed = 1001;
// Real time a frame on the host's clock may wait for the colours of a cover; the clustering of a
// 32-pixel picture takes milliseconds, so this only bounds a machine that is badly overloaded.
constexpr uint32_t kHistogramAwaitLimitInMS = 5000;
/// Red, green and blue keep their six high bits, so that near colours count as one.
constexpr uint32_t kHistogramColorMask = 0x00FCFCFCu;

// Takes ownership of the payload at once, so that the request is freed on each way out.
int32_t createHistogramOfRGBPixelsThread(void* payload) {
    std::unique_ptr<HistogramRequest> request(static_cast<HistogramRequest*>(payload));
    try {
        const std::vector<VisualHistogram::PixelColorHistogramValue> values =
            VisualHistogram::createHistogramOfRGBPixels(request->pixels);
        // No colours, or a request to stop, ends the work without a notification and does not
        // count as a failure. Whoever waits for the histogram must therefore cope with none
        // arriving.
        if (values.empty() || VisualThreadingManager::currentWorkerShouldStop()) return kHistogramWorkerSucceeded;
        VisualNotification notification(request->imageIdentifier);
        notification.setKey(kImageHistogramCompletedMsg);
        // The size is given in bytes; getHistogramOfNotification divides it by the same entry size
        // to get the count back.
        notification.setData(values.data(),
                             static_cast<uint32_t>(values.size() * sizeof(VisualHistogram::PixelColorHistogramValue)));
        notification.post();
    } catch (const std::bad_alloc&) {
        QUORVANE_LOG_AT("Err: no memory for the histogram of %zu pixels", request->pixels.size());
        return kHistogramWorkerFailed;
    }
    return kHistogramWorkerSucceeded;
}

/// Uncovered by black: the words are premultiplied already, so the colour is what shows over
/// black, and the word becomes opaque.
uint32_t flattenedHistogramPixel(uint32_t premultipliedPixel) {
    // For example 0x80402013 is masked to 0x00402010 and becomes 0xFF402010, so blue values 0x10
    // to 0x13 count as one colour.
    return 0xFF000000u | (premultipliedPixel & kHistogramColorMask);
}

// Multiplies before dividing, so that the ratio is not lost to whole numbers: sides of 1000 and
// 500 give exactly twice the shorter input side. The shorter side must not be 0. Very long
// pictures are cut to the limit and so lose their proportions.
uint64_t scaledSide(uint64_t longer, uint64_t shorter) {
    const uint64_t side = longer * VisualImage::kHistogramInputShorterSide / shorter;
    return std::min<uint64_t>(side, VisualImage::kHistogramInputLongerSideLimit);
}

}  // namespace

// The container exists from construction on, which is why the other methods use it without a null
// check.
VisualImage::VisualImage() : textureContainer(std::make_unique<VisualTextureContainer>()) {}

VisualImage::VisualImage(const VisualImage& other)
    : VisualObject(other), textureContainer(std::make_unique<VisualTextureContainer>()) {
    copyFrom(other);
}

VisualImage& VisualImage::operator=(const VisualImage& other) {
    if (this == &other) return *this;
    VisualObject::operator=(other);
    copyFrom(other);
    return *this;
}

VisualImage::~VisualImage() = default;

// Expects a container of its own to copy into. The histogram is duplicated, so the two images
// share none, and a picture maker is not carried over.
void VisualImage::copyFrom(const VisualImage& other) {
    textureContainer->copy(*other.textureContainer);
    // Asked after the copy: the image counts as set only when its own container really received a
    // texture.
    imageIsSet = other.imageIsSet && textureContainer->hasTexture();
    blendMode = other.blendMode;
    histogram = other.histogram ? std::make_unique<std::vector<PixelColorHistogramValue>>(*other.histogram) : nullptr;
}

// The caller owns the new image.
VisualImage* VisualImage::clone() const { return new VisualImage(*this); }

void VisualImage::dataLoadDidEnd(const VisualItemIdentifier& identifier) {
    VisualNotification notification(identifier);
    notification.setKey(kLoadingEncodedImageDataCompletedMsg);
    // A bare pointer travels with the notification, so the image must live until the notification
    // has been handled.
    notification.setPointer(this);
    notification.post();
}

void VisualImage::setPictureMaker(PictureMaker maker) { pictureMaker = std::move(maker); }

// A picture maker takes precedence over loaded data. Either source serves for one call only: the
// maker is dropped and the data are freed whether or not decoding worked.
bool VisualImage::initWithLoadedEncodedData() {
    bool decoded = false;
    if (pictureMaker) {
        VisualImageDecoder::Picture picture;
        // When the maker fails or yields no pixels, the container is not touched and an earlier
        // picture stays with its flag.
        decoded = pictureMaker(picture) && picture.pixels &&
                  initWithARGBPixelData(picture.pixels.get(), picture.width, picture.height);
        pictureMaker = nullptr;
    } else if (hasData()) {
        decoded = initWithEncodedData(static_cast<const char*>(getData()), static_cast<unsigned long>(getDataSize()));
    }
    freeData();
    return decoded;
}

bool VisualImage::initWithEncodedData(const char* data, unsigned long size) {
    // The flag takes the result as it is, so a failed attempt marks the image as not set even if
    // it held a picture before.
    imageIsSet = textureContainer->initWithEncodedData(data, size);
    return imageIsSet;
}

bool VisualImage::initWithARGBPixelData(const uint32_t* pixels, unsigned long width, unsigned long height) {
    imageIsSet = textureContainer->initWithARGBPixelData(pixels, width, height);
    return imageIsSet;
}

bool VisualImage::initWithStyledString(const VisualStyledString& styledString) {
    imageIsSet = textureContainer->initWithStyledString(styledString);
    return imageIsSet;
}

// Answers null when the text cannot be turned into a picture, and the unfinished image is freed;
// otherwise the caller owns the result.
VisualImage* VisualImage::createWithStyledString(const VisualStyledString& styledString) {
    auto image = std::make_unique<VisualImage>();
    if (!image->initWithStyledString(styledString)) return nullptr;
    return image.release();
}

// Leaves imageIsSet alone: the answer tells only whether the filter was applied.
bool VisualImage::applyConvolutionFilter(const VisualConvolutionFilter& filter) {
    return textureContainer->applyConvolutionFilter(filter);
}

bool VisualImage::resample(const PixelRect& size) {
    imageIsSet = textureContainer->resampleTexturePixels(size);
    return imageIsSet;
}

void VisualImage::draw(const VertexChain& vertices) const {
    if (!textureContainer->hasTexture()) return;
    VisualGraphics::getInstance()->drawTexture(textureContainer->getTextureName(), vertices,
                                               textureContainer->getUseRectExtension(), blendMode);
}

void VisualImage::draw(const std::vector<const VertexChain*>& chains) const {
    if (!textureContainer->hasTexture()) return;
    VisualGraphics::getInstance()->drawTextures(textureContainer->getTextureName(), chains,
                                                textureContainer->getUseRectExtension(), blendMode);
}

// Brings the shorter side to the fixed input size and scales the longer one with it, so 400 x 300
// and 300 x 400 give the same two sides exchanged. Empty pictures leave early, which also keeps
// scaledSide from dividing by 0.
PixelRect VisualImage::histogramInputSize(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return {0, 0};
    if (width > height) return {scaledSide(width, height), kHistogramInputShorterSide};
    if (height > width) return {kHistogramInputShorterSide, scaledSide(height, width)};
    return {kHistogramInputShorterSide, kHistogramInputShorterSide};
}

// Each failure gives an empty vector. The scaling goes through VisualGraphics, so the render
// view's context must be current on the calling thread.
std::vector<uint32_t> VisualImage::getRGBHistogramInputPixels() const {
    std::vector<uint32_t> input;
    if (isEmpty()) return input;
    struct FreeDeleter {
        void operator()(void* memory) const { std::free(memory); }
    };
    // The pixel buffer is malloc'ed, so it has to go back through free() and not delete[].
    std::unique_ptr<uint32_t[], FreeDeleter> pixels(textureContainer->createARGBImagePixels());
    if (!pixels) return input;
    const PixelRect size = histogramInputSize(getWidth(), getHeight());
    input.resize(size.width * size.height);
    // resample wants the address of a pointer; this one leads into the vector, which already has
    // its full size.
    uint32_t* out = input.data();
    // Each byte is scaled on its own, so RGBA stands for any order of the four channels.
    if (!VisualGraphics::getInstance()->resample(kGL_RGBA, getWidth(), getHeight(), kGL_UNSIGNED_BYTE, pixels.get(),
                                                 size.width, size.height, kGL_UNSIGNED_BYTE, &out)) {
        input.clear();
        return input;
    }
    // Masked after the scaling, because mixing neighbouring pixels would bring low bits back.
    for (uint32_t& pixel : input) pixel = flattenedHistogramPixel(pixel);
    return input;
}

bool VisualImage::createHistogram() {
    // The old histogram goes first, so the image has none until a new result is taken, and none
    // after a failure either.
    histogram.reset();
    std::vector<uint32_t> pixels = getRGBHistogramInputPixels();
    if (pixels.empty()) {
        QUORVANE_LOG_AT("Err: no pixels to compute a histogram of");
        return false;
    }
    auto request = std::make_unique<HistogramRequest>(HistogramRequest{getIdentifier(), std::move(pixels)});
    // The request stays owned here during the call, so that it is freed when no thread could be
    // started.
    if (!VisualThreading::createThread(createHistogramOfRGBPixelsThread, request.get(), nullptr,
                                       kHistogramAwaitLimitInMS)) {
        QUORVANE_LOG_AT("Err: Failure on VisualThreading::createThread");
        return false;
    }
    // The worker may have deleted the request by now, so the pointer is only given up and not
    // followed.
    request.release();  // the worker owns it now
    return true;
}

// Clears values first, so they are empty whenever the answer is false. A block of 0 bytes is valid
// and gives true with no entries.
bool VisualImage::getHistogramOfNotification(const VisualNotification& notification,
                                             std::vector<PixelColorHistogramValue>& values) {
    values.clear();
    if (notification.getKey() != kImageHistogramCompletedMsg) return false;
    uint32_t size = 0;
    const void* block = notification.getData(size);
    // Only whole entries are accepted: if an entry took 8 bytes, 24 bytes would give three and 20
    // would be refused.
    if (size % sizeof(PixelColorHistogramValue) != 0) {
        QUORVANE_LOG_AT("Err: histogram block of %u bytes is damaged", size);
        return false;
    }
    values.resize(size / sizeof(PixelColorHistogramValue));
    if (block && size > 0) std::memcpy(values.data(), block, size);
    return true;
}

bool VisualImage::takeHistogramFromNotification(const VisualNotification& notification) {
    // The identifier is compared too, since results for other images arrive under the same key.
    if (notification.getKey() != kImageHistogramCompletedMsg || notification.getIdentifier() != getIdentifier()) {
        return false;
    }
    std::vector<PixelColorHistogramValue> values;
    if (!getHistogramOfNotification(notification, values)) return false;
    // An empty result is stored as no histogram, yet the notification counts as taken.
    histogram = values.empty() ? nullptr : std::make_unique<std::vector<PixelColorHistogramValue>>(std::move(values));
    return true;
}

}  // namespace Orbel
