#ifndef QuorvaneHost_LyricsText_h
#define QuorvaneHost_LyricsText_h

#include <string>

namespace QuorvaneHost {

/// Lyrics as the player gives them to the plug-in (over MPRIS, "xesam:asText"): UTF-8 lines.
/// Reads plain text files and .lrc files; of an .lrc file the header tags ("[ar:...]") are
/// removed and the time tags ("[01:02.50]") kept, as timed lyrics in "xesam:asText" carry them.
class LyricsText {
public:
    static constexpr std::size_t kMaximumFileBytes = 256u * 1024u;

    /// Reads a lyrics file; false with a reason for an unreadable, binary or non-UTF-8 file.
    static bool loadFile(const std::string& path, std::string& lyrics, std::string& error);
    /// An LRC text without its header lines, its time tags kept.
    static std::string withoutLRCHeaderTags(const std::string& text);
    /// Line ends as "\n", no byte-order mark, no trailing blank lines.
    static std::string normalised(const std::string& text);
    /// A ".lrc" or ".txt" file beside the audio file with the same name (any letter case of the
    /// extension); empty when there is none.
    static std::string findBesideAudioFile(const std::string& audioPath);
};

}  // namespace QuorvaneHost

#endif
