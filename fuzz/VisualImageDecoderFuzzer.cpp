// libFuzzer entry for the picture decoders: any bytes must be decoded or refused, never crash,
// overrun, leak or take unbounded memory.
#include <cstddef>
#include <cstdint>

#include "VisualImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Orbel::VisualImageDecoder::Picture picture;
    if (!Orbel::VisualImageDecoder::decode(data, size, Orbel::VisualImageDecoder::getDefaultLimits(), picture)) {
        return 0;
    }
    // Reading every word lets AddressSanitizer check that the buffer holds the whole picture.
    uint32_t folded = 0;
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    for (std::size_t index = 0; index < count; ++index) folded ^= picture.pixels[index];
    volatile uint32_t sink = folded;
    (void)sink;
    return 0;
}
