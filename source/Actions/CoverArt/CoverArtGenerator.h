#ifndef CoverArtGenerator_h
#define CoverArtGenerator_h

#include <cstdint>
#include <string>

#include "VisualImageDecoder.h"

namespace Orbel {

/// Paints a cover for an album that has none: layered gradients, glows and one motif of shapes
/// in a palette drawn from the names, with the album's name and the artist set in the track
/// info font. Everything follows from the two names alone (no time, no random numbers): every
/// track of an album gets the same picture, and another album another one.
///
/// Pure pixel work on the calling thread, plus the text engine (which serialises its own use);
/// no OpenGL, so it may run on any thread.
class CoverArtGenerator {
public:
    /// The picture is square, this many pixels a side.
    static constexpr uint32_t kSide = 600;
    /// Longest name set on the cover, in bytes; a longer one is cut at a character boundary.
    static constexpr std::size_t kMaximumNameBytes = 160;

    CoverArtGenerator() = delete;

    /// The cover of the track's album (UTF-8 names; the title stands in for a blank album) as
    /// premultiplied 0xAARRGGBB words, bottom row first, as textures take them. False, and the
    /// picture untouched, when every name is blank.
    static bool paint(const std::string& artist, const std::string& album, const std::string& title,
                      VisualImageDecoder::Picture& picture);
    /// Whether every name is blank: there is nothing to paint a cover for.
    static bool namesAreBlank(const std::string& artist, const std::string& album, const std::string& title);
};

}  // namespace Orbel

#endif
