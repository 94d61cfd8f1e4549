#ifndef VisualConvolutionFilter_h
#define VisualConvolutionFilter_h

#include <cstdint>
#include <vector>

namespace Orbel {

/// A small convolution kernel chosen by an effect, with a post-convolution scale and bias. The
/// graphics layer hands the kernel to the renderer's imaging convolution where it has one, and
/// otherwise runs applyToPixelData in software.
class VisualConvolutionFilter {
public:
    enum Effect : int32_t {
        kNoConvolution = 0,
        kBlur = 1,
        kMotionBlur = 2,
        kGaussianBlur = 3,
        kHighPass = 4,
        kEdgeDetect = 5,
        kSharpen = 6,
        kEmboss = 7
    };

    /// kBlur uses the given size; kMotionBlur is always 5 x 5 and the other kernels 3 x 3. An
    /// unknown effect is logged and leaves the kernel empty.
    VisualConvolutionFilter(Effect effect, unsigned char columns, unsigned char rows);
    VisualConvolutionFilter(const VisualConvolutionFilter& other) = default;
    VisualConvolutionFilter& operator=(const VisualConvolutionFilter& other) = default;
    ~VisualConvolutionFilter() = default;

    uint8_t getNumberOfKernelValueRows() const { return numberOfKernelValueRows; }
    uint8_t getNumberOfKernelValueColumns() const { return numberOfKernelValueColumns; }
    float getPostConvolutionScaleFactor() const { return postConvolutionScaleFactor; }
    float getPostConvolutionBias() const { return postConvolutionBias; }

    /// Copies rows x columns values, row-major, into out.
    void copyKernelValues(float* out) const;

    /// Convolves width x height pixel words into a new buffer that *out receives (allocated with
    /// malloc; the caller frees it). Each byte of a word is filtered on its own, so format and
    /// type do not matter; neighbours outside the picture are skipped. Each further pass filters
    /// the previous pass's result; an empty kernel copies the pixels unchanged. Answers false,
    /// with *out null, for missing pixels, an empty picture or a failed allocation.
    bool applyToPixelData(const uint32_t* pixels, unsigned width, unsigned height, int format, int type,
                          uint32_t** out, unsigned short passes) const;

    /// A filtered channel value as a byte: negative sums give 0, sums above 255 give 255, NaN 0.
    static uint8_t clamp(double value);

    /// Name for diagnostics; a value outside the enumeration answers "unknownConvolutionEffect".
    static const char* convertEffectToString(Effect effect);

private:
    void setKernel(uint8_t columns, uint8_t rows, std::vector<float> values);
    void convolve(const uint32_t* in, uint32_t* out, unsigned width, unsigned height) const;

    std::vector<float> kernelValues;
    uint8_t numberOfKernelValueColumns;
    uint8_t numberOfKernelValueRows;
    float postConvolutionScaleFactor = 1.0f;
    float postConvolutionBias = 0.0f;
};

}  // namespace Orbel

#endif
