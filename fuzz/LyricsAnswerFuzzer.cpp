// libFuzzer entry for an answer of the lyrics service (LRCLIB's JSON) as the plug-in reads it:
// the parse, the types of "syncedLyrics", "plainLyrics" and "instrumental", and the lyrics taken.
// Whatever the bytes, an answer is either refused with a reason or gives lyrics that the
// plug-in's own UTF-8 decoding keeps whole, so that what is shown is what the service sent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VisualOnlineLyrics.h"
#include "VisualString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    std::string lyrics, problem;
    const bool usable = Orbel::VisualOnlineLyrics::lyricsOfAnswer(answer, lyrics, problem);
    if (usable != problem.empty()) {
        std::fprintf(stderr, "an answer was %s with the reason '%s'\n", usable ? "taken" : "refused", problem.c_str());
        std::abort();
    }
    if (usable && Orbel::VisualString(lyrics.c_str()).getUtf8String() != lyrics) {
        std::fprintf(stderr, "the lyrics taken do not survive the plug-in's UTF-8 decoding\n");
        std::abort();
    }
    return 0;
}
